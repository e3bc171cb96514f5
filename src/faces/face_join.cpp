#include "faces/face_join.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/parallel_for.h"
#include "platform/task_pool.h"

namespace orvel::faces {

namespace {

constexpr size_t kPanel = 16;
// Similarities are rounded to four decimals (at most 0.00005 up); a
// single-precision dot over 129 values of unit length errs by under 0.00001,
// and the descriptor measure's estimate by under 0.0005 for descriptors no
// longer than kLongestDescriptor: a margin of 0.001 keeps every pair that can
// reach the floor.
constexpr double kMargin = 1e-3;
// The descriptor measure: similarity = 1 − d² / 0.9.
constexpr double kDescriptorSpan = 0.9;
// The longest descriptor (squared) the estimate judges; real ones are about 0.4.
constexpr double kLongestDescriptor = 25;
// Rows of the query block and of the base that one task pairs.
constexpr size_t kQueryBlock = 128;
constexpr size_t kBaseBlock = 32768;

// Four query rows (at `offset` within their panel) against the 16 rows of one
// base panel: bit t of pass[r] is set when scale · dot − bias[t] ≥ cut[r].
struct TileCut {
    float scale;
    const float* bias; // 16 values
    const float* cut;  // 4 values
};

__attribute__((target("avx2,fma"))) inline uint32_t passBits(__m256 low, __m256 high, const TileCut& c, int row) {
    const __m256 scale = _mm256_set1_ps(c.scale);
    const __m256 cut = _mm256_set1_ps(c.cut[row]);
    const __m256 x = _mm256_fmsub_ps(scale, low, _mm256_loadu_ps(c.bias));
    const __m256 y = _mm256_fmsub_ps(scale, high, _mm256_loadu_ps(c.bias + 8));
    return uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(x, cut, _CMP_GE_OQ))) |
           uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(y, cut, _CMP_GE_OQ))) << 8;
}

// The eight sums stay in registers, written out one by one.
__attribute__((target("avx2,fma"))) void tileWide(const float* query, size_t offset, const float* base, size_t dim,
                                                  const TileCut& c, uint32_t pass[4]) {
    __m256 a0 = _mm256_setzero_ps(), b0 = a0, c0 = a0, d0 = a0, a1 = a0, b1 = a0, c1 = a0, d1 = a0;
    for (size_t k = 0; k < dim; ++k) {
        const __m256 low = _mm256_loadu_ps(base + k * kPanel);
        const __m256 high = _mm256_loadu_ps(base + k * kPanel + 8);
        const float* q = query + k * kPanel + offset;
        const __m256 qa = _mm256_broadcast_ss(q), qb = _mm256_broadcast_ss(q + 1);
        const __m256 qc = _mm256_broadcast_ss(q + 2), qd = _mm256_broadcast_ss(q + 3);
        a0 = _mm256_fmadd_ps(qa, low, a0);
        a1 = _mm256_fmadd_ps(qa, high, a1);
        b0 = _mm256_fmadd_ps(qb, low, b0);
        b1 = _mm256_fmadd_ps(qb, high, b1);
        c0 = _mm256_fmadd_ps(qc, low, c0);
        c1 = _mm256_fmadd_ps(qc, high, c1);
        d0 = _mm256_fmadd_ps(qd, low, d0);
        d1 = _mm256_fmadd_ps(qd, high, d1);
    }
    pass[0] = passBits(a0, a1, c, 0);
    pass[1] = passBits(b0, b1, c, 1);
    pass[2] = passBits(c0, c1, c, 2);
    pass[3] = passBits(d0, d1, c, 3);
}

void tilePlain(const float* query, size_t offset, const float* base, size_t dim, const TileCut& c,
               uint32_t pass[4]) {
    float dots[4][kPanel] = {};
    for (size_t k = 0; k < dim; ++k) {
        const float* b = base + k * kPanel;
        const float* q = query + k * kPanel + offset;
        for (int r = 0; r < 4; ++r)
            for (size_t t = 0; t < kPanel; ++t) dots[r][t] += q[r] * b[t];
    }
    for (int r = 0; r < 4; ++r) {
        pass[r] = 0;
        for (size_t t = 0; t < kPanel; ++t)
            if (c.scale * dots[r][t] - c.bias[t] >= c.cut[r]) pass[r] |= 1u << t;
    }
}

using TileFn = void (*)(const float*, size_t, const float*, size_t, const TileCut&, uint32_t[4]);

TileFn tileFn() {
    static const TileFn fn = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? tileWide : tilePlain;
    return fn;
}

} // namespace

JoinRows::JoinRows(const std::vector<const NormedVector*>& vectors, FaceMeasure measure)
    : count_(vectors.size()), measure_(measure) {
    const bool descriptors = measure == FaceMeasure::descriptorDistance;
    for (const NormedVector* v : vectors) dim_ = std::max(dim_, descriptors ? v->descriptor.size() : v->values.size());
    const size_t panels = (count_ + kPanel - 1) / kPanel;
    panels_.assign(panels * dim_ * kPanel, 0.0f);
    squares_.assign(count_, 0.0f);
    loose_.assign(count_, 0);
    for (size_t row = 0; row < count_; ++row) {
        const NormedVector& v = *vectors[row];
        float* at = panels_.data() + (row / kPanel) * dim_ * kPanel + row % kPanel;
        if (descriptors) {
            // No descriptor compares as 0 with everything: nothing to find.
            double square = 0;
            bool finite = true;
            for (double value : v.descriptor) {
                finite = finite && std::isfinite(value);
                square += value * value;
            }
            if (!finite || !(square <= kLongestDescriptor)) {
                loose_[row] = 1;
                continue;
            }
            for (size_t k = 0; k < v.descriptor.size(); ++k) at[k * kPanel] = static_cast<float>(v.descriptor[k]);
            squares_[row] = static_cast<float>(square);
        } else {
            // A zero or unreadable length compares as 0; one too long or too
            // short for the product of two lengths compares oddly: loose.
            const double square = v.squaredNorm;
            if (!(square > 0)) continue;
            if (!(square >= 1e-150 && square <= 1e150)) {
                loose_[row] = 1;
                continue;
            }
            const double length = std::sqrt(square);
            for (size_t k = 0; k < v.values.size(); ++k) at[k * kPanel] = static_cast<float>(v.values[k] / length);
        }
    }
}

