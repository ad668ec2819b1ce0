/*
 * Checks the combat rules along the path of one blow. A hit record is built or read from bytes,
 * ComputeHitChance writes its decision into the record, and ApplyHit takes protection and armour
 * off the damage, wounds body parts, lowers the unit's health and wears weapon and armour. A fake
 * unit stands in for the owner and notes the codes and calls it receives. Most rules are tables of
 * rows run by one parameterized test, with the arithmetic chosen so that the results can be worked
 * out by hand. Difficulty, absorption and log settings are global, so the shared fixture puts them
 * back after a test.
 */
#include "rules/Combat.h"

#include "ai/AIParams.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "core/IsaacRandom.h"
#include "net/MemoryStream.h"
#include "rules/HitRecord.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// The largest float has two roles: its hundredth is the default damage and attack value, and the
// whole value with either sign marks a hit test that is already decided.
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A unit as the damage rules see it: records what it is told.
class CFakeUnit : public CCombatUnit {
public:
    bool IsHero() const override { return hero; }
    bool HasPlayer() const override { return player; }
    // An empty slot gives null, which the wear rules have to accept. Otherwise the pointer leads
    // into the array itself, so wear shows up directly in the test's own slot. A position outside
    // 0 to 6 makes at() throw, so a wrong position fails the test instead of passing unseen.
    SItemWear* GetArmorWear(int32_t position) override {
        auto& slot = armor.at(static_cast<size_t>(position));
        return slot ? &*slot : nullptr;
    }
    void SendAck(int32_t code) override { acks.push_back(code); }
    // Only counts the request; the slots stay as they are, so a test can still look at the items
    // afterwards.
    void DropBrokenArmor() override { ++drops; }

    bool hero = false;
    bool player = false;
    std::array<std::optional<SItemWear>, 7> armor;
    std::vector<int32_t> acks;
    int drops = 0;
};

// Six sound parts: head 20, body 40, hands 20 (arms), legs 30 (legs); their
// condition shares add up to 1 and the unit's maximum is 100.
CUnitStats MakeBody() {
    CUnitStats s;
    s.Reset();
    // These maxima add up to 160, not to the unit's 100. The unit's health therefore cannot be the
    // sum of its parts; it follows from the condition shares, where a body at half its health
    // costs 0.4 x 100 / 2 = 20.
    const float maxima[6] = {20, 40, 20, 20, 30, 30};
    const float conditionShares[6] = {0.1f, 0.4f, 0.1f, 0.1f, 0.15f, 0.15f};
    const int32_t classes[6] = {0, 1, 2, 2, 3, 3};
    for (int i = 0; i < 6; ++i) {
        auto& p = s.bodyParts[i];
        p.partClass = classes[i];
        // State 3 is a sound part, 2 one that is down, and 1 a crippled one, which takes no more
        // damage and is passed over by healing.
        p.state = 3;
        p.maxHealth = maxima[i];
        p.health = maxima[i];
        p.healthShare = maxima[i] / 100.0f;
        p.conditionShare = conditionShares[i];
    }
    return s;
}

CUnitVitals MakeVitals() {
    CUnitVitals v;
    v.maxHealth = 100.0f;
    v.health = 100.0f;
    return v;
}

// Fields not named here keep the record's defaults, such as armour factor 1. Power is the
// exception: the record starts with 0, but 1 is the plain blow that neither multiplies damage nor
// raises the backstab flag.
CHitRecord Hit(std::array<float, 7> shares, float damage, int32_t part, float power = 1.0f) {
    CHitRecord h;
    h.shares = shares;
    h.damage = damage;
    h.bodyPart = part;
    h.power = power;
    return h;
}

// Restores the global game rules and difficulty that a test changes.
class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAbsorption = GetAIParams().absorption;
        savedLevel = GetGameSettings().CurrentDifficultyLevel;
    }
    void TearDown() override {
        GetAIParams().absorption = savedAbsorption;
        GetGameSettings().CurrentDifficultyLevel = savedLevel;
        // A test's sink may hold a reference to a local string. Dropping the sink here keeps later
        // log lines from writing to a string that is gone.
        SetLogConsoleSink({});
        SetLogFilter(0);
    }

    std::array<float, 3> savedAbsorption{};
    int32_t savedLevel = 0;
    CFakeUnit unit;
    CUnitStats stats = MakeBody();
    CUnitVitals vitals = MakeVitals();
};

// ---- the hit record ---------------------------------------------------------------

TEST(HitRecordTest, DefaultRecordKillsAnything) {
    const CHitRecord h;
    for (float share : h.shares)
        EXPECT_EQ(share, 1.0f);
    // A hundredth of the largest float leaves room for the factors that come later: the product
    // stays finite until they reach about 100.
    EXPECT_FLOAT_EQ(h.damage, kMax / 100.0f);
    EXPECT_FLOAT_EQ(h.attackValue, kMax / 100.0f);
    EXPECT_EQ(h.armorFactor, 1.0f);
    EXPECT_EQ(h.bodyPart, 6);
    EXPECT_EQ(h.power, 0.0f);
    EXPECT_TRUE(h.IsElemental());

    CFakeUnit unit;
    CUnitStats stats = MakeBody();
    CUnitVitals vitals = MakeVitals();
    // Even a protection of 1000 per kind is nothing against this damage, so the record kills
    // whatever the unit wears by nature.
    for (auto& p : vitals.protection)
        p.current = 1000.0f;
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, h, nullptr));
    // Any part is hit (bodyPart 6), and the loss goes far below minus five times each maximum,
    // which cripples a part even without a vulnerability.
    for (const auto& p : stats.bodyParts)
        EXPECT_EQ(p.state, 1);
    EXPECT_LE(vitals.health, 0.0f);
}

