#pragma once
// A durability layer that counts each replacement of a file of one name and
// can refuse them, so a test sees how often a store is written and what its
// owner does when a write fails; everything else passes through.
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>

#include "platform/durability.h"
#include "platform/paths.h"

namespace orvel::test {

// The faces database by default.
class CountingDurability final : public platform::Durability {
public:
    explicit CountingDurability(std::string fileName = "orvel-faces.json") : fileName_(std::move(fileName)) {}

    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, unsigned flags) override {
        if (platform::lastComponent(to) == fileName_) {
            const int count = ++writes;
            if (onWrite) onWrite(count);
            if (failWrites) return EIO;
        }
        return Durability::rename(fromFolder, from, toFolder, to, flags);
    }

    std::atomic<int> writes{0};
    std::function<void(int count)> onWrite;
    bool failWrites = false;

private:
    std::string fileName_;
};

} // namespace orvel::test
