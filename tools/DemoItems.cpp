/*
 * Fills an in-memory writer with the demo's item rows and serialises it to bytes. BuildDemoItems
 * owns the one writer and passes it by reference through the fill routines, which share no other
 * state. Each Add call returns a reference to the new row, on which the routine sets what the Add
 * arguments do not cover; a field left unset keeps the row's default. A row is finished before the
 * next Add call, so nothing relies on an earlier reference staying valid.
 */
#include "tools/DemoItems.h"

#include "tests/support/ItemDatabaseWriter.h"

namespace {

// Damage kinds of the demo weapons.
constexpr int32_t kCutting = 0;
constexpr int32_t kPiercing = 2;

// Weapon classes and armour positions as the item code reads them.
constexpr int32_t kSword = 0;
constexpr int32_t kAxe = 1;
constexpr int32_t kDagger = 2;
constexpr int32_t kPike = 3;
constexpr int32_t kClub = 4;
constexpr int32_t kBow = 5;
constexpr int32_t kCrossbow = 6;
// A damage kind, not a weapon class, although it shares the value 1 with kAxe: the club passes it
// as AddWeapon's last argument.
constexpr int32_t kCrushing = 1;
constexpr int32_t kTrapSubtype = 2;
// Positions as the rules cover body parts: 0 the head, 1 the body and arms.
constexpr int32_t kHeadPosition = 0;
constexpr int32_t kBodyPosition = 1;
constexpr int32_t kFeetPosition = 6;

// The second argument is the material group. Weapon, armour and wand rows name a group, not a
// material, so "metal" covers both iron and steel, and a group renamed here has to be renamed in
// those rows too.
void AddMaterials(CItemDatabaseWriter& items) {
    SItemMaterial& iron = items.AddMaterial("iron", "metal", 4.0f, 1.0f);
    iron.weightFactor = 1.2f;
    iron.stages = 0x1;
    SItemMaterial& steel = items.AddMaterial("steel", "metal", 10.0f, 1.5f);
    steel.durabilityFactor = 1.5f;
    steel.protectionFactors = {1.5f, 1.5f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    steel.stages = 0x6;
    SItemMaterial& oak = items.AddMaterial("oak", "wood", 2.0f, 1.0f);
    oak.chargeBonus = 20.0f;
    oak.capacityBonus = 1;
    // The masks hold one bit per camp stage, so 0x1F is all five. Iron (0x1) and steel (0x6) leave
    // bits 3 and 4 unset; narrowing both oak and leather could leave a stage without materials.
    oak.stages = 0x1F;
    SItemMaterial& leather = items.AddMaterial("leather", "leather", 3.0f, 1.0f);
    leather.weightFactor = 0.8f;
    leather.stages = 0x1F;
}

// The humanoid's model is built from these rows too: the class picks the figure parts, and a group
// other than "metal" is drawn as wood.
void AddWeapons(CItemDatabaseWriter& items) {
    SWeaponPrototype& sword = items.AddWeapon("sword", kSword, "metal", 4.0f, 4.0f, kCutting);
    sword.price = 40.0f;
    sword.materialUnits = 3;
    sword.weight = 3.0f;
    sword.attack = 10.0f;
    sword.defence = 6.0f;
    sword.range = 1.0f;
    sword.pictureNumber = 1;
    sword.bonusBytes[0] = 2;
    sword.stages = 0x1F;
    SWeaponPrototype& axe = items.AddWeapon("axe", kAxe, "metal", 5.0f, 5.0f, kCutting);
    axe.price = 45.0f;
    axe.materialUnits = 4;
    axe.weight = 4.5f;
    axe.attack = 8.0f;
    axe.defence = 3.0f;
    axe.range = 1.0f;
    axe.pictureNumber = 2;
    axe.stages = 0x6;
    // The two shooting weapons set no defence and reach 25 and 30, where the hand weapons reach at
    // most 2.
    SWeaponPrototype& bow = items.AddWeapon("bow", kBow, "wood", 3.0f, 4.0f, kPiercing);
    bow.price = 60.0f;
    bow.materialUnits = 2;
    bow.weight = 1.5f;
    bow.attack = 9.0f;
    bow.range = 25.0f;
    bow.pictureNumber = 3;
    bow.bonusBytes[1] = 2;
    bow.stages = 0x1F;
    // The weapons the demo units are given.
    SWeaponPrototype& shortSword = items.AddWeapon("short_sword", kSword, "metal", 3.0f, 3.0f, kCutting);
    shortSword.price = 25.0f;
    shortSword.materialUnits = 2;
    shortSword.weight = 2.0f;
    shortSword.attack = 8.0f;
    shortSword.defence = 5.0f;
    shortSword.range = 1.0f;
    SWeaponPrototype& spear = items.AddWeapon("spear", kPike, "wood", 4.0f, 4.0f, kPiercing);
    spear.price = 20.0f;
    spear.materialUnits = 3;
    spear.weight = 3.0f;
    spear.attack = 7.0f;
    spear.defence = 7.0f;
    spear.range = 2.0f;
    // One weapon of every class that no other row has.
    SWeaponPrototype& dagger = items.AddWeapon("dagger", kDagger, "metal", 2.0f, 2.0f, kPiercing);
    dagger.price = 12.0f;
    dagger.materialUnits = 1;
    dagger.weight = 0.8f;
    dagger.attack = 9.0f;
    dagger.defence = 2.0f;
    dagger.range = 0.8f;
    dagger.bonusBytes[0] = 1;
    SWeaponPrototype& club = items.AddWeapon("club", kClub, "wood", 3.0f, 3.0f, kCrushing);
    club.price = 5.0f;
    club.materialUnits = 2;
    club.weight = 2.5f;
    club.attack = 6.0f;
    club.defence = 4.0f;
    club.range = 1.0f;
    SWeaponPrototype& crossbow = items.AddWeapon("crossbow", kCrossbow, "wood", 5.0f, 3.0f, kPiercing);
    crossbow.price = 90.0f;
    crossbow.materialUnits = 3;
    crossbow.weight = 4.0f;
    crossbow.attack = 11.0f;
    crossbow.range = 30.0f;
    crossbow.bonusBytes[1] = 1;
}

void AddArmor(CItemDatabaseWriter& items) {
    SArmorPrototype& jacket = items.AddArmor("leather_jacket", kBodyPosition, "leather", 2.0f);
    jacket.price = 20.0f;
    jacket.materialUnits = 4;
    jacket.weight = 4.0f;
    jacket.stages = 0x1F;
    jacket.textureVariant = kDemoJacketFigure;
    // Position 6 lies outside 0..2, the positions that swap body parts, so the boots get no figure
    // number.
    SArmorPrototype& boots = items.AddArmor("leather_boots", kFeetPosition, "leather", 1.0f);
    boots.price = 10.0f;
    boots.materialUnits = 2;
    boots.weight = 1.0f;
    SArmorPrototype& mail = items.AddArmor("chain_mail", kBodyPosition, "metal", 4.0f);
    mail.price = 80.0f;
    mail.materialUnits = 6;
    mail.weight = 12.0f;
    mail.stages = 0x1C;
    mail.textureVariant = kDemoMailFigure;
    SArmorPrototype& helmet = items.AddArmor("helmet", kHeadPosition, "metal", 3.0f);
    helmet.price = 30.0f;
    helmet.materialUnits = 2;
    helmet.weight = 2.0f;
    // The helmet hides the head's wounds.
    helmet.figureFlag = 1;
    helmet.layerOrder = 1;
    // Mail and helmet share figure number 1 without clashing, because the number is appended to
    // the part's name: "bd.armor01" for the body, "hd.armor01" for the head.
    helmet.textureVariant = kDemoHelmetFigure;
}

void AddQuickItems(CItemDatabaseWriter& items) {
    SQuickItemPrototype& potion = items.AddQuickItem("healing potion", 0);
    potion.price = 15.0f;
    potion.weight = 0.5f;
    potion.itemValue = 30;
    potion.stages = 0x1F;
    SQuickItemPrototype& mana = items.AddQuickItem("mana potion", 0);
    mana.price = 20.0f;
    mana.weight = 0.5f;
    mana.itemValue = 25;
    SQuickItemPrototype& fire =
        items.AddQuickItem("fire scroll", SQuickItemPrototype::kScrollSubtype, "firearrow{e;r}");
    fire.price = 35.0f;
    fire.weight = 0.1f;
    fire.stages = 0x18;
    SQuickItemPrototype& heal = items.AddQuickItem("healing scroll", SQuickItemPrototype::kScrollSubtype, "heal");
    heal.price = 25.0f;
    heal.weight = 0.1f;
    // A wand casts the spell its item text gives it, e.g. "wand.oak[firearrow{e}]".
    SQuickItemPrototype& wand = items.AddQuickItem("wand", SQuickItemPrototype::kChargedSubtype);
    wand.category = "wand";
    // AddQuickItem takes no material group, so the wand sets it here; oak is the one material of
    // this group.
    wand.materialGroup = "wood";
    wand.materialUnits = 1;
    wand.price = 50.0f;
    wand.weight = 0.5f;
    wand.charge = 40.0f;
    wand.spellCapacity = 3;
    wand.stages = 0x6;
    SQuickItemPrototype& container = items.AddQuickItem("spell container", 0);
    container.equipmentFlag = 0;
    items.AddQuickItem("bread", 0).price = 1.0f;
    // Laid from a quick slot; a thief's lockpick adds to the unit's first special skill.
    SQuickItemPrototype& trap = items.AddQuickItem("bear trap", kTrapSubtype);
    trap.price = 18.0f;
    trap.weight = 3.0f;
    SQuickItemPrototype& picks = items.AddQuickItem("lockpicks", 0);
    picks.price = 30.0f;
    picks.weight = 0.2f;
    picks.bonusBytes[0] = 10;
}

void AddQuestAndLoot(CItemDatabaseWriter& items) {
    SQuestItemPrototype& key = items.AddQuestItem("old key", 7);
    key.equipmentFlag = 0;
    key.texts = {"The key of the old mill."};
    items.AddLoot("wolf pelt", SLootPrototype::kPlainLoot).price = 6.0f;
    items.AddLoot("material", SLootPrototype::kMaterialLoot);
    // The last argument tells the construction parts apart: 0 to 2 for the three instructions, 3
    // for the prototype, 4 for the rune.
    items.AddLoot("instruction weapon", SLootPrototype::kConstructionPart, 0);
    items.AddLoot("instruction armor", SLootPrototype::kConstructionPart, 1);
    items.AddLoot("instruction quick item", SLootPrototype::kConstructionPart, 2);
    items.AddLoot("prototype", SLootPrototype::kConstructionPart, 3);
    items.AddLoot("rune", SLootPrototype::kConstructionPart, 4);
    // Clears the flag on all loot rows at once, so it has to stay after the last AddLoot; a row
    // added below it would keep its default.
    for (SLootPrototype& row : items.loot)
        row.equipmentFlag = 0;
}

} // namespace

std::vector<std::byte> BuildDemoItems() {
    CItemDatabaseWriter items;
    AddMaterials(items);
    AddWeapons(items);
    AddArmor(items);
    AddQuickItems(items);
    AddQuestAndLoot(items);
    // Has to come last, since only rows added before it are written. The model builder loads these
    // bytes back through CItemDatabase.
    return items.Build();
}
