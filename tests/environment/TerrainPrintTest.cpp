/*
 * Checks blood, foot and fire prints on the ground: the texture cell they take, their random
 * turns, how they age, and their saved bytes. A Create call sets a print up, then each Fade call
 * uses one tick of `remaining` and updates the alpha and, for blood, the size and angle. Write and
 * Read carry a print through a memory stream, and comparing the bytes of two prints compares all
 * their saved fields at once. Blood and fire prints draw from the shared run-time random sequence
 * when created, so the order of creation matters where turns are checked.
 */
#include "environment/TerrainPrint.h"

#include "core/MsRand.h"
#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Keeps the run-time sequence of the rest of the program as it was.
class CSeededRand {
public:
    // The state is saved before the body seeds the sequence; the other order would save the test's
    // own seed.
    explicit CSeededRand(uint32_t seed) : saved(CrtRand().GetState()) { CrtRand().Seed(seed); }
    ~CSeededRand() { CrtRand().Seed(saved); }

private:
    // A state taken by GetState can be given back to Seed, which resumes the sequence where it
    // stopped.
    uint32_t saved;
};

// Each call takes two numbers from the run-time sequence, so `angle` and `uvAngle` differ from
// print to print unless the sequence is seeded first.
CBloodPrint MakeBlood(int32_t lifetime, int32_t total, int32_t code = 0, float startSize = 1.0f,
                      float finalSize = 3.0f) {
    CBloodPrint print;
    print.CreateBloodprint(nullptr, 10.0f, 20.0f, startSize, finalSize, 0.8f, lifetime, total, code, 0xFF808080u, 0);
    return print;
}

// Copies the bytes out, as the stream and its buffer end with this function.
std::vector<uint8_t> BytesOf(const CTerrainPrint& print) {
    CMemoryStream stream;
    print.Write(stream);
    const auto* begin = reinterpret_cast<const uint8_t*>(stream.GetBuffer());
    return std::vector<uint8_t>(begin, begin + stream.GetLength());
}

CMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    CMemoryStream stream;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end; without going back to the start a read would find
    // nothing.
    stream.Seek(0);
    return stream;
}

// ---- Cells of the texture ----

struct SBloodCellRow {
    const char* name;
    // Low 16 bits: the cell, 0 to 3. High 16 bits: the quadrant, 0 to 3.
    int32_t code;
    float u;
    float v;
    int32_t quadrant;
};

class BloodPrintCells : public ::testing::TestWithParam<SBloodCellRow> {};

