// The spell visual on a server world: its timings, the effects it makes and
// lets go, whom it hits and as whose attack, and its saved record. Hits are
// read from the units' own log lines ("Unit k was attacked by a"), which name
// the attacker as the hit reached the unit.

#include "items/SpellVisual.h"

#include "app/LogChannel.h"
#include "items/EffectArrow.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/EffectSoundSeq.h"
#include "items/EffectWall.h"
#include "net/MemoryStream.h"
#include "net/StreamVector.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/SpellDatabaseWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// MakeSpell takes its power in the same unit, so a spell of power 10 has a ratio of 1 to its
// prototype and one of power 80 a ratio of 8, the two limits in the size factor test.
constexpr float kPrototypePower = 10.0f;
// Four pi is the area of a circle of radius 2, the radius the size factor tests cast with.
constexpr float kPrototypeArea = std::numbers::pi_v<float> * 4.0f;
// A kind whose prototype has neither power nor area.
constexpr int32_t kBarePrototype = 22;

// Tests either step a visual by hand after Begin, which leaves it out of the world's list, or cast
// with world.CastSpell and let the world keep it. Hits and heals are counted from the lines
// gathered in logged, not from the units' health.
class SpellVisualTest : public UnitServerTest {
protected:
    // The base sets up the world first, then the prototypes are loaded, and the sink comes last so
    // that nothing logged during the setup ends up in logged.
    void SetUp() override {
        UnitServerTest::SetUp();
        // One prototype for every kind, all alike but kind 22's.
        CSpellDatabaseWriter writer;
        // The loop runs in kind order, so index and kind agree. A kind past the end, such as the
        // 60 of the size factor test, finds no prototype.
        for (int32_t kind = 0; kind < CSpellVisual::kKindCount; ++kind) {
            SSpellPrototype prototype;
            prototype.name = "kind " + std::to_string(kind);
            prototype.code = "k" + std::to_string(kind);
            // Zero power and zero area on one kind let the tests reach the cases where no ratio to
            // the prototype can be formed.
            prototype.power = kind == kBarePrototype ? 0.0f : kPrototypePower;
            prototype.area = kind == kBarePrototype ? 0.0f : kPrototypeArea;
            prototype.lightColour = {1.0f, 0.5f, 0.0f};
            prototype.lightRadius = 4.0f;
            prototype.lightRiseTime = 2.0f;
            writer.prototypes.push_back(prototype);
        }
        ASSERT_GT(GetSpellDatabase().LoadFromBytes(writer.Build()), 0);
        // The hit and heal lines have to pass this filter to reach the sink, or AttackersOf and
        // HealsOf would find nothing.
        SetLogFilter(LogCategoryAi);
        SetLogConsoleSink([this](const std::string& text) { logged.push_back(text); });
    }
    void TearDown() override {
        // The sink captures this, so it has to go before the fixture does. Clearing it ahead of
        // the base's TearDown also keeps lines from the world's end out of logged.
        SetLogConsoleSink({});
        SetLogFilter(0);
        UnitServerTest::TearDown();
    }

