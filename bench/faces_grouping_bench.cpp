// Google Benchmark of the grouping's two costly steps (bench/faces.sh):
// integratePending over 20,000 and 60,000 new faces, mergeCandidates over
// 2,000 people.
#include <benchmark/benchmark.h>

#include <random>

#include "faces/face_grouping.h"

using namespace orvel::faces;

namespace {

const FaceConfig kConfig{FaceThresholds{}, "engine"};

// People of `perPerson` faces each around their own random centre.
std::vector<FaceRecord> faces(int people, int perPerson, bool assigned) {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0, 1);
    std::vector<FaceRecord> out;
    for (int p = 0; p < people; ++p) {
        std::vector<double> centre(129);
        for (double& v : centre) v = normal(random);
        for (int i = 0; i < perPerson; ++i) {
            FaceRecord face;
            face.id = "face-" + std::to_string(p) + "-" + std::to_string(i);
            face.filePath = "/p/" + face.id + ".jpg";
            face.engine = kConfig.engineId;
            std::vector<double> vector = centre;
            for (double& v : vector) v += 0.25 * normal(random);
            face.setEmbedding(vector);
            if (assigned) {
                face.personId = "person-" + std::to_string(p);
                face.assignment = "auto";
                face.grouped = true;
            }
            out.push_back(std::move(face));
        }
    }
    return out;
}

void integratePending(benchmark::State& state) {
    FaceDatabase base;
    base.faces = faces(200, 5, true);    // 200 known people
    auto fresh = faces(int(state.range(0)) / 10, 10, false); // new faces, ten a person
    base.faces.insert(base.faces.end(), fresh.begin(), fresh.end());
    for (auto _ : state) {
        state.PauseTiming();
        FaceDatabase db = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(FaceGrouping::integratePending(db, kConfig));
    }
}
BENCHMARK(integratePending)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

void mergeCandidates(benchmark::State& state) {
    FaceDatabase db;
    db.faces = faces(2000, 3, true);
    for (auto _ : state) benchmark::DoNotOptimize(FaceGrouping::mergeCandidates(db, kConfig));
}
BENCHMARK(mergeCandidates)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
