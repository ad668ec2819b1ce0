#include "tools/DemoSpells.h"

#include "tests/support/SpellDatabaseWriter.h"

#include <cstdio>
#include <optional>

namespace {

// The positions of the demo's prototypes: the kinds the spell visuals play.
constexpr int32_t kFireArrowKind = 0;
constexpr int32_t kLightningKind = 1;
constexpr int32_t kInvokeLightKind = 4;
constexpr int32_t kWardKind = 9;
constexpr int32_t kHealKind = 24;
constexpr int32_t kCampfireKind = 39;
constexpr int32_t kPositions = kCampfireKind + 1;

// A missile flies 2/3 of a unit a tick, ten units a second: the flight speed
// a caster leads a moving target by.
constexpr float kMissileSpeed = 10.0f;

SSpellPrototype Prototype(const char* name, const char* code, int32_t school, float manaCost, float power) {
    SSpellPrototype p;
    p.name = name;
    p.code = code;
    p.school = school;
    p.castingSkill = 3; // elemental
    p.manaCost = manaCost;
    p.power = power;
    p.complexity = 1;
    p.price = 10.0f * manaCost;
    p.requiredSkill = 1;
    p.castingTime = 12;
    p.targets = 1;
    p.stages = 0x7;
    p.runeAllowance = {1, 1, 1, 1, 1};
    return p;
}

// The light a visual lights for a cast: its colour, its radius and the
// ticks over which it rises by that radius once the spell has struck (so it
// fades from the ground over about that time).
void Light(SSpellPrototype& p, float red, float green, float blue, float radius, float riseTime) {
    p.lightColour = {red, green, blue};
    p.lightRadius = radius;
    p.lightRiseTime = riseTime;
}

std::optional<SSpellPrototype> DemoPrototype(int32_t kind) {
    switch (kind) {
    case kFireArrowKind: {
        SSpellPrototype fire = Prototype("Fire Arrow", "firearrow", 0, 4.0f, 12.0f);
        fire.targetKind = 'u';
        fire.targeted = 1;
        fire.flightSpeed = kMissileSpeed;
        fire.range = 14.0f;
        fire.pictureNumber = 1;
        // Orange in flight; at the impact half as wide again, fading over
        // the impact's 35 ticks.
        Light(fire, 1.0f, 0.55f, 0.15f, 3.0f, 24.0f);
        fire.runeAllowance = {1, 1, 0, 1, 0};
        fire.stages = 0x1F;
        return fire;
    }
    case kLightningKind: {
        // A bolt from the caster's hand to the unit struck.
        SSpellPrototype strike = Prototype("Lightning Strike", "lightning", 1, 8.0f, 20.0f);
        strike.targetKind = 'u';
        strike.targeted = 1;
        strike.range = 18.0f;
        strike.pictureNumber = 2;
        // A wide white-blue flash that climbs away over the strike's 87 ticks.
        Light(strike, 0.65f, 0.75f, 1.0f, 6.0f, 40.0f);
        return strike;
    }
    case kInvokeLightKind: {
        // A bolt into the ground where the caster points; a fountain of
        // light springs from it and stings what stands around.
        SSpellPrototype light = Prototype("Invoke Light", "invokelight", 1, 6.0f, 10.0f);
        light.targetKind = 't';
        light.range = 16.0f;
        light.area = 12.566371f; // a circle of radius 2
        light.pictureNumber = 5;
        Light(light, 1.0f, 0.95f, 0.8f, 5.0f, 30.0f);
        return light;
    }
    case kWardKind: {
        SSpellPrototype ward = Prototype("Ward", "ward", 5, 6.0f, 5.0f);
        ward.castingSkill = 5; // astral
        ward.targetKind = 'u';
        ward.range = 4.0f;
        ward.duration = 300;
        ward.pictureNumber = 4;
        ward.list16 = {1, 2};
        ward.text2 = "ward";
        Light(ward, 0.5f, 0.6f, 1.0f, 2.0f, 20.0f);
        return ward;
    }
    case kHealKind: {
        SSpellPrototype heal = Prototype("Heal", "heal", 4, 5.0f, 15.0f);
        heal.castingSkill = 4; // sense
        heal.targetKind = 'u';
        heal.range = 6.0f;
        heal.duration = 1;
        heal.pictureNumber = 3;
        // Green, rising off the healed unit over the visual's 30 ticks.
        Light(heal, 0.35f, 1.0f, 0.45f, 3.0f, 20.0f);
        return heal;
    }
    case kCampfireKind: {
        // What a torch's fire casts where it burns at ground level; no camp
        // sells it. It singes what stands in it every 4 ticks while it burns.
        SSpellPrototype campfire = Prototype("Campfire", "campfire", 0, 0.0f, 2.0f);
        campfire.targetKind = 't';
        campfire.area = 3.1415927f; // a circle of radius 1
        campfire.stages = 0;
        campfire.requiredSkill = 0;
        Light(campfire, 1.0f, 0.6f, 0.2f, 3.0f, 30.0f);
        return campfire;
    }
    default:
        return std::nullopt;
    }
}

// A position no demo spell plays: nothing to cast, nothing to sell.
SSpellPrototype Filler(int32_t kind) {
    SSpellPrototype filler;
    filler.name = DemoFillerSpellName(kind);
    char code[16];
    std::snprintf(code, sizeof code, "dormant%02d", kind);
    filler.code = code;
    filler.requiredSkill = 1;
    return filler;
}

} // namespace

