#pragma once

// FNV-1a, 64 bits: a hash of bytes that comes out the same on every machine
// and in every run, for digests of game state and for names in tables.

#include <cstdint>

class CFnv1a {
public:
    void MixByte(uint8_t byte) {
        value ^= byte;
        value *= 1099511628211ull;
    }
    // The word's four bytes, lowest first.
    void MixWord(uint32_t word) {
        for (int i = 0; i < 4; ++i)
            MixByte(static_cast<uint8_t>(word >> (8 * i)));
    }
    uint64_t Value() const { return value; }

private:
    uint64_t value = 14695981039346656037ull;
};
