#pragma once

#include <cstdint>

// The C run-time generator that several game formulas and the key allocation
// rely on (values 0..32767, the classic linear congruential step). We keep our
// own so that its sequence is the same everywhere; the C library's rand is
// never used.
class CMsRand {
public:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;
    static constexpr int kMax = 32767;

    explicit CMsRand(uint32_t seed = 1) : state(seed) {}

    void Seed(uint32_t seed) { state = seed; }
    uint32_t GetState() const { return state; }

    // Advances the state once and returns bits 16..30 of it.
    int Next() {
        state = state * kMultiplier + kIncrement;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};

// The program-wide instance behind the game's rand() calls (key allocation,
// animation choice). Main thread only.
CMsRand& CrtRand();