TEST(HitRecordTest, SixtyBytesAtTheirOffsets) {
    // Each field gets a value of its own, so that two swapped fields cannot pass. The seven shares
    // fill bytes 0 to 27, six words follow up to the power at 52, and the called shot and three
    // reserved bytes end the record at 60.
    CHitRecord h;
    h.shares = {0.5f, 0, 0, 0, 0, 0, 2.0f};
    h.weaponValue = 0x01020304;
    h.attackValue = -kMax;
    h.damage = 12.5f;
    h.armorFactor = 0.75f;
    h.bodyPart = 3;
    h.attackKind = -2;
    h.power = 3.0f;
    h.calledShot = 1;
    h.reserved = {7, 8, 9};

    CMemoryStream stream;
    h.Write(stream);
    ASSERT_EQ(stream.GetLength(), 60);
    std::array<std::byte, 60> raw{};
    stream.Seek(0);
    ASSERT_EQ(stream.Read(raw.data(), 60), 60);
    // The bits are taken over unchanged, so the floats can be compared exactly, even at -kMax.
    const auto f32 = [&](int at) { return std::bit_cast<float>(bytes::LoadU32(raw.data() + at)); };
    const auto i32 = [&](int at) { return static_cast<int32_t>(bytes::LoadU32(raw.data() + at)); };
    EXPECT_EQ(f32(0), 0.5f);
    EXPECT_EQ(f32(24), 2.0f);
    EXPECT_EQ(i32(28), 0x01020304);
    EXPECT_EQ(f32(32), -kMax);
    EXPECT_EQ(f32(36), 12.5f);
    EXPECT_EQ(f32(40), 0.75f);
    EXPECT_EQ(i32(44), 3);
    EXPECT_EQ(i32(48), -2);
    EXPECT_EQ(f32(52), 3.0f);
    EXPECT_EQ(raw[56], std::byte{1});
    EXPECT_EQ(raw[57], std::byte{7});
    EXPECT_EQ(raw[59], std::byte{9});

    stream.Seek(0);
    CHitRecord back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(std::memcmp(&back.shares, &h.shares, sizeof h.shares), 0);
    EXPECT_EQ(back.weaponValue, h.weaponValue);
    EXPECT_EQ(back.attackValue, h.attackValue);
    EXPECT_EQ(back.bodyPart, 3);
    EXPECT_EQ(back.attackKind, -2);
    EXPECT_EQ(back.power, 3.0f);
    EXPECT_EQ(back.calledShot, 1);
    EXPECT_EQ(back.reserved, h.reserved);
}

TEST(HitRecordTest, ShortStreamLeavesTheRecordAndLowersGood) {
    CMemoryStream stream;
    CHitRecord().Write(stream);
    // One byte less than a record: only the last reserved byte is missing, and the fields checked
    // below were all in the data.
    std::array<std::byte, 59> cut{};
    stream.Seek(0);
    stream.Read(cut.data(), 59);
    CMemoryStream shortStream;
    shortStream.Write(cut.data(), 59);
    shortStream.Seek(0);

    // Part 2 and damage 5 differ from the stored defaults. A reader that filled the fields as it
    // went would have replaced both before it met the missing byte.
    CHitRecord h = Hit({0, 1, 0, 0, 0, 0, 0}, 5.0f, 2);
    EXPECT_FALSE(h.Read(shortStream));
    EXPECT_FALSE(shortStream.good);
    EXPECT_EQ(h.damage, 5.0f);
    EXPECT_EQ(h.bodyPart, 2);
}

// Single corruptions of a stored record: a cut record is an error naming the
// record; any value a damaged record can carry is applied without harm.
struct SCorruptionRow {
    const char* name;
    int32_t keep;    // bytes kept (60 = whole record)
    int32_t at;      // offset of a 32-bit word to overwrite, -1 for none
    uint32_t word;   // its new value
    bool tookDamage; // expected result of applying the record to a unit
};

class HitRecordCorruptionTest : public ::testing::TestWithParam<SCorruptionRow> {};

