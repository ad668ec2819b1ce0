// Reading "acks.db": the three tables and their entries, the name indexes,
// the fatal texts of a missing or damaged file, and the demo data set's
// voices with their texts.

#include "audio/AcksDatabase.h"

#include "rules/UnitDatabase.h"
#include "tests/audio/AckLines.h"
#include "tests/support/AcksDatabaseWriter.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TaggedRecordWriter.h"
#include "tools/DemoAcks.h"
#include "tools/DemoDatabases.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds acknowledgement files in memory, loads them and checks the tables that come out. Good
// files come from a writer helper or are nested by hand, damaged ones are spelled out byte by
// byte. Most tests hand the bytes straight to LoadFromBytes, while the archive tests go through
// Load and a file on disk. The last test loads the demo data and compares it with the demo's units
// and texts, so a prototype, model or line added to one of them without its partner fails here.
std::vector<std::byte> Bytes(std::initializer_list<uint8_t> values) {
    std::vector<std::byte> bytes;
    for (uint8_t v : values)
        bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

SAckPrototypeRecord PrototypeRow(const std::string& name) {
    SAckPrototypeRecord row;
    row.name = name;
    return row;
}

// The "bat" row stands before the wolf so that the lookup has to go by name and not by position.
// Different lists get different fields, among them the first and the last, so a list stored one
// place off would show.
TEST(AcksDatabase, ReadsEveryTableListAndEntryField) {
    SAckPrototypeRecord wolf = PrototypeRow("wolf");
    wolf.lists[0] = {AckLine("speech\\wolf\\a.wav", 70, "", 0, "wolf_a"),
                     AckLine("speech\\wolf\\b.wav", 100, "", 0, "wolf_b")};
    // The index is the tag less 10. The mask has its top bit set, so the check also shows that all
    // 32 bits survive the file.
    wolf.lists[SAckPrototypeRecord::kSituationTag - 10] = {AckLine("howl.wav", 20, "", 0x80000123u, "wolf_howl")};
    wolf.lists[SAckPrototypeRecord::kNamedTag - 10] = {AckLine("greet.wav", 100, "greet", 0, "wolf_greet")};
    wolf.lists[34] = {AckLine("low.wav", 5)};
    SAckModelRecord model;
    model.name = "wolf";
    model.lists[4] = {AckLine("dies.wav", 100, "", 0, "wolf_dies")};
    SAckOrderRecord order;
    order.name = "hero";
    order.lists[1] = {AckLine("sure.wav", 90, "", 0, "hero_sure")};

    CAcksDatabase database;
    database.LoadFromBytes(BuildAcksDatabase({PrototypeRow("bat"), wolf}, {model}, {order}));

    ASSERT_EQ(database.GetPrototypeRecords().size(), 2u);
    const SAckPrototypeRecord* read = database.FindPrototypeRecord("wolf");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->lists[0].size(), 2u);
    EXPECT_EQ(read->lists[0][0].sampleName, "speech\\wolf\\a.wav");
    EXPECT_EQ(read->lists[0][0].chance, 70);
    EXPECT_EQ(read->lists[0][0].textKey, "wolf_a");
    EXPECT_EQ(read->lists[0][1].chance, 100);
    ASSERT_EQ(read->GetSituationList().size(), 1u);
    EXPECT_EQ(read->GetSituationList()[0].situationMask, 0x80000123u);
    ASSERT_EQ(read->GetNamedList().size(), 1u);
    EXPECT_EQ(read->GetNamedList()[0].name, "greet");
    ASSERT_EQ(read->lists[34].size(), 1u) << "tag 44, the last list";
    EXPECT_EQ(read->lists[34][0].chance, 5);
    // A list that was never filled comes back empty and takes nothing from its neighbours.
    EXPECT_TRUE(read->lists[1].empty());

    ASSERT_NE(database.FindModelRecord("wolf"), nullptr);
    EXPECT_EQ(database.FindModelRecord("wolf")->lists[4][0].sampleName, "dies.wav");
    ASSERT_NE(database.FindOrderRecord("hero"), nullptr);
    EXPECT_EQ(database.FindOrderRecord("hero")->lists[1][0].textKey, "hero_sure");
    EXPECT_EQ(database.FindPrototypeRecord("hero"), nullptr) << "each table has its own names";
}

