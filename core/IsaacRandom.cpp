/*
 * Expands a table of 256 seed words into the generator's state and draws results from it in
 * batches of 256. Each way of seeding leaves its words in results and then calls Start, which
 * mixes them into memory and has Refill overwrite results with the first batch.
 */
#include "core/IsaacRandom.h"

#include "platform/Entropy.h"

#include <algorithm>

namespace {

constexpr uint32_t kGoldenRatio = 0x9e3779b9u;

// Later rows use words changed by earlier ones, so reordering them would change the sequence a
// given seed yields.
void Mix(uint32_t (&w)[8]) {
    w[0] ^= w[1] << 11;
    w[3] += w[0];
    w[1] += w[2];
    w[1] ^= w[2] >> 2;
    w[4] += w[1];
    w[2] += w[3];
    w[2] ^= w[3] << 8;
    w[5] += w[2];
    w[3] += w[4];
    w[3] ^= w[4] >> 16;
    w[6] += w[3];
    w[4] += w[5];
    w[4] ^= w[5] << 10;
    w[7] += w[4];
    w[5] += w[6];
    w[5] ^= w[6] >> 4;
    w[0] += w[5];
    w[6] += w[7];
    w[6] ^= w[7] << 8;
    w[1] += w[6];
    w[7] += w[0];
    w[7] ^= w[0] >> 9;
    w[2] += w[7];
    w[0] += w[1];
}

} // namespace

void CIsaacRandom::Init() {
    // A second call must not restart the sequence, nor replace one begun by InitWithSeed.
    if (initialised)
        return;
    Seed();
    Start();
}

void CIsaacRandom::InitWithSeed(std::span<const uint32_t, kSize> seed) {
    std::copy(seed.begin(), seed.end(), results.begin());
    Start();
}

void CIsaacRandom::InitWithSeed(uint32_t seed) {
    // A 32-bit linear congruential walk: the same word always gives the same table.
    uint32_t state = seed;
    for (uint32_t& word : results) {
        state = state * 1664525u + 1013904223u;
        word = state ^ (state >> 15);
    }
    Start();
}

void CIsaacRandom::Seed() {
    platform::FillSeedWords(results);
    // An all-zero table would make every run alike; take the time-derived words then.
    if (std::all_of(results.begin(), results.end(), [](uint32_t word) { return word == 0; }))
        platform::FillTimeDerivedWords(results);
}

void CIsaacRandom::Start() {
    a = b = c = 0;
    uint32_t w[8];
    std::fill(std::begin(w), std::end(w), kGoldenRatio);
    for (int i = 0; i < 4; ++i)
        Mix(w);
    for (int i = 0; i < kSize; i += 8) {
        for (int j = 0; j < 8; ++j)
            w[j] += results[i + j];
        Mix(w);
        for (int j = 0; j < 8; ++j)
            memory[i + j] = w[j];
    }
    // A second pass over memory lets the last seed words affect the first blocks too.
    for (int i = 0; i < kSize; i += 8) {
        for (int j = 0; j < 8; ++j)
            w[j] += memory[i + j];
        Mix(w);
        for (int j = 0; j < 8; ++j)
            memory[i + j] = w[j];
    }
    Refill();
    // Next counts down from here, so results[255] goes out first without another Refill.
    remaining = kSize;
    initialised = 1;
}

void CIsaacRandom::Refill() {
    c += 1;
    b += c;
    for (int i = 0; i < kSize; ++i) {
        // Kept because memory[i] is overwritten below while b still needs the old word.
        const uint32_t x = memory[i];
        switch (i & 3) {
        case 0:
            a ^= a << 13;
            break;
        case 1:
            a ^= a >> 6;
            break;
        case 2:
            a ^= a << 2;
            break;
        default:
            a ^= a >> 16;
            break;
        }
        a += memory[(i + 128) & 0xFF];
        const uint32_t y = memory[(x >> 2) & 0xFF] + a + b;
        memory[i] = y;
        // Bits 10 to 17 of y pick the word; it is read after y is stored, so index i gives y
        // itself.
        b = memory[(y >> 10) & 0xFF] + x;
        results[i] = b;
    }
}

CIsaacRandom& GetIsaacRandom() {
    static CIsaacRandom instance;
    return instance;
}
