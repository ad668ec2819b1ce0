/*
 * Covers reading the spell database from tagged records, writing it back, looking records up by
 * code, name and position, and refusing damaged data. Most tests build the bytes in memory with a
 * writer or by hand and load them into a database of their own, so none depends on the global one.
 * The archive tests go one layer further out and load a named entry from a file. Failures are
 * fatal, so their texts are caught and compared.
 */
#include "items/SpellDatabase.h"

#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/SpellDatabaseWriter.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Takes ints because std::byte has no implicit conversion from them; this lets the rows mix hex
// values and characters.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

SSpellPrototype NamedPrototype(const std::string& name, const std::string& code, float manaCost = 1.0f) {
    SSpellPrototype prototype;
    prototype.name = name;
    prototype.code = code;
    prototype.manaCost = manaCost;
    return prototype;
}

TEST(SpellDatabaseTest, ReadsEveryFieldFromItsTags) {
    CSpellDatabaseWriter writer;
    // The single-number fields all get different values, so two swapped tags would show up. The
    // fractions are halves and quarters, exact in a float, which lets the checks below use plain
    // equality.
    SSpellPrototype p = NamedPrototype("Fire Arrow", "fa", 4.5f);
    p.text2 = "third";
    p.price = 12.5f;
    p.school = 2;
    p.castingSkill = 3;
    p.complexity = 4;
    p.flightSpeed = 5.5f;
    p.range = 6.5f;
    p.area = 7.5f;
    p.power = 8.5f;
    p.targetKind = 'u';
    p.targets = 9;
    p.duration = 10;
    p.castingTime = 11;
    p.targeted = 1;
    p.requiredSkill = 13;
    p.list16 = {1, -2};
    p.list17 = {3};
    p.pictureNumber = 14;
    p.lightColour = {0.25f, 0.5f, 0.75f};
    p.lightRadius = 15.5f;
    p.lightRiseTime = 16.5f;
    p.runeAllowance = {1, 0, 2, 0, 3};
    p.stages = 0x5;
    writer.prototypes = {p};
    // The numbers are, in order, factor, mana cost, price and required skill, as the checks on the
    // loaded rune show.
    SSpellRune rune = MakeSpellRune("ab", "Alpha", 0.5f, 2.5f, 3.5f, 7);
    rune.value3 = {1, 2, 3, 4};
    rune.text7 = "seventh";
    rune.stages = 0x3;
    writer.runes = {rune};
    SSpellRecipe recipe;
    recipe.prototype = "fa";
    recipe.fixedRunes = {"e", "ab"};
    recipe.optionalRunes = {"r"};
    recipe.fillerRune = "d";
    recipe.stages = 0x2;
    // One, two and three copies of the same recipe: the table sizes alone tell whether each table
    // was read into its own list.
    writer.scrollRecipes = {recipe};
    writer.armourRecipes = {recipe, recipe};
    writer.weaponRecipes = {recipe, recipe, recipe};

    CSpellDatabase database;
    EXPECT_EQ(database.LoadFromBytes(writer.Build()), 1);
    ASSERT_EQ(database.prototypes.size(), 1u);
    const SSpellPrototype& q = database.prototypes[0];
    EXPECT_EQ(q.name, "Fire Arrow");
    EXPECT_EQ(q.code, "fa");
    EXPECT_EQ(q.text2, "third");
    EXPECT_EQ(q.price, 12.5f);
    EXPECT_EQ(q.school, 2);
    EXPECT_EQ(q.castingSkill, 3);
    EXPECT_EQ(q.manaCost, 4.5f);
    EXPECT_EQ(q.complexity, 4);
    EXPECT_EQ(q.flightSpeed, 5.5f);
    EXPECT_EQ(q.range, 6.5f);
    EXPECT_EQ(q.area, 7.5f);
    EXPECT_EQ(q.power, 8.5f);
    EXPECT_EQ(q.targetKind, 'u');
    EXPECT_EQ(q.targets, 9u);
    EXPECT_EQ(q.duration, 10u);
    EXPECT_EQ(q.castingTime, 11);
    EXPECT_EQ(q.targeted, 1);
    EXPECT_EQ(q.requiredSkill, 13);
    EXPECT_EQ(q.list16, (std::vector<int32_t>{1, -2}));
    EXPECT_EQ(q.list17, (std::vector<int32_t>{3}));
    EXPECT_EQ(q.pictureNumber, 14);
    EXPECT_EQ(q.lightColour, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(q.lightRadius, 15.5f);
    EXPECT_EQ(q.lightRiseTime, 16.5f);
    EXPECT_EQ(q.runeAllowance, (std::array<uint8_t, 5>{1, 0, 2, 0, 3}));
    EXPECT_EQ(q.stages, 0x5);
    // The allowance is {1, 0, 2, 0, 3} and each letter picks one entry: 'm' gives 1, so it reads
    // the first, and 'd' gives 3, so it reads the last.
    EXPECT_EQ(q.AllowsRuneKind('t'), 0);
    EXPECT_EQ(q.AllowsRuneKind('e'), 0);
    EXPECT_EQ(q.AllowsRuneKind('d'), 3);
    EXPECT_EQ(q.AllowsRuneKind('m'), 1);

    ASSERT_EQ(database.runes.size(), 1u);
    const SSpellRune& r = database.runes[0];
    EXPECT_EQ(r.name, "Alpha");
    EXPECT_EQ(r.GetCode(), "ab");
    // A rune code is a kind letter followed by a variant letter, so "ab" splits into 'a' and 'b'.
    EXPECT_EQ(r.GetKindLetter(), 'a');
    EXPECT_EQ(r.GetVariantLetter(), 'b');
    EXPECT_EQ(r.price, 3.5f);
    EXPECT_EQ(r.value3, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(r.manaCost, 2.5f);
    EXPECT_EQ(r.factor, 0.5f);
    EXPECT_EQ(r.requiredSkill, 7);
    EXPECT_EQ(r.text7, "seventh");
    EXPECT_EQ(r.stages, 0x3);

    ASSERT_EQ(database.scrollRecipes.size(), 1u);
    EXPECT_EQ(database.armourRecipes.size(), 2u);
    EXPECT_EQ(database.weaponRecipes.size(), 3u);
    const SSpellRecipe& s = database.scrollRecipes[0];
    EXPECT_EQ(s.prototype, "fa");
    EXPECT_EQ(s.fixedRunes, (std::vector<std::string>{"e", "ab"}));
    EXPECT_EQ(s.optionalRunes, (std::vector<std::string>{"r"}));
    EXPECT_EQ(s.fillerRune, "d");
    EXPECT_EQ(s.stages, 0x2);
}

TEST(SpellDatabaseTest, DemoSpellsReadBackToTheSameBytes) {
    const std::vector<std::byte> bytes = BuildDemoSpells();
    CSpellDatabase database;
    database.LoadFromBytes(bytes);
    // Equal bytes mean that nothing is lost, reordered or filled in between loading and saving.
    EXPECT_EQ(database.Save(), bytes);
    // Every rune kind letter has a rune, and every recipe names a prototype.
    for (char kind : std::string("adefimrt")) {
        bool found = false;
        for (const SSpellRune& rune : database.runes)
            found = found || rune.GetKindLetter() == kind;
        EXPECT_TRUE(found) << kind;
    }
    for (const auto* table : {&database.scrollRecipes, &database.armourRecipes, &database.weaponRecipes}) {
        // Without this an empty table would pass, as the loop below would have nothing to check.
        ASSERT_FALSE(table->empty());
        for (const SSpellRecipe& recipe : *table)
            EXPECT_NE(database.FindPrototype(recipe.prototype), nullptr) << recipe.prototype;
    }
}

// Fields missing from a record read as zero or empty.
TEST(SpellDatabaseTest, AbsentFieldsReadAsZero) {
    const auto bytes = recorddb::WriteRecordDatabase([](CTaggedArchive& archive) {
        // The outer record 1 is the prototype table and the inner record 1 is a single prototype.
        // Only its code, tag 1, and its mana cost, tag 5, are written.
        archive.BeginRecord(1);
        archive.BeginRecord(1);
        std::string code = "bare";
        archive.ExchangeString(1, code);
        float mana = 3.0f;
        archive.ExchangeData(5, &mana, 4);
        archive.EndRecord();
        archive.EndRecord();
        // The outer record 2 is the rune table.
        archive.BeginRecord(2);
        archive.BeginRecord(1);
        // Rune codes are stored as four raw bytes padded with zeros, unlike prototype codes, which
        // are strings. The reader has to stop at the first zero to get "e".
        char runeCode[4] = {'e', 0, 0, 0};
        archive.ExchangeData(1, runeCode, 4);
        archive.EndRecord();
        archive.EndRecord();
    });
    CSpellDatabase database;
    database.LoadFromBytes(bytes);
    ASSERT_NE(database.FindPrototype("bare"), nullptr);
    const SSpellPrototype& p = *database.FindPrototype("bare");
    EXPECT_EQ(p.manaCost, 3.0f);
    // A field that is missing from the file reads as zero, whatever a new prototype in memory may
    // start with.
    EXPECT_EQ(p.targets, 0u);
    EXPECT_EQ(p.name, "");
    EXPECT_TRUE(p.list16.empty());
    EXPECT_EQ(p.runeAllowance, (std::array<uint8_t, 5>{}));
    ASSERT_NE(database.FindRune("e"), nullptr);
    EXPECT_EQ(database.FindRune("e")->factor, 0.0f);
    EXPECT_TRUE(database.scrollRecipes.empty());
}

// Three prototypes and three runes whose codes and names collide on purpose. The mana costs 1, 2
// and 3 tell the prototypes apart.
class SpellLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSpellDatabaseWriter writer;
        // The codes are "fire", "Fire" and "fire" while the names are Fire, Ice and fire, so code
        // and name lookups lead to different records.
        writer.prototypes = {NamedPrototype("Fire", "fire", 1.0f), NamedPrototype("Ice", "Fire", 2.0f),
                             NamedPrototype("fire", "fire", 3.0f)};
        writer.runes = {MakeSpellRune("ff", "Friend", 0.0f), MakeSpellRune("e", "Power", 0.5f),
                        MakeSpellRune("e", "More Power", 1.0f)};
        database.LoadFromBytes(writer.Build());
    }
    CSpellDatabase database;
};

