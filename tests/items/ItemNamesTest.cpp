// The names by which an item's models and textures are found: weapon figure
// parts and base names of every class, texture names of weapons and armour,
// and the picture texture and picture name of every item class, over a
// small item database whose picture numbers and variants tell the fields
// apart.

#include "items/ItemNames.h"

#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "tests/support/ItemDatabaseWriter.h"
#include "tests/support/SpellDatabaseWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Weapon rows: one of each class 0..6 and one of a class without names.
enum EWeaponRow : int32_t { kSword, kAxe, kDagger, kPike, kClub, kBow, kCrossbow, kOddWeapon, kWeaponRows };
// Armour rows: one of each position 0..6 and one beyond.
constexpr int32_t kOddArmour = 7;
// Materials: steel (word "stl"), oak (word "oak").
constexpr int32_t kSteel = 0;
constexpr int32_t kOak = 1;
// Fills the whole low half of a record word, which is how a word says that it has no material.
constexpr int32_t kNoMaterial = 0xFFFF;
// Quick items: a potion without material, a wand of wood.
constexpr int32_t kPotion = 0;
constexpr int32_t kWand = 1;
// Shows up as "spell0021" for a spell item and "prototype0021" for a part that teaches the spell.
constexpr int32_t kSpellPicture = 21;

// Packs the record position into the high 16 bits and the material into the low 16. Word(kAxe,
// kOak) is 0x00010001 and Word(kAxe) is 0x0001FFFF. The shift is done unsigned, and the material
// is not masked, so a value above 0xFFFF would spill into the record half.
constexpr int32_t Word(int32_t record, int32_t material = kNoMaterial) {
    return static_cast<int32_t>((static_cast<uint32_t>(record) << 16) | static_cast<uint32_t>(material));
}

// Loads a small item table and a spell table into the global databases, because the name functions
// take positions and find the records there themselves.
class ItemNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CItemDatabaseWriter writer;
        // Steel's texture word differs from its name, so a name with "stl" in it proves that the
        // word was used. Oak sets none and answers with "oak".
        writer.AddMaterial("steel", "metal", 1.0f).textureWord = "stl";
        writer.AddMaterial("oak", "wood", 1.0f);
        // Picture numbers 7, 12, ... and texture variants 2, 3, ... by row.
        for (int32_t row = 0; row < kWeaponRows; ++row) {
            // The row number doubles as the weapon class, except for the odd row 7, which gets
            // class 9.
            SWeaponPrototype& weapon =
                writer.AddWeapon("weapon" + std::to_string(row), row == kOddWeapon ? 9 : row, "metal", 1, 1, 0);
            // The sword has picture 7 to show the zero padding in "07"; the others have 10 plus
            // their row, so the axe has 11 and the crossbow 16.
            weapon.pictureNumber = row == kSword ? 7 : 10 + row;
            weapon.textureVariant = 2 + row;
        }
        // The bound is inclusive: eight rows are written, 0 to 7, and the last is the position
        // without an abbreviation.
        for (int32_t row = 0; row <= kOddArmour; ++row) {
            SArmorPrototype& armour = writer.AddArmor("armour" + std::to_string(row), row, "metal", 1);
            // Picture, variant and layer start from different bases, so for row 2 they are 7, 2
            // and 42 and a mixed-up field would be noticed.
            armour.pictureNumber = 5 + row;
            armour.textureVariant = row;
            armour.layerOrder = 40 + row;
        }
        // "none" in any case takes no material.
        SQuickItemPrototype& potion = writer.AddQuickItem("potion", 0);
        potion.materialGroup = "None";
        potion.pictureNumber = 12;
        SQuickItemPrototype& wand = writer.AddQuickItem("wand", 5);
        wand.materialGroup = "Wood";
        wand.pictureNumber = 13;
        writer.AddQuestItem("key", 1).pictureNumber = 3;
        writer.AddLoot("pelt", SLootPrototype::kPlainLoot).pictureNumber = 8;
        // The records pass through the database's own byte form, so the test sees them as loading
        // leaves them.
        GetItemDatabase().LoadFromBytes(writer.Build());

        // Spell items and spell parts take their picture number from a spell prototype, so this
        // database must be filled too.
        CSpellDatabaseWriter spells;
        SSpellPrototype prototype;
        prototype.name = "fire arrow";
        prototype.code = "firearrow";
        prototype.pictureNumber = kSpellPicture;
        spells.prototypes.push_back(prototype);
        GetSpellDatabase().LoadFromBytes(spells.Build());
    }
    // The databases outlive the test, so they are emptied to keep these records away from whatever
    // runs next.
    void TearDown() override {
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
    }
};