// Runs in two ways. A shortened record has to throw and leave the target as it was; a whole record
// with one bad word has to read, and then go through the hit test and the damage rules without
// leaving NaN or an impossible state behind.
TEST_P(HitRecordCorruptionTest, DamagedRecordIsRefusedOrHarmless) {
    const SCorruptionRow& row = GetParam();
    CByteWriter w;
    Hit({0, 1, 0, 0, 0, 0, 0}, 10.0f, 1).Write(w);
    std::vector<std::byte> bytes = w.Buffer();
    if (row.at >= 0)
        bytes::StoreU32(bytes.data() + row.at, row.word);
    bytes.resize(static_cast<size_t>(row.keep));

    CHitRecord h;
    CByteReader strict(bytes, "saved hit");
    if (row.keep < CHitRecord::kRecordSize) {
        // Unlike the stream form, which returns false, this reader reports a cut by an exception.
        // Its text has to carry both the label given to the reader and the record's name, so that
        // a broken save can be traced.
        try {
            h.Read(strict);
            FAIL() << "a cut record must not read";
        } catch (const CFormatError& e) {
            EXPECT_NE(std::string(e.what()).find("saved hit"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("hit record"), std::string::npos) << e.what();
        }
        EXPECT_EQ(h.damage, CHitRecord::kDefaultDamage) << "nothing half-read";
        return;
    }
    h.Read(strict);

    CFakeUnit unit;
    CUnitStats stats = MakeBody();
    CUnitVitals vitals = MakeVitals();
    SItemWear weapon{100.0f, 100.0f, 1};
    CIsaacRandom random;
    random.InitWithSeed(7u);
    SCombatSide side;
    side.radius = 1.0f;
    // One side serves as attacker and defender, so their distance is 0. The result is not looked
    // at; the call is here to show that a damaged record gets through it.
    ComputeHitChance(h, &side, side, random);
    EXPECT_EQ(stats.ApplyHit(unit, vitals, h, &weapon), row.tookDamage);
    for (const auto& p : stats.bodyParts) {
        EXPECT_GE(p.state, 0);
        EXPECT_LE(p.state, 3);
        EXPECT_FALSE(std::isnan(p.health));
        // Minus five times the maximum is the floor of a part's health. With the power of
        // hugePower, 10 damage overflows to infinity, and the body still may not end below -200.
        EXPECT_GE(p.health, -5.0f * p.maxHealth);
    }
    EXPECT_FALSE(std::isnan(vitals.health));
    EXPECT_FALSE(std::isnan(weapon.condition));
}

// The words lie at the record's own offsets: 4 is the slashing share, the only one in use, 36 the
// damage, 40 the armour factor, 44 the body part and 52 the power. Bad damage, shares or armour
// factors cancel the hit, while a bad power still lets the blow of 10 do harm. The cut at 13 falls
// one byte into the fourth share, and the one at 56 just before the called shot.
INSTANTIATE_TEST_SUITE_P(Corruptions, HitRecordCorruptionTest,
                         ::testing::Values(SCorruptionRow{"empty", 0, -1, 0, false},
                                           SCorruptionRow{"cutInShares", 13, -1, 0, false},
                                           SCorruptionRow{"cutBeforeCalledShot", 56, -1, 0, false},
                                           SCorruptionRow{"cutInReserved", 59, -1, 0, false},
                                           SCorruptionRow{"negativeBodyPart", 60, 44, 0xFFFFFFFFu, false},
                                           SCorruptionRow{"hugeBodyPart", 60, 44, 0x7FFFFFFFu, false},
                                           SCorruptionRow{"partSeven", 60, 44, 7u, false},
                                           SCorruptionRow{"nanDamage", 60, 36, 0x7FC00000u, false},
                                           SCorruptionRow{"infiniteDamage", 60, 36, 0x7F800000u, false},
                                           SCorruptionRow{"nanShare", 60, 4, 0x7FC00000u, false},
                                           SCorruptionRow{"nanArmorFactor", 60, 40, 0x7FC00000u, false},
                                           SCorruptionRow{"nanPower", 60, 52, 0x7FC00000u, true},
                                           SCorruptionRow{"hugePower", 60, 52, 0x7F7FFFFFu, true},
                                           SCorruptionRow{"negativeDamage", 60, 36, 0xC1200000u, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// One share above 0 at index 3, 4 or 5 is enough. Index 6 is no element, although it lies beyond
// them.
TEST(HitRecordTest, ElementalMeansTermicalChemicalOrElectrical) {
    for (int k = 0; k < 7; ++k) {
        CHitRecord h;
        h.shares.fill(0.0f);
        h.shares[k] = 0.5f;
        EXPECT_EQ(h.IsElemental(), k >= 3 && k <= 5) << k;
    }
}

// ---- hit test ------------------------------------------------------------------------

struct SAttackRow {
    const char* name;
    int32_t attack;
    float attackerWeight;
    float defenderWeight;
    float distance;
    float radius;
    bool backstab;
    float expected;
};

class AttackValueTest : public ::testing::TestWithParam<SAttackRow> {};

TEST_P(AttackValueTest, AttackMinusDistancePlusWeight) {
    const SAttackRow& row = GetParam();
    SCombatSide attacker, defender;
    attacker.info.attack = row.attack;
    attacker.info.weight = row.attackerWeight;
    attacker.info.attackSpread = 0.0f; // no draw
    defender.info.weight = row.defenderWeight;
    defender.radius = row.radius;
    attacker.position = {3.0f, 0.0f, 0.0f};
    // The factors 0.6 and 0.8 give a vector of length 1, so a distance of 5 becomes offsets of 3
    // and 4. It is split over two axes to show that height counts as well.
    defender.position = {3.0f, row.distance * 0.6f, row.distance * 0.8f};
    CIsaacRandom random;
    random.InitWithSeed(1u);
    // The generator is shared by later rules, so a draw that is not needed would shift the numbers
    // they get. The count left over shows that none was taken.
    const int32_t before = random.GetRemaining();
    EXPECT_FLOAT_EQ(GetAttackValue(attacker, defender, row.backstab, random), row.expected);
    EXPECT_EQ(random.GetRemaining(), before) << "no spread, no draw";
}

// With w = attacker weight / (20 x defender weight) and d = distance / (10 x radius), the value is
// attack - d + w, and a backstab leaves out w. For neverBelowZero that is 2 - 10 = -8, held at 0.
// Zero divisors have fixed results: a weightless defender gives infinity, radius 0 at a distance
// gives 0, and radius 0 at distance 0 takes nothing off instead of giving NaN.
INSTANTIATE_TEST_SUITE_P(Rows, AttackValueTest,
                         ::testing::Values(
                             // w = 10 / (20 x 1) = 0.5; d = 5 / (10 x 0.5) = 1
                             SAttackRow{"weightAndDistance", 30, 10.0f, 1.0f, 5.0f, 0.5f, false, 29.5f},
                             SAttackRow{"backstabIgnoresWeight", 30, 10.0f, 1.0f, 5.0f, 0.5f, true, 29.0f},
                             SAttackRow{"neverBelowZero", 2, 0.0f, 1.0f, 50.0f, 0.5f, false, 0.0f},
                             SAttackRow{"weightlessDefenderGivesAllTheWeight", 5, 1.0f, 0.0f, 0.0f, 1.0f, false, kInf},
                             SAttackRow{"radiusZeroAtDistanceIsOutOfReach", 50, 1.0f, 1.0f, 1.0f, 0.0f, false, 0.0f},
                             SAttackRow{"radiusZeroTouchingCostsNothing", 50, 0.0f, 1.0f, 0.0f, 0.0f, false, 50.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AttackValueSpreadTest, SpreadDrawsSymmetricallyAroundTheAttack) {
    SCombatSide attacker, defender;
    attacker.info.attack = 100;
    attacker.info.attackSpread = 4.4f; // n = 4: r = 2 (R mod 5) - 5.4
    defender.radius = 1.0f;
    // The twin has the same seed and so foretells each draw. It also shows that one call takes
    // exactly one number, because a second draw would put the two out of step.
    CIsaacRandom random, twin;
    random.InitWithSeed(99u);
    twin.InitWithSeed(99u);
    for (int i = 0; i < 50; ++i) {
        const uint32_t draw = twin.Next() % 5u;
        // The remainders 0 to 4 give values from 94.6 to 102.6 in steps of 2. Distance is 0 and
        // the backstab leaves out the weights, so nothing else enters the sum.
        EXPECT_FLOAT_EQ(GetAttackValue(attacker, defender, true, random), 2.0f * draw - 5.4f + 100.0f);
    }
    attacker.info.attackSpread = 3.0e38f; // held to a 32-bit draw, no overflow
    const float v = GetAttackValue(attacker, defender, true, random);
    // This comparison is false for NaN too, so it covers both a negative value and a spread that
    // broke the arithmetic.
    EXPECT_TRUE(v >= 0.0f);
}

struct SHitChanceRow {
    const char* name;
    std::array<float, 7> shares;
    int32_t part;
    uint8_t calledShot;
    // Above 1 the blow is a backstab, and the value is its damage multiplier.
    float power;
    bool combatStance;
    bool withAttacker;
    int32_t defence;
    bool hits;
    // The hit test may change the power: a defender in combat stance takes a backstab as a plain
    // blow, so 3 becomes 1.
    float powerAfter;
};

class HitChanceTest : public ::testing::TestWithParam<SHitChanceRow> {};

TEST_P(HitChanceTest, DecidesAndMarksTheRecord) {
    const SHitChanceRow& row = GetParam();
    SCombatSide attacker, defender;
    attacker.info.attack = 40; // value 40: no weight, no distance, no spread
    defender.radius = 1.0f;
    defender.info.defence = row.defence;
    defender.combatStance = row.combatStance;
    CHitRecord h = Hit(row.shares, 10.0f, row.part, row.power);
    h.calledShot = row.calledShot;
    CIsaacRandom random;
    random.InitWithSeed(3u);
    EXPECT_EQ(ComputeHitChance(h, row.withAttacker ? &attacker : nullptr, defender, random), row.hits);
    // The decision is kept in the record as the largest value of either sign. PassesHitTest can
    // then repeat it later against any defence, even 1000000, without the attacker and without a
    // new draw. ComputeHitChance has to run first for that.
    EXPECT_EQ(h.attackValue, row.hits ? kMax : -kMax);
    EXPECT_EQ(h.power, row.powerAfter);
    EXPECT_EQ(PassesHitTest(h, defender.info), row.hits);
}

// Index 0 is impaling, 1 slashing and 2 crushing; 3 to 5 are the elemental kinds, so kFire skips
// the comparison with the defence.
constexpr std::array<float, 7> kSlash{0, 1, 0, 0, 0, 0, 0};
constexpr std::array<float, 7> kFire{0, 0, 0, 1, 0, 0, 0};

// Equal values hit. A called shot lowers the attack of 40 by 25 for the head, so defence 15 is hit
// and 16 is missed; a leg costs 10, which leaves 30 against 31. The calledShot flag alone costs
// nothing when the part is the body. In combat stance the backstab loses both its power and its
// right to ignore defence, so 40 misses against 1000. Without an attacker the value is so large
// that the head's cost does not matter.
INSTANTIATE_TEST_SUITE_P(
    Rows, HitChanceTest,
    ::testing::Values(SHitChanceRow{"defenceEqualToAttackHits", kSlash, 1, 0, 1.0f, false, true, 40, true, 1.0f},
                      SHitChanceRow{"higherDefenceMisses", kSlash, 1, 0, 1.0f, false, true, 41, false, 1.0f},
                      SHitChanceRow{"calledHeadCosts25", kSlash, 0, 1, 1.0f, false, true, 16, false, 1.0f},
                      SHitChanceRow{"calledHeadAt15Hits", kSlash, 0, 1, 1.0f, false, true, 15, true, 1.0f},
                      SHitChanceRow{"calledBodyIsFree", kSlash, 1, 1, 1.0f, false, true, 40, true, 1.0f},
                      SHitChanceRow{"calledLegCosts10", kSlash, 4, 1, 1.0f, false, true, 31, false, 1.0f},
                      SHitChanceRow{"backstabIgnoresDefence", kSlash, 1, 0, 3.0f, false, true, 1000, true, 3.0f},
                      SHitChanceRow{"readyUnitCannotBeStabbed", kSlash, 1, 0, 3.0f, true, true, 1000, false, 1.0f},
                      SHitChanceRow{"noAttackerIsLargestValue", kSlash, 0, 1, 1.0f, false, false, 1000000, true, 1.0f},
                      SHitChanceRow{"elementalAlwaysHits", kFire, 0, 1, 1.0f, true, true, 1000000, true, 1.0f}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- absorption by natural protection ------------------------------------------------------

struct SAbsorptionRow {
    const char* name;
    bool player;
    int32_t level;
    float absorption; // the level's "Absorption" value
    float bodyAfter;
    float weaponAfter;
};

class AbsorptionTest : public CombatTest, public ::testing::WithParamInterface<SAbsorptionRow> {};

// 20 damage, 1 impaling + 0.5 slashing, armour factor 1.5 against natural
// protection 4 and 2 (times the absorption of AI units).
TEST_P(AbsorptionTest, NaturalProtectionPerKind) {
    const SAbsorptionRow& row = GetParam();
    unit.player = row.player;
    // The levels not under test stay at 1. Reading the wrong level would then give the numbers of
    // factor 1, which differ from those expected of the doubled and halved rows.
    GetAIParams().absorption = {1.0f, 1.0f, 1.0f};
    GetAIParams().absorption[row.level] = row.absorption;
    GetGameSettings().CurrentDifficultyLevel = row.level;
    vitals.protection[0].current = 4.0f;
    vitals.protection[1].current = 2.0f;
    vitals.protection[2].current = 100.0f; // no crushing share: stops nothing
    CHitRecord h = Hit({1, 0.5f, 0, 0, 0, 0, 0}, 20.0f, 1);
    h.armorFactor = 1.5f;
    SItemWear weapon{100.0f, 100.0f, 0};
    // Each kind is handled by itself: damage times share, less protection times armour factor. The
    // parts that pass are added up for the wound, and the parts that were stopped are added up for
    // the weapon's wear.
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, h, &weapon));
    EXPECT_FLOAT_EQ(stats.bodyParts[1].health, row.bodyAfter);
    EXPECT_FLOAT_EQ(weapon.condition, row.weaponAfter);
    // The unit loses the body's condition share times the fraction of health the body lost. At 19
    // of 40 that is 0.4 x 100 x 21 / 40 = 21, which leaves 79.
    EXPECT_FLOAT_EQ(vitals.health, 100.0f - 0.4f * 100.0f * (40.0f - row.bodyAfter) / 40.0f);
    // One request for the hit, although two kinds of damage went through.
    EXPECT_EQ(unit.drops, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, AbsorptionTest,
                         ::testing::Values(
                             // 20 - 6 = 14 and 10 - 3 = 7 pass; 9 stopped wears the weapon
                             SAbsorptionRow{"playerUnitIgnoresDifficulty", true, 2, 2.0f, 19.0f, 91.0f},
                             SAbsorptionRow{"aiUnitAtFactorOne", false, 0, 1.0f, 19.0f, 91.0f},
                             // doubled: 20 - 12 = 8 and 10 - 6 = 4 pass; 18 stopped
                             SAbsorptionRow{"aiUnitDoubled", false, 2, 2.0f, 28.0f, 82.0f},
                             SAbsorptionRow{"aiUnitHalved", false, 1, 0.5f, 14.5f, 95.5f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CombatTest, ZeroDamageOnlySetsTheEventFlags) {
    CHitRecord h = Hit({0, 0, 0, 0, 0, 1, 0}, 0.0f, 0);
    // False means that no health was taken, not that nothing happened: the event flags are set all
    // the same.
    EXPECT_FALSE(stats.ApplyHit(unit, vitals, h, nullptr));
    EXPECT_EQ(stats.eventFlags, 2u | 4u);
    EXPECT_EQ(unit.drops, 0);
    EXPECT_EQ(stats.bodyParts[0].health, 20.0f);
}

TEST_F(CombatTest, CrippledPartTakesNothingButProtectionStillWearsTheWeapon) {
    stats.bodyParts[2].state = 1;
    // A crippled part rests at minus five times its maximum, here -5 x 20.
    stats.bodyParts[2].health = -100.0f;
    vitals.protection[1].current = 3.0f;
    SItemWear weapon{50.0f, 50.0f, 0};
    // Protection is taken off before the part's state is looked at. Of 10 damage 3 are stopped and
    // wear the weapon from 50 to 47; the other 7 reach a part that can lose nothing more.
    EXPECT_FALSE(stats.ApplyHit(unit, vitals, Hit(kSlash, 10.0f, 2), &weapon));
    EXPECT_FLOAT_EQ(weapon.condition, 47.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[2].health, -100.0f);
}

TEST_F(CombatTest, PartsOutsideTheBodyAreIgnored) {
    // The parts are 0 to 5, and 6 means any part, so 7 is the first number outside. The smallest
    // integer is included because a range check must not depend on negating or shifting it.
    for (int32_t part : {7, 100, -1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_FALSE(stats.ApplyHit(unit, vitals, Hit(kSlash, 10.0f, part), nullptr)) << part;
        EXPECT_EQ(stats.eventFlags, 0u);
    }
    EXPECT_EQ(vitals.health, 100.0f);
}

// ---- damage to a part ------------------------------------------------------------------

TEST_F(CombatTest, HeroArmourAbsorbsLayerByLayerFromTheOutside) {
    unit.hero = true;
    auto& body = stats.bodyParts[1];
    // Layers count from the inside, so 2 is the first to meet the blow. The inner index of the
    // protection is the damage kind, 1 for slashing.
    body.layers[2].layerState = 3;
    body.layers[2].protection[1] = 3.0f;
    body.layers[1].layerState = 3;
    body.layers[1].protection[1] = 4.0f;
    body.layers[0].layerState = 1; // does not count
    // With 100 this layer would stop the blow completely, so using it in spite of its state could
    // not go unnoticed.
    body.layers[0].protection[1] = 100.0f;
    unit.armor[1] = SItemWear{100.0f, 100.0f, 0}; // layer 2 of the body
    unit.armor[3] = SItemWear{100.0f, 100.0f, 2}; // layer 1 of the body
    SItemWear weapon{100.0f, 100.0f, 0};

    // 10 slashing: layer 2 leaves 7 (wears position 1 by 7), layer 1 leaves 3
    // (wears position 3 by 3 / 2); 7 stopped wears the weapon.
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, 10.0f, 1), &weapon));
    // An item wears by what gets past its layer, and the weapon by what the layers stopped. That
    // is why the outer item loses 7 although its layer took only 3.
    EXPECT_FLOAT_EQ(body.health, 37.0f);
    EXPECT_FLOAT_EQ(unit.armor[1]->condition, 93.0f);
    EXPECT_FLOAT_EQ(unit.armor[3]->condition, 98.5f);
    EXPECT_FLOAT_EQ(weapon.condition, 93.0f);

    // 5 slashing: stopped at layer 1, which wears by 0; no damage, no flag.
    stats.eventFlags = 0;
    EXPECT_FALSE(stats.ApplyHit(unit, vitals, Hit(kSlash, 5.0f, 1), nullptr));
    EXPECT_FLOAT_EQ(body.health, 37.0f);
    // Here 5 - 3 = 2 get past layer 2 and wear its item from 93 to 91. Layer 1 could stop 4, but
    // the rest is held at 0, so its item does not gain condition from a negative wear.
    EXPECT_FLOAT_EQ(unit.armor[1]->condition, 91.0f);
    EXPECT_FLOAT_EQ(unit.armor[3]->condition, 98.5f);
}

TEST_F(CombatTest, CreatureArmourNeverAbsorbs) {
    auto& body = stats.bodyParts[1];
    body.layers[2].layerState = 3;
    // A protection of 30 would swallow the 10 damage if the hero check were left out, and the wear
    // of position 1 would show it too.
    body.layers[2].protection[1] = 30.0f;
    unit.armor[1] = SItemWear{100.0f, 100.0f, 0};
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, 10.0f, 1), nullptr));
    EXPECT_FLOAT_EQ(body.health, 30.0f);
    EXPECT_FLOAT_EQ(unit.armor[1]->condition, 100.0f);
}

struct SPartDamageRow {
    const char* name;
    int32_t part;
    // One bit for each damage kind, so 0x2 stands for slashing and 0x1 for impaling.
    uint32_t vulnerable;
    float damage;
    float power;
    int32_t stateAfter;
    float healthAfter;
    std::vector<int32_t> acks;
};

class PartDamageTest : public CombatTest, public ::testing::WithParamInterface<SPartDamageRow> {};

TEST_P(PartDamageTest, CripplingAndDown) {
    const SPartDamageRow& row = GetParam();
    stats.bodyParts[row.part].vulnerableKinds = row.vulnerable;
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, row.damage, row.part, row.power), nullptr));
    EXPECT_EQ(stats.bodyParts[row.part].state, row.stateAfter);
    EXPECT_FLOAT_EQ(stats.bodyParts[row.part].health, row.healthAfter);
    EXPECT_EQ(unit.acks, row.acks);
    // The flag asks whether the power differs from 1, not whether it multiplied anything. A power
    // of 0 therefore raises it, although the damage stays at 10.
    EXPECT_EQ((stats.eventFlags & 1u) != 0, row.power != 1.0f);
}

// At 0 or below a part is down. It is crippled instead if the damage kind is one it is vulnerable
// to, or if its health falls below minus five times its maximum: 20 - 121 = -101 is less than
// -100. Crippling sets the health to that floor, so an arm goes from 0 to -100. The owner is told
// with code 30 for an arm and 31 for a leg, and hears nothing for the head.
INSTANTIATE_TEST_SUITE_P(
    Rows, PartDamageTest,
    ::testing::Values(SPartDamageRow{"woundStaysSound", 1, 0, 15.0f, 1.0f, 3, 25.0f, {}},
                      SPartDamageRow{"exactlyZeroIsDown", 1, 0, 40.0f, 1.0f, 2, 0.0f, {}},
                      SPartDamageRow{"bigBlowWithoutVulnerabilityIsDown", 2, 0x1, 25.0f, 1.0f, 2, -5.0f, {}},
                      SPartDamageRow{"vulnerableKindCripplesAnArm", 2, 0x2, 20.0f, 1.0f, 1, -100.0f, {30}},
                      SPartDamageRow{"vulnerableKindCripplesALeg", 4, 0x2, 30.0f, 1.0f, 1, -150.0f, {31}},
                      SPartDamageRow{"vulnerableHeadSendsNothing", 0, 0x2, 20.0f, 1.0f, 1, -100.0f, {}},
                      SPartDamageRow{"belowFiveTimesMaximumAlwaysCripples", 3, 0, 121.0f, 1.0f, 1, -100.0f, {30}},
                      SPartDamageRow{"backstabMultiplies", 1, 0, 10.0f, 3.0f, 3, 10.0f, {}},
                      SPartDamageRow{"powerZeroDoesNotMultiply", 1, 0, 10.0f, 0.0f, 3, 30.0f, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CombatTest, DamageLineGoesToTheRpgChannel) {
    std::string text;
    SetLogConsoleSink([&](const std::string& t) { text += t; });
    SetLogFilter(LogCategoryRpg);
    stats.ApplyHit(unit, vitals, Hit(kSlash, 40.0f, 1), nullptr);
    // Only this bit makes the second blow cripple; without it the hand would reach 0 and count as
    // down, like the body before it.
    stats.bodyParts[2].vulnerableKinds = 1u << 2;
    stats.ApplyHit(unit, vitals, Hit({0, 0, 1, 0, 0, 0, 0}, 20.0f, 2), nullptr);
    stats.ApplyHit(unit, vitals, Hit(kSlash, 1.0f, 4), nullptr);
    // The three blows cover the possible endings of the line: a part that went down, one that was
    // crippled, and one that only lost health and gets no ending. The kind named is the one that
    // carried the damage.
    EXPECT_EQ(text, "slashing passed damage = 40 HL is dead\n"
                    "crushing passed damage = 20 HL was crippled\n"
                    "slashing passed damage = 1\n");
}

// ---- hits on any part --------------------------------------------------------------------

TEST_F(CombatTest, AnyPartHitSpreadsByTheirMaxima) {
    // f = 50 / (1.0 x 100): every part loses half its maximum.
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, 50.0f, 6), nullptr));
    for (const auto& p : stats.bodyParts) {
        EXPECT_FLOAT_EQ(p.health, p.maxHealth * 0.5f);
        EXPECT_EQ(p.state, 3);
    }
    EXPECT_FLOAT_EQ(vitals.health, 50.0f);
    // The blow reaches six parts but asks for broken armour to be dropped once.
    EXPECT_EQ(unit.drops, 1);

    // The rest of the maximum downs every part at exactly 0.
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, 50.0f, 6), nullptr));
    for (const auto& p : stats.bodyParts)
        EXPECT_EQ(p.state, 2);
    // The health is put together from six rounded shares, so it may miss 0 by a tiny amount, while
    // the parts themselves have to be exactly down.
    EXPECT_NEAR(vitals.health, 0.0f, 1e-4f);
}

