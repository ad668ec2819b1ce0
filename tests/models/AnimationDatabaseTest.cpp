/*
 * Checks how CAnimationDatabase turns the bytes of an animation database into entries and how it
 * compares animation codes. The parsing tests build their bytes with WriteAnimationDatabase and
 * hand them to Parse, so writer and reader have to agree on the header and record layout. The
 * corruption tests damage such bytes in one way per row and expect a CFormatError that names the
 * file. The last group needs no file and calls CodeMatches on pairs of codes.
 */
#include "models/AnimationDatabase.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "tests/support/AnimationDatabaseWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AnimationDatabaseTest, ReadsFactorsAndEntryFieldsByOffset) {
    const auto data = WriteAnimationDatabase(
        {{"walk", 0x00440001u, 75, 24, 12}, {"strike_long", 0x01088003u, 100, 30, 17}}, 2.0f, 4.0f, 6.0f);
    // The header is eleven 4-byte values, hence 44 bytes, and the second record starts at 44 + 88
    // = 132.
    ASSERT_EQ(data.size(), 44u + 2 * 88u);
    const CAnimationDatabase db = CAnimationDatabase::Parse(data, "orc.adb");
    EXPECT_EQ(db.firstFactor, 2.0f);
    EXPECT_EQ(db.baseFactor, 4.0f);
    EXPECT_EQ(db.secondFactor, 6.0f);
    ASSERT_EQ(db.GetEntryCount(), 2u);
    const SAnimationEntry& strike = *db.GetEntry(1);
    EXPECT_EQ(strike.name, "strike_long");
    EXPECT_EQ(strike.code, 0x01088003u);
    EXPECT_EQ(strike.probability, 100u);
    EXPECT_EQ(strike.frameCount, 30u);
    EXPECT_EQ(strike.hitFrame, 17u);
    // The code 0x01088003 is made of 3, 1 << 15, 2 << 18 and 4 << 22, so each accessor has its own
    // value to return and a wrong shift shows.
    EXPECT_EQ(strike.WeaponBits(), 3u);
    EXPECT_EQ(strike.Posture(), 1u);
    EXPECT_EQ(strike.RateClass(), 2u);
    EXPECT_EQ(strike.Situation(), 4u);
    EXPECT_EQ(std::memcmp(strike.record.data(), data.data() + 44 + 88, 88), 0);
    EXPECT_EQ(db.GetEntry(2), nullptr);
}

TEST(AnimationDatabaseTest, NameFillingAllTwentyBytesIsKeptWhole) {
    // Twenty letters leave no room for a closing zero, so the reader has to stop at the width of
    // the field.
    const auto data = WriteAnimationDatabase({{"abcdefghijklmnopqrst", 0, 0, 0, 0}}, 0, 0, 0);
    EXPECT_EQ(CAnimationDatabase::Parse(data, "x.adb").GetEntry(0)->name, "abcdefghijklmnopqrst");
}

TEST(AnimationDatabaseTest, EmptyDatabaseHasNoEntries) {
    const auto data = WriteAnimationDatabase({}, 1, 1, 1);
    EXPECT_EQ(CAnimationDatabase::Parse(data, "x.adb").GetEntryCount(), 0u);
}

// One corruption per row: each must fail with a message naming the file and
// what is wrong, never read past the data.
struct SCorruption {
    const char* name;
    // A plain function pointer, so the rows can use only lambdas without captures.
    void (*corrupt)(std::vector<std::byte>&);
    const char* expectedText;
};

class AnimationDatabaseCorruptionTest : public ::testing::TestWithParam<SCorruption> {};

TEST_P(AnimationDatabaseCorruptionTest, FailsWithClearError) {
    auto data = WriteAnimationDatabase({{"idle", 0, 50, 10, 5}, {"run", 0, 50, 10, 5}}, 1, 1, 1);
    GetParam().corrupt(data);
    try {
        (void)CAnimationDatabase::Parse(data, "troll.adb");
        // FAIL returns from the test body, so the handler below is not involved.
        FAIL() << "no error";
    } catch (const CFormatError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("troll.adb"), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().expectedText), std::string::npos) << text;
    }
}

// Two entries make 44 + 2 x 88 = 220 bytes, and the count sits at offset 4. A size of 43 is one
// byte short of the header. In the last row 0x02E8BA2F x 88 = 4294967336, which wraps to 40 in 32
// bits; a size check in 32 bits would accept it, so the check has to be wider.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnimationDatabaseCorruptionTest,
    ::testing::Values(
        SCorruption{"empty", [](std::vector<std::byte>& d) { d.clear(); }, "header"},
        SCorruption{"headerCutShort", [](std::vector<std::byte>& d) { d.resize(43); }, "header"},
        SCorruption{"lastEntryCutByOneByte", [](std::vector<std::byte>& d) { d.pop_back(); }, "entry count 2"},
        SCorruption{"countOneTooMany", [](std::vector<std::byte>& d) { bytes::StoreU32(d.data() + 4, 3); },
                    "entry count 3"},
        SCorruption{"countHuge", [](std::vector<std::byte>& d) { bytes::StoreU32(d.data() + 4, 0xFFFFFFFFu); },
                    "entry count 4294967295"},
        SCorruption{"countOverflowsThirtyTwoBits",
                    [](std::vector<std::byte>& d) { bytes::StoreU32(d.data() + 4, 0x02E8BA2Fu); }, "entry count"}),
    [](const auto& row) { return std::string(row.param.name); });

struct SCodeRow {
    const char* name;
    uint32_t entryCode;
    uint32_t wantedCode;
    bool matches;
};

class AnimationCodeMatchTest : public ::testing::TestWithParam<SCodeRow> {};

TEST_P(AnimationCodeMatchTest, Matches) {
    EXPECT_EQ(CAnimationDatabase::CodeMatches(GetParam().entryCode, GetParam().wantedCode), GetParam().matches);
}

// The wanted weapons have to be among the entry's: 7 contains 5, but 5 does not contain 7. Wanting
// none is stricter, since the entry must then have none either. Posture, situation and the top bit
// have to be equal.
INSTANTIATE_TEST_SUITE_P(Rows, AnimationCodeMatchTest,
                         ::testing::Values(SCodeRow{"sameCode", 0x00448003u, 0x00448003u, true},
                                           SCodeRow{"entryHasMoreWeapons", 0x00040007u, 0x00040005u, true},
                                           SCodeRow{"entryLacksAWeapon", 0x00040005u, 0x00040007u, false},
                                           SCodeRow{"noWeaponWantedNoneGiven", 0x00040000u, 0x00040000u, true},
                                           SCodeRow{"noWeaponWantedEntryHasOne", 0x00040001u, 0x00040000u, false},
                                           SCodeRow{"postureDiffers", 0x00008001u, 0x00000001u, false},
                                           SCodeRow{"situationDiffers", 0x00C00001u, 0x00400001u, false},
                                           SCodeRow{"topBitDiffers", 0x80000001u, 0x00000001u, false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
