/*
 * Checks how a container turns a prototype and its runes into a spell, and how the finished spell
 * is copied, saved, read back and asked about its targets. SpellFixture loads a known database
 * into the global holder; Build then sets the prototype, adds runes and calls Evaluate, leaving
 * the result in the shared container. Prototypes and runes are referred to by position in that
 * database, and a spell stores rune numbers that are one higher, since 0 ends its list. The later
 * tests need no database: they damage saved bytes or set flags, kinds and players directly.
 */
#include "items/Spell.h"

#include "items/SpellContainer.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/SpellDatabaseWriter.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Rune positions of the fixture's table: the kind letters first, then fillers.
enum ERune {
    // The order must match writer.runes in SetUp. A rune inserted in one place alone would shift
    // the positions behind it and make the tests pick other runes.
    RuneArea,
    RuneDuration,
    RunePower,
    RuneMana,
    RuneRange,
    RuneTargets,
    RuneFriend,
    RuneEnemy,
    RuneHuman,
    RuneItemCarried,
    RuneItemStrike,
    RuneOther,
    RuneFirstFiller
};

// The values are chosen for easy sums: an area of pi gives radius 1, and mana 10, power 4, range 5
// and duration 3 make a rune's share simple to work out.
SSpellPrototype BasePrototype(const char* code) {
    SSpellPrototype p;
    p.name = code;
    p.code = code;
    p.manaCost = 10.0f;
    p.area = 3.1415927f;
    p.duration = 3;
    p.power = 4.0f;
    p.range = 5.0f;
    p.targets = 2;
    p.targetKind = 'u';
    p.flightSpeed = 7.0f;
    p.complexity = 2;
    p.price = 100.0f;
    p.castingTime = 12;
    p.requiredSkill = 3;
    p.runeAllowance = {1, 1, 1, 1, 1};
    return p;
}

// A database in the global holder, as spells read it, for one test.
class SpellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CSpellDatabaseWriter writer;
        SSpellPrototype point = BasePrototype("point");
        point.targetKind = 't';
        SSpellPrototype bare = BasePrototype("bare");
        bare.area = 0.0f;
        bare.targetKind = 0;
        // The positions 0 to 4 serve as spell kinds in the tests, so "point" is kind 1. The two
        // entries coded "twin" at 3 and 4 are there for the lookup by code.
        writer.prototypes = {BasePrototype("base"), point, bare, BasePrototype("twin"), BasePrototype("twin")};
        writer.runes = {MakeSpellRune("a", "Area", 1.0f),     MakeSpellRune("d", "Duration", 0.5f),
                        MakeSpellRune("e", "Power", 0.5f),    MakeSpellRune("m", "Mana", 0.5f, 0.0f, 5.0f, 1),
                        MakeSpellRune("r", "Range", -2.0f),   MakeSpellRune("t", "Targets", -3.0f),
                        MakeSpellRune("ff", "Friends", 0.0f), MakeSpellRune("fe", "Enemies", 0.0f),
                        MakeSpellRune("fh", "Humans", 0.0f),  MakeSpellRune("ic", "Carried", 0.0f),
                        MakeSpellRune("it", "Strike", 0.0f),  MakeSpellRune("xq", "Other", 9.0f)};
        // The count is read here, after construction, so a derived fixture can change it in its
        // constructor.
        for (int i = 0; i < fillers; ++i)
            writer.runes.push_back(MakeSpellRune(("z" + std::to_string(i)).c_str(), "Filler", 0.0f));
        GetSpellDatabase().LoadFromBytes(writer.Build());
        container.Create();
    }
    void TearDown() override { GetSpellDatabase().Clear(); }

    const SSpellRune* Rune(int32_t position) { return GetSpellDatabase().GetRune(position); }
    // A rune like the one at the position but with another factor, numbered as that one.
    SSpellRune Variant(int32_t position, float factor) {
        // The copy keeps the code, through which a rune gets its number, so it need not be the
        // table's own object.
        SSpellRune rune = *Rune(position);
        rune.factor = factor;
        return rune;
    }
    // Returns a reference to the one spell inside the container, so the next Build overwrites what
    // an earlier result showed. Create drops the runes of the previous build. AddRune is called
    // without asking CanAddRune, which lets tests add runes that would not be offered.
    const CSpell& Build(const char* prototype, const std::vector<const SSpellRune*>& runes) {
        container.Create();
        container.prototype = GetSpellDatabase().FindPrototype(prototype);
        for (const SSpellRune* rune : runes)
            container.AddRune(rune);
        container.Evaluate();
        return container.spell;
    }

    int fillers = 20;
    CSpellContainer container;
};

