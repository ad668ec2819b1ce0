#include "tools/DemoDatabases.h"

#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "tools/DemoUnitLooks.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

// Slot names of the 26 perk slots, in slot order.
constexpr std::array<const char*, CPerkTable::kSlotCount> kSlotNames = {
    "Swordsman",  "Axeman",      "Knifeman",    "Pikeman",   "Clubber",     "Bowman",    "Crossbowman",
    "Firecaller", "Icecaller",   "Stormcaller", "Seer",      "Mindbender",  "Starlight", "Voidtouch",
    "Spiritlink", "Owl Eyes",    "Thick Skin",  "Deep Well", "Fast Healer", "Calm Mind", "Quick Hands",
    "Pack Mule",  "Backstabber", "Ox",          "Cat",       "Sage"};

// The attribute letter and the name of each of the eight skills' groups.
struct SGroupRow {
    const char* name;
    const char* attribute;
};
constexpr std::array<SGroupRow, 8> kGroups = {{{"Melee", "strength"},
                                               {"Archery", "dexterity"},
                                               {"Backstab", "dexterity"},
                                               {"Elemental", "intelligence"},
                                               {"Sense", "intelligence"},
                                               {"Astral", "intelligence"},
                                               {"Stealth", "dexterity"},
                                               {"Awareness", "none"}}};

SBodyPartType MakeBodyPartType(const char* name, int32_t partClass, uint32_t vulnerableKinds) {
    SBodyPartType type;
    type.name = name;
    type.partClass = partClass;
    type.vulnerableKinds = vulnerableKinds;
    type.kindValuesA.fill(1.0f);
    type.kindValuesB.fill(1.0f);
    return type;
}

void SetBodyParts(SUnitModel& model, const std::array<const char*, kUnitBodyParts>& types,
                  const std::array<float, kUnitBodyParts>& health) {
    for (int part = 0; part < kUnitBodyParts; ++part) {
        model.bodyParts[static_cast<size_t>(part)].typeName = types[static_cast<size_t>(part)];
        model.bodyParts[static_cast<size_t>(part)].healthShare = health[static_cast<size_t>(part)];
        model.bodyParts[static_cast<size_t>(part)].conditionShare = health[static_cast<size_t>(part)];
    }
}

SUnitModel MakeModel(const char* name, int32_t kindCode, float viewAngle, float centreHeight) {
    SUnitModel model;
    model.name = name;
    model.kindCode = kindCode;
    model.healthRegen = 0.001f;
    model.manaRegen = 0.02f;
    model.viewAngle = viewAngle;
    // Run, walk, crawl and lie, in the order the unit reads them.
    model.poseSpeeds = {0.25f, 0.13333334f, 0.08f, 0.05f};
    model.animationRates = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    model.modelValue = 1.0f;
    model.modelValueA = 1;
    model.modelValueB = 2;
    model.naturalDamageShares = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    model.naturalProtection = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    model.centreHeight = centreHeight;
    model.heightScale = 1.0f;
    model.footprintKind = -1;
    model.idleSoundChance = 10;
    model.attackSoundChance = 30;
    return model;
}

// One step-sound folder for each of the 16 surface kinds.
std::vector<std::string> StepFolders(const std::string& model) {
    std::vector<std::string> folders;
    for (int surface = 0; surface < 16; ++surface) {
        char name[64];
        std::snprintf(name, sizeof(name), "steps\\%s\\surface%02d", model.c_str(), surface);
        folders.push_back(name);
    }
    return folders;
}

// The speed factor of the demo's units. A unit moves speed x its posture's
// rate AI tiles (half world units) a tick: at 1.0 a human walks 0.068 world
// units a tick (1.2 a second at 55 ms ticks), as far as the walk cycle's
// strides carry it, runs 0.13 and crawls 0.04.
constexpr float kDemoPace = 1.0f;

SUnitPrototype MakePrototype(const char* name, const char* modelName, float health, float mana, int32_t level) {
    SUnitPrototype prototype;
    prototype.name = name;
    prototype.modelName = modelName;
    prototype.headNumber = -1;
    prototype.morphParams = {0.5f, 0.5f, 1.0f};
    prototype.size = 0.5f;
    // The unit panel shows a model 1.8 tall from the head down to the thighs.
    prototype.screenSize = 0.85f;
    prototype.health = health;
    prototype.mana = mana;
    prototype.level = level;
    prototype.experienceValue = 10.0f * static_cast<float>(level);
    prototype.protectionFactor = 1.0f;
    prototype.naturalRecovery = 1.0f;
    prototype.speed = kDemoPace;
    prototype.naturalAttack = 30.0f;
    prototype.attackSpread = 10.0f;
    prototype.naturalDefence = 20.0f;
    prototype.naturalAttackClass = 8;
    prototype.naturalMinDamage = 8.0f;
    prototype.naturalDamageRange = 6.0f;
    prototype.skillLevel = 10.0f;
    prototype.perception.fill(100.0f);
    prototype.exposure.fill(100.0f);
    prototype.weapon = "none";
    prototype.secondWeapon = "none";
    return prototype;
}