std::vector<std::vector<uint32_t>> JoinRows::candidates(size_t begin, size_t end, const JoinRows& base, double floor,
                                                        bool earlierOnly) const {
    end = std::min(end, count_);
    if (begin >= end) return {};
    // The cut on the pass's estimate. A floor within the margin of 0, or
    // below, lists every pair and leaves them to the exact comparison; no
    // pair reaches a floor that is not a number.
    if (std::isnan(floor)) return std::vector<std::vector<uint32_t>>(end - begin);
    const float cut =
        floor - kMargin > 0 ? static_cast<float>(floor - kMargin) : -std::numeric_limits<float>::infinity();
    struct Task {
        size_t begin, end, baseBegin, baseEnd;
        std::vector<std::vector<uint32_t>> found;
    };
    std::vector<Task> tasks;
    for (size_t q = begin; q < end; q += kQueryBlock) {
        const size_t qEnd = std::min(end, q + kQueryBlock);
        const size_t baseEnd = earlierOnly ? std::min(base.count_, qEnd) : base.count_;
        for (size_t b = 0; b < baseEnd; b += kBaseBlock) tasks.push_back({q, qEnd, b, std::min(baseEnd, b + kBaseBlock), {}});
    }
    platform::parallelFor(tasks.size(), platform::WorkerPool::cores(), platform::CancelFlag(), [&](size_t i) {
        Task& task = tasks[i];
        task.found.resize(task.end - task.begin);
        joinBlock(task.begin, task.end, base, task.baseBegin, task.baseEnd, cut, earlierOnly, task.found);
    });
    // Tasks of one query block come in base order, so each row's list stays ascending.
    std::vector<std::vector<uint32_t>> out(end - begin);
    for (Task& task : tasks)
        for (size_t r = 0; r < task.found.size(); ++r) {
            auto& list = out[task.begin - begin + r];
            if (list.empty())
                list = std::move(task.found[r]);
            else
                list.insert(list.end(), task.found[r].begin(), task.found[r].end());
        }
    return out;
}

void JoinRows::joinBlock(size_t begin, size_t end, const JoinRows& base, size_t baseBegin, size_t baseEnd, float cut,
                         bool earlierOnly, std::vector<std::vector<uint32_t>>& out) const {
    // The estimate reaches the cut when scale · dot − bias(base row) ≥ cut(query row):
    //   cosine: dot ≥ cut;
    //   descriptor: 1 − (|q|² + |b|² − 2 dot) / 0.9 ≥ cut, so 2 dot − |b|² ≥ |q|² − 0.9 (1 − cut).
    // A loose row takes a bias or cut of −∞, so it passes with every row.
    const size_t dim = std::min(dim_, base.dim_);
    const bool descriptors = measure_ == FaceMeasure::descriptorDistance;
    const float infinity = std::numeric_limits<float>::infinity();
    const float span = static_cast<float>(kDescriptorSpan);
    const TileFn tile = tileFn();
    float bias[kPanel];
    float cuts[4];
    uint32_t pass[4];
    for (size_t panel = baseBegin / kPanel; panel * kPanel < baseEnd; ++panel) {
        for (size_t t = 0; t < kPanel; ++t) {
            const size_t col = panel * kPanel + t;
            bias[t] = col >= base.count_ || base.loose_[col] ? -infinity : descriptors ? base.squares_[col] : 0.0f;
        }
        const float* basePanel = base.panels_.data() + panel * base.dim_ * kPanel;
        for (size_t first = begin - begin % 4; first < end; first += 4) {
            if (earlierOnly && panel * kPanel >= first + 3) continue; // no base row before any of the four
            for (size_t r = 0; r < 4; ++r) {
                const size_t row = std::min(first + r, count_ - 1);
                cuts[r] = loose_[row] ? -infinity : descriptors ? squares_[row] - span * (1.0f - cut) : cut;
            }
            tile(panels_.data() + (first / kPanel) * dim_ * kPanel, first % kPanel, basePanel, dim,
                 TileCut{descriptors ? 2.0f : 1.0f, bias, cuts}, pass);
            for (size_t r = 0; r < 4; ++r) {
                const size_t row = first + r;
                if (!pass[r] || row < begin || row >= end) continue;
                const size_t last = earlierOnly ? std::min(row, baseEnd) : baseEnd;
                for (uint32_t bits = pass[r]; bits; bits &= bits - 1) {
                    const size_t col = panel * kPanel + static_cast<size_t>(__builtin_ctz(bits));
                    if (col >= baseBegin && col < last) out[row - begin].push_back(static_cast<uint32_t>(col));
                }
            }
        }
    }
}

} // namespace orvel::faces