    // Writes the kind twice, into the upper 16 bits of the kind word and into the effect, so that
    // both agree: kind 3 gives the word 0x00030000. The duration goes into effect.value. The
    // returned reference stays valid for the whole test, since a growing vector moves only the
    // pointers.
    const CSpell& MakeSpell(int32_t kind, float power, float radius, int32_t duration, float speed = 0.0f) {
        auto spell = std::make_unique<CSpell>();
        spell->SetKindWord(static_cast<uint32_t>(kind) << 16);
        spell->effect.kind = static_cast<uint8_t>(kind);
        spell->effect.power = power;
        spell->effect.radius = radius;
        spell->effect.value = duration;
        spell->flightSpeed = speed;
        spells.push_back(std::move(spell));
        return *spells.back();
    }
    // A visual of the world, set up and stepped once, as the world starts one (but not listed).
    CRefPtr<CSpellVisual> Begin(const CSpell& spell, CMapObject* caster, const CVector3& point, CMapObject* target,
                                const CVector3& targetPoint, int32_t castFlag = 0) {
        // The world does not step this visual, so a test has to keep the pointer and call Segment
        // for each further tick. Checks right after Begin see the state after one step, not after
        // Init.
        CRefPtr<CSpellVisual> visual(new CSpellVisual);
        visual->Init(&world, spell, caster, point, target, targetPoint, castFlag);
        visual->Segment();
        return visual;
    }
    // The dynamic_cast also accepts types derived from T. The pointers found hold no reference, so
    // they are only good while the world keeps the effects.
    template <class T> std::vector<T*> Active() const {
        std::vector<T*> found;
        for (const auto& [key, object] : world.GetActiveEffects())
            if (auto* effect = dynamic_cast<T*>(object))
                found.push_back(effect);
        return found;
    }
    std::vector<CEffectParticle*> ActiveParticles(int32_t particleKind) const {
        std::vector<CEffectParticle*> found;
        for (CEffectParticle* particle : Active<CEffectParticle>())
            if (particle->particleKind == particleKind)
                found.push_back(particle);
        return found;
    }
    // Whom each hit on the unit so far named as its attacker ("xz" for none).
    std::vector<std::string> AttackersOf(const CUnit* unit) const {
        // The words after the key keep unit 1 from matching the lines of unit 12, since "Unit 1
        // was" does not begin "Unit 12 was".
        const std::string lead = "Unit " + std::to_string(unit->GetKey()) + " was attacked by ";
        std::vector<std::string> attackers;
        // Takes the word after the lead, up to the next space. If the attacker ends the line, find
        // gives npos, and the huge length that results makes substr take the rest.
        for (const std::string& text : logged)
            if (text.rfind(lead, 0) == 0)
                attackers.push_back(text.substr(lead.size(), text.find(' ', lead.size()) - lead.size()));
        return attackers;
    }
    size_t HealsOf(const CUnit* unit) const {
        const std::string line = "Unit " + std::to_string(unit->GetKey()) + " was healed";
        return static_cast<size_t>(
            std::count_if(logged.begin(), logged.end(), [&](const std::string& text) { return text.rfind(line, 0) == 0; }));
    }
    CVector3 Ground(float x, float y) { return {x, y, world.GetSurfaceHeight(x, y)}; }

    std::vector<std::unique_ptr<CSpell>> spells;
    // Grows through the whole test and is not cleared between rows, so a test with several rows
    // compares with a running total or uses a new unit for each.
    std::vector<std::string> logged;
};

} // namespace

// ---- The fireball -------------------------------------------------------------------------------

TEST_F(SpellVisualTest, AFireballFlies88TicksAndItsBallGoesOneTickBeforeTheBlast) {
    // The aim is 30 units away and the flight speed is 5. The step inside Begin already launches
    // the ball, so 88 is what the timer holds after that step.
    const CSpell& spell = MakeSpell(3, 10.0f, 2.0f, 0, 5.0f);
    CRefPtr<CSpellVisual> visual = Begin(spell, nullptr, Ground(20.0f, 20.0f), nullptr, Ground(50.0f, 20.0f));
    EXPECT_EQ(visual->state, CSpellVisual::StateUpdate);
    EXPECT_EQ(visual->timer, 88);
    ASSERT_NE(dynamic_cast<CEffectParticle*>(visual->mainEffect.Get()), nullptr);

    int32_t steps = 0;
    // The bound of 200 ends the loop if the ball is never let go, so that the count below fails
    // instead of the test hanging.
    while (visual->mainEffect && steps < 200) {
        visual->Segment();
        ++steps;
    }
    // From 88 down to -1 takes 89 steps. The ball goes in the step that reaches -1, while the
    // state changes only in the step after it.
    EXPECT_EQ(steps, 89);
    EXPECT_EQ(visual->timer, -1);
    EXPECT_EQ(visual->state, CSpellVisual::StateUpdate) << "the ball is gone, the blast still to come";
    EXPECT_TRUE(ActiveParticles(8194).empty());

    // The ninetieth step brings the blast: one particle of kind 8194, a new timer of 35 for the
    // end phase, and the visual's point at the aim's x of 50.
    visual->Segment();
    EXPECT_EQ(visual->state, CSpellVisual::StateEnd);
    EXPECT_EQ(visual->timer, 35);
    EXPECT_EQ(ActiveParticles(8194).size(), 1u);
    EXPECT_FLOAT_EQ(visual->point.x, 50.0f);
}

