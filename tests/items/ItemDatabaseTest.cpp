/*
 * Checks how the item database turns its record file into tables of materials, weapons, armour,
 * quick items, quest items and loot, and how records are then found by name or position. Most
 * tests build a file in memory with CItemDatabaseWriter, load it with LoadFromBytes and compare
 * the rows; others write records by hand, or wrap the bytes in an archive and go through Load. The
 * composed weapon values and the lookups by record word are covered as well. The last part feeds
 * in missing and damaged data, which must end in a fatal error with an exact text and leave the
 * loaded tables as they were.
 */
#include "items/ItemDatabase.h"

#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ItemDatabaseWriter.h"
#include "tools/DemoItems.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes ints so that a test can mix hex values and characters without casting each one; std::byte
// has no implicit conversion from either.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

// Returns the database by value. Callers keep it in a local variable, because the record pointers
// they look up point into its tables.
CItemDatabase Loaded(const std::vector<std::byte>& data) {
    CItemDatabase database;
    database.LoadFromBytes(data);
    return database;
}

// One row of every kind with a distinct value in every field.
CItemDatabaseWriter EveryKind() {
    // Distinct values matter because the file stores fields by tag: two swapped tags would go
    // unnoticed if both fields held the same number.
    CItemDatabaseWriter items;
    SItemMaterial& steel = items.AddMaterial("steel", "Metal", 10.0f, 1.5f);
    steel.textureWord = "stl";
    steel.index = 7;
    steel.weightFactor = 1.25f;
    steel.chargeBonus = 3.0f;
    steel.capacityBonus = 2;
    steel.durabilityFactor = 1.75f;
    steel.value9 = {1, 2, 3, 4};
    steel.protectionFactors = {1, 2, 3, 4, 5, 6, 7};
    steel.value12 = -12;
    steel.stages = 0x5;

    // The arguments after the material group are the minimum damage, the spread and the damage
    // kind; kind 2 comes back as a 1 at index 2 of damageByKind.
    SWeaponPrototype& sword = items.AddWeapon("sword", 0, "metal", 2.0f, 3.0f, 2);
    sword.category = "blade";
    sword.value4 = {9, 8, 7, 6};
    sword.pictureNumber = 12;
    sword.textureVariant = 3;
    sword.price = 50.0f;
    sword.weight = 2.5f;
    sword.value9 = 0.5f;
    sword.charge = 4.0f;
    sword.spellCapacity = 5;
    sword.durability = 80.0f;
    sword.materialUnits = 3;
    sword.stages = 0x3;
    sword.equipmentFlag = 1;
    sword.value21 = 21;
    sword.value22 = {1, 2, 3, 4, 5, 6, 7, 8};
    sword.value27 = {2, 7, 9};
    sword.bonusBytes = {4, 0, 0, 0, 0, 0, 0, 9};
    sword.attack = 11.0f;
    sword.defence = 6.5f;
    sword.range = 1.5f;

    SArmorPrototype& mail = items.AddArmor("mail", 4, "metal", 2.0f);
    // Main and side protection get different scales, values and flags, so reading one of them into
    // the other would show.
    mail.mainProtection = {0.5f, {1, 2, 3, 4, 5, 6, 7}, 0x11};
    mail.sideProtection = {0.25f, {7, 6, 5, 4, 3, 2, 1}, 0x22};
    mail.figureFlag = 1;
    mail.layerOrder = 3;
    mail.value25 = {1, 2, 3};
    mail.value26 = {8, 7, 6, 5, 4, 3, 2, 1};

    SQuickItemPrototype& scroll = items.AddQuickItem("scroll", 8, "fire_arrow{power}");
    scroll.itemValue = 22;
    scroll.value23 = 23;
    scroll.value24 = 24;
    scroll.bonusBytes = {1, 2, 3};
    scroll.value27 = {1, 1, 2, 3, 5, 8, 13, 21};

    SQuestItemPrototype& key = items.AddQuestItem("key", 17);
    // The empty text in the middle must keep its place; dropping it would move "third" to position
    // 1.
    key.texts = {"first", "", "third"};

    SLootPrototype& part = items.AddLoot("instruction weapon", 2, 0);
    part.partIndex = 4;
    return items;
}

