/*
 * Checks the unit database, whose four tables refer to each other by name: prototypes to models,
 * and the body parts of models to body part types. Hand-written bytes show which tag feeds which
 * field, and saved databases show that loading recomputes the indexes behind those names. Further
 * tests cover lookup by name and by index, clearing, partial files and the counting of sound
 * samples. The last ones load from an archive on disk and from damaged bytes, where a failed load
 * must end in a fatal error and keep the earlier records and their name lookup.
 */
#include "rules/UnitDatabase.h"

#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tools/DemoDatabases.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Takes integers and characters alike, so a row can spell a foreign file's start as letters.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// The value is a parameter of its own because the archive call wants the address of data it may
// write to; a literal has none.
void PutInt(CTaggedArchive& archive, uint8_t tag, int32_t value) {
    archive.ExchangeData(tag, &value, 4);
}

void PutFloat(CTaggedArchive& archive, uint8_t tag, float value) {
    archive.ExchangeData(tag, &value, 4);
}

// Taken by value so that the archive gets a string it may modify, even when the caller passes a
// literal.
void PutString(CTaggedArchive& archive, uint8_t tag, std::string text) {
    archive.ExchangeString(tag, text);
}

// Writes a list as a record with the given tag, holding one string with tag 1 for each entry. The
// order of the entries is all that tells them apart, and an empty list still leaves an empty
// record.
void PutList(CTaggedArchive& archive, uint8_t tag, std::vector<std::string> list) {
    archive.BeginRecord(tag);
    for (std::string& text : list)
        archive.ExchangeString(1, text);
    archive.EndRecord();
}