// A short flight plays its one-shot launch sound; a long one a looping sequence after it.
TEST_F(SpellVisualTest, AFireballsFlightSoundDependsOnItsLength) {
    struct SRow {
        float distance;
        bool sequence;
    };
    // The short flight has to run first: its check that no sound sequence is active looks at the
    // whole world, not just at this visual.
    for (const SRow row : {SRow{5.0f, false}, SRow{30.0f, true}}) {
        SCOPED_TRACE(row.distance);
        const CSpell& spell = MakeSpell(3, 10.0f, 2.0f, 0, 5.0f);
        // The one-shot sound of the row before plays out on its own.
        const std::vector<CEffectSound*> earlier = Active<CEffectSound>();
        CRefPtr<CSpellVisual> visual =
            Begin(spell, nullptr, Ground(20.0f, 20.0f), nullptr, Ground(20.0f + row.distance, 20.0f));
        // Null both when the visual holds no sound and when it holds one of another type; the
        // short row therefore checks soundEffect itself as well.
        auto* sequence = dynamic_cast<CEffectSoundSeq*>(visual->soundEffect.Get());
        std::vector<std::string> oneShots;
        for (CEffectSound* sound : Active<CEffectSound>())
            if (sound->loop == 0 && std::find(earlier.begin(), earlier.end(), sound) == earlier.end())
                oneShots.push_back(sound->GetSoundName());
        if (row.sequence) {
            ASSERT_NE(sequence, nullptr);
            EXPECT_EQ(sequence->leadIn, "magic\\Fireball\\start.wav");
            EXPECT_EQ(sequence->fileNames, std::vector<std::string>{"magic\\Fireball\\circle.wav"});
            EXPECT_TRUE(oneShots.empty());
        } else {
            EXPECT_FALSE(visual->soundEffect) << "a one-shot sound is not held";
            EXPECT_TRUE(Active<CEffectSoundSeq>().empty());
            // The comparison is exact to the letter case, and the folder is spelled FireBall here
            // but Fireball in the sequence above.
            EXPECT_EQ(oneShots, std::vector<std::string>{"magic\\FireBall\\start.wav"});
        }
    }
}

// With start and aim the same there is nothing to fly, so the step inside Begin goes straight to
// the end phase and reaches the same state, timer and blast as the ninetieth step of the long
// flight.
TEST_F(SpellVisualTest, AFireballAtItsOwnPointBurstsAtOnce) {
    const CSpell& spell = MakeSpell(3, 10.0f, 2.0f, 0, 5.0f);
    CRefPtr<CSpellVisual> visual = Begin(spell, nullptr, Ground(20.0f, 20.0f), nullptr, Ground(20.0f, 20.0f));
    EXPECT_EQ(visual->state, CSpellVisual::StateEnd);
    EXPECT_EQ(visual->timer, 35);
    EXPECT_FALSE(visual->mainEffect);
    EXPECT_EQ(ActiveParticles(8194).size(), 1u);
    EXPECT_TRUE(ActiveParticles(8192).empty()) << "no ball to fly";
}

// ---- Hit records and hits -----------------------------------------------------------------------