// Sends each kind of record through the writer and the loader and compares the fields. Floats are
// compared exactly, since storing and reading them back must not change a bit.
TEST(ItemDatabaseTest, ReadsEveryFieldOfEveryKind) {
    const CItemDatabase database = Loaded(EveryKind().Build());

    const SItemMaterial* steel = database.FindMaterial("steel");
    ASSERT_NE(steel, nullptr);
    EXPECT_EQ(steel->group, "Metal");
    EXPECT_EQ(steel->textureWord, "stl");
    EXPECT_EQ(steel->index, 7);
    EXPECT_EQ(steel->unitPrice, 10.0f);
    EXPECT_EQ(steel->weightFactor, 1.25f);
    EXPECT_EQ(steel->chargeBonus, 3.0f);
    EXPECT_EQ(steel->capacityBonus, 2);
    EXPECT_EQ(steel->durabilityFactor, 1.75f);
    EXPECT_EQ(steel->value9, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(steel->damageFactor, 1.5f);
    EXPECT_EQ(steel->protectionFactors, (std::array<float, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(steel->value12, -12);
    EXPECT_EQ(steel->stages, 0x5);

    const SWeaponPrototype* sword = database.FindWeapon("sword");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->GetKind(), 0x3004);
    EXPECT_EQ(sword->category, "blade");
    EXPECT_EQ(sword->materialGroup, "metal");
    EXPECT_EQ(sword->value4, (std::array<uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_EQ(sword->pictureNumber, 12);
    EXPECT_EQ(sword->textureVariant, 3);
    EXPECT_EQ(sword->price, 50.0f);
    EXPECT_EQ(sword->weight, 2.5f);
    EXPECT_EQ(sword->value9, 0.5f);
    EXPECT_EQ(sword->charge, 4.0f);
    EXPECT_EQ(sword->spellCapacity, 5);
    EXPECT_EQ(sword->durability, 80.0f);
    EXPECT_EQ(sword->materialUnits, 3u);
    EXPECT_EQ(sword->stages, 0x3);
    EXPECT_EQ(sword->equipmentFlag, 1);
    // The writer was given nothing for this list, so it must come back empty and not pick up a
    // neighbouring field's text.
    EXPECT_TRUE(sword->textList1.empty());
    EXPECT_EQ(sword->value21, 21);
    EXPECT_EQ(sword->value22, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(sword->value27, (std::array<uint8_t, 3>{2, 7, 9}));
    EXPECT_EQ(sword->bonusBytes, (std::array<uint8_t, 8>{4, 0, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(sword->attack, 11.0f);
    EXPECT_EQ(sword->defence, 6.5f);
    EXPECT_EQ(sword->range, 1.5f);
    EXPECT_EQ(sword->minDamage, 2.0f);
    EXPECT_EQ(sword->damageSpread, 3.0f);
    // The single 1 stands at index 2, the damage kind given to AddWeapon.
    EXPECT_EQ(sword->damageByKind, (std::array<float, 7>{0, 0, 1, 0, 0, 0, 0}));

    const SArmorPrototype* mail = database.FindArmor("mail");
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->GetKind(), 0x3005);
    EXPECT_EQ(mail->itemClass, 4);
    EXPECT_EQ(mail->mainProtection.scale, 0.5f);
    EXPECT_EQ(mail->mainProtection.values, (std::array<float, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(mail->mainProtection.flags, 0x11);
    EXPECT_EQ(mail->sideProtection.scale, 0.25f);
    EXPECT_EQ(mail->sideProtection.values, (std::array<float, 7>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(mail->sideProtection.flags, 0x22);
    EXPECT_EQ(mail->figureFlag, 1);
    EXPECT_EQ(mail->layerOrder, 3);
    EXPECT_EQ(mail->value25, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(mail->value26, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));

    const SQuickItemPrototype* scroll = database.FindQuickItem("scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->GetKind(), 0x3006);
    EXPECT_EQ(scroll->subtype, 8);
    EXPECT_EQ(scroll->itemValue, 22);
    EXPECT_EQ(scroll->value23, 23);
    EXPECT_EQ(scroll->value24, 24);
    EXPECT_EQ(scroll->spellText, "fire_arrow{power}");
    EXPECT_EQ(scroll->bonusBytes, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(scroll->value27, (std::array<uint8_t, 8>{1, 1, 2, 3, 5, 8, 13, 21}));

    const SQuestItemPrototype* key = database.FindQuestItem("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetKind(), 0x3009);
    EXPECT_EQ(key->questValue, 17);
    EXPECT_EQ(key->texts, (std::vector<std::string>{"first", "", "third"}));

    const SLootPrototype* part = database.FindLoot("instruction weapon");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetKind(), 0x3007);
    EXPECT_EQ(part->lootType, 2);
    EXPECT_EQ(part->partKind, 0);
    EXPECT_EQ(part->partIndex, 4);
}

// Takes the text by value, so that literals can be passed while ExchangeString works on a named
// string.
void Put(CTaggedArchive& archive, uint8_t tag, std::string text) {
    archive.ExchangeString(tag, text);
}

// Rows written tag by tag so that the tags the loader reads are checked
// apart from its own exchange routine; the weapon row lacks its price and its
// equipment flag, and there is no weapon table at all in the second file.
std::vector<std::byte> HandWritten(bool withWeapons) {
    // The callback opens only tables and their rows; the main record around them has to come from
    // WriteRecordDatabase, since the loader refuses data without one.
    return recorddb::WriteRecordDatabase([withWeapons](CTaggedArchive& archive) {
        // The outer record is the material table and the inner one a row in it. Both use tag 1, so
        // only the nesting tells them apart.
        archive.BeginRecord(1);
        archive.BeginRecord(1);
        Put(archive, 0, "iron");
        float unitPrice = 4.0f, damageFactor = 1.25f;
        // Tag 10 is written before tag 4 on purpose of the check: the loader must find a field by
        // its tag, not by its place in the row.
        archive.ExchangeData(10, &damageFactor, 4);
        archive.ExchangeData(4, &unitPrice, 4);
        archive.EndRecord();
        archive.EndRecord();
        if (withWeapons) {
            // Tag 2 at this level is the weapon table. Leaving the whole block out gives a file
            // without that table, which is not the same as one with an empty table.
            archive.BeginRecord(2);
            archive.BeginRecord(1);
            Put(archive, 0, "club");
            float minDamage = 6.0f;
            uint32_t units = 2;
            archive.ExchangeData(24, &minDamage, 4);
            archive.ExchangeData(13, &units, 4);
            archive.EndRecord();
            archive.EndRecord();
        }
    });
}

// A missing field or table is not an error. The row still loads with zeros and empty texts, and a
// missing table has count 0 and finds nothing.
TEST(ItemDatabaseTest, AbsentFieldsReadAsZeroAndAbsentTablesStayEmpty) {
    const CItemDatabase database = Loaded(HandWritten(true));
    const SItemMaterial* iron = database.FindMaterial("iron");
    ASSERT_NE(iron, nullptr);
    EXPECT_EQ(iron->unitPrice, 4.0f);
    EXPECT_EQ(iron->damageFactor, 1.25f);
    EXPECT_EQ(iron->group, "");
    const SWeaponPrototype* club = database.FindWeapon("club");
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(club->minDamage, 6.0f);
    EXPECT_EQ(club->materialUnits, 2u);
    EXPECT_EQ(club->price, 0.0f);
    // A new record holds 1, but a row that lacks the field reads 0.
    EXPECT_EQ(club->equipmentFlag, 0);

    const CItemDatabase noWeapons = Loaded(HandWritten(false));
    EXPECT_EQ(noWeapons.GetWeaponCount(), 0);
    EXPECT_EQ(noWeapons.FindWeapon("club"), nullptr);
    EXPECT_NE(noWeapons.FindMaterial("iron"), nullptr);
    EXPECT_EQ(noWeapons.GetArmorCount(), 0);
}

// The name index and the row order are separate: "blade" leads to the last row of that name, while
// the first blade stays reachable at position 0. Dropping the duplicate would shift the positions
// after it, and record words refer to rows by position.
TEST(ItemDatabaseTest, ALaterRowTakesASharedNameAndEveryRowKeepsItsPosition) {
    CItemDatabaseWriter items;
    items.AddWeapon("blade", 0, "metal", 1.0f, 1.0f, 0).price = 10.0f;
    items.AddWeapon("dagger", 2, "metal", 1.0f, 1.0f, 0);
    items.AddWeapon("blade", 1, "metal", 1.0f, 1.0f, 0).price = 20.0f;
    const CItemDatabase database = Loaded(items.Build());

    ASSERT_EQ(database.GetWeaponCount(), 3);
    EXPECT_EQ(database.FindWeapon("blade"), database.GetWeapon(2));
    EXPECT_EQ(database.GetWeapon(0)->price, 10.0f);
    EXPECT_EQ(database.GetWeapon(1)->name, "dagger");
    EXPECT_EQ(database.GetWeapon(2)->price, 20.0f);
    // GetPosition is the way back from a record pointer to its row number.
    EXPECT_EQ(database.weapons.GetPosition(database.FindWeapon("dagger")), 1);
    // Names compare exactly, and each table has its own index.
    EXPECT_EQ(database.FindWeapon("Blade"), nullptr);
    EXPECT_EQ(database.FindArmor("blade"), nullptr);
}

// Checks both sides of the upper bound, then a negative position and the largest int32_t; a
// position outside the table gives nullptr instead of reading past the rows.
TEST(ItemDatabaseTest, PositionsOutsideATableGiveNoRecord) {
    const CItemDatabase database = Loaded(EveryKind().Build());
    EXPECT_NE(database.GetArmor(database.GetArmorCount() - 1), nullptr);
    EXPECT_EQ(database.GetArmor(database.GetArmorCount()), nullptr);
    EXPECT_EQ(database.GetMaterial(-1), nullptr);
    EXPECT_EQ(database.GetLoot(0x7fffffff), nullptr);
}

// Loads twice into the same object. Both the rows and the name indexes must be replaced, or
// "sword" would still be found after the second load.
TEST(ItemDatabaseTest, AReloadReplacesEveryTableAndPositionsSelectTheNewRows) {
    CItemDatabaseWriter first;
    first.AddMaterial("iron", "metal", 1.0f);
    first.AddWeapon("sword", 0, "metal", 1.0f, 1.0f, 0);
    first.AddQuestItem("old key", 1);
    CItemDatabaseWriter second;
    second.AddMaterial("bronze", "metal", 2.0f);
    second.AddWeapon("sabre", 0, "metal", 2.0f, 1.0f, 0);

    CItemDatabase database = Loaded(first.Build());
    database.LoadFromBytes(second.Build());
    EXPECT_EQ(database.GetWeapon(0)->name, "sabre");
    EXPECT_EQ(database.GetMaterial(0)->name, "bronze");
    EXPECT_EQ(database.FindWeapon("sword"), nullptr);
    EXPECT_EQ(database.FindMaterial("iron"), nullptr);
    // The second file brings no quest items, so the old key must go too; a reload does not merge
    // with what was there.
    EXPECT_EQ(database.GetQuestItemCount(), 0);
}

// Damage is multiplied, 2 x 1.5 = 3 and 3 x 1.5 = 4.5, while the price is a sum, 50 + 3 x 10 = 80.
// With no material the units count for nothing and 50 remains.
TEST(ItemDatabaseTest, MaterialScalesDamageAndAddsItsUnitsToThePrice) {
    CItemDatabaseWriter items;
    items.AddMaterial("steel", "metal", 10.0f, 1.5f);
    SWeaponPrototype& sword = items.AddWeapon("sword", 0, "metal", 2.0f, 3.0f, 0);
    sword.price = 50.0f;
    sword.materialUnits = 3;
    const CItemDatabase database = Loaded(items.Build());
    const SItemMaterial& steel = *database.GetMaterial(0);
    const SWeaponPrototype& weapon = *database.GetWeapon(0);

    EXPECT_EQ(ComposeWeaponDamage(weapon, steel), (std::array<float, 2>{3.0f, 4.5f}));
    EXPECT_EQ(ComposeItemPrice(weapon, &steel), 80.0f);
    EXPECT_EQ(ComposeItemPrice(weapon, nullptr), 50.0f);
}

// The functions tested here take only a record word and look it up in the global database. The
// fixture therefore moves the current tables aside, loads its own, and moves the old ones back
// afterwards so that other tests find them unchanged.
class WeaponByRecordWordTest : public ::testing::Test {
protected:
    void SetUp() override {
        CItemDatabaseWriter items;
        items.AddMaterial("iron", "metal", 1.0f, 1.0f).weightFactor = 1.2f;
        items.AddMaterial("steel", "metal", 10.0f, 1.5f).weightFactor = 0.5f;
        SWeaponPrototype& axe = items.AddWeapon("axe", 1, "metal", 2.0f, 3.0f, 4);
        axe.attack = 7.0f;
        axe.defence = 2.0f;
        axe.weight = 4.0f;
        SWeaponPrototype& plain = items.AddWeapon("stick", 4, "wood", 1.0f, 0.0f, 0);
        // AddWeapon marks the damage kind it is given, so the array is cleared to get a weapon
        // with no kind at all.
        plain.damageByKind.fill(0.0f);
        saved = std::move(GetItemDatabase());
        GetItemDatabase().LoadFromBytes(items.Build());
    }
    void TearDown() override { GetItemDatabase() = std::move(saved); }

    // Packs two table positions into one word: Word(0, 1) is 0x00000001, row 0 with material 1,
    // and Word(2, 0) is 0x00020000. The material must fit in the low 16 bits, or it would change
    // the prototype's half.
    static int32_t Word(int32_t prototype, int32_t material) { return (prototype << 16) | material; }
    CItemDatabase saved;
};

TEST_F(WeaponByRecordWordTest, ReadsThePrototypeAtTheHighHalfAndTheMaterialAtTheLowHalf) {
    const int32_t steelAxe = Word(0, 1);
    EXPECT_EQ(GetWeaponClassByIndex(steelAxe), 1);
    EXPECT_EQ(GetWeaponAttack(steelAxe), 7.0f);
    EXPECT_EQ(GetWeaponDefence(steelAxe), 2.0f);
    EXPECT_EQ(GetWeaponMinDamage(steelAxe), 3.0f);
    EXPECT_EQ(GetWeaponMaxDamage(steelAxe), 7.5f);
    EXPECT_EQ(GetWeaponWeight(steelAxe), 2.0f);
    // Written as a float product because 1.2 has no exact binary form, so a decimal literal might
    // not equal the result bit for bit.
    EXPECT_EQ(GetWeaponWeight(Word(0, 0)), 4.0f * 1.2f);
    EXPECT_EQ(GetWeaponDamageKind(steelAxe), 4);
    // No damage kind at all counts as the last kind.
    EXPECT_EQ(GetWeaponDamageKind(Word(1, 0)), 6);
    // A half outside its table gives nothing.
    EXPECT_EQ(GetWeaponMinDamage(Word(2, 0)), 0.0f);
    // The prototype at row 0 is valid here but material 2 is not, as the table holds two; one bad
    // half is enough to give 0.
    EXPECT_EQ(GetWeaponMaxDamage(Word(0, 2)), 0.0f);
}

// Guards the built-in data against changes that would break lookups by fixed name, and checks the
// rules that tie the demo records to each other.
TEST(ItemDatabaseTest, DemoItemsHoldTheRecordsTheItemCodeLooksUpByName) {
    const CItemDatabase database = Loaded(BuildDemoItems());
    const SLootPrototype* material = database.FindLoot("material");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->lootType, SLootPrototype::kMaterialLoot);
    // The order matters: the position of each name in this array is the partKind its record must
    // hold.
    const char* parts[] = {"instruction weapon", "instruction armor", "instruction quick item"};
    for (int32_t kind = 0; kind < 3; ++kind) {
        const SLootPrototype* part = database.FindLoot(parts[kind]);
        ASSERT_NE(part, nullptr) << parts[kind];
        EXPECT_EQ(part->lootType, SLootPrototype::kConstructionPart) << parts[kind];
        EXPECT_EQ(part->partKind, kind) << parts[kind];
    }
    EXPECT_NE(database.FindQuickItem("spell container"), nullptr);
    EXPECT_NE(database.GetQuestItemCount(), 0);

    // Every weapon and armour piece can be built from some material of its
    // group, and every material's index is its own position.
    auto buildable = [&](const SItemPrototype& prototype) {
        // The group names are compared exactly, so a material group that differs only in case does
        // not count as a match.
        for (int32_t i = 0; i < database.GetMaterialCount(); ++i)
            if (database.GetMaterial(i)->group == prototype.materialGroup)
                return true;
        return false;
    };
    for (const SWeaponPrototype& weapon : database.weapons.rows)
        EXPECT_TRUE(buildable(weapon)) << weapon.name;
    for (const SArmorPrototype& piece : database.armor.rows)
        EXPECT_TRUE(buildable(piece)) << piece.name;
    // Items take a material's index field in some places and its table position in others, so the
    // two must agree. Inserting a demo material in the middle means renumbering those after it.
    for (int32_t i = 0; i < database.GetMaterialCount(); ++i)
        EXPECT_EQ(database.GetMaterial(i)->index, i);
    for (const SQuickItemPrototype& item : database.quickItems.rows)
        if (item.subtype == SQuickItemPrototype::kScrollSubtype) {
            // A scroll gets its spell from this text, so a demo scroll without one would have
            // nothing to cast.
            EXPECT_FALSE(item.spellText.empty()) << item.name;
        }
}

using ItemDatabaseFileTest = DatabaseArchiveTest;

// Goes the whole way through an archive on disk: Load opens database.res in the given directory,
// takes the entry items.idb from it and reports success with 1.
TEST_F(ItemDatabaseFileTest, LoadsFromTheDatabaseArchive) {
    const std::string resources = WriteArchive({{"items.idb", BuildDemoItems()}});
    CItemDatabase database;
    EXPECT_EQ(database.Load(resources, "database.res"), 1);
    EXPECT_NE(database.FindWeapon("sword"), nullptr);
}

// The two failures have different texts. A missing archive is reported with its full path, while
// an archive that opens but lacks items.idb gives only the items database message. The archive
// written here holds just another database's entry, so it serves both cases.
TEST_F(ItemDatabaseFileTest, MissingArchiveOrEntryIsFatal) {
    const std::string resources = WriteArchive({{"units.udb", Bytes({0x01, 0x00})}});
    CItemDatabase database;
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources, "databaseKWD.res"); }),
              "Can't open database file \"" + resources + "databaseKWD.res\"\n");
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources, "database.res"); }), "Can't open items database\n");
}

// The entry starts a main record that claims 16 bytes, but only the byte 0x02 follows. The message
// must give the archive, the entry, the byte offset and the nesting level, so that damaged data
// can be located from the text alone.
TEST_F(ItemDatabaseFileTest, ADamagedEntryIsFatalNamingTheArchiveAndTheEntry) {
    const std::string resources = WriteArchive({{"items.idb", Bytes({0x01, 0x20, 0x02})}});
    CItemDatabase database;
    const std::string text = FatalTextOf([&] { database.Load(resources, "database.res"); });
    EXPECT_EQ(text, "Can't open items database\n\"" + resources +
                        "database.res, entry items.idb\" at byte 0: top level: field tag 1 claims 16 bytes, only 1 "
                        "left in its record\n");
}

using SCorruptionRow = SDatabaseCorruptionRow;

// Runs once for each row listed at the end of the file. The row's name becomes part of the test
// name, so it has to be unique and made of letters and digits.
class ItemDatabaseCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

// Starts from a database that already holds a material, because an empty one could not show
// whether a failed load had cleared or partly replaced the tables.
TEST_P(ItemDatabaseCorruptionTest, IsFatalNamingTheEntryAndLeavesTheTablesAlone) {
    CItemDatabaseWriter kept;
    kept.AddMaterial("kept", "metal", 1.0f);
    CItemDatabase database = Loaded(kept.Build());
    const SCorruptionRow& row = GetParam();
    // FatalTextOf catches the fatal error and returns its text, so the database can still be
    // inspected after the failed load.
    const std::string text = FatalTextOf([&] { database.LoadFromBytes(row.data); });
    // The offset is where the broken field begins, not where the data runs out. In the nested rows
    // it therefore moves on with the depth: 2 for a table, 4 for a row, 6 for a field and 8 for a
    // quest text list.
    ExpectCorruptEntryText(text, "Can't open items database", "items.idb", row.offset, row.problem);
    ASSERT_EQ(database.GetMaterialCount(), 1);
    EXPECT_NE(database.FindMaterial("kept"), nullptr);
    EXPECT_EQ(database.GetWeaponCount(), 0);
}

// Each row breaks one record level of a small file: the main record, a table,
// a row, a field of a row, the text list of a quest row.
INSTANTIATE_TEST_SUITE_P(
    Rows, ItemDatabaseCorruptionTest,
    ::testing::Values(
        SCorruptionRow{"EmptyEntry", {}, 0, "expected the main record"},
        SCorruptionRow{"ForeignBytes", Bytes({'R', 'I', 'F', 'F'}), 0, "long field header"},
        SCorruptionRow{"MainLongerThanData", Bytes({0x01, 0x20, 0x02}), 0, "claims 16 bytes, only 1 left"},
        SCorruptionRow{"WeaponTableOverrunsMain", Bytes({0x01, 0x04, 0x02, 0x10, 0, 0}), 2, "field tag 2"},
        SCorruptionRow{"MaterialRowOverrunsTable", Bytes({0x01, 0x08, 0x01, 0x04, 0x01, 0x06, 0, 0, 0x00, 0x00}), 4,
                       "field tag 1"},
        SCorruptionRow{"LootFieldOverrunsRow", Bytes({0x01, 0x0C, 0x06, 0x08, 0x01, 0x04, 0x15, 0x08, 0x00, 0x00}), 6,
                       "field tag 21"},
        SCorruptionRow{"QuestTextsOverrunThemselves",
                       Bytes({0x01, 0x10, 0x05, 0x0C, 0x01, 0x08, 0x16, 0x04, 0x01, 0x06}), 8, "record 22"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

} // namespace