TEST_F(SpellFixture, PrototypeAloneGivesItsValues) {
    const CSpell& s = Build("base", {});
    EXPECT_EQ(s.manaCost, 10.0f);
    EXPECT_EQ(s.effect.radius, 1.0f); // area pi is a circle of radius 1
    EXPECT_EQ(s.effect.value, 3);
    EXPECT_EQ(s.effect.power, 4.0f);
    EXPECT_EQ(s.effect.intensity, 16);
    EXPECT_EQ(s.effect.kind, 0);
    EXPECT_EQ(s.range, 5.0f);
    EXPECT_EQ(s.targets, 2u);
    EXPECT_EQ(s.flags, static_cast<uint32_t>(SpellFlagAtUnits));
    EXPECT_EQ(s.flightSpeed, 7.0f);
    EXPECT_EQ(s.complexity, 2);
    EXPECT_EQ(s.price, 100.0f);
    EXPECT_EQ(s.castingTime, 12);
    EXPECT_EQ(s.requiredSkill, 3);
    EXPECT_EQ(s.GetRuneCount(), 0);
    // From here on s shows the newest build, so the checks of "base" have to come first.
    EXPECT_EQ(Build("bare", {}).effect.radius, 0.0f);
    EXPECT_EQ(Build("point", {}).flags, static_cast<uint32_t>(SpellFlagAtPoint));
    EXPECT_EQ(Build("point", {}).GetSpellKind(), 1);
    EXPECT_EQ(Build("point", {}).GetPrototype(), GetSpellDatabase().GetPrototype(1));
}

// One case: runes taken from the table with their factor replaced, and the values that the "base"
// prototype should have afterwards.
struct SRuneRow {
    const char* name;
    std::vector<std::pair<int32_t, float>> runes; // position, factor
    float manaCost;
    int32_t duration;
    float power;
    float radius;
    float range;
    uint32_t targets;
};

class SpellRuneTest : public SpellFixture, public ::testing::WithParamInterface<SRuneRow> {};

TEST_P(SpellRuneTest, RunesChangeTheirKindsValue) {
    std::vector<SSpellRune> runes;
    for (const auto& [position, factor] : GetParam().runes)
        runes.push_back(Variant(position, factor));
    // Addresses are taken in a second pass because push_back may move the elements of runes while
    // it is still growing.
    std::vector<const SSpellRune*> pointers;
    for (const SSpellRune& rune : runes)
        pointers.push_back(&rune);
    const CSpell& s = Build("base", pointers);
    EXPECT_EQ(s.manaCost, GetParam().manaCost);
    EXPECT_EQ(s.effect.value, GetParam().duration);
    EXPECT_EQ(s.effect.power, GetParam().power);
    // The share is added to the area, not to the radius: pi + 3 * pi is a circle of radius 2,
    // while scaling the radius would give 4.
    EXPECT_FLOAT_EQ(s.effect.radius, GetParam().radius);
    EXPECT_EQ(s.range, GetParam().range);
    EXPECT_EQ(s.targets, GetParam().targets);
    // Each rune adds one to the complexity, even one whose kind changes no other value.
    EXPECT_EQ(s.complexity, 2 + static_cast<int32_t>(runes.size()));
}

