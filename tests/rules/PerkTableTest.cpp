/*
 * Checks the perk table from both ends: bytes written by hand show which tag feeds which field,
 * and a save followed by a load shows that the two directions agree. The lookup and rule tests
 * work on records filled in memory, without a file. The demo perks are then loaded, first from
 * bytes and later through an archive on disk. The last tests feed damaged bytes and expect a fatal
 * error with a given text, while the table keeps what it held before the call.
 */
#include "rules/PerkTable.h"

#include "core/TaggedArchive.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tools/DemoDatabases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

SPerkRecord MakePerk(const std::string& name, int32_t value) {
    SPerkRecord perk;
    perk.name = name;
    perk.value = value;
    perk.available = 1;
    return perk;
}

// Lets the rows below spell file bytes as plain integers; std::byte takes no implicit conversion
// from int, hence the cast for each one.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// A file written field by field straight through the archive, so that the
// tags the loader reads are checked independently of its own exchange routine.
std::vector<std::byte> HandWrittenPerks() {
    // The callback fills the main record. Inside it each table is a record with the table's tag,
    // each element a record with tag 1, and the fields follow with tags of their own, so every
    // BeginRecord needs its EndRecord in reverse order.
    return recorddb::WriteRecordDatabase([](CTaggedArchive& archive) {
        // The first tag 1 opens the group table and the second opens its one element; the same
        // number means different things at each level.
        archive.BeginRecord(1);
        archive.BeginRecord(1);
        std::string label = "Melee";
        archive.ExchangeString(0, label);
        // The attribute list is a record inside the group. Its strings all carry tag 1, so only
        // their order tells them apart.
        archive.BeginRecord(10);
        std::string first = "dexterity", second = "strength";
        archive.ExchangeString(1, first);
        archive.ExchangeString(1, second);
        archive.EndRecord();
        archive.EndRecord();
        archive.EndRecord();

        // Tag 2 is the perk table. Several of the perk's fields are left out on purpose of the
        // checks: text0, value13 and value21 must then come out at their defaults.
        archive.BeginRecord(2);
        archive.BeginRecord(1);
        std::string name = "Quick Hands 1", needed = "Ox 1", skill = "Melee";
        int32_t group = 7, skillIndex = 0, skillLevel = 30, cost = 2, value = 15;
        float strength = 31.5f, dexterity = 12.0f, intelligence = 40.25f;
        uint8_t available = 1;
        // Deliberately not in the routine's order: tags are found wherever they stand.
        archive.ExchangeData(23, &group, 4);
        archive.ExchangeString(1, name);
        archive.ExchangeString(10, needed);
        archive.ExchangeString(11, skill);
        archive.ExchangeData(12, &skillIndex, 4);
        archive.ExchangeData(14, &skillLevel, 4);
        archive.ExchangeData(15, &strength, 4);
        archive.ExchangeData(16, &dexterity, 4);
        archive.ExchangeData(17, &intelligence, 4);
        archive.ExchangeData(18, &cost, 4);
        archive.ExchangeData(19, &value, 4);
        // One byte, unlike the four-byte numbers above; the length given here has to match the
        // field's width in the record.
        archive.ExchangeData(22, &available, 1);
        archive.EndRecord();
        archive.EndRecord();
    });
}

TEST(PerkTableTest, ReadsEveryFieldFromItsTag) {
    CPerkTable table;
    table.LoadFromBytes(HandWrittenPerks());

    ASSERT_EQ(table.GetGroupCount(), 1);
    EXPECT_EQ(table.groups[0].text0, "Melee");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(table.groups[0].attributes, (std::vector<std::string>{"dexterity", "strength"}));
    ASSERT_EQ(table.GetPerkCount(), 1);
    const SPerkRecord& perk = table.perks[0];
    EXPECT_EQ(perk.name, "Quick Hands 1");
    EXPECT_EQ(perk.requiredPerk, "Ox 1");
    EXPECT_EQ(perk.exclusionGroup, 7);
    EXPECT_EQ(perk.requiredSkill, "Melee");
    EXPECT_EQ(perk.requiredSkillIndex, 0);
    EXPECT_EQ(perk.requiredSkillLevel, 30);
    // Exact comparison works for floats here because their four bytes pass through the archive
    // without any arithmetic.
    EXPECT_EQ(perk.requiredStrength, 31.5f);
    EXPECT_EQ(perk.requiredDexterity, 12.0f);
    EXPECT_EQ(perk.requiredIntelligence, 40.25f);
    EXPECT_EQ(perk.cost, 2);
    EXPECT_EQ(perk.value, 15);
    EXPECT_EQ(perk.available, 1);
    // Absent fields read as zero or empty.
    EXPECT_EQ(perk.text0, "");
    EXPECT_EQ(perk.value13, 0);
    EXPECT_EQ(perk.value21, 0);
}

