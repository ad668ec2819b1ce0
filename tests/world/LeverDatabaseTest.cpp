/*
 * Checks that lever records survive the way through their tagged binary form and that damaged
 * bytes are refused. Records enter a database through SetRecords, become bytes in Save and come
 * back through LoadFromBytes, while other tests feed in demo data or bytes written by hand. Load
 * takes the same kind of bytes from a named entry of an archive on disk. Lookups by name and the
 * limited use count are tried on the results. The damage rows pair broken bytes with the offset
 * and wording the fatal message must have, and a failed load must leave the earlier records in
 * place.
 */
#include "world/LeverDatabase.h"

#include "core/TaggedArchive.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tools/DemoLevers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes plain ints because std::byte has no implicit conversion from them. This lets the byte
// lists mix hex numbers and characters.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// Sets just the three fields the tests vary; the others keep the defaults of SLeverRecord.
SLeverRecord MakeLever(std::string name, uint32_t useCount, uint32_t swingTicks) {
    SLeverRecord record;
    record.name = std::move(name);
    record.useCount = useCount;
    record.swingTicks = swingTicks;
    return record;
}

// ---- The demo file and the exchange --------------------------------------------

TEST(LeverDatabase, DemoLeversReadBackWithEveryField) {
    CLeverDatabase database;
    database.LoadFromBytes(BuildDemoLevers());
    ASSERT_EQ(database.GetRecords().size(), 2u);
    const SLeverRecord* gate = database.Find("lever_gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->useCount, 2u);
    EXPECT_EQ(gate->GetOffsetA(0), 1.0f);
    EXPECT_EQ(gate->GetOffsetA(1), -1.0f);
    EXPECT_EQ(gate->distanceFactor, 1.5f);
    EXPECT_EQ(gate->swingTicks, 40u);
    EXPECT_EQ(gate->sound, "gate_wheel");
    EXPECT_EQ(gate->text5, "Gate wheel");
    const SLeverRecord* floorSwitch = database.Find("lever_floor");
    ASSERT_NE(floorSwitch, nullptr);
    EXPECT_EQ(floorSwitch->GetUseCount(), 1u);
    EXPECT_EQ(floorSwitch->GetOffsetB(0), -1.0f);
    EXPECT_EQ(floorSwitch->swingTicks, 12u);
}

TEST(LeverDatabase, SaveThenLoadKeepsRecordsInFileOrder) {
    SLeverRecord full = MakeLever("wheel", 2, 33);
    // The floats are compared exactly. A value as small as 3.0e-8 would be lost if offsets were
    // rounded or went through short decimal text.
    full.useOffsets = {0.5f, -0.25f, 3.0e-8f, -7.0f};
    full.distanceFactor = -2.5f;
    full.text5 = "five";
    full.sound = "creak";
    full.text7 = "seven";
    CLeverDatabase saved;
    // The full record stands between two sparse ones, one of them without a name, so a field that
    // leaks into a neighbour or a dropped empty name would show.
    saved.SetRecords({MakeLever("a", 0, 0), full, MakeLever("", 1, 5)});
    CLeverDatabase loaded;
    loaded.LoadFromBytes(saved.Save());
    ASSERT_EQ(loaded.GetRecords().size(), 3u);
    EXPECT_EQ(loaded.GetRecords()[0].name, "a");
    EXPECT_EQ(loaded.GetRecords()[2].name, "");
    const SLeverRecord& back = loaded.GetRecords()[1];
    EXPECT_EQ(back.useOffsets, full.useOffsets);
    EXPECT_EQ(back.useCount, 2u);
    EXPECT_EQ(back.distanceFactor, -2.5f);
    EXPECT_EQ(back.swingTicks, 33u);
    EXPECT_EQ(back.text5, "five");
    EXPECT_EQ(back.sound, "creak");
    EXPECT_EQ(back.text7, "seven");
    // The same records give the same bytes.
    EXPECT_EQ(loaded.Save(), saved.Save());
}

TEST(LeverDatabase, UseOffsetsAreSixteenLittleEndianBytes) {
    SLeverRecord record = MakeLever("x", 2, 0);
    // Each float is stored with its lowest byte first: 1.0 is 0x3F800000 and becomes 00 00 80 3F,
    // and -2.0 is 0xC0000000 and becomes 00 00 00 C0.
    record.useOffsets = {1.0f, -2.0f, 0.5f, 0.0f};
    CLeverDatabase database;
    database.SetRecords({record});
    const std::vector<std::byte> data = database.Save();
    // Field tag 1 with length byte 2 * 16 and the floats 1.0, -2.0, 0.5, 0.0.
    const std::vector<std::byte> expected = Bytes(
        {0x01, 0x20, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00});
    // The field is searched for anywhere in the output, so the test does not depend on what is
    // written around it.
    EXPECT_NE(std::search(data.begin(), data.end(), expected.begin(), expected.end()), data.end());
}

TEST(LeverDatabase, MissingFieldsReadAsZeroAndEmpty) {
    // Main record, table, one lever record holding only its name "n".
    CLeverDatabase database;
    // Each header is a tag and a doubled length. 0x10 gives the main record 8 bytes, 0x0C the
    // table 6, 0x08 the lever 4 and 0x04 the name 2, which are 'n' and its closing zero. Nothing
    // follows the main record, and the load still succeeds.
    database.LoadFromBytes(Bytes({0x01, 0x10, 0x01, 0x0C, 0x01, 0x08, 0x00, 0x04, 'n', 0x00}));
    ASSERT_EQ(database.GetRecords().size(), 1u);
    const SLeverRecord& record = database.GetRecords()[0];
    EXPECT_EQ(record.name, "n");
    EXPECT_EQ(record.useCount, 0u);
    EXPECT_EQ(record.swingTicks, 0u);
    EXPECT_EQ(record.useOffsets, (std::array<float, 4>{}));
    EXPECT_EQ(record.sound, "");
}

// ---- Find ------------------------------------------------------------------------

TEST(LeverDatabase, FindComparesExactlyAndTheLaterDuplicateWins) {
    CLeverDatabase database;
    database.SetRecords({MakeLever("Gate", 1, 10), MakeLever("Gate", 2, 20), MakeLever("other", 0, 30)});
    const SLeverRecord* found = database.Find("Gate");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->swingTicks, 20u);
    // Find returns the address of the element in the record array and not a copy, so the pointer
    // must not be used once Clear has run.
    EXPECT_EQ(found, &database.GetRecords()[1]);
    EXPECT_EQ(database.GetRecords().size(), 3u); // both stay in the array
    EXPECT_EQ(database.Find("gate"), nullptr);
    EXPECT_EQ(database.Find("GATE"), nullptr);
    EXPECT_EQ(database.Find("Gate "), nullptr);
    EXPECT_EQ(database.Find(""), nullptr);
    database.Clear();
    EXPECT_EQ(database.Find("Gate"), nullptr);
}