TEST(AcksDatabase, NamesCompareExactlyAndTheLaterRowOfANameWins) {
    SAckPrototypeRecord first = PrototypeRow("guard");
    // The two rows differ only in this sample, so the name found tells which row the index points
    // to.
    first.lists[0] = {AckLine("first.wav", 100)};
    SAckPrototypeRecord second = PrototypeRow("guard");
    second.lists[0] = {AckLine("second.wav", 100)};
    CAcksDatabase database;
    database.LoadFromBytes(BuildAcksDatabase({first, second}, {}, {}));
    ASSERT_NE(database.FindPrototypeRecord("guard"), nullptr);
    EXPECT_EQ(database.FindPrototypeRecord("guard")->lists[0][0].sampleName, "second.wav");
    // Neither another case nor a trailing blank is forgiven.
    EXPECT_EQ(database.FindPrototypeRecord("Guard"), nullptr);
    EXPECT_EQ(database.FindPrototypeRecord("guard "), nullptr);
}

// A file without the second and third tables, and an entry without its chance
// or texts, read as empty: such an entry is a candidate only at threshold 0.
TEST(AcksDatabase, MissingTablesAndFieldsReadAsEmpty) {
    using namespace recordwriter;
    // The records nest as prototype table, row, list 11 and entry, and each EndRecord closes the
    // innermost open one. Field 1 therefore means the row's name at one depth and the entry's
    // sample at another.
    const std::vector<std::byte> bytes = BuildArchive([](CTaggedArchive& archive) {
        archive.BeginRecord(1);
        archive.BeginRecord(1);
        PutText(archive, 1, "bare");
        archive.BeginRecord(11);
        archive.BeginRecord(1);
        PutText(archive, 1, "only_a_sample.wav");
        archive.EndRecord();
        archive.EndRecord();
        archive.EndRecord();
        archive.EndRecord();
    });
    CAcksDatabase database;
    database.LoadFromBytes(bytes);
    const SAckPrototypeRecord* bare = database.FindPrototypeRecord("bare");
    ASSERT_NE(bare, nullptr);
    // List 11 lands at index 1, as the lists begin with tag 10.
    ASSERT_EQ(bare->lists[1].size(), 1u);
    EXPECT_EQ(bare->lists[1][0].sampleName, "only_a_sample.wav");
    // The chance is given here as 0, not as the 100 that the AckLine helper fills in, because the
    // file itself has no such field.
    EXPECT_EQ(bare->lists[1][0].chance, 0);
    EXPECT_EQ(bare->lists[1][0].textKey, "");
    EXPECT_TRUE(database.GetModelRecords().empty());
    EXPECT_TRUE(database.GetOrderRecords().empty());
}

// ---- Damaged files ---------------------------------------------------------------------

class AcksDatabaseCorruption : public ::testing::TestWithParam<SDatabaseCorruptionRow> {};

// The database already holds a row when the damaged file arrives. A load that cleared or partly
// filled the tables before finding the damage would lose "kept" or change the count.
TEST_P(AcksDatabaseCorruption, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CAcksDatabase database;
    SAckPrototypeRecord kept = PrototypeRow("kept");
    kept.lists[0] = {AckLine("kept.wav", 100)};
    database.SetTables({kept}, {}, {});
    const SDatabaseCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    ExpectCorruptEntryText(text, "Can't open acks database", "acks.db", row.offset, row.problem);
    ASSERT_EQ(database.GetPrototypeRecords().size(), 1u);
    EXPECT_NE(database.FindPrototypeRecord("kept"), nullptr);
}

// The number in each row is the offset of the header that fails. Every enclosing header takes two
// bytes, so a bad row header behind main and table is at 4, a list header one level deeper at 6
// and an entry header at 8. The outer records fit their data in these cases, so reading gets down
// to the inner one before it fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcksDatabaseCorruption,
    ::testing::ValuesIn(std::vector<SDatabaseCorruptionRow>{
        {"EmptyEntry", {}, 0, "expected the main record"},
        {"CutHeader", Bytes({0x01}), 0, "expected a field header"},
        {"MainLongerThanData", Bytes({0x01, 0x10, 0, 0, 0, 0}), 0, "claims 8 bytes, only 4 left"},
        // Main record, prototype table, a row claiming 4 bytes of its 2.
        {"RowOverrunsTable", Bytes({0x01, 0x0C, 0x01, 0x08, 0x01, 0x08, 0, 0}), 4, "claims 4 bytes, only 2 left"},
        // Main, model table, row, the row's first list claiming 4 bytes of its 2.
        {"ListOverrunsRow", Bytes({0x01, 0x10, 0x02, 0x0C, 0x01, 0x08, 0x0A, 0x08, 0, 0}), 6,
         "claims 4 bytes, only 2 left"},
        // Main, order table, row, list 11, an entry claiming 4 bytes of its 2.
        {"EntryOverrunsList", Bytes({0x01, 0x14, 0x03, 0x10, 0x01, 0x0C, 0x0B, 0x08, 0x01, 0x08, 0, 0}), 8,
         "claims 4 bytes, only 2 left"},
    }),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// ---- Loading from the database archive --------------------------------------------------