TEST_F(SpellVisualTest, AHitRecordCarriesTheKindsShareAndSpreadsALastingSpell) {
    // The column deathFlag is compared with the record's attackKind, and spread with its
    // armorFactor.
    struct SRow {
        int32_t kind;
        int32_t duration;
        float power;
        int32_t damageKind; // -1: no share
        int32_t deathFlag;
        float damage;
        float spread;
    };
    // The expected spread fits 4 / duration, held to at most 1: kind 6 lasting 12 gives 4 / 12 =
    // 1/3 and a damage of 6 x 1/3 = 2, kind 8 lasting 8 gives 0.5 and 10 x 0.5 = 5. Durations of 4
    // or less, zero included, keep 1. Kinds without a share have no damage, yet their spread still
    // follows the duration, as 4 / 30 for kind 24 shows.
    const SRow rows[] = {
        {0, 1, 10.0f, 3, 0, 10.0f, 1.0f},         {41, 0, 10.0f, 5, 0, 10.0f, 1.0f},
        {2, 1, 10.0f, 4, 0, 10.0f, 1.0f},         {6, 12, 6.0f, 3, 1, 2.0f, 1.0f / 3.0f},
        {7, 4, 10.0f, 5, 1, 10.0f, 1.0f},         {8, 8, 10.0f, 4, 1, 5.0f, 0.5f},
        {12, 1, 10.0f, -1, 0, 0.0f, 1.0f},        {24, 30, 10.0f, -1, 0, 0.0f, 4.0f / 30.0f},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        CSpellVisual visual;
        // BuildHitRecord works without a world and a caster, so the visual is set up but not
        // stepped.
        visual.Init(nullptr, MakeSpell(row.kind, row.power, 1.0f, row.duration), nullptr, {}, nullptr, {}, 0);
        const CHitRecord record = visual.BuildHitRecord();
        // Goes through every damage kind, so a share in a second slot fails too. For -1 no index
        // matches and all shares have to be 0.
        for (int32_t kind = 0; kind < CHitRecord::kDamageKinds; ++kind)
            EXPECT_EQ(record.shares[static_cast<size_t>(kind)], kind == row.damageKind ? 1.0f : 0.0f) << kind;
        EXPECT_FLOAT_EQ(record.damage, row.damage);
        EXPECT_FLOAT_EQ(record.armorFactor, row.spread);
        EXPECT_EQ(record.attackKind, row.deathFlag);
        EXPECT_EQ(record.attackValue, CHitRecord::kDecided) << "a spell's hit cannot miss";
        EXPECT_EQ(record.bodyPart, CHitRecord::kAnyPart);
        EXPECT_EQ(record.power, 1.0f);
        EXPECT_EQ(record.weaponValue, 0);
    }
}

TEST_F(SpellVisualTest, TheSizeFactorGrowsWithPowerBetweenItsLimits) {
    struct SRow {
        int32_t kind;
        float power;
        float size;
    };
    // About 1.986 - 0.2 = 1.786. The same formula gives 1 - 0.2 = 0.8 at a ratio of 1, the lower
    // limit.
    const float largest = std::pow(8.0f, 0.33f) - 0.2f;
    // The ratio of spell power to prototype power is held between 1 and 8: at 20 the size is that
    // of 8, and at 0.5, where the formula would give about 0.6, it stays 0.8. With no prototype
    // power to divide by, the smallest size is used.
    const SRow rows[] = {
        {0, kPrototypePower, 0.8f},
        {0, 8.0f * kPrototypePower, largest},
        {0, 20.0f * kPrototypePower, largest},
        {0, 0.5f * kPrototypePower, 0.8f},
        {kBarePrototype, kPrototypePower, 0.8f}, // a prototype without power
        {60, kPrototypePower, 0.8f},             // no prototype at all
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.kind << " at " << row.power);
        CSpellVisual visual;
        visual.Init(nullptr, MakeSpell(row.kind, row.power, 2.0f, 0), nullptr, {}, nullptr, {}, 0);
        EXPECT_FLOAT_EQ(visual.GetSizeFactor(), row.size);
    }
    // Pins the computed limit to a plain number, so that a slip in the formula above cannot go
    // unnoticed.
    EXPECT_NEAR(largest, 1.786f, 1e-3f);

    // A zero prototype area must not lead to a division by zero; the area factor falls back to the
    // same 0.8 as the size factor.
    CSpellVisual bare;
    bare.Init(nullptr, MakeSpell(kBarePrototype, 10.0f, 2.0f, 0), nullptr, {}, nullptr, {}, 0);
    EXPECT_FLOAT_EQ(bare.GetAreaFactor(), 0.8f) << "a prototype without area";
}

