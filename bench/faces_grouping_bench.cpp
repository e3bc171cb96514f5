// The grouping's costly steps over made-up libraries, one case per process so
// that /usr/bin/time gives each its own peak memory (bench/faces.sh):
//   faces_grouping_bench distinct N   N new faces, nearly all of different people
//   faces_grouping_bench grouped N    N new faces, ten a person
//   faces_grouping_bench named N      N new faces beside 1,000 named people of
//                                     five faces each, one in ten of the new
//                                     faces a new picture of one of them
//   faces_grouping_bench merges       mergeCandidates over 2,000 people
// Vectors are made as the engine makes them: 128-value descriptors (faces of
// one person about 0.35 apart, of different people about 0.9) lifted by the
// engine, compared by its own measure. Prints the wall and CPU time of the
// step and what it made.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "faces/dlib_engine.h"
#include "faces/face_grouping.h"

using namespace orvel::faces;

namespace {

const FaceConfig kConfig{FaceThresholds{}, dlibengine::kEngineId};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Faces of `people` people, `perPerson` each, around their own random centre;
// with `named`, the people are named and their faces assigned. The centres
// are kept, so later faces can be of the same people.
struct Library {
    FaceDatabase db;
    std::vector<std::vector<float>> centres;
    std::mt19937 random{3};
    std::normal_distribution<float> spread{0, 0.056f}; // different people: about 0.9 apart
    std::normal_distribution<float> noise{0, 0.022f};  // one person: about 0.35 apart

    void addFace(const std::vector<float>& centre, const std::string& id, const std::optional<std::string>& personId) {
        FaceRecord face;
        face.id = id;
        face.filePath = "/p/" + id + ".jpg";
        face.engine = kConfig.engineId;
        std::vector<float> descriptor = centre;
        for (float& v : descriptor) v += noise(random);
        face.setEmbedding(dlibengine::lifted(descriptor));
        if (personId) {
            face.personId = personId;
            face.assignment = "user";
            face.grouped = true;
        }
        db.faces.push_back(std::move(face));
    }

    void addPeople(int people, int perPerson, const std::string& tag, bool named) {
        for (int p = 0; p < people; ++p) {
            std::vector<float> centre(128);
            for (float& v : centre) v = spread(random);
            const std::string personId = "person-" + tag + std::to_string(p);
            if (named) db.people.push_back(FacePersonRecord{personId, "Named " + std::to_string(p), true, "user", {}, "", "", {}});
            for (int i = 0; i < perPerson; ++i)
                addFace(centre, "face-" + tag + std::to_string(p) + "-" + std::to_string(i),
                        named ? std::optional(personId) : std::nullopt);
            centres.push_back(std::move(centre));
        }
    }
};
int usage() {
    std::fprintf(stderr, "usage: faces_grouping_bench distinct|grouped|named N | merges\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    Library library;
    if (mode == "distinct") {
        library.addPeople(n, 1, "d", false);
    } else if (mode == "grouped") {
        library.addPeople(n / 10, 10, "g", false);
    } else if (mode == "named") {
        // One new face in ten is a new picture of a named person.
        library.addPeople(1000, 5, "n", true);
        library.addPeople(n - n / 10, 1, "d", false);
        for (int i = 0; i < n / 10; ++i) library.addFace(library.centres[size_t(i % 1000)], "again-" + std::to_string(i), {});
    } else if (mode == "merges") {
        library.addPeople(2000, 3, "m", true);
    } else {
        return usage();
    }
    FaceDatabase& db = library.db;

    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::string made;
    if (mode == "merges") {
        made = std::to_string(FaceGrouping::mergeCandidates(db, kConfig).size()) + " merge candidates";
    } else {
        const IntegrateStats stats = FaceGrouping::integratePending(db, kConfig);
        made = std::to_string(stats.newGroups) + " new groups, " + std::to_string(stats.groupedFaces) +
               " faces grouped, " + std::to_string(stats.suggestedHigh + stats.suggestedMedium) + " suggestions";
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    std::printf("%s %d: %.2f s wall, %.2f s CPU; %s\n", mode.c_str(), n, wall, cpu, made.c_str());
    return 0;
}