TEST_F(ItemNamesTest, WeaponFigurePartsAndBaseNamesFollowTheClass) {
    struct SRow {
        const char* name;
        int32_t position;
        std::vector<std::string> parts;
        const char* baseName;
    };
    // The base name does not always follow the weapon's own picture: the bow answers with
    // "arrow00" and the crossbow with "arrow01". Each takes its number 15 or 16 only in its figure
    // parts.
    const SRow rows[] = {
        {"sword", kSword, {"rh3.sword07"}, "basesword07"},
        {"axe", kAxe, {"rh3.axe11"}, "baseaxe11"},
        {"dagger", kDagger, {"rh3.dagger12"}, "basedagger12"},
        {"pike", kPike, {"rh3.pike13"}, "basepike13"},
        {"club", kClub, {"rh3.club14"}, "baseclub14"},
        {"bow",
         kBow,
         {"lh3.bwpartb15", "bwparta15", "bwtetivaa15", "bwtetivab15", "quiver", "arrows", "rh3.arrow00"},
         "basearrow00"},
        {"crossbow",
         kCrossbow,
         {"rh3.crbow16main", "crbow16part01", "crbow16part02", "crbow16tetiva01", "crbow16tetiva02", "quiver",
          "arrows"},
         "basearrow01"},
        {"class_without_names", kOddWeapon, {}, "baser_hand3"},
    };
    for (const SRow& row : rows) {
        // Both outputs start with stale content, so a function that appended or returned early
        // would fail the comparison.
        std::vector<std::string> parts = {"left over"};
        GetWeaponFigureParts(row.position, parts);
        EXPECT_EQ(parts, row.parts) << row.name;
        std::string base = "left over";
        // Success means that the position is in the table. The odd class has no names and still
        // returns true, with the fallback base name.
        EXPECT_TRUE(GetWeaponBaseName(row.position, base)) << row.name;
        EXPECT_EQ(base, row.baseName) << row.name;
    }
}

TEST_F(ItemNamesTest, AWeaponOutsideTheTableHasNoBaseNameAndNoParts) {
    // One position below the table, the first one past it, and the value that an all-ones half of
    // a record word gives.
    for (const int32_t position : {-1, static_cast<int32_t>(kWeaponRows), 0xFFFF}) {
        std::string base = "left over";
        EXPECT_FALSE(GetWeaponBaseName(position, base)) << position;
        // The output is emptied even when the call returns false, so a caller who ignores the
        // result gets no old name.
        EXPECT_EQ(base, "") << position;
        std::vector<std::string> parts = {"left over"};
        GetWeaponFigureParts(position, parts);
        EXPECT_TRUE(parts.empty()) << position;
    }
}

// The list form reads the record word's high half, ignores its material and
// appends to what the caller has.
TEST_F(ItemNamesTest, TheRecordWordListAppendsWithoutEmptying) {
    std::vector<std::string> parts = {"kept"};
    GetWeaponFigurePartList(Word(kSword, kSteel), parts);
    GetWeaponFigurePartList(Word(kAxe), parts);
    // All bits are set in -1, so its high half is 0xFFFF, which lies outside the table and adds
    // nothing.
    GetWeaponFigurePartList(-1, parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"kept", "rh3.sword07", "rh3.axe11"}));
}

