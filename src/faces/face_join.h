#pragma once
// Which pairs among many face vectors can be alike. A face joins a group or
// matches a person only through one face it is close to, so the grouping
// first narrows every pair down with a blocked multiply-add pass in single
// precision over all of them, and then compares only the pairs left exactly.
// The pass is generous by a margin far above its rounding: every pair whose
// exact similarity reaches the floor is left, with some just below it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "faces/face_math.h"

namespace orvel::faces {

// Vectors of one measure as the pass reads them: for the cosine the unit
// vector, for the descriptor measure the descriptor with its squared length,
// in panels of 16 rows laid out dimension by dimension. A row single
// precision cannot judge (not finite, too long or too short) is "loose":
// it is paired with every row.
class JoinRows {
public:
    JoinRows(const std::vector<const NormedVector*>& vectors, FaceMeasure measure);
    size_t size() const { return count_; }

    // For each query row in [begin, end): the rows of `base` whose similarity
    // to it may reach `floor`, ascending. With `earlierOnly` (a join of rows
    // with themselves) only base rows before the query row are listed. Runs
    // on the machine's cores.
    std::vector<std::vector<uint32_t>> candidates(size_t begin, size_t end, const JoinRows& base, double floor,
                                                  bool earlierOnly) const;

private:
    void joinBlock(size_t begin, size_t end, const JoinRows& base, size_t baseBegin, size_t baseEnd, float cut,
                   bool earlierOnly, std::vector<std::vector<uint32_t>>& out) const;

    size_t count_ = 0;
    size_t dim_ = 0;
    FaceMeasure measure_ = FaceMeasure::cosine;
    std::vector<float> panels_;  // panel p, dimension k, row r % 16 at (p * dim_ + k) * 16 + r % 16
    std::vector<float> squares_; // squared length of each row (descriptor measure)
    std::vector<uint8_t> loose_;
};

} // namespace orvel::faces
