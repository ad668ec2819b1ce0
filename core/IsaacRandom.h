#pragma once

// CIsaacRandom: the ISAAC generator (256-word state) behind the game's
// randomness: hits, damage spreads, loot, particle scatter, AI choices.
//
// One program-wide instance (GetIsaacRandom), seeded once per run from the
// system's entropy, so that two runs never repeat; tests and replays seed it
// with known words instead. Results are handed out from the top of the result
// table down and the table is refilled after every 256 values. Callers reduce
// the 32-bit value to their range themselves. Main thread only; no lock.
// Never reads a clock itself and is never reseeded once initialised.

#include <array>
#include <cstdint>
#include <span>

class CIsaacRandom {
public:
    static constexpr int kSize = 256;

    // Seeds from the system and initialises; does nothing when already initialised.
    void Init();
    // Initialises from exactly these 256 seed words (replays, tests).
    void InitWithSeed(std::span<const uint32_t, kSize> seed);
    // Initialises from one word, expanded deterministically into 256 seed words.
    void InitWithSeed(uint32_t seed);

    uint32_t Next() {
        if (remaining == 0) {
            Refill();
            remaining = kSize - 1;
            return results[kSize - 1];
        }
        --remaining;
        return results[remaining];
    }

    // Uniform in [low, high) from one draw.
    float NextBetween(float low, float high) {
        const double unit = static_cast<double>(Next()) / 4294967296.0;
        return static_cast<float>(low + unit * (high - low));
    }

    // The ISAAC step: the next 256 results.
    void Refill();

    bool IsInitialised() const { return initialised != 0; }
    int32_t GetRemaining() const { return remaining; }
    const std::array<uint32_t, kSize>& GetResults() const { return results; }

private:
    // Fills the result table with seed words (never all zero).
    void Seed();
    // Standard ISAAC initialisation from the seed in the result table.
    void Start();

    int32_t initialised = 0;
    int32_t remaining = 0;
    std::array<uint32_t, kSize> results{};
    std::array<uint32_t, kSize> memory{};
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
};

// The program-wide generator.
CIsaacRandom& GetIsaacRandom();