// The line through P along (1, 0) catches a unit 0.4 beside it 3 along when
// the radius reaches it, and never one 0.6 beside it.
TEST_F(SpellVisualTest, AHitAlongALineReachesOnlyUnitsNearTheLineWithinTheRadius) {
    const CVector3 centre = Ground(30.0f, 30.0f);
    CUnit* along = MakeUnit("townsman", {centre.x + 3.0f, centre.y + 0.4f, 0.0f}, 3);
    // This unit is only 0.6 from the centre, well inside either radius, so nothing but its
    // distance from the line can keep it out.
    CUnit* beside = MakeUnit("townsman", {centre.x, centre.y + 0.6f, 0.0f}, 3);
    // Both units stand close to the limit under test, so one that was shifted when placed would
    // make the hit checks meaningless.
    ASSERT_FLOAT_EQ(along->localPosition.y, centre.y + 0.4f);
    ASSERT_FLOAT_EQ(beside->localPosition.y, centre.y + 0.6f);
    struct SRow {
        float radius;
        size_t alongHits;
    };
    size_t expected = 0;
    // The first unit is sqrt(9 + 0.16), about 3.027, from the centre, so 3.0 falls just short and
    // 3.03 just reaches it. The radius is thus measured straight from the centre to the unit, not
    // along the line, where the distance is 3.
    for (const SRow row : {SRow{3.0f, 0}, SRow{3.03f, 1}}) {
        SCOPED_TRACE(row.radius);
        CSpellVisual visual;
        visual.Init(&world, MakeSpell(6, 1.0f, row.radius, 1), nullptr, centre, nullptr, centre, 0);
        visual.HitLine({1.0f, 0.0f, 0.0f});
        // A running total, because the hits of the earlier rows are still in logged.
        expected += row.alongHits;
        EXPECT_EQ(AttackersOf(along).size(), expected);
        EXPECT_TRUE(AttackersOf(beside).empty());
    }
}