TEST_F(SpellLookupTest, ALaterRecordOfTheSameCodeWins) {
    // Positions 0 and 2 both have this code, and the later one is found. The earlier record stays
    // in the table and can still be reached by position.
    EXPECT_EQ(database.FindPrototypeIndex("fire"), 2);
    EXPECT_EQ(database.FindPrototype("fire")->manaCost, 3.0f);
    EXPECT_EQ(database.FindRuneIndex("e"), 2);
    EXPECT_EQ(database.FindRune("e")->name, "More Power");
}

TEST_F(SpellLookupTest, CodesCompareExactlyNamesIgnoreCase) {
    // The record named Ice has the code "Fire", so a lookup that ignored case would end at another
    // position.
    EXPECT_EQ(database.FindPrototypeIndex("Fire"), 1);
    EXPECT_EQ(database.FindPrototype("FIRE"), nullptr);
    // The beginning of a code is not a match, although "ff" is in the table.
    EXPECT_EQ(database.FindRune("f"), nullptr);
    EXPECT_EQ(database.FindRune("ff")->name, "Friend");
    // The first record of the name, whatever its case.
    EXPECT_EQ(database.GetPrototypeCode("FIRE"), std::optional<std::string>("fire"));
    // The answer is the code exactly as stored, capital included, so it can be passed straight to
    // the code lookup.
    EXPECT_EQ(database.GetPrototypeCode("ice"), std::optional<std::string>("Fire"));
    EXPECT_EQ(database.GetPrototypeCode("Frost"), std::nullopt);
    EXPECT_EQ(database.GetRuneCode("power"), std::optional<std::string>("e"));
    // Ignoring case is all the leniency there is: the trailing blank is not trimmed.
    EXPECT_EQ(database.GetRuneCode("Friend "), std::nullopt);
}

