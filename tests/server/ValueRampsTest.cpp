/*
 * Checks CValueRamps, a set of keyed values that move toward their targets by one step per
 * Advance. A table of cases follows key 3 tick by tick and compares both the value and the answer
 * of Advance. The later tests send a set through a CMemoryStream and back, then feed in damaged
 * words that must be refused. Each stream is rewound with Seek(0) between writing and reading.
 */
#include "server/ValueRamps.h"

#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The value of key 3 after each Advance (nullopt: the entry is gone) and what Advance answered.
struct SStep {
    // Still true on the tick that lands on the target; the first false comes one Advance later.
    bool moved;
    std::optional<float> value;
};

struct SRampCase {
    const char* name;
    // Runs before the first checked step, so an Advance made in here is not counted in steps.
    std::function<void(CValueRamps&)> setUp;
    std::vector<SStep> steps;
};

std::optional<float> ValueOf(const CValueRamps& ramps, int32_t key) {
    for (const CValueRamps::SEntry& entry : ramps.GetEntries())
        if (entry.key == key)
            return entry.value;
    return std::nullopt;
}

// Brings key 3 to 10.0 and lets it arrive.
void StandAtTen(CValueRamps& ramps) {
    // With one step the whole distance is covered by the single Advance below.
    ramps.Set(3, 10.0f, 1);
    ramps.Advance();
}

CMemoryStream Bytes(const std::vector<int32_t>& words) {
    CMemoryStream stream;
    for (int32_t word : words)
        stream.WriteInt32(word);
    stream.Seek(0);
    return stream;
}

} // namespace

TEST(ValueRampsTest, RampsStepTowardTheirTargets) {
    const SRampCase cases[] = {
        {"four steps from nothing",
         [](CValueRamps& r) { r.Set(3, 10.0f, 4); },
         {{true, 2.5f}, {true, 5.0f}, {true, 7.5f}, {true, 10.0f}, {false, 10.0f}, {false, 10.0f}}},
        {"no steps arrives at once", [](CValueRamps& r) { r.Set(3, 10.0f, 0); }, {{true, 10.0f}, {false, 10.0f}}},
        {"negative steps arrive at once", [](CValueRamps& r) { r.Set(3, -4.0f, -5); }, {{true, -4.0f}, {false, -4.0f}}},
        {"back to zero drops the entry",
         [](CValueRamps& r) {
             // From 10.0 two steps of -5.0 lead to 0.0; the third Advance removes the entry and
             // answers false.
             StandAtTen(r);
             r.Set(3, 0.0f, 2);
         },
         {{true, 5.0f}, {true, 0.0f}, {false, std::nullopt}}},
        {"a new target starts from where the value stands",
         [](CValueRamps& r) {
             // Two ticks of 2.5 bring the value to 5.0, so the new target is reached in steps of
             // (9 - 5) / 4 = 1.0.
             r.Set(3, 10.0f, 4);
             r.Advance();
             r.Advance();
             r.Set(3, 9.0f, 4);
         },
         {{true, 6.0f}, {true, 7.0f}, {true, 8.0f}, {true, 9.0f}, {false, 9.0f}}},
    };
    for (const SRampCase& c : cases) {
        SCOPED_TRACE(c.name);
        CValueRamps ramps;
        c.setUp(ramps);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(ramps.Advance(), c.steps[i].moved) << "step " << i;
            EXPECT_EQ(ValueOf(ramps, 3), c.steps[i].value) << "step " << i;
        }
    }
}

TEST(ValueRampsTest, AnEntryRemovedMidListLetsTheNextOneStepInTheSameTick) {
    CValueRamps ramps;
    ramps.Set(1, 0.0f, 1); // arrives at 0 on the first tick, dropped on the second
    ramps.Set(2, 4.0f, 2);
    ramps.Advance();
    // This tick drops key 1 from the front of the list. Key 2 moves into its place and must still
    // go from 2.0 to 4.0; a loop that stepped past the gap would leave it at 2.0.
    EXPECT_TRUE(ramps.Advance());
    ASSERT_EQ(ramps.GetEntries().size(), 1u);
    EXPECT_EQ(ramps.GetEntries()[0].key, 2);
    EXPECT_EQ(ramps.GetEntries()[0].value, 4.0f);
}