// The speed of the demo zone's fighters: half as quick again as the demo's
// pace, so the sides meet within the first seconds of the start view.
constexpr float kDemoFighterSpeed = 1.5f * kDemoPace;

} // namespace

std::vector<std::byte> BuildDemoPerks() {
    CPerkTable table;
    for (const SGroupRow& row : kGroups) {
        SPerkGroup group;
        group.text0 = row.name;
        group.text1 = std::string("skill_") + row.name;
        group.attributes = {row.attribute};
        table.groups.push_back(group);
    }
    for (int32_t slot = 0; slot < CPerkTable::kSlotCount; ++slot) {
        for (int32_t level = 1; level <= CPerkTable::kLevelsPerSlot; ++level) {
            SPerkRecord perk;
            perk.name = std::string(kSlotNames[static_cast<size_t>(slot)]) + " " + std::to_string(level);
            perk.text0 = "perk_" + std::to_string(slot) + "_" + std::to_string(level);
            perk.requiredPerk =
                level == 1 ? "none"
                           : std::string(kSlotNames[static_cast<size_t>(slot)]) + " " + std::to_string(level - 1);
            perk.exclusionGroup = slot;
            // Weapon and magic perks need their skill; the rest only attributes.
            if (slot <= 14) {
                const int32_t school = slot - 7;
                const int32_t skill = slot <= 4 ? 0 : slot <= 6 ? 1 : school <= 2 ? 3 : school <= 4 ? 4 : 5;
                perk.requiredSkill = kGroups[static_cast<size_t>(skill)].name;
                perk.requiredSkillIndex = skill;
                perk.requiredSkillLevel = 10 * level;
            } else {
                perk.requiredSkill = "none";
            }
            perk.requiredStrength = slot == 23 ? 30.0f : 0.0f;
            perk.requiredDexterity = slot == 24 ? 30.0f : 0.0f;
            perk.requiredIntelligence = slot == 25 ? 30.0f : 0.0f;
            perk.cost = level;
            perk.value = slot >= 23 ? 2 * level : 5 * level;
            perk.available = 1;
            table.perks.push_back(perk);
        }
    }
    return table.Save();
}