// Gives most fields a value that differs from its default, so that a field dropped on the way
// shows up.
TEST(PerkTableTest, SaveAndLoadGiveTheSameTablesAndBytes) {
    CPerkTable written;
    SPerkGroup group;
    group.text0 = "Archery";
    group.text1 = "skill_archery";
    group.value2 = -3;
    // Three entries in a fixed order: the list has to keep both its length and its sequence
    // through the file.
    group.attributes = {"dexterity", "", "x"};
    written.groups = {group, SPerkGroup{}};
    SPerkRecord perk = MakePerk("Bowman 1", 5);
    perk.text0 = "perk_5_1";
    perk.value2 = 9;
    perk.requiredPerk = "none";
    perk.exclusionGroup = 4;
    perk.requiredSkill = "Archery";
    // The largest int32_t fills all four bytes, so a narrower store would change it.
    perk.requiredSkillIndex = 2147483647;
    perk.value13 = 13;
    perk.requiredSkillLevel = 20;
    perk.requiredStrength = 1.5f;
    perk.requiredDexterity = 2.5f;
    perk.requiredIntelligence = 3.5f;
    perk.cost = 3;
    perk.value20 = 20;
    perk.value21 = -21;
    written.perks = {perk, MakePerk("Empty", 0)};
    const std::vector<std::byte> bytes = written.Save();

    CPerkTable read;
    read.LoadFromBytes(bytes);
    ASSERT_EQ(read.GetGroupCount(), 2);
    EXPECT_EQ(read.groups[0].text1, "skill_archery");
    EXPECT_EQ(read.groups[0].value2, -3);
    EXPECT_EQ(read.groups[0].attributes, group.attributes);
    EXPECT_TRUE(read.groups[1].attributes.empty());
    ASSERT_EQ(read.GetPerkCount(), 2);
    const SPerkRecord& back = read.perks[0];
    EXPECT_EQ(back.text0, "perk_5_1");
    EXPECT_EQ(back.value2, 9);
    EXPECT_EQ(back.requiredSkillIndex, 2147483647);
    EXPECT_EQ(back.value13, 13);
    EXPECT_EQ(back.value20, 20);
    EXPECT_EQ(back.value21, -21);
    EXPECT_EQ(back.requiredIntelligence, 3.5f);
    // Saving the loaded table again also covers fields without a check of their own, such as cost:
    // if loading lost one, the second set of bytes would differ. A field that both directions
    // skipped would not show here.
    EXPECT_EQ(read.Save(), bytes);
}

class PerkLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records 0 and 2 differ in case only, which makes the order of the search visible.
        table.perks = {MakePerk("Swordsman 1", 5), MakePerk("Swordsman 2", 10), MakePerk("SWORDSMAN 1", 99)};
    }
    CPerkTable table;
};

TEST_F(PerkLookupTest, FindPerkIgnoresCaseAndTakesTheFirstMatch) {
    EXPECT_EQ(table.FindPerk("swordsman 2"), &table.perks[1]);
    // The third record repeats the first name in capitals: it is unreachable by name.
    EXPECT_EQ(table.FindPerk("Swordsman 1"), &table.perks[0]);
    EXPECT_EQ(table.FindPerkIndex("SwOrDsMaN 1"), 0);
}

TEST_F(PerkLookupTest, UnknownNamesAndForeignRecordsGiveNothing) {
    EXPECT_EQ(table.FindPerk("Axeman 1"), nullptr);
    EXPECT_EQ(table.FindPerkIndex("Axeman 1"), -1);
    // A name that is only the beginning of a stored one is no match.
    EXPECT_EQ(table.FindPerkIndex("Swordsman"), -1);
    // Going from record to index works by address and not by name: record 2 gives 2, although a
    // search for its name would give 0.
    EXPECT_EQ(table.GetPerkIndex(&table.perks[2]), 2);
    // Same name and value as record 0, but stored outside the table, so it has no index.
    const SPerkRecord outside = MakePerk("Swordsman 1", 5);
    EXPECT_EQ(table.GetPerkIndex(&outside), -1);
    EXPECT_EQ(table.GetPerkIndex(nullptr), -1);
}

