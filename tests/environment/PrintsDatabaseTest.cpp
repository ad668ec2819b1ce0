/*
 * Checks the three print tables, blood, foot and fire, from raw bytes up to the archive on disk.
 * Small builders make rows, the archive writer turns them into bytes, and a fresh database loads
 * them or takes the rows directly; the tests then read the rows back by index and by name. Damaged
 * bytes run through a parameterised suite that expects a fatal text and untouched tables. The last
 * tests go through a real archive file and the program-wide instance.
 */
#include "environment/PrintsDatabase.h"

#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/PrintsDatabaseWriter.h"
#include "tests/support/TaggedRecordWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Lets the damaged entries be written as plain number lists; std::byte takes no implicit
// conversion from an integer, so each value is cast on its own.
std::vector<std::byte> Bytes(std::initializer_list<uint8_t> values) {
    std::vector<std::byte> bytes;
    for (uint8_t v : values)
        bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

// The order of the sets is what the tests index by: sets[0] is the dry one and sets[1] the wet
// one.
SPrintKind Kind(const std::string& name, SPrintSet dry, SPrintSet wet) {
    SPrintKind kind;
    kind.name = name;
    kind.sets = {dry, wet};
    return kind;
}

// Foot kinds carry one set more than the other two tables, at sets[2], hence a type and a builder
// of their own.
SFootprintKind FootKind(const std::string& name, SPrintSet dry, SPrintSet wet, SPrintSet third) {
    SFootprintKind kind;
    kind.name = name;
    kind.sets = {dry, wet, third};
    return kind;
}

// Alpha is compared with a float tolerance, the two tick counts exactly. A failure is reported at
// these lines, not at the caller's, so the values in the message tell which set was wrong.
void ExpectSet(const SPrintSet& set, float alpha, int32_t lifetime, int32_t fadeTicks) {
    EXPECT_FLOAT_EQ(set.alpha, alpha);
    EXPECT_EQ(set.lifetime, lifetime);
    EXPECT_EQ(set.fadeTicks, fadeTicks);
}

// Each table's rows by surface kind, with both weathers, and the foot kinds' third set.
TEST(PrintsDatabase, ReadsTheThreeTablesInFileOrderWithTheirSets) {
    // The tables get different row counts (2, 1 and 3), so rows landing in the wrong table already
    // fail the size checks. The numbers differ from set to set for the same reason: a swapped dry
    // and wet set cannot pass.
    const std::vector<std::byte> bytes = BuildPrintsDatabase(
        {Kind("grass", {0.8f, 400, 300}, {0.5f, 200, 150}), Kind("sand", {0.6f, 500, 450}, {0.0f, 0, 0})},
        {FootKind("grass", {0.4f, 100, 80}, {0.3f, 60, 40}, {0.9f, 7, 8})},
        {Kind("ash", {1.0f, 900, 600}, {1.0f, 300, 200}), Kind("rock", {}, {}), Kind("water", {}, {})});
    CPrintsDatabase database;
    database.LoadFromBytes(bytes);

    ASSERT_EQ(database.GetBloodKinds().size(), 2u);
    ASSERT_EQ(database.GetFootKinds().size(), 1u);
    ASSERT_EQ(database.GetFireKinds().size(), 3u);
    // Asserted rather than expected, because the next line reads through the pointer.
    ASSERT_NE(database.GetBloodKind(1), nullptr);
    EXPECT_EQ(database.GetBloodKind(1)->name, "sand");
    ExpectSet(database.GetBloodKind(0)->sets[0], 0.8f, 400, 300);
    ExpectSet(database.GetBloodKind(0)->sets[1], 0.5f, 200, 150);
    ExpectSet(database.GetFootKind(0)->sets[1], 0.3f, 60, 40);
    ExpectSet(database.GetFootKind(0)->sets[2], 0.9f, 7, 8);
    ExpectSet(database.GetFireKind(0)->sets[0], 1.0f, 900, 600);
    EXPECT_EQ(database.GetFireKind(2)->name, "water");
}

// A surface kind a table has no row for gets none, on either side of the table.
TEST(PrintsDatabase, SurfaceKindsOutsideATableHaveNoRow) {
    CPrintsDatabase database;
    // One blood row, no foot rows, two fire rows. Index 1 is therefore just past the end of the
    // blood table but still the last row of the fire table, and index 0 already misses in the
    // empty foot table.
    database.SetTables({Kind("a", {}, {})}, {}, {Kind("a", {}, {}), Kind("b", {}, {})});
    EXPECT_EQ(database.GetBloodKind(1), nullptr);
    EXPECT_EQ(database.GetBloodKind(-1), nullptr);
    EXPECT_EQ(database.GetFootKind(0), nullptr);
    EXPECT_NE(database.GetFireKind(1), nullptr);
    EXPECT_EQ(database.GetFireKind(2), nullptr);
}

// "mud" stands in both the blood and the foot table and "snow" in the blood table alone, so a name
// index shared between tables would find rows where null is expected. Comparing pointers with the
// lookup by index shows that both ways lead to the same stored row, not to a copy.
TEST(PrintsDatabase, EachTableIsIndexedByName) {
    CPrintsDatabase database;
    database.LoadFromBytes(BuildPrintsDatabase({Kind("mud", {}, {}), Kind("snow", {0.2f, 3, 4}, {})},
                                               {FootKind("mud", {0.7f, 9, 9}, {}, {})}, {}));
    ASSERT_NE(database.FindBloodKind("snow"), nullptr);
    EXPECT_EQ(database.FindBloodKind("snow"), database.GetBloodKind(1));
    EXPECT_EQ(database.FindFootKind("mud"), database.GetFootKind(0));
    EXPECT_EQ(database.FindFootKind("snow"), nullptr);
    EXPECT_EQ(database.FindFireKind("mud"), nullptr);
    EXPECT_EQ(database.FindBloodKind("Snow"), nullptr) << "names compare with case";
}

// A row that lacks a set or a field reads zeros there: such a row makes no print.
TEST(PrintsDatabase, MissingSetsAndFieldsReadAsZero) {
    using namespace recordwriter;
    // Written by hand because the builder takes whole rows. The nesting is blood table, row, wet
    // set: the row has its name and record 3, whose only field is the lifetime of 77. The dry set
    // is left out entirely, and the wet set lacks its alpha and fade ticks.
    const std::vector<std::byte> bytes = BuildArchive([](CTaggedArchive& archive) {
        archive.BeginRecord(1);
        archive.BeginRecord(1);
        PutText(archive, 1, "partial");
        archive.BeginRecord(3);
        Put(archive, 2, int32_t{77});
        archive.EndRecord();
        archive.EndRecord();
        archive.EndRecord();
    });
    CPrintsDatabase database;
    database.LoadFromBytes(bytes);
    ASSERT_EQ(database.GetBloodKinds().size(), 1u);
    EXPECT_EQ(database.GetBloodKind(0)->name, "partial");
    ExpectSet(database.GetBloodKind(0)->sets[0], 0.0f, 0, 0);
    ExpectSet(database.GetBloodKind(0)->sets[1], 0.0f, 77, 0);
    EXPECT_TRUE(database.GetFootKinds().empty());
}

// ---- Damaged entries -----------------------------------------------------------------

struct SCorruptionRow {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores, as GoogleTest demands.
    std::string name;
    std::vector<std::byte> data;
    // Where the header of the faulty record starts, counted from the beginning of the entry, not
    // the place where the data runs out.
    uint64_t offset;
    std::string problem;
};

// The rows go from no data at all to faults ever deeper in the nesting. Each enclosing header
// takes two bytes, so a bad row inside a table is reported at 4 (after main record and table) and
// a bad set inside that row at 6.
std::vector<SCorruptionRow> CorruptionRows() {
    return {
        {"EmptyEntry", {}, 0, "expected the main record"},
        {"CutHeader", Bytes({0x01}), 0, "expected a field header"},
        {"MainLongerThanData", Bytes({0x01, 0x10, 0, 0, 0, 0}), 0, "claims 8 bytes, only 4 left"},
        {"RowOverrunsTable", Bytes({0x01, 0x0C, 0x02, 0x08, 0x01, 0x08, 0, 0}), 4, "claims 4 bytes, only 2 left"},
        // Main record, foot table, row, and the row's dry set claiming 4 bytes of its 2.
        {"SetOverrunsRow", Bytes({0x01, 0x10, 0x02, 0x0C, 0x01, 0x08, 0x02, 0x08, 0, 0}), 6,
         "claims 4 bytes, only 2 left"},
    };
}

// Needs no state of its own; each instance gets its damaged entry through GetParam.
class PrintsDatabaseCorruption : public ::testing::TestWithParam<SCorruptionRow> {};

// A row set beforehand acts as the witness: the load has to fail before it replaces anything, so
// "kept" must still be there afterwards, both in the list and in the name index.
TEST_P(PrintsDatabaseCorruption, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CPrintsDatabase database;
    database.SetTables({Kind("kept", {1.0f, 5, 5}, {})}, {}, {});
    const SCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    ExpectCorruptEntryText(text, "Can't open terrain prints database", "prints.db", row.offset, row.problem);
    ASSERT_EQ(database.GetBloodKinds().size(), 1u);
    EXPECT_NE(database.FindBloodKind("kept"), nullptr);
}

// Names each test after its row instead of a bare number, so a failure tells which damage went
// wrong.
INSTANTIATE_TEST_SUITE_P(Rows, PrintsDatabaseCorruption, ::testing::ValuesIn(CorruptionRows()),
                         [](const auto& rowInfo) { return rowInfo.param.name; });

// ---- Loading from the database archive ----------------------------------------------

using PrintsDatabaseFile = DatabaseArchiveTest;

// Another, empty entry comes first in the archive, so the load only succeeds if it picks its entry
// by name and not by position.
TEST_F(PrintsDatabaseFile, LoadsFromTheDatabaseArchive) {
    const std::string resources =
        WriteArchive({{"units.udb", {}}, {"prints.db", BuildPrintsDatabase({Kind("grass", {}, {})}, {}, {})}});
    CPrintsDatabase database;
    EXPECT_EQ(database.Load(resources), 1);
    EXPECT_NE(database.FindBloodKind("grass"), nullptr);
}

// The two failures have different texts: a missing archive is named with its full path, a missing
// entry is not. The folder ends in a slash because the archive's file name is appended to it
// directly. In the second case the archive does hold well-formed prints data, but under another
// name, which must not be accepted.
TEST_F(PrintsDatabaseFile, MissingArchiveOrEntryIsFatalWithItsText) {
    CPrintsDatabase database;
    const std::string nowhere = (dir.Path() / "none").string() + "/";
    EXPECT_EQ(FatalTextOf([&] { database.Load(nowhere); }),
              "Can't open database file \"" + nowhere + "database.res\"\n");
    const std::string resources = WriteArchive({{"units.udb", BuildPrintsDatabase({}, {}, {})}});
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources); }), "Can't open terrain prints database\n");
}

// Compares addresses, since two separate empty databases would look alike by content.
TEST(PrintsDatabaseGlobal, OneTableForTheWholeProgram) {
    EXPECT_EQ(&GetPrintsDatabase(), &GetPrintsDatabase());
}

} // namespace