// A fire wall of duration 12 hits at timer 12, 8, 4 and 0; only the first round names the caster.
TEST_F(SpellVisualTest, AFireWallHitsEveryFourTicksAndNamesItsCasterOnlyFirst) {
    CUnit* caster = MakeUnit("townsman", {20.0f, 10.0f, 0.0f});
    // The cast runs along y from (20, 10) to (20, 20), so the wall lies along x. The victim, 1
    // beside the aim, is on the wall's line and within its radius of 3.
    CUnit* victim = MakeUnit("townsman", {21.0f, 20.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(6, 2.0f, 3.0f, 12);
    CRefPtr<CSpellVisual> visual = Begin(spell, caster, caster->localPosition, nullptr, Ground(20.0f, 20.0f));
    auto* wall = dynamic_cast<CEffectWall*>(visual->mainEffect.Get());
    ASSERT_NE(wall, nullptr);
    // The absolute value accepts either of the two directions across the cast.
    EXPECT_NEAR(std::fabs(wall->wallVector.x), 3.0f, 1e-4f) << "across the cast, as long as the radius";
    EXPECT_NEAR(wall->wallVector.y, 0.0f, 1e-4f);
    EXPECT_EQ(visual->footprintFlag, 1);

    std::vector<int32_t> hitTimers;
    // Twenty steps go well past the wall's end at timer -1, so a hit after the last round would
    // show.
    for (int32_t step = 0; step < 20; ++step) {
        const size_t before = AttackersOf(victim).size();
        // Read before the step, since Segment changes it. The first entry of 12 shows that the
        // step inside Begin raised the wall without hitting the victim.
        const int32_t timer = visual->timer;
        visual->Segment();
        if (AttackersOf(victim).size() > before)
            hitTimers.push_back(timer);
    }
    EXPECT_EQ(hitTimers, (std::vector<int32_t>{12, 8, 4, 0}));
    EXPECT_EQ(AttackersOf(victim),
              (std::vector<std::string>{std::to_string(caster->GetKey()), "xz", "xz", "xz"}));
    EXPECT_FALSE(visual->mainEffect) << "the wall burns out at timer -1";
    EXPECT_EQ(visual->footprintFlag, 0);
}

// ---- Objects that go ------------------------------------------------------------------------------

TEST_F(SpellVisualTest, DeletingTheTargetEndsTheVisualAndItsEffectsLeaveTheUpdateMap) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("townsman", {20.0f, 10.0f, 0.0f});
    CUnit* target = MakeUnit("townsman", {20.0f, 18.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(8, 1.0f, 2.0f, 40);
    ASSERT_TRUE(world.CastSpell(spell, caster, caster->localPosition, target, target->localPosition, 0));
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    const CSpellVisual& visual = *world.GetSpellVisuals()[0];
    // The keys are copied now because visual refers to an object that the world lets go when the
    // target is deleted; the reference must not be used after that.
    const std::vector<int32_t> keys{visual.mainEffect.GetKey(), visual.soundEffect.GetKey(),
                                    visual.lightEffect.GetKey()};
    for (const int32_t key : keys) {
        // Makes sure that the main effect, the sound and the light all exist before their removal
        // is checked.
        ASSERT_NE(key, -1);
        EXPECT_TRUE(world.GetActiveEffects().Contains(key)) << key;
    }

    // No world step follows: the visual and its effects have to be gone when DeleteObject returns.
    world.DeleteObject(target->GetKey());
    EXPECT_TRUE(world.GetSpellVisuals().empty());
    for (const int32_t key : keys)
        EXPECT_FALSE(world.GetActiveEffects().Contains(key)) << key;
}

TEST_F(SpellVisualTest, ACastWhoseCasterIsDeletedHitsInNobodysName) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("townsman", {20.0f, 10.0f, 0.0f});
    CUnit* victim = MakeUnit("townsman", {20.0f, 18.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(8, 1.0f, 2.0f, 8);
    ASSERT_TRUE(world.CastSpell(spell, caster, caster->localPosition, victim, victim->localPosition, 0));
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    // The test's own reference keeps the visual usable whatever the world does with its list.
    CRefPtr<CSpellVisual> visual = world.GetSpellVisuals()[0];

    // The caster goes before the first round of hits. In the fire wall test that round still names
    // the caster; here it finds the reference cleared and the hit has no attacker.
    world.DeleteObject(caster->GetKey());
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u) << "the cloud stays without its caster";
    EXPECT_FALSE(visual->caster);
    visual->Segment();
    EXPECT_EQ(AttackersOf(victim), std::vector<std::string>{"xz"});
}

// ---- Missiles -------------------------------------------------------------------------------------

TEST_F(SpellVisualTest, AFireArrowHurtsItsTargetWhenItArrives) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnit* target = MakeUnit("townsman", {26.0f, 20.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(0, 3.0f, 0.0f, 0);
    ASSERT_TRUE(world.CastSpell(spell, caster, caster->localPosition, target, target->localPosition, 0));
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    CRefPtr<CSpellVisual> visual = world.GetSpellVisuals()[0];
    auto* arrow = dynamic_cast<CEffectArrow*>(visual->mainEffect.Get());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->particleKind, 8209);
    EXPECT_EQ(arrow->soundName, "magic\\Firearrow\\circle.wav");
    EXPECT_EQ(arrow->launcherKey, caster->GetKey());

    int32_t arrived = -1;
    // Stops at the first hit or after 30 ticks. If nothing arrives, arrived stays -1 and the check
    // after the loop fails.
    for (int32_t tick = 1; tick <= 30 && arrived < 0; ++tick) {
        world.StepWorld(false);
        const bool hit = !AttackersOf(target).empty();
        // Compared in both directions in each tick: a hit before the end state fails, and so does
        // an end state without a hit.
        EXPECT_EQ(hit, visual->state == CSpellVisual::StateEnd) << "hurt exactly when the arrow lands, tick " << tick;
        if (hit)
            arrived = tick;
    }
    // A hit made by the cast itself would be seen at tick 1, so this asks for a real flight.
    EXPECT_GT(arrived, 1);
    EXPECT_EQ(AttackersOf(target), std::vector<std::string>{std::to_string(caster->GetKey())});
    EXPECT_FALSE(visual->mainEffect);
    EXPECT_EQ(ActiveParticles(8257).size(), 1u) << "the sparks at the impact";
}

// ---- Kinds that do not strike ---------------------------------------------------------------------

TEST_F(SpellVisualTest, ATeleportOfDuration5MovesTheCasterInItsThirtiethEndStep) {
    CUnit* caster = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    const CSpell& spell = MakeSpell(28, 1.0f, 0.0f, 5);
    CRefPtr<CSpellVisual> visual = Begin(spell, caster, caster->localPosition, nullptr, Ground(30.0f, 22.0f));
    // 35 is 30 steps plus the duration of 5, so the timer stands at the duration when the caster
    // is moved.
    EXPECT_EQ(visual->timer, 35);
    for (int32_t step = 1; step < 30; ++step) {
        visual->Segment();
        ASSERT_FLOAT_EQ(caster->localPosition.x, 20.0f) << step;
    }
    visual->Segment();
    EXPECT_EQ(visual->timer, 5);
    EXPECT_FLOAT_EQ(caster->localPosition.x, 30.0f);
    EXPECT_FLOAT_EQ(caster->localPosition.y, 22.0f);
    ASSERT_EQ(caster->effects.size(), 1u);
    EXPECT_EQ(caster->effects[0].kind, 28);
}

TEST_F(SpellVisualTest, ALinkWhoseCasterDiesEndsWithAcknowledgement25) {
    CUnit* caster = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    // Acknowledgements are read per player, so the caster needs one for the 25 to be seen.
    CPlayer* player = GivePlayer(caster, 0);
    CUnit* target = MakeUnit("townsman", {24.0f, 20.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(27, 1.0f, 0.0f, 50);
    CRefPtr<CSpellVisual> visual = Begin(spell, caster, caster->localPosition, target, target->localPosition);
    ASSERT_EQ(visual->state, CSpellVisual::StateEnd);
    ASSERT_NE(dynamic_cast<CEffectWall*>(visual->mainEffect.Get()), nullptr);
    // A step with both units alive keeps the link, which ties the end below to the caster's death
    // and not to the passing of time.
    visual->Segment();
    EXPECT_EQ(visual->state, CSpellVisual::StateEnd);

    caster->SetDead(1);
    visual->Segment();
    EXPECT_GE(visual->state, CSpellVisual::StateFinish);
    EXPECT_EQ(Acks(player), std::vector<int32_t>{25});
    // The step after the finish returns 0, and the wall has been let go by then.
    EXPECT_EQ(visual->Segment(), 0);
    EXPECT_FALSE(visual->mainEffect);
}

// Kind 12 leaves one effect record (grade of the size factor, the cast
// flag's low byte) and the world lets the visual go in the next tick.
TEST_F(SpellVisualTest, AnEffectRecordKindMarksItsTargetOnceAndFinishesNextTick) {
    CUnit* target = MakeUnit("townsman", {24.0f, 20.0f, 0.0f}, 3);
    const CSpell& spell = MakeSpell(12, kPrototypePower, 0.0f, 40);
    // Power equal to the prototype's gives a ratio of 1 and a size factor of 0.8, and 0.8 x 16 =
    // 12.8 is cut to 12. Of the cast flag 0x105 the tag keeps 0x05.
    ASSERT_TRUE(world.CastSpell(spell, nullptr, Ground(20.0f, 20.0f), target, target->localPosition, 0x105));
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    // The record is there as soon as CastSpell returns, before any world step.
    ASSERT_EQ(target->effects.size(), 1u);
    EXPECT_EQ(target->effects[0].kind, 12);
    EXPECT_EQ(target->effects[0].intensity, 12) << "trunc(0.8 x 16)";
    EXPECT_EQ(target->effects[0].value, 40);
    EXPECT_EQ(target->effects[0].tag, 0x05);

    world.StepWorld(false);
    EXPECT_TRUE(world.GetSpellVisuals().empty());
    // Still one: the step that ends the visual adds no second record.
    EXPECT_EQ(target->effects.size(), 1u);
}

// A heal cast by its item at a unit of full health heals and shows its
// sparkle, but plays no sound and lights no light; cast by hand it does both.
TEST_F(SpellVisualTest, AQuietHealAtFullHealthMakesNoSoundOrLight) {
    struct SRow {
        int32_t castFlag;
        bool shown;
    };
    // Counts the heal sounds of the whole world, so each row compares with the count taken just
    // before its own cast.
    auto healingSounds = [this] {
        const std::vector<CEffectSound*> sounds = Active<CEffectSound>();
        return std::count_if(sounds.begin(), sounds.end(), [](CEffectSound* sound) {
            return sound->GetSoundName() == "magic\\Healing\\start.wav";
        });
    };
    for (const SRow row : {SRow{1, false}, SRow{0, true}}) {
        SCOPED_TRACE(row.castFlag);
        // A new unit for each row, at y 24 for the quiet cast and y 20 for the other, so that
        // HealsOf starts from zero.
        CUnit* target = MakeUnit("townsman", {24.0f, 20.0f + static_cast<float>(row.castFlag) * 4.0f, 0.0f}, 3);
        // The case under test is a heal with nothing to restore, so this has to hold before the
        // cast.
        ASSERT_EQ(target->vitals.health, target->vitals.maxHealth);
        const CSpell& spell = MakeSpell(24, 5.0f, 0.0f, 1);
        const auto soundsBefore = healingSounds();
        CRefPtr<CSpellVisual> visual =
            Begin(spell, nullptr, Ground(20.0f, 20.0f), target, target->localPosition, row.castFlag);
        EXPECT_EQ(visual->state, CSpellVisual::StateEnd);
        EXPECT_EQ(HealsOf(target), 1u);
        // A sparkle from the row before may still be active, so the search is for one carried by
        // this row's unit.
        bool carried = false;
        for (CEffectParticle* particle : ActiveParticles(8198))
            carried = carried || particle->carrierKey == target->GetKey();
        EXPECT_TRUE(carried);
        EXPECT_EQ(static_cast<bool>(visual->lightEffect), row.shown);
        EXPECT_EQ(healingSounds() - soundsBefore, row.shown ? 1 : 0);
    }
}

// ---- The saved record -----------------------------------------------------------------------------

// A record whose two copies of P differ (as a record of the older layout
// read in this one does) is refused with a reason, never misread.
TEST_F(SpellVisualTest, ARecordWhosePointsDisagreeIsRefused) {
    const CSpell& spell = MakeSpell(5, 1.0f, 2.0f, 10);
    CRefPtr<CSpellVisual> visual = Begin(spell, nullptr, Ground(20.0f, 20.0f), nullptr, Ground(24.0f, 20.0f));
    // This record is altered below and at the end loaded unchanged, which shows that the refusals
    // come from the differing points and not from the way records are read in general.
    CMemoryStream good;
    visual->Save(good);

    // Kind word, caster, target, origin, aim, position, mode, steps, the spell, then what follows.
    CMemoryStream old;
    old.WriteUInt32(spell.GetKindWord());
    old.WriteInt32(-1);
    old.WriteInt32(-1);
    for (int32_t i = 0; i < 3; ++i)
        WriteVector(old, Ground(20.0f, 20.0f));
    old.WriteInt32(0);
    old.WriteInt32(3);
    // The const_cast is allowed because MakeSpell creates the spell as a non-const object; only
    // the returned reference is const.
    const_cast<CSpell&>(spell).Write(old);
    // Gives the reader values to go on with past the spell, each different from the one before.
    for (int32_t i = 0; i < 8; ++i)
        old.WriteInt32(0x3F800000 + i);

    CMemoryStream moved;
    // Replaces the last four bytes with the float 99.0. The length stays that of a good record, so
    // only the value can give it away.
    moved.Write(good.GetBuffer(), good.GetLength() - 4);
    moved.WriteFloat(99.0f);

    for (CMemoryStream* stream : {&old, &moved}) {
        stream->Seek(0);
        CRefPtr<CSpellVisual> read(new CSpellVisual);
        EXPECT_FALSE(read->Load(*stream, &world));
        EXPECT_NE(read->GetLoadError().find("differ"), std::string::npos) << read->GetLoadError();
        // A refused visual stays outside the world: Load must not leave its world pointer set.
        EXPECT_EQ(read->world, nullptr);
    }
    good.Seek(0);
    CRefPtr<CSpellVisual> read(new CSpellVisual);
    EXPECT_TRUE(read->Load(good, &world)) << read->GetLoadError();
}
