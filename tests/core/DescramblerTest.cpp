/*
 * Pins down the scrambled format from both directions: four bytes of seed, lowest byte first, then
 * the text, each byte XORed with a keystream byte from a generator that advances once per byte.
 */
#include "core/Descrambler.h"

#include "core/ByteReader.h"
#include "core/MsRand.h"

#include <gtest/gtest.h>

// 2745024 >> 16 is 41 (0x29), so 'H' (0x48) is stored as 0x61; the second step gives 0x23, so 'i'
// (0x69) is stored as 0x4A.
TEST(Descrambler, KeystreamIsBits16To23OfTheAdvancedState) {
    // Seed 1: the states after one and two steps are 2745024 and 3357800067.
    const std::vector<std::byte> scrambled = {std::byte{1},
                                              std::byte{0},
                                              std::byte{0},
                                              std::byte{0},
                                              static_cast<std::byte>('H' ^ ((2745024u >> 16) & 0xFF)),
                                              static_cast<std::byte>('i' ^ ((3357800067u >> 16) & 0xFF))};
    EXPECT_EQ(DescrambleBuffer(scrambled), "Hi");
    EXPECT_EQ(ScrambleBuffer("Hi", 1), scrambled);
}

TEST(Descrambler, RoundTripsUnderManySeeds) {
    const std::string script = "function main()\n{\n  Wait(10);\n}\n";
    for (uint32_t seed : {0u, 1u, 0x7FFFFFFFu, 0xDEADBEEFu, 0xFFFFFFFFu})
        EXPECT_EQ(DescrambleBuffer(ScrambleBuffer(script, seed)), script) << seed;
}

TEST(Descrambler, ShortInputGivesEmptyText) {
    // Four bytes hold just the seed, so 4 is the longest input without text.
    for (size_t n = 0; n <= 4; ++n) {
        std::vector<std::byte> input(n, std::byte{0x41});
        EXPECT_EQ(DescrambleBuffer(input), "") << n;
    }
}

TEST(Descrambler, TextEndsAtItsFirstZeroByte) {
    // The explicit length 5 keeps the zero and "cd" in the input.
    auto scrambled = ScrambleBuffer(std::string("ab\0cd", 5), 99);
    EXPECT_EQ(DescrambleBuffer(scrambled), "ab");
}