TEST_F(SpellLookupTest, PositionsOutsideTheTablesGiveNothing) {
    EXPECT_NE(database.GetPrototype(2), nullptr);
    EXPECT_EQ(database.GetPrototype(3), nullptr);
    EXPECT_EQ(database.GetPrototype(-1), nullptr);
    EXPECT_EQ(database.GetRune(3), nullptr);
    // Five stale names against three records: the list must be cut to the table's size as well as
    // overwritten.
    std::vector<std::string> names = {"stale", "stale", "stale", "stale", "stale"};
    database.GetPrototypeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Fire", "Ice", "fire"}));
    database.GetRuneNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Friend", "Power", "More Power"}));
}

TEST_F(SpellLookupTest, AnAbsentTableKeepsWhatItHeldAndClearEmptiesAll) {
    CSpellDatabaseWriter runesOnly;
    runesOnly.runes = {MakeSpellRune("d", "Time", 0.5f)};
    // Leaves out the prototypes and the three recipe tables, so the rune table, tag 2, is the only
    // one in the bytes.
    runesOnly.omittedTables = {1, 3, 4, 5};
    database.LoadFromBytes(runesOnly.Build());
    EXPECT_EQ(database.prototypes.size(), 3u);
    EXPECT_NE(database.FindPrototype("fire"), nullptr);
    // A table that is present replaces the old one completely instead of merging with it, so the
    // earlier runes are gone while the prototypes remain.
    EXPECT_EQ(database.FindRune("e"), nullptr);
    EXPECT_NE(database.FindRune("d"), nullptr);
    database.Clear();
    // The lookups must forget their entries along with the tables, or they would return positions
    // that no longer exist.
    EXPECT_EQ(database.FindPrototype("fire"), nullptr);
    EXPECT_EQ(database.FindRune("d"), nullptr);
    EXPECT_EQ(database.GetPrototypeCount(), 0);
}