TEST(ValueRampsTest, WritesTheCountAndSixteenBytesPerEntry) {
    CValueRamps ramps;
    CMemoryStream empty;
    ramps.Write(empty);
    EXPECT_EQ(empty.GetLength(), 4);
    empty.Seek(0);
    EXPECT_EQ(empty.ReadInt32(), 0);

    ramps.Set(7, 3.0f, 2);
    ramps.Advance();
    CMemoryStream one;
    ramps.Write(one);
    ASSERT_EQ(one.GetLength(), 4 + CValueRamps::kEntrySize);
    one.Seek(0);
    EXPECT_EQ(one.ReadInt32(), 1);
    // The entry holds its key, the one step left, and two floats that are both 1.5: the value
    // reached and the amount per tick.
    EXPECT_EQ(one.ReadInt32(), 7);
    EXPECT_EQ(one.ReadInt32(), 1);
    EXPECT_EQ(one.ReadFloat(), 1.5f);
    EXPECT_EQ(one.ReadFloat(), 1.5f);

    one.Seek(0);
    CValueRamps copy;
    ASSERT_TRUE(copy.Read(one));
    ASSERT_EQ(copy.GetEntries().size(), 1u);
    // The copy goes on where the original stands.
    EXPECT_TRUE(copy.Advance());
    EXPECT_EQ(ValueOf(copy, 7), 3.0f);
}

TEST(ValueRampsTest, ADamagedSetIsRefusedAndTheEntriesStay) {
    // A count of 2 needs 32 bytes after it but gets 16, and the cut entry has 12 of its 16. The
    // huge count times 16 does not fit in 32 bits, so a size check must not wrap.
    const struct {
        const char* name;
        std::vector<int32_t> words;
    } rows[] = {
        {"no count", {}},
        {"negative count", {-1}},
        {"count beyond the bytes", {2, 1, 0, 0, 0}},
        {"huge count", {0x7fffffff}},
        {"entry cut short", {1, 1, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CValueRamps ramps;
        // Gives the set a known entry, so a refused Read that had already cleared or replaced it
        // would show.
        StandAtTen(ramps);
        CMemoryStream stream = Bytes(row.words);
        EXPECT_FALSE(ramps.Read(stream));
        EXPECT_FALSE(stream.good);
        EXPECT_FALSE(ramps.GetReadError().empty());
        EXPECT_EQ(ValueOf(ramps, 3), 10.0f);
    }
}

TEST(ValueRampsTest, ReadAndApplyHandsEveryValueToTheTerrainInOrder) {
    CValueRamps source;
    source.Set(4, 2.0f, 1);
    // Key 4 is set before key 1, so the expected order below is that of setting, not of the keys.
    source.Set(1, 6.0f, 2);
    source.Advance();
    CMemoryStream stream;
    source.Write(stream);
    stream.Seek(0);

    std::vector<std::pair<int32_t, float>> applied;
    const auto apply = [&applied](int32_t key, float value) { applied.emplace_back(key, value); };
    CValueRamps client;
    ASSERT_TRUE(client.ReadAndApply(stream, apply));
    EXPECT_EQ(applied, (std::vector<std::pair<int32_t, float>>{{4, 2.0f}, {1, 3.0f}}));

    applied.clear();
    // The count promises three entries but one word follows, so apply must not be called at all.
    CMemoryStream damaged = Bytes({3, 0});
    EXPECT_FALSE(client.ReadAndApply(damaged, apply));
    EXPECT_TRUE(applied.empty());
}