// The low half picks a cell of a 2 x 2 group, the high half (the quadrant) the group.
TEST_P(BloodPrintCells, CodePicksTheCellAndQuadrant) {
    const SBloodCellRow& row = GetParam();
    const CBloodPrint print = MakeBlood(100, 100, row.code);
    // Bit 0 of each half is the column and bit 1 the row; a cell is 0.25 wide and a quadrant 0.5.
    // For 0x30003 the cell gives (0.25, 0.25) and the quadrant adds (0.5, 0.5), so the origin is
    // (0.75, 0.75).
    EXPECT_FLOAT_EQ(print.uOrigin, row.u);
    EXPECT_FLOAT_EQ(print.vOrigin, row.v);
    EXPECT_FLOAT_EQ(print.uSize, 0.25f);
    EXPECT_FLOAT_EQ(print.vSize, 0.25f);
    EXPECT_EQ(print.quadrant, row.quadrant);
    EXPECT_EQ(print.GetTextureName(), "bloodprints");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, BloodPrintCells,
                         ::testing::Values(SBloodCellRow{"First", 0, 0.0f, 0.0f, 0},
                                           SBloodCellRow{"Column", 1, 0.25f, 0.0f, 0},
                                           SBloodCellRow{"Row", 2, 0.0f, 0.25f, 0},
                                           SBloodCellRow{"QuadrantOne", 0x10000, 0.5f, 0.0f, 1},
                                           SBloodCellRow{"QuadrantTwo", 0x20000, 0.0f, 0.5f, 2},
                                           SBloodCellRow{"LastCell", 0x30003, 0.75f, 0.75f, 3}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

struct SFootCellRow {
    const char* name;
    int32_t code;
    // -1 picks the plain texture; a track n from 0 up adds the number n + 1 to the name.
    int32_t track;
    float u;
    float v;
    const char* texture;
};

class FootprintCells : public ::testing::TestWithParam<SFootCellRow> {};

TEST_P(FootprintCells, CodePicksTheCellAndTrackTheTexture) {
    const SFootCellRow& row = GetParam();
    CFootprint print;
    print.CreateFootprint(nullptr, 1.0f, 2.0f, 0.3f, 0.5f, 0.25f, 0.9f, 40, 40, row.code, 2.0f, false, row.track);
    // The texture has 16 columns and 8 rows. The low three bits of the code pick a pair of
    // columns, the bits above them the row, and the high half the second column of the pair. Code
    // 43 is 5 x 8 + 3: column 6 is 0.375 and row 5 is 0.625. Code 0x10005 is column 5 x 2 + 1 =
    // 11, or 0.6875.
    EXPECT_FLOAT_EQ(print.uOrigin, row.u);
    EXPECT_FLOAT_EQ(print.vOrigin, row.v);
    EXPECT_FLOAT_EQ(print.uSize, 0.0625f);
    EXPECT_FLOAT_EQ(print.vSize, 0.125f);
    EXPECT_EQ(print.GetTextureName(), row.texture);
    EXPECT_EQ(print.track, row.track);
    EXPECT_EQ(print.enabled, 0);
    // A footprint has no random turn: it keeps the angle it was given and its texture stays
    // upright.
    EXPECT_FLOAT_EQ(print.uvAngle, 0.0f);
    EXPECT_FLOAT_EQ(print.angle, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Rows, FootprintCells,
                         ::testing::Values(SFootCellRow{"NoTrack", 0, -1, 0.0f, 0.0f, "footprints"},
                                           SFootCellRow{"LeftFootKind5", 0x10005, -1, 0.6875f, 0.0f, "footprints"},
                                           SFootCellRow{"RowFromHigherBits", 43, 0, 0.375f, 0.625f, "footprints1"},
                                           SFootCellRow{"TrackThree", 1, 3, 0.125f, 0.0f, "footprints4"}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// The turn of a pool and a burn mark come from the run-time sequence, in that order.
TEST(TerrainPrint, RandomTurnsComeFromTheRunTimeSequence) {
    for (uint32_t seed : {1u, 77u, 123456u}) {
        // A second generator with the same seed foretells the numbers the prints will draw. The
        // three draws below must stay in this order: two for the blood print, then one for the
        // fire print.
        CMsRand expected(seed);
        // Next gives 0 to 32767. Only the top value makes the division reach 4, and the remainder
        // brings that back to 0.
        const int32_t q = expected.Next() * 4 / 32767 % 4;
        // Thousandths of a radian, at most 6282, so the angle stays just under a full turn.
        const int32_t milli = expected.Next() * 6283 / 32767 % 6283;
        const int32_t cell = expected.Next() * 4 / 32767 % 4;
        CSeededRand seeded(seed);
        const CBloodPrint blood = MakeBlood(100, 100);
        CFirePrint fire;
        fire.CreateFireprint(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 50, 50);
        EXPECT_FLOAT_EQ(blood.uvAngle, kPi / 2.0f * static_cast<float>(q)) << seed;
        EXPECT_FLOAT_EQ(blood.angle, static_cast<float>(milli) * 0.001f) << seed;
        // One draw serves both the cell and the turn: 3 gives the origin (0.5, 0.5) and three
        // quarter turns, 2 gives (0, 0.5) and a half turn.
        EXPECT_FLOAT_EQ(fire.uOrigin, static_cast<float>(cell & 1) * 0.5f) << seed;
        EXPECT_FLOAT_EQ(fire.vOrigin, static_cast<float>(cell / 2) * 0.5f) << seed;
        EXPECT_FLOAT_EQ(fire.uvAngle, static_cast<float>(cell) * kPi / 2.0f) << seed;
        EXPECT_EQ(fire.GetTextureName(), "fireprints");
    }
}

// ---- Spread and fade ----

struct SSpreadRow {
    const char* name;
    int32_t lifetime;
    // Ticks during which the pool grows: half the lifetime in whole ticks, at most 45. 92 gives
    // 46, capped to 45; 1 gives 0.
    int16_t spread;
    // Size added per spreading tick: the difference between final and start size, here 2, over the
    // spread. It is 0 when there is no spread.
    float growth;
    // Radians per tick, so that a whole lifetime turns the pool by 30 degrees; 60 ticks give half
    // a degree each.
    float turn;
};

class BloodPrintSpread : public ::testing::TestWithParam<SSpreadRow> {};

TEST_P(BloodPrintSpread, LifetimeGivesSpreadGrowthAndTurn) {
    const SSpreadRow& row = GetParam();
    const CBloodPrint print = MakeBlood(row.lifetime, 100, 0, 1.0f, 3.0f);
    EXPECT_EQ(print.spread, row.spread);
    EXPECT_FLOAT_EQ(print.growth, row.growth);
    EXPECT_NEAR(print.turn, row.turn, 1e-7f);
    // Lifetimes 0 and 1 leave a spread of 0, and lifetime 0 also has no ticks to share the turn
    // among; neither may end in a division by zero.
    EXPECT_TRUE(std::isfinite(print.growth) && std::isfinite(print.turn));
    EXPECT_FLOAT_EQ(print.width, 1.0f);
    EXPECT_FLOAT_EQ(print.length, 1.0f);
}

constexpr float kDegree = kPi / 180.0f;

INSTANTIATE_TEST_SUITE_P(Rows, BloodPrintSpread,
                         ::testing::Values(SSpreadRow{"LongLifeCapsAt45", 200, 45, 2.0f / 45.0f,
                                                      30.0f / 200.0f * kDegree},
                                           SSpreadRow{"JustAbove90", 92, 45, 2.0f / 45.0f, 30.0f / 92.0f * kDegree},
                                           SSpreadRow{"HalfTheLife", 60, 30, 2.0f / 30.0f, 0.5f * kDegree},
                                           SSpreadRow{"TooShortToSpread", 1, 0, 0.0f, 30.0f * kDegree},
                                           SSpreadRow{"NoLife", 0, 0, 0.0f, 0.0f}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// The pool grows and turns while it spreads (its decal rebuilt every tick),
// then keeps its size; its angle goes on turning without a rebuild.
TEST(TerrainPrint, BloodGrowsOnlyWhileItSpreads) {
    // Lifetime 10 gives a spread of 5, so the size grows by 1/5 a tick from 1 to 2, and the angle
    // turns 3 degrees a tick.
    CBloodPrint print = MakeBlood(10, 10, 0, 1.0f, 2.0f);
    ASSERT_EQ(print.spread, 5);
    const float startAngle = print.angle;
    for (int tick = 1; tick <= 5; ++tick) {
        // Set by hand to stand for a finished decal, so that Fade clearing it can be seen on every
        // tick.
        print.built = 1;
        EXPECT_EQ(print.Fade(), 10 - tick);
        EXPECT_EQ(print.built, 0) << tick;
    }
    EXPECT_NEAR(print.width, 2.0f, 1e-5f);
    EXPECT_NEAR(print.length, 2.0f, 1e-5f);
    const float grown = print.width;
    print.built = 1;
    print.Fade();
    // Compared exactly: once the spread is over not even a rounding step may be added.
    EXPECT_EQ(print.width, grown);
    EXPECT_EQ(print.built, 1);
    // Six ticks have passed, one more than the spread, and all six turned the pool.
    EXPECT_NEAR(print.angle, startAngle + 6.0f * print.turn, 1e-5f);
}

// Alpha stays at the initial one while the remaining ticks exceed the total,
// then falls with the share of the total used up.
TEST(TerrainPrint, AlphaFollowsTheShareOfTotalTicksLeft) {
    CFootprint print;
    // Ten ticks to live but a total of 4, so the fade only starts when fewer than 4 ticks are
    // left.
    print.CreateFootprint(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.8f, 10, 4, 0, 1.0f, true, -1);
    EXPECT_FLOAT_EQ(print.alpha, 1.0f) << "until the first tick";
    // The remaining count goes from 9 down to 4 here. At 4 the share is 4/4, still the full
    // initial alpha.
    for (int tick = 1; tick <= 6; ++tick) {
        print.Fade();
        EXPECT_FLOAT_EQ(print.alpha, 0.8f) << tick;
    }
    // The seventh tick leaves 3 of 4, and 0.8 x 3/4 = 0.6.
    EXPECT_EQ(print.Fade(), 3);
    EXPECT_FLOAT_EQ(print.alpha, 0.6f);
    print.Fade();
    print.Fade();
    EXPECT_EQ(print.Fade(), 0);
    EXPECT_FLOAT_EQ(print.alpha, 0.0f);
}

// A lifetime beyond the 16 bits of the count lives as long as it can
// instead of wrapping into a negative count.
TEST(TerrainPrint, LifetimeBeyondSixteenBitsIsClamped) {
    CFirePrint print;
    print.CreateFireprint(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 40000, 40000);
    EXPECT_EQ(print.remaining, 32767);
    // The first tick leaves 32766; a wrapped 40000 would have started at -25536 and been spent at
    // once.
    EXPECT_GT(print.Fade(), 0);
}

// Counts from a saved game at the ends of their ranges: a spent print stays
// spent and invisible, whatever total its fade is measured against.
struct SExtremeFadeRow {
    const char* name;
    int32_t totalTicks;
    int16_t remaining;
    // A negative count still goes down by one, except at the lowest value, where it stays: one
    // less would wrap to 32767 and bring the print back to life.
    int32_t expectedRemaining;
};

class TerrainPrintExtremeFade : public ::testing::TestWithParam<SExtremeFadeRow> {};

TEST_P(TerrainPrintExtremeFade, SpentPrintStaysSpentAndUnseen) {
    const SExtremeFadeRow& row = GetParam();
    CFirePrint print;
    print.CreateFireprint(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.9f, 10, 10);
    // Written over the created print, since the Create call takes a single lifetime and would not
    // give such pairs.
    print.totalTicks = row.totalTicks;
    print.remaining = row.remaining;
    EXPECT_EQ(print.Fade(), row.expectedRemaining);
    // The share left is negative in every row, yet the alpha byte must be 0 and not a negative
    // number squeezed into eight bits.
    EXPECT_EQ(print.GetDrawColour() >> 24, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerrainPrintExtremeFade,
                         ::testing::Values(SExtremeFadeRow{"LargestTotal", std::numeric_limits<int32_t>::max(), -2, -3},
                                           SExtremeFadeRow{"LowestCount", 10, std::numeric_limits<int16_t>::min(),
                                                           std::numeric_limits<int16_t>::min()},
                                           SExtremeFadeRow{"BothEnds", std::numeric_limits<int32_t>::max(),
                                                           std::numeric_limits<int16_t>::min(),
                                                           std::numeric_limits<int16_t>::min()}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// A pool whose spread is long over stops growing even from the lowest count.
TEST(TerrainPrint, BloodAtLowestSpreadDoesNotGrowAgain) {
    CBloodPrint print = MakeBlood(100, 100, 0, 1.0f, 3.0f);
    print.spread = std::numeric_limits<int16_t>::min();
    const float width = print.width;
    // Two ticks, because a count that wrapped to 32767 in the first might only make the pool grow
    // in the second.
    print.Fade();
    print.Fade();
    EXPECT_EQ(print.spread, std::numeric_limits<int16_t>::min());
    EXPECT_EQ(print.width, width);
}

// ---- Saved form ----

// Every kind reads back what it wrote; the saved bytes come out the same
// again. `enabled` is not saved (the reader keeps its own), and the decal
// must be built again.
TEST(TerrainPrint, EachKindReadsBackWhatItWrote) {
    CBloodPrint blood = MakeBlood(70, 60, 0x20001, 0.5f, 1.5f);
    // Differs from the 0 given at creation, so a reader that skipped the tag would be noticed. The
    // tick after it moves size, angle and counts away from their starting values.
    blood.tag = 1;
    blood.Fade();
    CFootprint foot;
    foot.CreateFootprint(nullptr, 3.5f, -2.0f, 0.3f, 0.6f, 1.25f, 0.7f, 90, 80, 0x10006, 4.5f, true, 2);
    CFirePrint fire;
    fire.CreateFireprint(nullptr, 7.0f, 8.0f, 2.0f, 1.5f, -0.5f, 0.4f, 300, 200);

    CBloodPrint bloodBack;
    CFootprint footBack;
    CFirePrint fireBack;
    const std::vector<std::pair<CTerrainPrint*, CTerrainPrint*>> pairs = {
        {&blood, &bloodBack}, {&foot, &footBack}, {&fire, &fireBack}};
    for (auto [original, back] : pairs) {
        // Both are set against the outcome: `built` must be cleared by the read, while `enabled`
        // must survive it.
        back->enabled = 0;
        back->built = 1;
        CMemoryStream stream = StreamOf(BytesOf(*original));
        EXPECT_TRUE(back->Read(stream));
        // The read must use up exactly what was written, or whatever follows it in a longer stream
        // would be read from the wrong place.
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
        EXPECT_EQ(BytesOf(*back), BytesOf(*original));
        EXPECT_EQ(back->enabled, 0);
        EXPECT_EQ(back->built, 0);
        EXPECT_EQ(back->GetTextureName(), original->GetTextureName());
    }
    EXPECT_EQ(bloodBack.quadrant, 2);
    EXPECT_EQ(bloodBack.tag, 1);
    EXPECT_EQ(bloodBack.spread, blood.spread);
    EXPECT_FLOAT_EQ(bloodBack.turn, blood.turn);
    EXPECT_FLOAT_EQ(footBack.radius, 4.5f);
    EXPECT_EQ(footBack.track, 2);
    EXPECT_EQ(footBack.GetTextureName(), "footprints3");
    EXPECT_FLOAT_EQ(fireBack.angle, -0.5f);
    EXPECT_EQ(fireBack.remaining, 300);
}

// The saved layout field by field: a fire print with the name "fireprints".
TEST(TerrainPrint, SavedLayoutIsFieldByField) {
    CFirePrint fire;
    fire.CreateFireprint(nullptr, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.5f, 0x1234, 99);
    // Four different bytes, so that their order in the stream shows.
    fire.colour = 0x11223344u;
    const std::vector<uint8_t> bytes = BytesOf(fire);
    // Five 4-byte fields and the 2-byte remaining count come before the name, which therefore
    // starts at byte 22.
    const size_t name = 5 * 4 + 2;
    ASSERT_EQ(bytes.size(), name + 11 + 6 * 4 + 1 + 4 + 4 + 4);
    // The low byte comes first, here and in the total and colour below.
    EXPECT_EQ(bytes[20], 0x34);
    EXPECT_EQ(bytes[21], 0x12);
    EXPECT_EQ(std::string(bytes.begin() + name, bytes.begin() + name + 11), std::string("fireprints\0", 11));
    // 22 + 11 + 24 + 1 + 4 = 62: the total fills bytes 62 to 65 and the colour 66 to 69, the last
    // of the 70.
    const size_t totalAt = name + 11 + 6 * 4 + 1 + 4;
    EXPECT_EQ(bytes[totalAt], 99);
    EXPECT_EQ(bytes[totalAt + 4], 0x44);
    EXPECT_EQ(bytes[totalAt + 7], 0x11);

    CBloodPrint blood = MakeBlood(10, 10);
    // The name is one letter longer than "fireprints", and 11 bytes of blood fields follow the
    // common part: 82 in all.
    EXPECT_EQ(BytesOf(blood).size(), name + 12 + 6 * 4 + 1 + 4 + 4 + 4 + 4 + 2 + 4 + 1);
    CFootprint foot;
    foot.CreateFootprint(nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 5, 5, 0, 1.0f, true, -1);
    // Two 4-byte fields follow the common part, 78 bytes in all. The size holds for track -1; a
    // track number would lengthen the name.
    EXPECT_EQ(BytesOf(foot).size(), name + 11 + 6 * 4 + 1 + 4 + 4 + 4 + 4 + 4);
}

// A texture name reads at most 256 bytes: a longer one fails the read
// instead of running on through the stream; 255 characters and the zero fit.
TEST(TerrainPrint, TextureNameReadsAtMost256Bytes) {
    CFirePrint fire;
    fire.CreateFireprint(nullptr, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.5f, 10, 10);
    const std::vector<uint8_t> saved = BytesOf(fire);
    const size_t nameAt = 22;
    // The bytes after the name and its zero: 70 - 22 - 11 = 37.
    const size_t tail = saved.size() - nameAt - 11;
    // Builds a saved print around another name: the original head, the name, a zero if asked for,
    // then the original tail.
    const auto withName = [&](const std::string& name, bool terminated) {
        std::vector<uint8_t> bytes(saved.begin(), saved.begin() + nameAt);
        bytes.insert(bytes.end(), name.begin(), name.end());
        if (terminated)
            bytes.push_back(0);
        bytes.insert(bytes.end(), saved.end() - static_cast<std::ptrdiff_t>(tail), saved.end());
        return bytes;
    };

    CFirePrint longest;
    CMemoryStream fits = StreamOf(withName(std::string(255, 'n'), true));
    EXPECT_TRUE(longest.Read(fits));
    EXPECT_EQ(longest.GetTextureName(), std::string(255, 'n'));
    EXPECT_EQ(longest.remaining, 10);

    CFirePrint tooLong;
    CMemoryStream over = StreamOf(withName(std::string(300, 'n'), true));
    EXPECT_FALSE(tooLong.Read(over));
    EXPECT_EQ(tooLong.GetTextureName().size(), 256u);
    // The read stops the name at 256 bytes but still goes through the 37 bytes of later fields,
    // ending at 315. Those come from the 44 letters left over, so the print's contents mean
    // nothing after a false result.
    EXPECT_EQ(over.GetPosition(), static_cast<int32_t>(nameAt + 256 + tail));
}

TEST(TerrainPrint, ShortSavedFormFailsTheRead) {
    CBloodPrint blood = MakeBlood(50, 50);
    std::vector<uint8_t> bytes = BytesOf(blood);
    // Nothing at all, a cut in the middle of the third field, and a form lacking only its last
    // byte.
    for (size_t cut : {size_t{0}, size_t{10}, bytes.size() - 1}) {
        CBloodPrint back;
        CMemoryStream stream = StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        EXPECT_FALSE(back.Read(stream)) << cut;
    }
}

// Copies are whole prints: the copy keeps every field and the texture name.
TEST(TerrainPrint, CopiesKeepEveryField) {
    const CBloodPrint original = MakeBlood(80, 70, 0x10002);
    CBloodPrint copy = original;
    EXPECT_EQ(BytesOf(copy), BytesOf(original));
    std::vector<CBloodPrint> list;
    list.push_back(copy);
    list.push_back(original);
    // Erasing the first element shifts the second into its place, so assignment is tested as well
    // as copy construction.
    list.erase(list.begin());
    EXPECT_EQ(BytesOf(list.front()), BytesOf(original));
}

} // namespace
