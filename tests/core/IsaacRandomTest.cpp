#include "core/IsaacRandom.h"

#include "platform/Entropy.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

std::array<uint32_t, 256> ZeroSeed() {
    return {};
}

// The published ISAAC test vector starts the output of an all-zero seed with
// these words: the results of the second refill after initialisation, in table order.
TEST(IsaacRandomTest, ZeroSeedMatchesThePublishedSequence) {
    CIsaacRandom random;
    const auto seed = ZeroSeed();
    random.InitWithSeed(seed);
    random.Refill();
    const auto& results = random.GetResults();
    EXPECT_EQ(results[0], 0xf650e4c8u);
    EXPECT_EQ(results[1], 0xe448e96du);
    EXPECT_EQ(results[2], 0x98db2fb4u);
    EXPECT_EQ(results[3], 0xf5fad54fu);
}

TEST(IsaacRandomTest, ValuesComeFromTheTopOfTheTableAndTheTableRefillsAfter256) {
    CIsaacRandom random;
    random.InitWithSeed(12345u);
    ASSERT_TRUE(random.IsInitialised());
    EXPECT_EQ(random.GetRemaining(), 256);
    const std::array<uint32_t, 256> first = random.GetResults();
    for (int i = 255; i >= 0; --i)
        ASSERT_EQ(random.Next(), first[i]) << i;
    EXPECT_EQ(random.GetRemaining(), 0);
    // The 257th value refills first and takes the new table's last entry.
    const uint32_t value = random.Next();
    EXPECT_NE(random.GetResults(), first);
    EXPECT_EQ(value, random.GetResults()[255]);
    EXPECT_EQ(random.GetRemaining(), 255);
}

TEST(IsaacRandomTest, SameSeedSameSequenceOtherSeedOtherSequence) {
    CIsaacRandom a, b, c;
    a.InitWithSeed(7u);
    b.InitWithSeed(7u);
    c.InitWithSeed(8u);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t va = a.Next();
        ASSERT_EQ(va, b.Next());
        differences += va != c.Next();
    }
    EXPECT_GT(differences, 990);
}

TEST(IsaacRandomTest, InitSeedsFromTheSystemOnceAndIsNotReseeded) {
    CIsaacRandom random;
    random.Init();
    ASSERT_TRUE(random.IsInitialised());
    const uint32_t firstValue = random.Next();
    random.Init(); // already initialised: nothing happens
    EXPECT_EQ(random.GetRemaining(), 255);
    (void)firstValue;

    CIsaacRandom other;
    other.Init();
    std::set<uint32_t> seen;
    for (int i = 0; i < 8; ++i) {
        seen.insert(random.Next());
        seen.insert(other.Next());
    }
    EXPECT_GT(seen.size(), 14u); // two system-seeded generators do not repeat each other
}

TEST(IsaacRandomTest, GlobalInstanceIsOne) {
    EXPECT_EQ(&GetIsaacRandom(), &GetIsaacRandom());
}

TEST(EntropyTest, SystemAndFallbackWordsVary) {
    std::array<uint32_t, 64> a{}, b{};
    ASSERT_TRUE(platform::ReadSystemEntropy(a));
    ASSERT_TRUE(platform::ReadSystemEntropy(b));
    EXPECT_NE(a, b);
    platform::FillTimeDerivedWords(a);
    platform::FillTimeDerivedWords(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::set<uint32_t>(a.begin(), a.end()).size(), a.size());
}

} // namespace