// Three records make 0 to 2 the valid indexes; -1 and 3 lie just outside on either side. The group
// table is empty, so even index 0 has no group.
TEST_F(PerkLookupTest, IndexesOutsideTheTablesGiveNoRecord) {
    EXPECT_EQ(table.GetPerk(-1), nullptr);
    EXPECT_EQ(table.GetPerk(3), nullptr);
    EXPECT_EQ(table.GetPerk(2), &table.perks[2]);
    // A table shorter than the 78 records of the 26 slots: the higher slots have none.
    EXPECT_EQ(table.GetPerk(3 * 25 + 2), nullptr);
    EXPECT_EQ(table.GetGroup(0), nullptr);
}

// One group's attribute list and the letter expected from it; an expected 0 means that the group
// picks no attribute.
struct SAttributeRow {
    const char* name;
    std::vector<std::string> attributes;
    char expected;
};

class PerkGroupAttributeTest : public ::testing::TestWithParam<SAttributeRow> {};

// Only the first character of the first entry counts: "int" gives 'i', and {"s", "d"} gives 's'
// without a look at the second entry. Unlike the perk names, the letter is compared with its case,
// so "Dexterity" gives 0.
TEST_P(PerkGroupAttributeTest, FirstLetterOfTheFirstEntryPicksTheAttribute) {
    SPerkGroup group;
    group.attributes = GetParam().attributes;
    EXPECT_EQ(group.GetBonusAttribute(), GetParam().expected);
}

// The row names become parts of the test names, so they have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rows, PerkGroupAttributeTest,
    ::testing::Values(SAttributeRow{"Dexterity", {"dexterity"}, 'd'}, SAttributeRow{"Intelligence", {"int"}, 'i'},
                      SAttributeRow{"Strength", {"s", "d"}, 's'}, SAttributeRow{"Capitals", {"Dexterity"}, 0},
                      SAttributeRow{"OtherLetter", {"agility"}, 0}, SAttributeRow{"EmptyFirstEntry", {"", "d"}, 0},
                      SAttributeRow{"NoEntries", {}, 0}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST(PerkRecordTest, NoneOrEmptyMeansNoRequirement) {
    SPerkRecord perk;
    // Index and level are set to large values to show that they do not make a requirement; the
    // name alone decides.
    perk.requiredSkillIndex = 2147483647;
    perk.requiredSkillLevel = 200;
    for (const char* none : {"", "none"}) {
        perk.requiredSkill = none;
        perk.requiredPerk = none;
        EXPECT_FALSE(perk.RequiresSkill()) << none;
        EXPECT_FALSE(perk.RequiresPerk()) << none;
    }
    // The word is compared with its case: "None" counts as the name of a real skill.
    perk.requiredSkill = "None";
    perk.requiredPerk = "Ox 1";
    EXPECT_TRUE(perk.RequiresSkill());
    EXPECT_TRUE(perk.RequiresPerk());
}

TEST(PerkTableTest, AnAbsentTableKeepsWhatItHeld) {
    CPerkTable table;
    table.groups = {SPerkGroup{}};
    table.perks = {MakePerk("Old", 1)};
    CPerkTable groupsOnly;
    groupsOnly.groups = {SPerkGroup{}, SPerkGroup{}, SPerkGroup{}};
    // A file whose main record holds the groups only.
    const auto bytes = recorddb::WriteRecordDatabase(
        [&](CTaggedArchive& archive) { recorddb::ExchangeTable(archive, 1, groupsOnly.groups); });
    // Loading does not clear the table first. The groups go from one to three because the file has
    // them, while the perk "Old" stays because the file has no perk table. A caller that wants
    // nothing left over has to call Clear.
    table.LoadFromBytes(bytes);
    EXPECT_EQ(table.GetGroupCount(), 3);
    ASSERT_EQ(table.GetPerkCount(), 1);
    EXPECT_EQ(table.perks[0].name, "Old");
    table.Clear();
    EXPECT_EQ(table.GetGroupCount(), 0);
    EXPECT_EQ(table.GetPerkCount(), 0);
}

TEST(PerkTableTest, DemoPerksLoadWithEverySlot) {
    CPerkTable table;
    table.LoadFromBytes(BuildDemoPerks());
    EXPECT_EQ(table.GetGroupCount(), 8);
    ASSERT_EQ(table.GetPerkCount(), CPerkTable::kSlotCount * CPerkTable::kLevelsPerSlot);
    EXPECT_EQ(table.groups[0].GetBonusAttribute(), 's');
    EXPECT_EQ(table.groups[7].GetBonusAttribute(), 0);
    for (int32_t i = 0; i < table.GetPerkCount(); ++i) {
        const SPerkRecord& perk = table.perks[static_cast<size_t>(i)];
        // The search returns the first match without regard to case, so getting i back for every
        // record also proves that no two demo names are equal in that sense.
        EXPECT_EQ(table.FindPerkIndex(perk.name), i) << perk.name;
        if (perk.RequiresPerk()) {
            // A required perk stands directly before the one that needs it, as the lower level of
            // the same slot would.
            EXPECT_EQ(table.FindPerkIndex(perk.requiredPerk), i - 1) << perk.name;
        }
    }
}

using PerkTableFileTest = DatabaseArchiveTest;

TEST_F(PerkTableFileTest, LoadsFromTheDatabaseArchive) {
    // The perks are the second entry, so the loader has to find them by name and not by position.
    const std::string resources = WriteArchive({{"units.udb", {}}, {"perks.pdb", BuildDemoPerks()}});
    CPerkTable table;
    // The archive's entry names compare without case.
    table.Load(resources, "DATABASE.res");
    EXPECT_EQ(table.GetPerkCount(), 78);
}

TEST_F(PerkTableFileTest, MissingArchiveOrEntryIsFatal) {
    // The bytes are valid perks under another entry's name, so the second failure below comes from
    // the missing name and not from the data.
    const std::string resources = WriteArchive({{"units.udb", BuildDemoPerks()}});
    CPerkTable table;
    // The expected text joins folder and file name with nothing between them, so the folder string
    // has to bring its own separator.
    EXPECT_EQ(FatalTextOf([&] { table.Load(resources, "databaseKWD.res"); }),
              "Can't open database file \"" + resources + "databaseKWD.res\"\n");
    EXPECT_EQ(FatalTextOf([&] { table.Load(resources, "database.res"); }), "Can't open perks database\n");
}

using SCorruptionRow = SDatabaseCorruptionRow;

// A field starts with a tag byte, followed by its length. An even second byte is twice the length,
// so 0x10 claims 8 bytes. An odd one announces the long header, where four bytes hold the doubled
// length plus one: 03 2D 31 01 is 0x01312D03, which gives 10000001 bytes.
class PerkTableCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

TEST_P(PerkTableCorruptionTest, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CPerkTable table;
    table.perks = {MakePerk("Kept", 1)};
    const SCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { table.LoadFromBytes(row.data); });
    // The row's offset is where the faulty header starts, counted from the beginning of the entry.
    ExpectCorruptEntryText(text, "Can't open perks database", "perks.pdb", row.offset, row.problem);
    // The perk from before the call must survive, so a load that fails halfway may not leave part
    // of its data in the table.
    ASSERT_EQ(table.GetPerkCount(), 1);
    EXPECT_EQ(table.perks[0].name, "Kept");
    EXPECT_EQ(table.GetGroupCount(), 0);
}