// One row holds a count as written to the file and the count that callers may use to index the
// offsets.
struct SUseCountRow {
    const char* name;
    uint32_t stored;
    uint32_t usable;
};

class UseCounts : public ::testing::TestWithParam<SUseCountRow> {};

// A record has four offset floats, which make two pairs. GetUseCount therefore stops at 2, so a
// stored 3 or 0xFFFFFFFF gives 2, while the raw field keeps its value.
TEST_P(UseCounts, NeverReachPastTheTwoStoredPairs) {
    CLeverDatabase saved;
    saved.SetRecords({MakeLever("l", GetParam().stored, 0)});
    CLeverDatabase loaded;
    loaded.LoadFromBytes(saved.Save());
    const SLeverRecord* record = loaded.Find("l");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->useCount, GetParam().stored); // kept as stored
    EXPECT_EQ(record->GetUseCount(), GetParam().usable);
}

INSTANTIATE_TEST_SUITE_P(LeverDatabase, UseCounts,
                         ::testing::Values(SUseCountRow{"None", 0, 0}, SUseCountRow{"One", 1, 1},
                                           SUseCountRow{"Two", 2, 2}, SUseCountRow{"Three", 3, 2},
                                           SUseCountRow{"Huge", 0xFFFFFFFFu, 2}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// ---- Loading from the database archive --------------------------------------------

using LeverDatabaseFile = DatabaseArchiveTest;

TEST_F(LeverDatabaseFile, LoadsLeversFromTheDatabaseArchive) {
    // The levers are the second entry, behind an empty one, so the entry has to be found by its
    // name and not by its position.
    const std::string resources = WriteArchive({{"units.udb", {}}, {"Levers.ldb", BuildDemoLevers()}});
    CLeverDatabase database;
    EXPECT_EQ(database.Load(resources), 1);
    EXPECT_EQ(database.GetRecords().size(), 2u);
    EXPECT_NE(database.Find("lever_floor"), nullptr);
}

TEST_F(LeverDatabaseFile, MissingArchiveOrEntryIsFatalWithItsText) {
    CLeverDatabase database;
    // The path ends in a slash because the archive's file name is put straight after it, as the
    // expected message shows.
    const std::string nowhere = (dir.Path() / "none").string() + "/";
    EXPECT_EQ(FatalTextOf([&] { database.Load(nowhere); }),
              "Can't open database file \"" + nowhere + "database.res\"\n");
    // Valid lever data is stored under another entry's name here. It must not be picked up, and
    // the message has to name the entry that was looked for.
    const std::string resources = WriteArchive({{"units.udb", BuildDemoLevers()}});
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources); }),
              "Can't open Levers database\nNo entry \"Levers.ldb\" in \"" + resources + "database.res\"\n");
    EXPECT_TRUE(database.GetRecords().empty());
}