// For the bow of oak the parts are "bw", picture 10 + 5 = 15, the word "oak" and variant 2 + 5 =
// 7, giving "bw_15.oak.7". If the record, the material or the abbreviation is missing, the whole
// name is empty and never partly filled.
TEST_F(ItemNamesTest, TextureNamesJoinAbbreviationPictureMaterialWordAndVariant) {
    struct SRow {
        const char* name;
        std::string texture;
        const char* expected;
    };
    const SRow rows[] = {
        {"sword_of_steel", FormatWeaponTextureName(kSword, kSteel), "sw_07.stl.2"},
        {"bow_of_oak", FormatWeaponTextureName(kBow, kOak), "bw_15.oak.7"},
        {"crossbow", FormatWeaponTextureName(kCrossbow, kOak), "cb_16.oak.8"},
        {"weapon_without_material", FormatWeaponTextureName(kSword, kNoMaterial), ""},
        {"weapon_beyond_the_table", FormatWeaponTextureName(kWeaponRows, kSteel), ""},
        {"weapon_class_without_abbreviation", FormatWeaponTextureName(kOddWeapon, kSteel), ""},
        {"weapon_records",
         FormatWeaponTextureName(GetItemDatabase().GetWeapon(kPike), GetItemDatabase().GetMaterial(kSteel)),
         "sp_13.stl.5"},
        {"null_weapon_record", FormatWeaponTextureName(nullptr, GetItemDatabase().GetMaterial(kSteel)), ""},
        {"helmet", FormatArmorTextureName(0, kSteel), "hl_05.stl.0"},
        {"plate", FormatArmorTextureName(1, kSteel), "pl_06.stl.1"},
        {"legs", FormatArmorTextureName(2, kSteel), "lg_07.stl.2"},
        {"shield", FormatArmorTextureName(3, kSteel), "sh_08.stl.3"},
        {"position_4", FormatArmorTextureName(4, kSteel), "pt_09.stl.4"},
        {"boots", FormatArmorTextureName(5, kSteel), "bt_10.stl.5"},
        {"gloves", FormatArmorTextureName(6, kSteel), "gl_11.stl.6"},
        {"armour_position_without_abbreviation", FormatArmorTextureName(kOddArmour, kSteel), ""},
        {"armour_without_material", FormatArmorTextureName(0, kNoMaterial), ""},
        {"armour_beyond_the_table", FormatArmorTextureName(-1, kSteel), ""},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(row.texture, row.expected) << row.name;
}

TEST_F(ItemNamesTest, ArmourLayerOrderIsTheRecordsOrZeroOutsideTheTable) {
    EXPECT_EQ(GetArmorLayerOrder(2), 42);
    EXPECT_EQ(GetArmorLayerOrder(-1), 0);
    // The table ends at kOddArmour, so this is the first position beyond it.
    EXPECT_EQ(GetArmorLayerOrder(kOddArmour + 1), 0);
}

// Every item class's texture, picture texture and picture name.
TEST_F(ItemNamesTest, ItemsAnswerTheirPictureAndTextureNamesByClass) {
    // These items are made without a manager. The loop below gives them a kind and a record word,
    // which is all that the name methods need besides the spell.
    CItemWeapon sword;
    CItemWeapon bareSword;
    CItemArmor helmet;
    CItemQuick potion;
    CItemQuick oakWand;
    CItemQuick bareWand;
    CItemQuest key;
    CItemSpell scroll;
    CItemSpell emptyScroll;
    struct SRow {
        const char* name;
        CItem* item;
        ETypeID kind;
        int32_t word;
        const char* texture;
        const char* pictureTexture;
        const char* pictureName;
    };
    // A weapon's or armour's picture texture is a fixed prefix before its texture name, so without
    // material only "unhuma" is left. Quick items add the material word after a four-digit number,
    // or ".uq" if the group needs a material and none is given; the potion's group is "None", so
    // its oak is ignored. Picture names use the number without padding.
    const SRow rows[] = {
        {"weapon", &sword, itemkind::kWeapon, Word(kSword, kSteel), "sw_07.stl.2", "unhumasw_07.stl.2",
         "initwesw7weapon"},
        {"weapon_without_material", &bareSword, itemkind::kWeapon, Word(kSword), "", "unhuma", "initwesw7weapon"},
        {"armour", &helmet, itemkind::kArmor, Word(0, kSteel), "hl_05.stl.0", "unhumahl_05.stl.0", "initarhl5armor"},
        {"quick_item_of_material_group_none", &potion, itemkind::kQuickItem, Word(kPotion, kOak), "", "qitem0012",
         "initqi12item"},
        {"quick_item_of_a_material", &oakWand, itemkind::kQuickItem, Word(kWand, kOak), "", "qitem0013.oak",
         "initqi13item"},
        {"quick_item_without_its_material", &bareWand, itemkind::kQuickItem, Word(kWand), "", "qitem0013.uq",
         "initqi13item"},
        {"quest_item", &key, itemkind::kQuestItem, Word(0), "", "quitem0003", "initqu3item"},
        {"spell_item", &scroll, itemkind::kSpellItem, Word(0), "", "spell0021", "initqi1item"},
        {"spell_item_without_spell", &emptyScroll, itemkind::kSpellItem, Word(0), "", "", "initqi1item"},
    };
    CSpell spell;
    // The spell lives on the stack and in no manager, so the test sets the reference count itself.
    spell.refCount = 1;
    // Points the spell at prototype 0, the only one loaded, which supplies picture 21.
    spell.SetKindWord(0);
    scroll.AttachSpell(&spell);
    for (const SRow& row : rows) {
        row.item->kind = row.kind;
        row.item->savedValue = row.word;
        EXPECT_EQ(row.item->GetTextureName(), row.texture) << row.name;
        EXPECT_EQ(row.item->GetPictureTexture(), row.pictureTexture) << row.name;
        EXPECT_EQ(row.item->GetPictureName(), row.pictureName) << row.name;
    }
    // The spell was declared after the scroll and is destroyed before it, so it must be detached
    // here or the scroll would be left with a dangling pointer.
    scroll.AttachSpell(nullptr);
}

// Loot names by loot type and, for construction parts, by the kind of
// record the part teaches.
TEST_F(ItemNamesTest, LootPicturesFollowTheLootTypeAndPartKind) {
    struct SRow {
        const char* name;
        int32_t lootType;
        int32_t partKind;
        int32_t partIndex;
        const char* pictureTexture;
        const char* pictureName;
    };
    // Type 0 uses the loot record's own picture, 8. Type 1 puts the part index straight into the
    // name: 2 works although only two materials are loaded. Type 2 chooses by part kind, and a
    // weapon part drops the material word, giving "sw_07.2". A spell part outside the table loses
    // its picture texture but keeps the fixed picture name.
    const SRow rows[] = {
        {"plain_loot", 0, 0, 0, "litem0008", "initlitr8item"},
        {"material", 1, 0, 2, "material0002", "initlimt2item"},
        {"weapon_part", 2, 0, kSword, "sw_07.2", "initwesw7weapon"},
        {"armour_part", 2, 1, 1, "pl_06.1", "initarpl6armor"},
        {"quick_item_part", 2, 2, kWand, "qitem0013", "initqi13item"},
        {"spell_part", 2, 3, 0, "prototype0021", "initqi1item"},
        {"rune_part", 2, 4, 3, "modifier0003", "initqi1item"},
        {"part_kind_9", 2, 9, 0, "", ""},
        {"weapon_part_beyond_the_table", 2, 0, 99, "", ""},
        {"spell_part_beyond_the_table", 2, 3, 5, "", "initqi1item"},
    };
    for (const SRow& row : rows) {
        // A new object for each row keeps one row's part fields from reaching the next.
        CItemLoot loot;
        loot.kind = itemkind::kLoot;
        // Record 0 without material: the pelt, whose picture number is 8.
        loot.savedValue = Word(0);
        loot.lootType = row.lootType;
        loot.partKind = row.partKind;
        loot.partIndex = row.partIndex;
        EXPECT_EQ(loot.GetTextureName(), "") << row.name;
        EXPECT_EQ(loot.GetPictureTexture(), row.pictureTexture) << row.name;
        EXPECT_EQ(loot.GetPictureName(), row.pictureName) << row.name;
    }
}

} // namespace