using SpellDatabaseFileTest = DatabaseArchiveTest;

TEST_F(SpellDatabaseFileTest, LoadsFromTheDatabaseArchive) {
    const std::string folder = WriteArchive({{"spells.sdb", BuildDemoSpells()}});
    CSpellDatabase database;
    EXPECT_EQ(database.Load(folder, "database.res"), 1);
    EXPECT_NE(database.FindPrototype("heal"), nullptr);
}

TEST_F(SpellDatabaseFileTest, MissingArchiveOrEntryIsFatal) {
    // Valid spell bytes under another entry's name: the archive opens, and only the search for the
    // spells entry fails.
    const std::string folder = WriteArchive({{"units.udb", BuildDemoSpells()}});
    CSpellDatabase database;
    // This archive was never written, so the error names the path. The folder is joined to the
    // file name without a separator and must therefore end with one.
    EXPECT_EQ(FatalTextOf([&] { database.Load(folder, "databaseKWD.res"); }),
              "Can't open database file \"" + folder + "databaseKWD.res\"\n");
    EXPECT_EQ(FatalTextOf([&] { database.Load(folder, "database.res"); }), "Can't open spells database\n");
}

TEST_F(SpellDatabaseFileTest, ADamagedEntryNamesTheEntryAndTheArchive) {
    // Tag 1 is followed by the size byte 0x20, which is 32, twice the claimed length of 16. One
    // byte is left after the header, which gives the numbers in the message.
    const std::string folder = WriteArchive({{"spells.sdb", Bytes({0x01, 0x20, 0x02})}});
    CSpellDatabase database;
    EXPECT_EQ(FatalTextOf([&] { database.Load(folder, "database.res"); }),
              "Can't open spells database\n\"spells.sdb in " + folder +
                  "database.res\" at byte 0: top level: field tag 1 claims 16 bytes, only 1 left in its record\n");
}

using SCorruptionRow = SDatabaseCorruptionRow;

// The rows nest records whose sizes do not fit. In 01 04 02 10 the main record holds two bytes,
// and the field with tag 2 inside it claims eight with none left, so the error is reported at
// offset 2, where that field's header starts. The list rows do the same three levels further in,
// at offset 8.
class SpellDatabaseCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

TEST_P(SpellDatabaseCorruptionTest, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CSpellDatabase database;
    database.prototypes = {NamedPrototype("Kept", "kept")};
    // The prototypes were put in directly and not loaded, so the index behind the code lookup has
    // to be built by hand.
    database.Reindex();
    const SCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    ExpectCorruptEntryText(text, "Can't open spells database", "spells.sdb", row.offset, row.problem);
    // Loading must not touch the tables before the whole entry has been read: the old prototype
    // stays and can still be found by its code.
    ASSERT_EQ(database.prototypes.size(), 1u);
    EXPECT_NE(database.FindPrototype("kept"), nullptr);
    EXPECT_TRUE(database.runes.empty());
}

// Each row breaks one record level: main record, a table, an element, a list.
INSTANTIATE_TEST_SUITE_P(
    Rows, SpellDatabaseCorruptionTest,
    ::testing::Values(SCorruptionRow{"EmptyEntry", {}, 0, "expected the main record"},
                      SCorruptionRow{"ForeignBytes", Bytes({'R', 'I', 'F', 'F'}), 0, "long field header"},
                      SCorruptionRow{"RuneTableOverrunsMain", Bytes({0x01, 0x04, 0x02, 0x10, 0, 0}), 2, "field tag 2"},
                      SCorruptionRow{"PrototypeOverrunsTable", Bytes({0x01, 0x08, 0x01, 0x04, 0x01, 0x06, 0, 0, 0, 0}),
                                     4, "field tag 1"},
                      SCorruptionRow{"PrototypeListOverrunsItself",
                                     Bytes({0x01, 0x10, 0x01, 0x0C, 0x01, 0x08, 0x10, 0x04, 0x01, 0x06}), 8,
                                     "record 16"},
                      SCorruptionRow{"RecipeRuneListOverrunsItself",
                                     Bytes({0x01, 0x10, 0x05, 0x0C, 0x01, 0x08, 0x03, 0x04, 0x01, 0x06}), 8,
                                     "record 3"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

} // namespace