int32_t DemoSpellPositions() {
    return kPositions;
}

std::string DemoFillerSpellName(int32_t kind) {
    if (kind < 0 || kind >= kPositions || DemoPrototype(kind))
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "Dormant %02d", kind);
    return name;
}

std::vector<std::byte> BuildDemoSpells() {
    CSpellDatabaseWriter writer;
    for (int32_t kind = 0; kind < kPositions; ++kind) {
        const std::optional<SSpellPrototype> own = DemoPrototype(kind);
        writer.prototypes.push_back(own ? *own : Filler(kind));
    }
    writer.runes = {
        MakeSpellRune("a", "Area", 0.5f, 1.0f, 20.0f, 2),
        MakeSpellRune("d", "Duration", 0.5f, 1.0f, 15.0f, 1),
        MakeSpellRune("e", "Power", 0.25f, 2.0f, 25.0f, 2),
        MakeSpellRune("ff", "Spare Friends", 0.0f, 0.5f, 30.0f, 3),
        MakeSpellRune("fe", "Enemies Only", 0.0f, 0.5f, 30.0f, 3),
        MakeSpellRune("fh", "Spare Humans", 0.0f, 0.5f, 20.0f, 2),
        MakeSpellRune("ic", "Carried Item", 0.0f, 0.0f, 40.0f, 4),
        MakeSpellRune("it", "Item Strike", 0.0f, 0.0f, 40.0f, 4),
        MakeSpellRune("m", "Thrift", -0.25f, 0.0f, 35.0f, 3),
        MakeSpellRune("r", "Reach", 0.5f, 1.0f, 15.0f, 1),
        MakeSpellRune("t", "Targets", 1.0f, 2.0f, 30.0f, 3),
    };
    for (SSpellRune& rune : writer.runes)
        rune.stages = 0x7;
    // The camps of the later stages know a few runes too.
    for (SSpellRune& rune : writer.runes)
        if (rune.GetCode() == "e" || rune.GetCode() == "r")
            rune.stages = 0x1F;

    SSpellRecipe scroll;
    scroll.prototype = "firearrow";
    scroll.fixedRunes = {"e"};
    scroll.optionalRunes = {"r", "t"};
    scroll.fillerRune = "e";
    scroll.stages = 0x7;
    SSpellRecipe armour;
    armour.prototype = "ward";
    armour.fixedRunes = {"ic"};
    armour.optionalRunes = {"d"};
    armour.stages = 0x6;
    SSpellRecipe weapon;
    weapon.prototype = "firearrow";
    weapon.fixedRunes = {"it"};
    weapon.fillerRune = "e";
    weapon.stages = 0x6;
    writer.scrollRecipes = {scroll};
    writer.armourRecipes = {armour};
    writer.weaponRecipes = {weapon};
    return writer.Build();
}