std::vector<std::byte> BuildDemoUnits() {
    CUnitDatabase database;
    database.bodyPartTypes = {MakeBodyPartType("head", 1, 0x1), MakeBodyPartType("torso", 1, 0),
                              MakeBodyPartType("arm", 2, 0), MakeBodyPartType("leg", 3, 0)};

    SUnitModel human = MakeModel("human", 50, 120.0f, 0.9f);
    SetBodyParts(human, {"head", "torso", "arm", "arm", "leg", "leg"}, {0.1f, 0.4f, 0.125f, 0.125f, 0.125f, 0.125f});
    human.soundFolder = "units\\human";
    human.soundPrefixes = StepFolders("human");
    human.footPartNumber = 1;
    human.footprintKind = 0;
    human.bloodKind = 1;
    human.mouthRect = kDemoHumanMouthRect;
    human.texturePrefix = kDemoHumanTexturePrefix;
    human.hitMaterial = "flesh";
    // A human caster glows while the spell gathers.
    human.castGlow = 1;

    SUnitModel wolf = MakeModel("wolf", 51, 200.0f, 0.4f);
    SetBodyParts(wolf, {"head", "torso", "leg", "leg", "leg", "leg"}, {0.15f, 0.45f, 0.1f, 0.1f, 0.1f, 0.1f});
    wolf.soundFolder = "units\\wolf";
    wolf.soundPrefixes = StepFolders("wolf");
    // Blood kind 2 sprays without pools; the wolf leaves paw prints.
    wolf.bloodKind = 2;
    wolf.footprintKind = 1;
    wolf.footPartNumber = 2;
    wolf.texturePrefix = kDemoWolfTexturePrefix;
    wolf.hitMaterial = "fur";
    wolf.mouthRect = kDemoWolfMouthRect;
    wolf.modelValue = 1.5f;

    SUnitModel bat = MakeModel("bat", 52, 270.0f, 1.5f);
    // No legs: a flyer's parts 4 and 5 are absent.
    SetBodyParts(bat, {"head", "torso", "arm", "arm", "", ""}, {0.2f, 0.5f, 0.15f, 0.15f, 0.0f, 0.0f});
    bat.movementType = 1;
    database.models = {human, wolf, bat};

    SUnitPrototype hero = MakePrototype("Aldren", "human", 120.0f, 60.0f, 1);
    // A face of his own beside the default hero's (face pictures: DemoHeroes).
    hero.faceNumber = 2;
    hero.headNumber = 0;
    hero.armour = {"leather_jacket.leather", "leather_boots.leather"};
    hero.weapon = "short_sword.iron";
    hero.spells = {"firearrow"};

    SUnitPrototype guard = MakePrototype("town_guard", "human", 150.0f, 30.0f, 3);
    guard.footprintRadius = 6.0f;
    guard.armour = {"chain_mail.iron", "helmet.iron"};
    guard.weapon = "spear.oak";
    // A fallen guard always leaves some money.
    guard.lootMoneyA = {100.0f, 0, 5.0f, 20.0f};

    SUnitPrototype townsman = MakePrototype("townsman", "human", 60.0f, 30.0f, 1);
    townsman.lootItems = {"bread"};

    SUnitPrototype wolfPrototype = MakePrototype("grey_wolf", "wolf", 90.0f, 30.0f, 2);
    wolfPrototype.naturalAttackClass = 7;
    wolfPrototype.tamingLevel = 20.0f;
    wolfPrototype.footprintRadius = 4.0f;
    wolfPrototype.lootItems = {"wolf pelt"};

    SUnitPrototype batPrototype = MakePrototype("cave_bat", "bat", 30.0f, 0.0f, 1);
    batPrototype.stepShake = 0.0f;
    // The default hero of a new campaign: a humanoid (kind code 50) with hair
    // style 1 and starting equipment the demo item and spell databases know.
    SUnitPrototype defaultHero = MakePrototype("Human Hero", "human", 100.0f, 50.0f, 1);
    defaultHero.faceNumber = 1;
    defaultHero.headNumber = 1;
    defaultHero.armour = {"leather_jacket.leather"};
    defaultHero.weapon = "short_sword.iron";
    defaultHero.spells = {"firearrow"};
    // The demo zone's fighters: a guard and a wolf that walk at a lively
    // pace (about two units a second) and a wolf that falls to a few
    // blows, so that the two sides meet and a fight ends within seconds.
    SUnitPrototype watchGuard = guard;
    watchGuard.name = "watch_guard";
    watchGuard.speed = kDemoFighterSpeed;
    // The gate's sentry keeps the wolves off with a bow.
    SUnitPrototype gateSentry = watchGuard;
    gateSentry.name = "gate_sentry";
    gateSentry.weapon = "bow.oak";
    SUnitPrototype denWolf = wolfPrototype;
    denWolf.name = "den_wolf";
    denWolf.speed = kDemoFighterSpeed;
    denWolf.health = 15.0f;
    database.prototypes = {hero,        guard,      townsman, wolfPrototype, batPrototype,
                           defaultHero, watchGuard, denWolf,  gateSentry};

    SCharacterSheet heroSheet;
    heroSheet.name = "Aldren";
    heroSheet.experience = 100.0f;
    heroSheet.strength = 40.0f;
    heroSheet.dexterity = 35.0f;
    heroSheet.intelligence = 30.0f;
    heroSheet.specialSkills = {5, 5, 0};
    heroSheet.skills = {20, 10, 5, 10, 0, 0, 5, 5};
    heroSheet.perks = {"Swordsman 1", "Thick Skin 1"};
    heroSheet.kitQuickItems = {"healing potion"};
    heroSheet.kitExperience = 50.0f;
    heroSheet.flag14 = 1;

    SCharacterSheet townsmanSheet;
    townsmanSheet.name = "townsman";
    townsmanSheet.strength = 25.0f;
    townsmanSheet.dexterity = 25.0f;
    townsmanSheet.intelligence = 25.0f;
    SCharacterSheet defaultHeroSheet;
    defaultHeroSheet.name = "Human Hero";
    // Health grows with experience: without any the hero would start with
    // one hit point.
    defaultHeroSheet.experience = 100.0f;
    defaultHeroSheet.strength = 30.0f;
    defaultHeroSheet.dexterity = 30.0f;
    defaultHeroSheet.intelligence = 30.0f;
    defaultHeroSheet.skills = {10, 5, 5, 5, 0, 0, 0, 5};
    database.characterSheets = {heroSheet, townsmanSheet, defaultHeroSheet};

    // Stored links match what a load recomputes, so the file reads back unchanged.
    database.Reindex();
    return database.Save();
}