// One record of each table written field by field straight through the
// archive, in an order of its own, so that the loader's tags are checked
// independently of its exchange routines.
std::vector<std::byte> HandWrittenUnits() {
    // The tables come in the order 4, 3, 2, 1, so a prototype is read before its model and a model
    // before its body part types. Names can therefore be linked only after all tables are in.
    return recorddb::WriteRecordDatabase([](CTaggedArchive& archive) {
        archive.BeginRecord(4);
        archive.BeginRecord(1);
        // The list stands before the sheet's own name. Its second perk exists nowhere, yet must be
        // kept as text: the database does not check perk names against a perk table.
        PutList(archive, 8, {"Swordsman 1", "Unknown Perk"});
        PutString(archive, 0, "Hero");
        PutFloat(archive, 2, 250.0f);
        PutFloat(archive, 4, 33.0f);
        const uint8_t skills[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The eight levels form one field of eight single bytes. The cast is needed because the
        // archive call takes a pointer to non-const data even when it only writes.
        archive.ExchangeData(7, const_cast<uint8_t*>(skills), 8);
        const uint8_t special[3] = {9, 10, 11};
        archive.ExchangeData(6, const_cast<uint8_t*>(special), 3);
        PutFloat(archive, 12, 0.75f);
        uint8_t flag = 1;
        archive.ExchangeData(14, &flag, 1);
        archive.EndRecord();
        archive.EndRecord();

        archive.BeginRecord(3);
        archive.BeginRecord(1);
        PutString(archive, 0, "Hero");
        PutString(archive, 1, "biped");
        PutInt(archive, 2, 12345); // a stale link: recomputed at load
        PutFloat(archive, 9, 90.0f);
        PutFloat(archive, 10, 30.0f);
        // Tag 6 feeds the middle one of three morph parameters that have separate tags; the other
        // two are left out and must read as 0.
        PutFloat(archive, 6, 0.25f);
        PutFloat(archive, 35, 0.6f);
        PutInt(archive, 41, 4);
        PutFloat(archive, 43, 55.0f);
        PutFloat(archive, 36, 1.25f);
        PutInt(archive, 18, 3);
        const float perception[6] = {1, 2, 3, 4, 5, 6};
        archive.ExchangeData(25, const_cast<float*>(perception), 24);
        // The second of two loot money records. The first is not written, so that the test can
        // tell the two tags apart. Inside, the fields count their tags from 0 again.
        archive.BeginRecord(28);
        PutFloat(archive, 0, 40.0f);
        PutFloat(archive, 2, 1.0f);
        PutFloat(archive, 3, 9.0f);
        archive.EndRecord();
        PutList(archive, 32, {"helmet", "boots"});
        PutString(archive, 33, "axe");
        // Stored as the plain word; loading does not turn it into an empty name.
        PutString(archive, 42, "none");
        const float magic[3] = {1.5f, 2.5f, 3.5f};
        archive.ExchangeData(30, const_cast<float*>(magic), 12);
        PutFloat(archive, 40, 0.5f);
        archive.EndRecord();
        archive.EndRecord();

        archive.BeginRecord(2);
        archive.BeginRecord(1);
        PutString(archive, 0, "biped");
        PutInt(archive, 1, 50);
        PutFloat(archive, 6, 120.0f);
        // Each body part has a tag of its own, starting at 12 for part 0, so 15 is part 3.
        archive.BeginRecord(15);
        PutString(archive, 0, "arm");
        PutFloat(archive, 2, 0.125f);
        PutFloat(archive, 3, 0.2f);
        archive.EndRecord();
        // The capital in "Idle" must survive loading; it is ResolveSounds that turns prefixes to
        // lower case.
        PutList(archive, 35, {"Idle", "attack"});
        PutString(archive, 34, "units\\biped");
        PutFloat(archive, 33, 0.9f);
        PutInt(archive, 42, -1);
        // Feeds the third of the four mouth rectangle numbers, which are separate fields and not
        // one block.
        PutInt(archive, 49, 77);
        uint8_t footOrder = 1;
        archive.ExchangeData(45, &footOrder, 1);
        const float protection[7] = {1, 2, 3, 4, 5, 6, 7};
        // Seven floats of four bytes each make one field of 28 bytes.
        archive.ExchangeData(39, const_cast<float*>(protection), 28);
        archive.EndRecord();
        archive.EndRecord();

        archive.BeginRecord(1);
        archive.BeginRecord(1);
        PutString(archive, 0, "arm");
        PutInt(archive, 4, 2);
        PutInt(archive, 3, 0x44);
        archive.EndRecord();
        archive.EndRecord();
    });
}

TEST(UnitDatabaseTest, ReadsEveryTableFromItsTags) {
    CUnitDatabase database;
    EXPECT_EQ(database.LoadFromBytes(HandWrittenUnits()), 1);

    const SCharacterSheet* sheet = database.FindCharacterSheet("Hero");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->experience, 250.0f);
    EXPECT_EQ(sheet->dexterity, 33.0f);
    EXPECT_EQ(sheet->strength, 0.0f);
    EXPECT_EQ(sheet->skills, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(sheet->specialSkills, (std::array<uint8_t, 3>{9, 10, 11}));
    EXPECT_EQ(sheet->perks, (std::vector<std::string>{"Swordsman 1", "Unknown Perk"}));
    EXPECT_EQ(sheet->kitExperience, 0.75f);
    EXPECT_EQ(sheet->flag14, 1);

    const SUnitPrototype* prototype = database.FindPrototype("Hero");
    ASSERT_NE(prototype, nullptr);
    // The file says 12345, but "biped" is the first model, so the index becomes 0.
    EXPECT_EQ(prototype->modelIndex, 0);
    EXPECT_EQ(prototype->health, 90.0f);
    EXPECT_EQ(prototype->mana, 30.0f);
    EXPECT_EQ(prototype->morphParams, (std::array<float, 3>{0.0f, 0.25f, 0.0f}));
    EXPECT_EQ(prototype->size, 0.6f);
    EXPECT_EQ(prototype->level, 4);
    EXPECT_EQ(prototype->experienceValue, 55.0f);
    EXPECT_EQ(prototype->attackSpread, 1.25f);
    EXPECT_EQ(prototype->naturalAttackClass, 3);
    EXPECT_EQ(prototype->perception, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
    // The loot record left out of the file gives zeros and does not take over the values of the
    // other one.
    EXPECT_EQ(prototype->lootMoneyA.chance, 0.0f);
    EXPECT_EQ(prototype->lootMoneyB.chance, 40.0f);
    EXPECT_EQ(prototype->lootMoneyB.minAmount, 1.0f);
    EXPECT_EQ(prototype->lootMoneyB.maxAmount, 9.0f);
    EXPECT_EQ(prototype->armour, (std::vector<std::string>{"helmet", "boots"}));
    EXPECT_EQ(prototype->weapon, "axe");
    EXPECT_EQ(prototype->secondWeapon, "none");
    EXPECT_EQ(prototype->magicSkillLevels, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(prototype->stepShake, 0.5f);

    const SUnitModel* model = database.GetModelOf(*prototype);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->kindCode, 50);
    EXPECT_EQ(model->viewAngle, 120.0f);
    EXPECT_EQ(model->centreHeight, 0.9f);
    EXPECT_EQ(model->footprintKind, -1);
    EXPECT_EQ(model->footOrder, 1);
    EXPECT_EQ(model->mouthRect, (std::array<int32_t, 4>{0, 0, 77, 0}));
    EXPECT_EQ(model->naturalProtection, (std::array<float, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(model->soundFolder, "units\\biped");
    EXPECT_EQ(model->soundPrefixes, (std::vector<std::string>{"Idle", "attack"}));
    // Body part 3 (right hand) is the only one present; the others have no record.
    EXPECT_EQ(model->bodyParts[3].typeName, "arm");
    // The type's name was resolved to its place in the table, where "arm" is the first record.
    EXPECT_EQ(model->bodyParts[3].typeIndex, 0);
    EXPECT_EQ(model->bodyParts[3].healthShare, 0.125f);
    EXPECT_EQ(model->bodyParts[3].conditionShare, 0.2f);
    // An absent part gets -1 and not 0, since 0 would point at the first type.
    EXPECT_EQ(model->bodyParts[2].typeIndex, -1);
    EXPECT_EQ(model->bodyParts[2].healthShare, 0.0f);

    // Follows the chain to its end: prototype to model, model to body part, body part to type.
    const SBodyPartType* type = database.GetBodyPartType(model->bodyParts[3].typeIndex);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->partClass, 2);
    EXPECT_EQ(type->vulnerableKinds, 0x44u);
}

TEST(UnitDatabaseTest, DemoUnitsReadBackToTheSameBytes) {
    const std::vector<std::byte> bytes = BuildDemoUnits();
    CUnitDatabase database;
    database.LoadFromBytes(bytes);
    // Equal bytes demand that Save writes the same fields in the same order as the demo file has
    // them, and that nothing is lost or altered in between.
    EXPECT_EQ(database.Save(), bytes);
}

TEST(UnitDatabaseTest, DemoUnitsAreCompleteAndLinked) {
    // The perks live in a database of their own; they are loaded here only to check the hero's
    // perk names across the two.
    CPerkTable perks;
    perks.LoadFromBytes(BuildDemoPerks());
    CUnitDatabase database;
    database.LoadFromBytes(BuildDemoUnits());

    ASSERT_FALSE(database.prototypes.empty());
    for (const SUnitPrototype& prototype : database.prototypes) {
        const SUnitModel* model = database.GetModelOf(prototype);
        ASSERT_NE(model, nullptr) << prototype.name;
        for (const SModelBodyPart& part : model->bodyParts) {
            // A health share of 0 marks a part that the model does not have. Such a part has no
            // type, so only the others must lead to one.
            if (part.healthShare != 0.0f) {
                EXPECT_NE(database.GetBodyPartType(part.typeIndex), nullptr) << model->name;
            }
        }
    }
    const SCharacterSheet* hero = database.FindCharacterSheet("Aldren");
    ASSERT_NE(hero, nullptr);
    // Has to stop the test on failure, because the next check dereferences the same lookup.
    ASSERT_NE(database.FindPrototype("Aldren"), nullptr);
    EXPECT_EQ(database.GetModelOf(*database.FindPrototype("Aldren"))->kindCode, 50);
    for (const std::string& perk : hero->perks)
        EXPECT_NE(perks.FindPerk(perk), nullptr) << perk;
}

SUnitPrototype NamedPrototype(const std::string& name, const std::string& modelName, float health) {
    SUnitPrototype prototype;
    prototype.name = name;
    prototype.modelName = modelName;
    prototype.health = health;
    return prototype;
}

// Holds a database that went through Save and LoadFromBytes, so its links and name indexes are
// those that loading builds and not the ones set by hand.
class UnitLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        CUnitDatabase written;
        SUnitModel model;
        model.name = "wolf";
        // No body part type exists at all, so this name cannot be resolved.
        model.bodyParts[0].typeName = "no such type";
        model.bodyParts[0].healthShare = 0.5f;
        model.bodyParts[0].typeIndex = 3; // stale: recomputed at load
        written.models = {model};
        // Two prototypes share the name "wolf" and differ in health, 10 and 20, which shows which
        // of them a lookup returned. "imp" names its model with a capital that the model's own
        // name lacks.
        written.prototypes = {NamedPrototype("wolf", "wolf", 10.0f), NamedPrototype("wolf", "wolf", 20.0f),
                              NamedPrototype("ghost", "", 5.0f), NamedPrototype("imp", "Wolf", 1.0f)};
        written.prototypes[2].modelIndex = 0; // stale as well
        database.LoadFromBytes(written.Save());
    }
    CUnitDatabase database;
};

TEST_F(UnitLookupTest, ALaterRecordOfTheSameNameWinsTheNameLookup) {
    ASSERT_NE(database.FindPrototype("wolf"), nullptr);
    EXPECT_EQ(database.FindPrototype("wolf")->health, 20.0f);
    // The last of the two equal names wins, so the first is reachable by index only. The perk
    // table does the opposite and returns its first match.
    EXPECT_EQ(database.FindPrototypeIndex("wolf"), 1);
    EXPECT_EQ(database.GetPrototype(0)->health, 10.0f);
    EXPECT_EQ(database.GetPrototype(1)->health, 20.0f);
}

// Case and trailing spaces count here, unlike in the lookup of perks.
TEST_F(UnitLookupTest, NamesCompareExactly) {
    EXPECT_EQ(database.FindPrototype("Wolf"), nullptr);
    EXPECT_EQ(database.FindPrototypeIndex("Wolf"), -1);
    EXPECT_EQ(database.FindPrototype("wolf "), nullptr);
    // Asking again for an unknown name still answers nothing.
    EXPECT_EQ(database.FindPrototype("Wolf"), nullptr);
    // Each table has its own set of names: "wolf" is a prototype and a model, but no character
    // sheet.
    EXPECT_EQ(database.FindCharacterSheet("wolf"), nullptr);
    EXPECT_EQ(database.FindModel("wolf"), &database.models[0]);
    // A name that only a body part mentions does not create a type.
    EXPECT_EQ(database.FindBodyPartType("no such type"), nullptr);
}

TEST_F(UnitLookupTest, LinksAreRecomputedAndUnknownNamesLinkToNothing) {
    EXPECT_EQ(database.GetPrototype(0)->modelIndex, 0);
    const SUnitPrototype* ghost = database.FindPrototype("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->modelName, "");
    // Saved with index 0, which would have led to the wolf model; loading must replace it with -1
    // instead of leaving it.
    EXPECT_EQ(ghost->modelIndex, -1);
    EXPECT_EQ(database.GetModelOf(*ghost), nullptr);
    // Links follow the same exact comparison as lookups, so "Wolf" does not reach the model
    // "wolf".
    EXPECT_EQ(database.FindPrototype("imp")->modelIndex, -1);
    EXPECT_EQ(database.models[0].bodyParts[0].typeIndex, -1);
    // The -1 of an unresolved link can be passed straight to the getter, which answers with null.
    EXPECT_EQ(database.GetBodyPartType(database.models[0].bodyParts[0].typeIndex), nullptr);
}

TEST_F(UnitLookupTest, IndexesOutsideTheTablesGiveNoRecord) {
    EXPECT_EQ(database.GetPrototype(-1), nullptr);
    // Four prototypes make 3 the last valid index and 4 the first one outside.
    EXPECT_EQ(database.GetPrototype(4), nullptr);
    EXPECT_NE(database.GetPrototype(3), nullptr);
    EXPECT_EQ(database.GetModel(1), nullptr);
    EXPECT_EQ(database.GetCharacterSheet(0), nullptr);
    EXPECT_EQ(database.GetBodyPartType(-1), nullptr);
    SUnitPrototype forged = NamedPrototype("forged", "wolf", 1.0f);
    // The model's name is valid, but GetModelOf goes by the index alone: 7 lies outside a table of
    // one model and gives null.
    forged.modelIndex = 7;
    EXPECT_EQ(database.GetModelOf(forged), nullptr);
}

TEST_F(UnitLookupTest, ClearingATableEmptiesItsNameIndexOnly) {
    // Both ways to a prototype must close together, by name and by index, while the models keep
    // their records and their names.
    database.ClearPrototypes();
    EXPECT_EQ(database.FindPrototype("wolf"), nullptr);
    EXPECT_EQ(database.GetPrototype(0), nullptr);
    EXPECT_EQ(database.FindModel("wolf"), &database.models[0]);
    database.Clear();
    EXPECT_EQ(database.FindModel("wolf"), nullptr);
}

TEST_F(UnitLookupTest, AnAbsentTableKeepsWhatItHeld) {
    CUnitDatabase sheetsOnly;
    SCharacterSheet sheet;
    sheet.name = "ghost";
    sheetsOnly.characterSheets = {sheet};
    const auto bytes = recorddb::WriteRecordDatabase(
        [&](CTaggedArchive& archive) { recorddb::ExchangeTable(archive, 4, sheetsOnly.characterSheets); });
    // The file brings only table 4. The four prototypes stay, and their names must still be found
    // afterwards, including the rule that the later "wolf" wins with health 20.
    database.LoadFromBytes(bytes);
    EXPECT_EQ(database.prototypes.size(), 4u);
    EXPECT_NE(database.FindCharacterSheet("ghost"), nullptr);
    EXPECT_EQ(database.FindPrototype("wolf")->health, 20.0f);
}

// One model's sound prefixes, the sample names on offer, and the count expected for each prefix in
// the same order.
struct SSoundRow {
    const char* name;
    std::vector<std::string> prefixes;
    std::vector<std::string> samples;
    std::vector<int32_t> counts;
};

class ResolveSoundsTest : public ::testing::TestWithParam<SSoundRow> {};

TEST_P(ResolveSoundsTest, CountsTheSamplesThatBeginWithEachPrefix) {
    CUnitDatabase database;
    SUnitModel model;
    model.soundPrefixes = GetParam().prefixes;
    // Five old counts, more than any row has prefixes: the result must replace the list, not add
    // to it or overwrite only its beginning.
    model.soundCounts = {99, 99, 99, 99, 99};
    database.models = {model, SUnitModel{}};
    database.ResolveSounds(GetParam().samples);
    EXPECT_EQ(database.models[0].soundCounts, GetParam().counts);
    // Resolving also rewrites the prefixes themselves in lower case, so code that reads them
    // afterwards must not expect the spelling of the file.
    for (const std::string& prefix : database.models[0].soundPrefixes)
        for (char c : prefix)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << prefix;
    // A model without prefixes ends up without counts.
    EXPECT_TRUE(database.models[1].soundCounts.empty());
}

// A sample counts when it begins with the whole prefix, in any case. "WOLF_IDLE" matches both
// "Wolf_Idle1.WAV" and "wolf_idle2.wav" and gets 2, and the second, equal prefix gets 2 as well,
// because a sample is not used up by a match. "wolf_idlex" fails on its last character, where the
// sample has a 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveSoundsTest,
    ::testing::Values(
        SSoundRow{"TwoSamplesShareAPrefix", {"wolf_idle"}, {"wolf_idle1.wav", "wolf_idle2.wav", "bat.wav"}, {2}},
        SSoundRow{"AllButTheLastCharacterDoesNotCount", {"wolf_idlex"}, {"wolf_idle1.wav"}, {0}},
        SSoundRow{
            "UpperCasePrefixCountsTheSame", {"WOLF_IDLE", "wolf_idle"}, {"Wolf_Idle1.WAV", "wolf_idle2.wav"}, {2, 2}},
        SSoundRow{"PrefixLongerThanEveryName", {"wolf_idle_long_prefix.wav"}, {"wolf_idle1.wav"}, {0}},
        SSoundRow{"NoPrefixes", {}, {"a.wav"}, {}}, SSoundRow{"NoSamples", {"a", "b"}, {}, {0, 0}}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

using UnitDatabaseFileTest = DatabaseArchiveTest;

TEST_F(UnitDatabaseFileTest, LoadsFromTheDatabaseArchive) {
    const std::string resources = WriteArchive({{"perks.pdb", BuildDemoPerks()}, {"units.udb", BuildDemoUnits()}});
    CUnitDatabase database;
    // The units are the second entry, so they must be found by name; the 1 is the same result that
    // loading from bytes gives.
    EXPECT_EQ(database.Load(resources, "database.res"), 1);
    EXPECT_NE(database.FindPrototype("Aldren"), nullptr);
}

TEST_F(UnitDatabaseFileTest, MissingArchiveOrEntryIsFatal) {
    // The archive itself is valid and lacks only the units entry, which separates the two fatal
    // texts below.
    const std::string resources = WriteArchive({{"perks.pdb", BuildDemoPerks()}});
    CUnitDatabase database;
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources, "databaseKWD.res"); }),
              "Can't open database file \"" + resources + "databaseKWD.res\"\n");
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources, "database.res"); }), "Can't open units database\n");
}

