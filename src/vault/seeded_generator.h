#pragma once
// SplitMix64: a tiny generator whose sequence depends on the seed alone, so a
// check's sample can be drawn again on any machine from its seed.
#include <cstdint>

namespace orvel::vault {

struct SeededGenerator {
    explicit SeededGenerator(uint64_t seed) : state(seed) {}

    uint64_t next() {
        state += 0x9e3779b97f4a7c15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound) by Lemire's nearly divisionless method; bound > 0.
    uint64_t below(uint64_t bound) {
        unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
        auto low = static_cast<uint64_t>(product);
        if (low < bound) {
            const uint64_t threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = static_cast<unsigned __int128>(next()) * bound;
                low = static_cast<uint64_t>(product);
            }
        }
        return static_cast<uint64_t>(product >> 64);
    }

    uint64_t state;
};

// Eight bytes from the kernel's secure random source (getrandom).
uint64_t secureRandomSeed();

} // namespace orvel::vault