// A rune adds factor times the prototype's value. Two duration runes of 0.5 each add 1.5 cut to 1,
// so 3 becomes 5, not 6. Factor 1.75 on 2 targets adds 3.5 cut to 3, giving 5. Results below zero
// stop there: range 5 - 10 gives 0 and targets 2 - 6 give 0. Mana rises from 10 to 15 with 0.5 but
// does not fall below the prototype's 10 with -0.5.
INSTANTIATE_TEST_SUITE_P(
    Rows, SpellRuneTest,
    ::testing::Values(
        // The m rune here costs nothing itself: only its factor counts.
        SRuneRow{"CheaperManaStaysAtTheBase", {{RuneMana, -0.5f}}, 10.0f, 3, 4.0f, 1.0f, 5.0f, 2},
        SRuneRow{"DearerManaRises", {{RuneMana, 0.5f}}, 15.0f, 3, 4.0f, 1.0f, 5.0f, 2},
        SRuneRow{"TwoDurationRunesAddTheTruncatedShareEach",
                 {{RuneDuration, 0.5f}, {RuneDuration, 0.5f}},
                 10.0f,
                 5,
                 4.0f,
                 1.0f,
                 5.0f,
                 2},
        SRuneRow{"DurationNeverBelowZero", {{RuneDuration, -5.0f}}, 10.0f, 0, 4.0f, 1.0f, 5.0f, 2},
        SRuneRow{"AreaAddsToTheCircleBeforeTheRadius", {{RuneArea, 3.0f}}, 10.0f, 3, 4.0f, 2.0f, 5.0f, 2},
        SRuneRow{"PowerAddsItsShare", {{RunePower, 0.5f}}, 10.0f, 3, 6.0f, 1.0f, 5.0f, 2},
        SRuneRow{"RangeNeverBelowZero", {{RuneRange, -2.0f}}, 10.0f, 3, 4.0f, 1.0f, 0.0f, 2},
        SRuneRow{"TargetsAddTheTruncatedShare", {{RuneTargets, 1.75f}}, 10.0f, 3, 4.0f, 1.0f, 5.0f, 5},
        // A count must not wrap around to four billion targets.
        SRuneRow{"TargetsStopAtZero", {{RuneTargets, -3.0f}}, 10.0f, 3, 4.0f, 1.0f, 5.0f, 0},
        SRuneRow{"OtherKindsChangeNothingButCount", {{RuneOther, 9.0f}}, 10.0f, 3, 4.0f, 1.0f, 5.0f, 2}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(SpellFixture, EveryRuneAddsItsCostsAndIsNumberedInOrder) {
    const SSpellRune paid = MakeSpellRune("m", "Paid", 0.0f, 2.5f, 7.0f, 4);
    // Numbered as the table's m rune (position 3).
    const CSpell& s = Build("base", {Rune(RuneFirstFiller + 1), &paid, Rune(RuneFirstFiller + 5)});
    EXPECT_EQ(s.manaCost, 12.5f);
    // 100 + 7 uses the price of the rune passed in; the table's own m rune, which lends it the
    // number, costs 5.
    EXPECT_EQ(s.price, 107.0f);
    EXPECT_EQ(s.requiredSkill, 3 + 4);
    // The m rune was added second but comes first, because the numbers are kept ascending: 4, 14,
    // 18.
    EXPECT_EQ(s.runeNumbers, (std::array<uint8_t, 8>{RuneMana + 1, RuneFirstFiller + 2, RuneFirstFiller + 6}));
    EXPECT_EQ(s.GetRuneCount(), 3);
}

TEST_F(SpellFixture, RunePositionsBecomeSortedRuneNumbers) {
    const CSpell& s = Build("base", {Rune(5), Rune(2), Rune(9)});
    EXPECT_EQ(s.runeNumbers, (std::array<uint8_t, 8>{3, 6, 10}));
    // The container keeps its numbers in a vector that can grow, while the spell has eight slots
    // and fills the unused ones with 0.
    EXPECT_EQ(container.runeNumbers, (std::vector<uint8_t>{3, 6, 10}));
}

TEST_F(SpellFixture, MoreThanEightRunesCountButOnlyTheEightSmallestNumbersStay) {
    std::vector<const SSpellRune*> runes;
    // Adding from the highest position down makes the sorting visible: the eight kept are not the
    // first eight added.
    for (int32_t i = 9; i >= 0; --i)
        runes.push_back(Rune(RuneFirstFiller + i));
    runes.push_back(Rune(RuneDuration));
    const CSpell& s = Build("base", runes);
    EXPECT_EQ(s.complexity, 2 + 11);
    // The duration rune comes last, as the eleventh, and still counts: 3 plus 1.5 cut to 1.
    EXPECT_EQ(s.effect.value, 4);
    EXPECT_EQ(s.GetRuneCount(), 8);
    EXPECT_EQ(s.runeNumbers[0], RuneDuration + 1);
    // The kept numbers are 2 and 13 to 19; the fillers numbered 20 to 22 are dropped.
    EXPECT_EQ(s.runeNumbers[7], RuneFirstFiller + 7);
}

TEST_F(SpellFixture, FilterAndItemRunesSetFlags) {
    const CSpell& s = Build("point", {Rune(RuneFriend), Rune(RuneHuman), Rune(RuneItemStrike)});
    // Each filter rune adds its own bit, and the aiming flag from the prototype's target kind
    // stays set beside them.
    EXPECT_EQ(s.flags, SpellFlagAtPoint | SpellFlagNotHostile | SpellFlagNotHumans | SpellFlagItemStrike);
    EXPECT_TRUE(s.HasItemRune());
    EXPECT_FALSE(Build("base", {Rune(RuneEnemy)}).HasItemRune());
    EXPECT_EQ(Build("base", {Rune(RuneItemCarried)}).flags, SpellFlagAtUnits | SpellFlagItemCarried);
}

TEST_F(SpellFixture, TheKindIsFoundThroughTheCode) {
    // Of two prototypes sharing a code, the earlier builds the later one's kind.
    container.Create();
    // Position 3 is the first "twin", yet the kind becomes 4, because looking up the shared code
    // yields the later entry.
    container.prototype = GetSpellDatabase().GetPrototype(3);
    container.Evaluate();
    EXPECT_EQ(container.spell.GetSpellKind(), 4);
    EXPECT_EQ(container.spell.effect.kind, 4);
    // A prototype the database does not index carries 255.
    const SSpellPrototype stray = BasePrototype("stray");
    container.prototype = &stray;
    container.Evaluate();
    EXPECT_EQ(container.spell.effect.kind, 255);
    // The kind sits in the word from bit 16 upwards, which is why tests shift it by 16.
    EXPECT_EQ(container.spell.GetKindWord(), 255u << 16);
}

TEST_F(SpellFixture, RunesAreOfferedByTheirKindsAllowance) {
    SSpellPrototype narrow = BasePrototype("base");
    // The fifth slot governs duration runes, as the refusal below shows while area and mana runes
    // still pass.
    narrow.runeAllowance = {1, 1, 1, 1, 0};
    container.prototype = &narrow;
    EXPECT_EQ(container.CanAddRune(Rune(RuneDuration)), 0);
    EXPECT_EQ(container.CanAddRune(Rune(RuneArea)), 1);
    EXPECT_EQ(container.CanAddRune(Rune(RuneMana)), 1);
    EXPECT_EQ(container.CanAddRune(nullptr), 0);
    const SSpellRune stranger = MakeSpellRune("q", "Stranger", 1.0f);
    EXPECT_EQ(container.CanAddRune(&stranger), 0); // cannot be numbered
    container.prototype = nullptr;
    EXPECT_EQ(container.CanAddRune(Rune(RuneArea)), 0);
    // Asking about a null rune just gives 0, but adding one is fatal.
    EXPECT_EQ(FatalTextOf([&] { container.AddRune(nullptr); }), "Invalid rune");
}

class SpellManyRunesTest : public SpellFixture {
protected:
    // Runs before SetUp builds the table, which then holds 12 + 260 = 272 runes at positions 0 to
    // 271.
    SpellManyRunesTest() { fillers = 260; }
};

TEST_F(SpellManyRunesTest, ARuneWhoseNumberPasses255DoesNotFit) {
    container.prototype = GetSpellDatabase().FindPrototype("base");
    // Position 254 has number 255, the largest that fits in a byte. Position 255 would need 256,
    // which as a byte is 0, the end mark of the rune list.
    EXPECT_EQ(container.CanAddRune(Rune(254)), 1);
    EXPECT_EQ(container.CanAddRune(Rune(255)), 0);
    // Even added around the check, it changes nothing.
    const CSpell& s = Build("base", {Rune(254), Rune(255), Rune(271)});
    EXPECT_EQ(s.runeNumbers, (std::array<uint8_t, 8>{255}));
    // The base 2 plus one accepted rune; the two that do not fit leave the complexity alone as
    // well.
    EXPECT_EQ(s.complexity, 3);
}

TEST_F(SpellFixture, CopyToAndCloneCarryEverything) {
    const CSpell& s = Build("point", {Rune(5), Rune(2), Rune(9)});
    CSpell copy;
    // Filling all eight slots first shows that CopyTo also overwrites those beyond the three runes
    // of the source.
    copy.runeNumbers = {1, 2, 3, 4, 5, 6, 7, 8};
    s.CopyTo(copy);
    CMemoryStream a, b;
    // Write is not a const method, so the cast is needed to save through a const reference.
    const_cast<CSpell&>(s).Write(a);
    copy.Write(b);
    ASSERT_EQ(a.GetLength(), CSpell::kSavedSize);
    EXPECT_EQ(std::vector<uint8_t>(a.GetBuffer(), a.GetBuffer() + a.GetLength()),
              std::vector<uint8_t>(b.GetBuffer(), b.GetBuffer() + b.GetLength()));
    EXPECT_EQ(copy.GetKindWord(), s.GetKindWord());

    // A manager without a constructor is enough here, since Clone copies a finished spell and
    // builds nothing from runes. The clone is looked at before Destroy ends the manager's work.
    CSpellManager manager;
    manager.Create();
    CSpell* clone = s.Clone(manager);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(manager.FindInstant(clone->key), clone);
    EXPECT_EQ(clone->runeNumbers, s.runeNumbers);
    EXPECT_EQ(clone->GetSpellKind(), 1);
    manager.Destroy();
}

TEST_F(SpellFixture, SavedSpellRoundTripsByteForByte) {
    CSpell s;
    // Copying into a separate spell lets the test change the tag without touching the container's
    // spell.
    Build("base", {Rune(5), Rune(2), Rune(9), Rune(RunePower)}).CopyTo(s);
    s.effect.tag = 7; // never saved
    CMemoryStream stream;
    s.Write(stream);
    ASSERT_EQ(stream.GetLength(), 62);
    const std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    // Writing leaves the position at the end, so the stream is rewound before reading.
    stream.Seek(0);
    CSpell read;
    ASSERT_TRUE(read.Read(stream)) << read.GetReadError();
    EXPECT_EQ(stream.GetPosition(), 62);
    // The tag was 7 when the spell was written; a 0 after reading shows that it did not travel
    // through the stream.
    EXPECT_EQ(read.effect.tag, 0);
    EXPECT_EQ(read.effect.value, s.effect.value);
    EXPECT_EQ(read.runeNumbers, s.runeNumbers);
    CMemoryStream again;
    read.Write(again);
    EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetLength()), bytes);
}