using SCorruptionRow = SDatabaseCorruptionRow;

// In the rows an even second byte of a field is twice its length. BodyPartOverrunsItself nests a
// main record of 8 bytes, a table of 6, a model of 4 and part record 12 of 2. That last record has
// room only for the header at offset 8, whose claim of 2 more bytes fails. ForeignBytes fails
// earlier: 'I' is odd and announces a four-byte length, but only three bytes follow the tag.
class UnitDatabaseCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

TEST_P(UnitDatabaseCorruptionTest, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CUnitDatabase database;
    database.prototypes = {NamedPrototype("kept", "", 1.0f)};
    // The record was put into the table directly and not loaded, so the name index has to be
    // rebuilt before a lookup can find it.
    database.Reindex();
    const SCorruptionRow& row = GetParam();
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    ExpectCorruptEntryText(text, "Can't open units database", "units.udb", row.offset, row.problem);
    ASSERT_EQ(database.prototypes.size(), 1u);
    // Checks the name index as well as the record: a failed load may not disturb either of them.
    EXPECT_NE(database.FindPrototype("kept"), nullptr);
    // Rows that break inside the model table must not leave a half-read model behind.
    EXPECT_TRUE(database.models.empty());
}

// Each row breaks one record level of a small file: main record (1), model
// table (2), model element (1), body part 12 (a nested record) and so on.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnitDatabaseCorruptionTest,
    ::testing::Values(
        SCorruptionRow{"EmptyEntry", {}, 0, "expected the main record"},
        SCorruptionRow{"ForeignBytes", Bytes({'R', 'I', 'F', 'F'}), 0, "long field header"},
        SCorruptionRow{"MainLongerThanData", Bytes({0x01, 0x20, 0x02}), 0, "claims 16 bytes, only 1 left"},
        SCorruptionRow{"ModelTableOverrunsMain", Bytes({0x01, 0x04, 0x02, 0x10, 0, 0}), 2, "field tag 2"},
        SCorruptionRow{"ModelOverrunsTable", Bytes({0x01, 0x08, 0x02, 0x04, 0x01, 0x06, 0, 0, 0x00, 0x00}), 4,
                       "field tag 1"},
        SCorruptionRow{"BodyPartOverrunsItself", Bytes({0x01, 0x10, 0x02, 0x0C, 0x01, 0x08, 0x0C, 0x04, 0x00, 0x04}), 8,
                       "record 12"},
        SCorruptionRow{"SoundPrefixListOverrunsItself",
                       Bytes({0x01, 0x10, 0x02, 0x0C, 0x01, 0x08, 0x23, 0x04, 0x01, 0x04}), 8, "record 35"},
        SCorruptionRow{"LootRecordOverrunsItself", Bytes({0x01, 0x10, 0x03, 0x0C, 0x01, 0x08, 0x1B, 0x04, 0x00, 0x7E}),
                       8, "record 27"},
        SCorruptionRow{"SheetPerkListOverrunsItself",
                       Bytes({0x01, 0x10, 0x04, 0x0C, 0x01, 0x08, 0x08, 0x04, 0x01, 0x06}), 8, "record 8"},
        SCorruptionRow{"BodyPartTypeFieldOverrunsRecord", Bytes({0x01, 0x0C, 0x01, 0x08, 0x01, 0x04, 0x04, 0x08}), 6,
                       "field tag 4"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

} // namespace
