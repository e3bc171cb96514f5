#pragma once
// A durability layer that stands in for a power cut. It watches one folder:
// what a file held when it was last synced, and which names the folder held when
// it was last synced. At the chosen step it throws SimulatedCrash instead of
// taking the step (and every later step), and crash() rewrites the folder to
// what a disk would hold after the cut: only synced names, each with its synced
// data (a name whose data was never synced comes back empty).
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "platform/durability.h"
#include "platform/error.h"

namespace orvel::test {

class SimulatedCrash : public orvel::Error {
public:
    SimulatedCrash() : Error("Simulated crash") {}
};

class CrashSimulator : public orvel::platform::Durability {
public:
    // crashAtStep counts from 0; a negative value never crashes.
    CrashSimulator(std::string folder, int crashAtStep);

    int syncFile(int fd) override;
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, unsigned flags) override;
    int link(int fd, int toFolder, const std::string& to) override;
    int syncFolder(int folderFd) override;
    int syncVolume(int fd) override;

    int steps() const { return steps_; }
    bool crashed() const { return crashed_; }
    // Puts the folder into its state after the cut (regular files only).
    void crash();

private:
    void step();
    std::map<std::string, ino_t> listing() const;

    std::string folder_;
    int crashAt_;
    int steps_ = 0;
    bool crashed_ = false;
    std::map<std::string, ino_t> durableNames_;
    std::map<ino_t, std::string> durableData_;
};

// Runs `operation` once per step with a crash at that step, then once more
// without a crash; after each crash `check` looks at the folder. Returns the
// number of steps of the whole operation.
int crashAtEveryStep(const std::string& folder, const std::function<void()>& setUp,
                     const std::function<void()>& operation, const std::function<void(int step)>& check);

} // namespace orvel::test