struct SSavedRow {
    const char* name;
    int32_t at; // byte changed, -1 none
    uint8_t value;
    int32_t length; // bytes handed to the reader
    const char* problem;
};

class SavedSpellCorruptionTest : public ::testing::TestWithParam<SSavedRow> {};

// The saved runes 2, 4, 6 start at byte 46 and their eight slots end at byte 53, with the released
// flag at 54. Setting byte 50 to 9 therefore gives 2, 4, 6, 0, 9, a number behind the end mark,
// and setting byte 47 to 1 gives 2, 1, 6, which no longer ascends.
TEST_P(SavedSpellCorruptionTest, IsRefusedNamingWhatIsWrongAndChangesNothing) {
    CSpell original;
    original.range = 3.0f;
    original.runeNumbers = {2, 4, 6};
    CMemoryStream written;
    original.Write(written);
    std::vector<uint8_t> bytes(written.GetBuffer(), written.GetBuffer() + written.GetLength());
    const SSavedRow& row = GetParam();
    if (row.at >= 0)
        bytes[static_cast<size_t>(row.at)] = row.value;
    CMemoryStream stream;
    // A length below 62 cuts the record short, and 0 leaves the stream empty.
    stream.Write(bytes.data(), row.length);
    stream.Seek(0);
    CSpell target;
    // Differs from the saved 3, so a reader that stored fields before it had checked the whole
    // record would be noticed.
    target.range = 99.0f;
    EXPECT_FALSE(target.Read(stream));
    EXPECT_NE(target.GetReadError().find(row.problem), std::string::npos) << target.GetReadError();
    // Searching backwards from position 0 can match just at the start, so this tests the prefix of
    // the message.
    EXPECT_EQ(target.GetReadError().rfind("saved spell at byte ", 0), 0u) << target.GetReadError();
    EXPECT_EQ(target.range, 99.0f);
    EXPECT_EQ(target.GetRuneCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SavedSpellCorruptionTest,
    ::testing::Values(SSavedRow{"CutShort", -1, 0, 61, "expected 62 bytes, found 61"},
                      SSavedRow{"Empty", -1, 0, 0, "expected 62 bytes, found 0"},
                      SSavedRow{"RuneAfterTheEnd", 50, 9, 62, "rune number 9 after the end of the rune list"},
                      SSavedRow{"RunesDescend", 47, 1, 62, "rune number 1 after 2: rune numbers must ascend"},
                      SSavedRow{"ReleasedFlagOutOfRange", 54, 2, 62, "released flag 2, expected 0 or 1"}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// Tick takes one off value and tells whether any duration is left: 2 becomes 1 and gives true,
// then 0 and gives false.
TEST(SpellEffectTest, TickCountsTheDurationDown) {
    SSpellEffect effect;
    effect.value = 2;
    EXPECT_TRUE(effect.Tick());
    EXPECT_FALSE(effect.Tick());
    effect.kind = 3;
    effect.radius = 1.5f;
    effect.Clear();
    EXPECT_EQ(effect.kind, 0);
    EXPECT_EQ(effect.radius, 0.0f);
}

// Damage kind and unit aiming are separate properties: kinds 4 and 41 share damage kind 5, but of
// the two only 4 is aimed at units.
TEST(SpellKindTest, DamageKindsAndUnitAimedKinds) {
    const struct {
        uint32_t kind;
        int32_t damage;
        bool unitAimed;
    } rows[] = {{0, 3, true},  {40, 3, false}, {41, 5, false}, {4, 5, true},   {8, 4, true},
                {9, 6, false}, {17, 6, true},  {38, 6, true},  {42, 6, false}, {0x18, 6, false}};
    for (const auto& row : rows) {
        CSpell spell;
        spell.SetKindWord(row.kind << 16);
        EXPECT_EQ(spell.GetDamageKind(), row.damage) << row.kind;
        EXPECT_EQ(spell.IsUnitAimed(), row.unitAimed) << row.kind;
        EXPECT_EQ(spell.IsHealingKind(), row.kind == 0x18) << row.kind;
    }
}

// Caster and target belong to different players, the target wears an orc model, and the tree
// stands for a target that is not a unit.
class SpellTargetTest : public ::testing::Test {
protected:
    SpellTargetTest() {
        caster.playerNumber = 1;
        target.playerNumber = 2;
        target.modelName = "unorma";
    }
    CUnit caster;
    CUnit target;
    CTree tree;
};

TEST_F(SpellTargetTest, AnUnfilteredSpellAllowsAnything) {
    CSpell spell;
    // Neither of these flags filters targets, so even a null target and a tree are allowed.
    spell.flags = SpellFlagAtUnits | SpellFlagItemStrike;
    EXPECT_TRUE(spell.IsAllowedTarget(nullptr, nullptr));
    EXPECT_TRUE(spell.IsAllowedTarget(&caster, &tree));
}

TEST_F(SpellTargetTest, AFilteredSpellAffectsUnitsOnly) {
    CSpell spell;
    spell.flags = SpellFlagNotHumans;
    // One filter flag is enough to require a unit: a null target and the tree fail although
    // neither is human. The orc passes, with or without a caster.
    EXPECT_FALSE(spell.IsAllowedTarget(&caster, nullptr));
    EXPECT_FALSE(spell.IsAllowedTarget(&caster, &tree));
    EXPECT_TRUE(spell.IsAllowedTarget(&caster, &target));
    EXPECT_TRUE(spell.IsAllowedTarget(nullptr, &target));
}

TEST_F(SpellTargetTest, HostilityCountsInEitherDirection) {
    CSpell spareFriends;
    spareFriends.flags = SpellFlagNotHostile;
    CSpell enemiesOnly;
    enemiesOnly.flags = SpellFlagOnlyHostile;
    // Both masks are cleared so that neither side is hostile at the start.
    caster.hostileMask = target.hostileMask = 0;
    EXPECT_TRUE(spareFriends.IsAllowedTarget(&caster, &target));
    EXPECT_FALSE(enemiesOnly.IsAllowedTarget(&caster, &target));
    // Without a caster the relation is not asked.
    EXPECT_TRUE(enemiesOnly.IsAllowedTarget(nullptr, &target));
    // Bit n of the mask stands for player n, and the caster is player 1. The caster's own mask
    // stays 0, so the target's side alone turns both results around.
    target.hostileMask = 1u << 1; // the target hates the caster's player
    EXPECT_FALSE(spareFriends.IsAllowedTarget(&caster, &target));
    EXPECT_TRUE(enemiesOnly.IsAllowedTarget(&caster, &target));
}

// Case matters, so "UNORMA" passes the orc filter. A filter also leaves other races alone: the
// goblin model passes the lizard filter.
TEST_F(SpellTargetTest, ModelFiltersCompareExactly) {
    const struct {
        uint32_t flag;
        const char* model;
        bool allowed;
    } rows[] = {{SpellFlagNotOrcs, "unorma", false},    {SpellFlagNotOrcs, "unorfe", false},
                {SpellFlagNotOrcs, "UNORMA", true},     {SpellFlagNotHumans, "unhufe", false},
                {SpellFlagNotGoblins, "unmogo", false}, {SpellFlagNotLizards, "unmoli", false},
                {SpellFlagNotLizards, "unmogo", true}};
    for (const auto& row : rows) {
        CSpell spell;
        spell.flags = row.flag;
        target.modelName = row.model;
        EXPECT_EQ(spell.IsAllowedTarget(&caster, &target), row.allowed) << row.model;
    }
}

} // namespace
