#include "tools/DemoSpells.h"

#include "tests/support/SpellDatabaseWriter.h"

namespace {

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

} // namespace

std::vector<std::byte> BuildDemoSpells() {
    CSpellDatabaseWriter writer;

    SSpellPrototype fire = Prototype("Fire Arrow", "firearrow", 0, 4.0f, 12.0f);
    fire.targetKind = 'u';
    fire.targeted = 1;
    fire.flightSpeed = 6.0f;
    fire.range = 14.0f;
    fire.pictureNumber = 1;
    fire.lightColour = {1.0f, 0.5f, 0.1f};
    fire.lightRadius = 3.0f;
    fire.lightRiseTime = 4.0f;
    fire.runeAllowance = {1, 1, 0, 1, 0};
    fire.stages = 0x1F;

    SSpellPrototype strike = Prototype("Lightning Strike", "lightning", 1, 8.0f, 20.0f);
    strike.targetKind = 't';
    strike.range = 18.0f;
    strike.area = 3.1415927f * 4.0f; // a circle of radius 2
    strike.targets = 3;
    strike.pictureNumber = 2;
    strike.lightColour = {0.7f, 0.7f, 1.0f};
    strike.lightRadius = 5.0f;
    strike.lightRiseTime = 1.0f;

    SSpellPrototype heal = Prototype("Heal", "heal", 4, 5.0f, 15.0f);
    heal.castingSkill = 4; // sense
    heal.targetKind = 'u';
    heal.range = 6.0f;
    heal.duration = 1;
    heal.pictureNumber = 3;
    heal.lightColour = {0.2f, 1.0f, 0.3f};
    heal.lightRadius = 2.0f;
    heal.lightRiseTime = 8.0f;

    SSpellPrototype ward = Prototype("Ward", "ward", 5, 6.0f, 5.0f);
    ward.castingSkill = 5; // astral
    ward.targetKind = 'u';
    ward.range = 4.0f;
    ward.duration = 300;
    ward.pictureNumber = 4;
    ward.list16 = {1, 2};
    ward.text2 = "ward";

    // What a torch's fire casts where it burns at ground level; no camp sells it.
    SSpellPrototype campfire = Prototype("Campfire", "campfire", 0, 0.0f, 2.0f);
    campfire.targetKind = 't';
    campfire.area = 3.1415927f; // a circle of radius 1
    campfire.stages = 0;
    campfire.requiredSkill = 0;

    writer.prototypes = {fire, strike, heal, ward, campfire};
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