TEST_F(CombatTest, AnyPartHitScalesArmourWithThePartAndSkipsLostParts) {
    unit.hero = true;
    stats.bodyParts[0].state = 1; // crippled head: out of the share
    stats.bodyParts[0].health = -100.0f;
    auto& body = stats.bodyParts[1];
    body.layers[2].layerState = 3;
    // The protection comes from the layer alone. The matching item slot is empty, which must
    // neither stop the absorption nor break the wear.
    body.layers[2].protection[1] = 10.0f;
    // S = 0.9, f = 90 / 90 = 1: the body gets 40 against 10 x 40/90 armour.
    EXPECT_TRUE(stats.ApplyHit(unit, vitals, Hit(kSlash, 90.0f, 6), nullptr));
    // Armour covers a spread blow only by the part's portion of it, 40 of 90. It stops 10 x 40 /
    // 90 = 4.44, so 35.56 go through and 4.44 health remain. Unscaled armour would have left 10.
    EXPECT_FLOAT_EQ(body.health, 40.0f * 10.0f / 90.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[0].health, -100.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[2].health, 0.0f);
}

TEST_F(CombatTest, AnyPartHitWithNothingLeftToLoseGoesNowhere) {
    // With every part crippled the sum of the shares is 0, and in the second half the unit's
    // maximum is 0. Both stand in the divisor of the spread, so the hit has to end before the
    // division.
    for (auto& p : stats.bodyParts) {
        p.state = 1;
        p.health = -5.0f * p.maxHealth;
    }
    EXPECT_FALSE(stats.ApplyHit(unit, vitals, Hit(kSlash, 50.0f, 6), nullptr));
    // Fresh parts are needed here, so that the zero maximum is the only reason left for the blow
    // to fail.
    stats = MakeBody();
    vitals.maxHealth = 0.0f;
    EXPECT_FALSE(stats.ApplyHit(unit, vitals, Hit(kSlash, 50.0f, 6), nullptr));
    for (const auto& p : stats.bodyParts)
        EXPECT_EQ(p.health, p.maxHealth);
}