// Overruns are measured against the enclosing record, not only the end of the data. In
// TableOverrunsMainRecord the main record holds 2 bytes, just the table's header, which claims 6
// more; the two zero bytes behind it do not count. In AttributeListOverrunsItself the list at
// offset 6 holds 2 bytes, so the string at 8 has none left for the 4 it claims.
INSTANTIATE_TEST_SUITE_P(
    Rows, PerkTableCorruptionTest,
    ::testing::Values(
        SCorruptionRow{"EmptyEntry", {}, 0, "expected the main record"},
        SCorruptionRow{"NoMainRecord", Bytes({0x02, 0x00}), 0, "expected the main record"},
        SCorruptionRow{"CutHeader", Bytes({0x01}), 0, "expected a field header"},
        SCorruptionRow{"CutLongHeader", Bytes({0x01, 0x01, 0x00}), 0, "long field header"},
        SCorruptionRow{"MainLongerThanData", Bytes({0x01, 0x10, 0, 0, 0, 0}), 0, "claims 8 bytes, only 4 left"},
        SCorruptionRow{"TopLevelAboveLimit", Bytes({0x01, 0x03, 0x2D, 0x31, 0x01}), 0, "more than the limit"},
        SCorruptionRow{"TableOverrunsMainRecord", Bytes({0x01, 0x04, 0x02, 0x0C, 0, 0}), 2, "main record"},
        SCorruptionRow{"PerkOverrunsTable", Bytes({0x01, 0x0C, 0x02, 0x08, 0x01, 0x08, 0, 0}), 4,
                       "claims 4 bytes, only 2 left"},
        SCorruptionRow{"PerkFieldOverrunsPerk", Bytes({0x01, 0x10, 0x02, 0x0C, 0x01, 0x08, 0x01, 0x08, 0x41, 0x00}), 6,
                       "field tag 1"},
        SCorruptionRow{"AttributeListOverrunsItself",
                       Bytes({0x01, 0x14, 0x01, 0x10, 0x01, 0x0C, 0x0A, 0x04, 0x01, 0x08, 0x00, 0x00}), 8,
                       "record 10"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

} // namespace