TEST(LeverDatabaseGlobal, OneTableForTheWholeProgram) {
    EXPECT_EQ(&GetLeverDatabase(), &GetLeverDatabase());
}

// ---- Damaged entries ----------------------------------------------------------------

struct SCorruptionRow {
    std::string name;
    std::vector<std::byte> data;
    uint64_t offset;
    std::string problem;
};

std::vector<SCorruptionRow> CorruptionRows() {
    // The demo file ends with the archive's empty object table (2 bytes) and
    // its data-version field (2 + 6 bytes) after the main record.
    const std::vector<std::byte> demo = BuildDemoLevers();
    // Counted back from the end: the version field takes the last 8 bytes, and the object table
    // the 2 before it, so the main record ends 10 bytes before the end.
    const uint64_t versionField = demo.size() - 8;
    const uint64_t mainEnd = demo.size() - 10;
    std::vector<std::byte> cut = demo;
    // The version field's header still claims 6 bytes, but 5 are left, so the error is placed at
    // that header.
    cut.pop_back();
    std::vector<std::byte> lengthened = demo;
    // Lengths are stored doubled, so adding 2 makes the main record claim one byte more. That byte
    // is the first of the object table, and a single byte is too short for a field header.
    lengthened[1] = static_cast<std::byte>(static_cast<uint8_t>(lengthened[1]) + 2);
    // Offsets point to the header of the field at fault. In LeverOverrunsTable the main header is
    // at 0, the table's at 2 and the lever's at 4. The table holds 4 bytes, the lever's header
    // uses 2 of them, and its claim of 4 does not fit in the other 2.
    return {
        {"EmptyEntry", {}, 0, "expected the main record"},
        {"NoMainRecord", Bytes({0x02, 0x00}), 0, "expected the main record"},
        {"CutHeader", Bytes({0x01}), 0, "expected a field header"},
        {"CutLongHeader", Bytes({0x01, 0x01, 0x00}), 0, "long field header"},
        {"MainLongerThanData", Bytes({0x01, 0x10, 0, 0, 0, 0}), 0, "claims 8 bytes, only 4 left"},
        {"TableOverrunsMainRecord", Bytes({0x01, 0x04, 0x01, 0x0C, 0, 0}), 2, "main record"},
        {"LeverOverrunsTable", Bytes({0x01, 0x0C, 0x01, 0x08, 0x01, 0x08, 0, 0}), 4, "claims 4 bytes, only 2 left"},
        {"NameOverrunsLever", Bytes({0x01, 0x10, 0x01, 0x0C, 0x01, 0x08, 0x00, 0x08, 0x41, 0x00}), 6,
         "claims 4 bytes, only 2 left"},
        {"DemoFileCutShort", cut, versionField, "field tag 2 claims 6 bytes, only 5 left"},
        {"DemoMainRecordOneByteLonger", lengthened, mainEnd, "main record: expected a field header"},
    };
}

class LeverDatabaseCorruption : public ::testing::TestWithParam<SCorruptionRow> {};

TEST_P(LeverDatabaseCorruption, IsFatalNamingTheEntryAndLeavesTheRecordsAlone) {
    CLeverDatabase database;
    // A record is put in before the failing load, so a database that cleared or partly replaced
    // its contents before finding the damage would be noticed.
    database.SetRecords({MakeLever("kept", 1, 7)});
    const SCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    ExpectCorruptEntryText(text, "Can't open Levers database", "Levers.ldb", row.offset, row.problem);
    ASSERT_EQ(database.GetRecords().size(), 1u);
    EXPECT_NE(database.Find("kept"), nullptr);
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, LeverDatabaseCorruption, ::testing::ValuesIn(CorruptionRows()),
                         [](const auto& rowInfo) { return rowInfo.param.name; });

} // namespace