// ---- wear ----------------------------------------------------------------------------------

struct SWearRow {
    const char* name;
    float condition;
    int32_t divisor;
    float amount;
    float conditionAfter;
    std::vector<int32_t> acks;
};

class WearItemTest : public CombatTest, public ::testing::WithParamInterface<SWearRow> {};

TEST_P(WearItemTest, ConditionFallsAndTheOwnerHears) {
    const SWearRow& row = GetParam();
    SItemWear item{row.condition, 100.0f, row.divisor}; // worn out below 30
    // The last two arguments are the codes to send: 36 when the item breaks and 38 when it becomes
    // worn out.
    WearItem(&item, &unit, row.amount, 36, 38);
    EXPECT_FLOAT_EQ(item.condition, row.conditionAfter);
    EXPECT_EQ(unit.acks, row.acks);
}

// A positive divisor slows wear, 10 / 4 = 2.5, and others leave the amount whole. The worn-out
// code is sent only when the limit is crossed, so 25 to 20 is silent. Breaking comes before it:
// from 35 to 0.5 the item also passes 30, yet only 36 is sent, since 0.5 already counts as zero.
// The condition may go negative. Amounts that are not above 0 do nothing, which includes NaN.
INSTANTIATE_TEST_SUITE_P(Rows, WearItemTest,
                         ::testing::Values(SWearRow{"plainWear", 80.0f, 0, 10.0f, 70.0f, {}},
                                           SWearRow{"divisorSlowsWear", 80.0f, 4, 10.0f, 77.5f, {}},
                                           SWearRow{"negativeDivisorIsIgnored", 80.0f, -4, 10.0f, 70.0f, {}},
                                           SWearRow{"crossingTheLimitIsWornOut", 35.0f, 0, 10.0f, 25.0f, {38}},
                                           SWearRow{"justAboveTheLimitCrosses", 30.5f, 0, 1.0f, 29.5f, {38}},
                                           SWearRow{"alreadyWornSaysNothing", 25.0f, 0, 5.0f, 20.0f, {}},
                                           SWearRow{"roundsToZeroIsBroken", 35.0f, 0, 34.5f, 0.5f, {36}},
                                           SWearRow{"belowZeroIsBroken", 5.0f, 0, 10.0f, -5.0f, {36}},
                                           SWearRow{"noAmountNoWear", 50.0f, 0, 0.0f, 50.0f, {}},
                                           SWearRow{"negativeAmountNoWear", 50.0f, 0, -5.0f, 50.0f, {}},
                                           SWearRow{"nanAmountNoWear", 50.0f, 0, kNaN, 50.0f, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CombatTest, WearNeedsAnItemAndAUnit) {
    SItemWear item{50.0f, 100.0f, 0};
    // Without an owner the item does not wear at all; the amount is not just taken silently.
    WearItem(&item, nullptr, 10.0f, 36, 38);
    EXPECT_EQ(item.condition, 50.0f);
    WearItem(nullptr, &unit, 10.0f, 36, 38);
    EXPECT_TRUE(unit.acks.empty());
}

struct SArmorWearRow {
    const char* name;
    int32_t part;
    int32_t layer;
    std::vector<int> worn; // positions that lose the amount
};

class ArmorWearTest : public CombatTest, public ::testing::WithParamInterface<SArmorWearRow> {};

TEST_P(ArmorWearTest, PositionsOfEachPartAndLayer) {
    const SArmorWearRow& row = GetParam();
    unit.hero = true;
    // All positions are filled and all are compared, so wear on a position that the row does not
    // list fails as well.
    for (auto& slot : unit.armor)
        slot = SItemWear{100.0f, 100.0f, 0};
    stats.WearArmorOnHit(unit, row.part, row.layer, 10.0f);
    for (int position = 0; position < 7; ++position) {
        const bool expected = std::find(row.worn.begin(), row.worn.end(), position) != row.worn.end();
        EXPECT_EQ(unit.armor[position]->condition, expected ? 90.0f : 100.0f) << position;
    }
}

// The outer layer 2 has one position for the head (0), one shared by body and hands (1) and one
// for the legs (2). In layer 1 a hand wears positions 3 and 6 and a leg 4 and 5, each by the full
// amount, while the head has none. Parts or layers outside these wear nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArmorWearTest,
    ::testing::Values(SArmorWearRow{"headLayer1", 0, 1, {}}, SArmorWearRow{"headLayer2", 0, 2, {0}},
                      SArmorWearRow{"bodyLayer1", 1, 1, {3}}, SArmorWearRow{"bodyLayer2", 1, 2, {1}},
                      SArmorWearRow{"handLayer1", 2, 1, {3, 6}}, SArmorWearRow{"handLayer2", 3, 2, {1}},
                      SArmorWearRow{"legLayer1", 4, 1, {4, 5}}, SArmorWearRow{"legLayer2", 5, 2, {2}},
                      SArmorWearRow{"layer0", 1, 0, {}}, SArmorWearRow{"layer3", 1, 3, {}},
                      SArmorWearRow{"partSix", 6, 1, {}}, SArmorWearRow{"negativePart", -1, 1, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CombatTest, CreaturesAndEmptyPositionsWearNothing) {
    unit.armor[3] = SItemWear{100.0f, 100.0f, 0};
    stats.WearArmorOnHit(unit, 2, 1, 10.0f); // a creature
    EXPECT_EQ(unit.armor[3]->condition, 100.0f);
    unit.hero = true;
    // The empty position is skipped, and the item that is there still has to wear.
    stats.WearArmorOnHit(unit, 2, 1, 10.0f); // position 6 is empty
    EXPECT_EQ(unit.armor[3]->condition, 90.0f);
}

// ---- condition, running, healing ----------------------------------------------------------

TEST_F(CombatTest, LostPartsAndCondition) {
    stats.bodyParts[2].state = 1;
    stats.bodyParts[2].health = -100.0f;
    stats.bodyParts[4].state = 1;
    stats.bodyParts[4].health = -150.0f;
    stats.bodyParts[1].health = 20.0f;
    // The two crippled parts have condition shares of 0.1 and 0.15, so a quarter of the value is
    // lost and 150 remain. The wounded body does not count here.
    EXPECT_FLOAT_EQ(stats.ScaleByLostParts(200.0f), 200.0f - 200.0f * 0.25f);
    // A crippled part costs its whole share and no more, although its health is far below 0: 10
    // for the hand and 15 for the leg. The body at half its health costs half of 40, which leaves
    // 55.
    EXPECT_FLOAT_EQ(stats.ScaleByCondition(100.0f), 100.0f - 10.0f - 15.0f - 20.0f);
}

struct SRunRow {
    const char* name;
    float leftLeg;
    float rightLeg;
    float load;
    bool checkLoad;
    // Zero is the answer that allows running; 1 means that the legs forbid it and 2 that the load
    // does.
    int32_t canRun;
    float legFactor;
};

class CanRunTest : public CombatTest, public ::testing::WithParamInterface<SRunRow> {};

TEST_P(CanRunTest, LegsAndLoad) {
    const SRunRow& row = GetParam();
    stats.bodyParts[4].health = row.leftLeg; // legs of maximum 30
    stats.bodyParts[5].health = row.rightLeg;
    stats.load = row.load;
    stats.capacity = 100.0f;
    EXPECT_EQ(stats.CanRun(row.checkLoad), row.canRun);
    EXPECT_FLOAT_EQ(stats.GetLegFactor(), row.legFactor);
}

// The weaker leg decides. CanRun refuses below half of the maximum, but the leg factor drops to
// 0.5 at exactly half, so 15 of 30 still runs with factor 0.5. A leg at 0 gives 0.33. A load of
// 101 against a capacity of 100 is reported before bad legs, and is ignored when the caller does
// not ask for it.
INSTANTIATE_TEST_SUITE_P(Rows, CanRunTest,
                         ::testing::Values(SRunRow{"sound", 30, 30, 0, true, 0, 1.0f},
                                           SRunRow{"halfIsStillRunning", 15, 30, 0, true, 0, 0.5f},
                                           SRunRow{"belowHalfCannotRun", 14, 30, 0, true, 1, 0.5f},
                                           SRunRow{"downLegIsSecondLevel", 30, 0, 0, true, 1, 0.33f},
                                           SRunRow{"overloaded", 30, 30, 101, true, 2, 1.0f},
                                           SRunRow{"loadNotAsked", 30, 30, 101, false, 0, 1.0f},
                                           SRunRow{"overloadWinsOverLegs", 0, 0, 101, true, 2, 0.33f}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CombatTest, HealSpreadsOverWoundedPartsAndSkipsCrippled) {
    stats.bodyParts[0].state = 1;
    stats.bodyParts[0].health = -100.0f;
    stats.bodyParts[1].state = 2;
    stats.bodyParts[1].health = -4.0f;
    stats.bodyParts[2].health = 10.0f;
    // S = 0.4 + 0.1, f = 10 / (0.5 x 100) = 0.2 of each part's maximum.
    stats.HealVitals(vitals, 10.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[0].health, -100.0f);
    // The body gains 0.2 x 40 = 8, from -4 to 4. Being above 0 again makes it sound, so healing
    // can undo state 2 but not state 1.
    EXPECT_FLOAT_EQ(stats.bodyParts[1].health, 4.0f);
    EXPECT_EQ(stats.bodyParts[1].state, 3);
    EXPECT_FLOAT_EQ(stats.bodyParts[2].health, 14.0f);
    EXPECT_FLOAT_EQ(stats.bodyParts[3].health, 20.0f);
    // The unit's health is worked out anew from its parts, not raised by 10: the head costs 10,
    // the body 36 and the hand 3, so it ends at 51.
    EXPECT_FLOAT_EQ(vitals.health, stats.ScaleByCondition(100.0f));
}

// ---- choosing a sound part --------------------------------------------------------------

struct SSoundPartRow {
    const char* name;
    std::vector<int> unsound;
    int32_t asked;
    int32_t expected; // -1: one of the sound parts by the draw
};

class SoundPartTest : public CombatTest, public ::testing::WithParamInterface<SSoundPartRow> {};

TEST_P(SoundPartTest, NearestSoundPart) {
    const SSoundPartRow& row = GetParam();
    for (int i : row.unsound)
        stats.bodyParts[i].state = 2;
    CIsaacRandom random, twin;
    random.InitWithSeed(5u);
    twin.InitWithSeed(5u);
    const int32_t found = stats.FindSoundPart(row.asked, random);
    // Rows with a fixed answer end here, so the list of sound parts below is needed only for the
    // draw.
    if (row.expected >= 0) {
        EXPECT_EQ(found, row.expected);
        return;
    }
    std::vector<int> sound;
    for (int i = 0; i < 6; ++i)
        if (stats.bodyParts[i].state == 3)
            sound.push_back(i);
    // The candidates are counted in rising part order, and the twin repeats the one draw. A row
    // that comes this far needs at least one sound part, or the remainder would be taken by zero.
    EXPECT_EQ(found, sound[twin.Next() % sound.size()]);
}

// A sound part answers for itself. Otherwise the head passes to the body and then the hands, the
// body to the head, hands and legs, and a hand or leg to its partner and then the body. If those
// are unsound too, the draw decides: with 1, 2 and 3 gone, a blow at hand 2 lands on the head or a
// leg. The body is the answer when nothing is sound or the number is outside the range.
INSTANTIATE_TEST_SUITE_P(
    Rows, SoundPartTest,
    ::testing::Values(SSoundPartRow{"itself", {}, 4, 4}, SSoundPartRow{"headFallsToBody", {0}, 0, 1},
                      SSoundPartRow{"headThenHands", {0, 1, 2}, 0, 3}, SSoundPartRow{"bodyThenHead", {1}, 1, 0},
                      SSoundPartRow{"bodyThenLegs", {0, 1, 2, 3, 4}, 1, 5}, SSoundPartRow{"leftHandToRight", {2}, 2, 3},
                      SSoundPartRow{"rightHandToBody", {2, 3}, 3, 1}, SSoundPartRow{"leftLegToRight", {4}, 4, 5},
                      SSoundPartRow{"rightLegToBody", {4, 5}, 5, 1},
                      SSoundPartRow{"drawAmongTheRest", {1, 2, 3}, 2, -1},
                      SSoundPartRow{"noneSoundIsBody", {0, 1, 2, 3, 4, 5}, 0, 1},
                      SSoundPartRow{"outsideIsBody", {}, 9, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- effect factors --------------------------------------------------------------------------

struct SEffectRow {
    const char* name;
    float grow;
    float shrink;
    float x;
    float expected;
};

class DamageEffectTest : public ::testing::TestWithParam<SEffectRow> {};

TEST_P(DamageEffectTest, ScalesAndFloorsAtOne) {
    const SEffectRow& row = GetParam();
    // Powers not set are 0, which leaves the damage alone; index 29 raises it and index 30 lowers
    // it.
    EffectPowers effects{};
    effects[29] = row.grow;
    effects[30] = row.shrink;
    EXPECT_FLOAT_EQ(ScaleDamageByEffects(effects, row.x), row.expected);
}

// A power of 100 is a factor of 1.3, multiplied for growth and divided for shrinking, so 10
// becomes 13 and 13 becomes 10. Results below 1 are raised to 1, as with 0.25. A shrinking power
// of -1000 is left out, and the growth alone gives 13.
INSTANTIATE_TEST_SUITE_P(Rows, DamageEffectTest,
                         ::testing::Values(SEffectRow{"none", 0, 0, 12.0f, 12.0f},
                                           SEffectRow{"grow", 100, 0, 10.0f, 13.0f},
                                           SEffectRow{"shrink", 0, 100, 13.0f, 10.0f},
                                           SEffectRow{"floorOfOne", 0, 0, 0.25f, 1.0f},
                                           SEffectRow{"vanishingDivisorIgnored", 100, -1000, 10.0f, 13.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