using AcksDatabaseFile = DatabaseArchiveTest;

TEST_F(AcksDatabaseFile, LoadsFromTheDatabaseArchive) {
    // An empty entry stands before "acks.db", so the load has to find its data by name and not
    // take the first entry.
    const std::string resources =
        WriteArchive({{"units.udb", {}}, {"acks.db", BuildAcksDatabase({PrototypeRow("wolf")}, {}, {})}});
    CAcksDatabase database;
    EXPECT_EQ(database.Load(resources), 1);
    EXPECT_NE(database.FindPrototypeRecord("wolf"), nullptr);
}

TEST_F(AcksDatabaseFile, MissingArchiveOrEntryIsFatalWithItsText) {
    CAcksDatabase database;
    // The path needs its closing slash, because the file name is added to it directly, as the
    // expected text shows.
    const std::string nowhere = (dir.Path() / "none").string() + "/";
    EXPECT_EQ(FatalTextOf([&] { database.Load(nowhere); }),
              "Can't open database file \"" + nowhere + "database.res\"\n");
    // The archive opens and holds well-formed data, but under another name. That gives the shorter
    // text, without a path or an offset.
    const std::string resources = WriteArchive({{"prints.db", BuildAcksDatabase({}, {}, {})}});
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources); }), "Can't open acks database\n");
}

// Comparing addresses shows that both calls return the same object, so tables loaded in one place
// are seen by every other user.
TEST(AcksDatabaseGlobal, OneTableForTheWholeProgram) {
    EXPECT_EQ(&GetAcksDatabase(), &GetAcksDatabase());
}

// ---- The demo data set ----------------------------------------------------------------------

// Every demo prototype speaks, every model has its row for the kinds 46..50,
// and every line has the text the battle screen shows for it.
TEST(DemoAcks, EveryPrototypeSpeaksAndEveryLineHasItsText) {
    CAcksDatabase database;
    database.LoadFromBytes(BuildDemoAcks());
    CUnitDatabase units;
    ASSERT_EQ(units.LoadFromBytes(BuildDemoUnits()), 1);
    // Prototypes and models are checked by name against separate tables. A missing row would leave
    // that unit silent, or its model without lines for kinds 46 to 50.
    for (const SUnitPrototype& prototype : units.prototypes)
        EXPECT_NE(database.FindPrototypeRecord(prototype.name), nullptr) << prototype.name;
    for (const SUnitModel& model : units.models)
        EXPECT_NE(database.FindModelRecord(model.name), nullptr) << model.name;

    std::set<std::string> texts;
    for (const auto& [name, body] : BuildDemoAckTexts()) {
        // The insert reports false for a name that is already in the set, which catches a text
        // defined twice.
        EXPECT_TRUE(texts.insert(name).second) << "twice: " << name;
        EXPECT_EQ(body.substr(body.size() - 3), "\r\n#") << name;
    }
    size_t lines = 0;
    // The lambda is generic because the three record types are unrelated and differ in their
    // number of lists. The loops work for any row that has a lists member.
    const auto checkLists = [&](const auto& rows) {
        for (const auto& row : rows)
            for (const AckList& list : row.lists)
                for (const SAckEntry& entry : list) {
                    ++lines;
                    // A text is stored under the common prefix followed by the line's text key, so
                    // the bare key would not be found in the set.
                    EXPECT_EQ(texts.count(CAcksDatabase::kSayTextPrefix + entry.textKey), 1u) << entry.textKey;
                    // Searching backwards from position 0 can match only at the very start, so
                    // this tests that the sample name begins with the speech folder.
                    EXPECT_EQ(entry.sampleName.rfind("speech\\", 0), 0u) << entry.sampleName;
                }
    };
    checkLists(database.GetPrototypeRecords());
    checkLists(database.GetModelRecords());
    checkLists(database.GetOrderRecords());
    // Guards against empty tables, for which the loops above would check nothing and still pass.
    EXPECT_GT(lines, 0u);
    const SAckPrototypeRecord* hero = database.FindPrototypeRecord("Aldren");
    ASSERT_NE(hero, nullptr);
    // Named and situation lines are read from lists of their own, so the demo hero must fill both
    // for either feature to be heard.
    EXPECT_FALSE(hero->GetNamedList().empty());
    EXPECT_FALSE(hero->GetSituationList().empty());
}

} // namespace
