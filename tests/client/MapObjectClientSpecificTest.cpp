/*
 * Tests the companion that client map objects carry, which turns the owner's spell effects into
 * particles, sounds and flag bits, answers questions about health, and looks after a glow light.
 * Many tests take the same path: make an object through the world's manager, replace its effect
 * list, notify the companion, then read its records and what reached the particle and sound
 * managers. Segment is the step per tick; it counts effects down, keeps sounds and light with the
 * object and starts the timed sounds. The sound manager used here only records, so calls and
 * positions can be read back. The fixture keeps a hold on the objects it makes and gives it back
 * before the world is destroyed.
 */
#include "client/MapObjectClientSpecific.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "core/NamedValues.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A sound manager that notes what is played and lets every sample run for a
// set number of its updates; handles count up from 1.
class CRecordingSounds : public CSoundManager {
public:
    struct SPlayed {
        std::string name;
        CVector3 position;
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        int32_t handle = -1;
    };

    int32_t PlaySound3D(SSound3DParams params) override {
        const int32_t handle = nextHandle++;
        played.push_back({params.sampleName, params.position, params.minRadius, params.maxRadius, handle});
        // Only single samples get a running time; sequences last until they are stopped.
        ticksLeft[handle] = sampleTicks;
        return handle;
    }
    int32_t PlaySequence(const std::vector<std::string>& sampleNames, int32_t, const CVector3& position,
                         float minRadius, float maxRadius, int32_t, int32_t, SequenceCallback repeat) override {
        const int32_t handle = nextHandle++;
        sequences.push_back(sampleNames);
        // The callback is asked for three steps at once and not kept, so a test can read its
        // answers without playback.
        sequenceAnswers.push_back({repeat(0, 0), repeat(0, 1), repeat(1, 2)});
        // Sequences also go into the common list, marked by a prefix, so that one list shows the
        // order of everything started.
        played.push_back({"sequence " + sampleNames.front(), position, minRadius, maxRadius, handle});
        running[handle] = position;
        return handle;
    }
    // Notes the handle even if it was not running, so a needless stop would show up in the list.
    int32_t StopSequence(int32_t handle) override {
        running.erase(handle);
        stopped.push_back(handle);
        return kNoSound;
    }
    int32_t MoveSequence(int32_t handle, const CVector3& position) override {
        // Writes the position whether or not the handle is known, so a test that looks a handle up
        // here learns the last place it was moved to.
        running[handle] = position;
        return 1;
    }
    // A sample with 5 ticks still plays after four updates and has ended after the fifth. Unknown
    // handles and sequences read as not playing.
    bool IsSoundPlaying(int32_t handle) override {
        const auto found = ticksLeft.find(handle);
        return found != ticksLeft.end() && found->second > 0;
    }
    // Sample time passes only when a test calls this; the companion's own step does not advance
    // it. Counts may drop below zero and still read as ended.
    void Update() override {
        for (auto& [handle, ticks] : ticksLeft)
            --ticks;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SPlayed& sound : played)
            names.push_back(sound.name);
        return names;
    }

    int32_t sampleTicks = 5;
    int32_t nextHandle = 1;
    std::vector<SPlayed> played;
    std::map<int32_t, int32_t> ticksLeft;
    std::vector<std::vector<std::string>> sequences;
    std::vector<std::vector<int32_t>> sequenceAnswers;
    std::map<int32_t, CVector3> running;
    std::vector<int32_t> stopped;
};

::testing::AssertionResult SamePoint(const CVector3& a, const CVector3& b) {
    // Exact comparison is enough, since the expected positions are whole numbers that a float
    // holds without rounding.
    if (a.x == b.x && a.y == b.y && a.z == b.z)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// The remaining ticks go into value, which the companion counts down, and a tag of 1 keeps the
// expiry warning silent. The default of 200 ticks stays well above the warning limit of 30 in the
// tests that do not set it.
SActiveEffect Effect(uint8_t effectKind, uint8_t power, int32_t ticks = 200, uint8_t noWarning = 0) {
    SActiveEffect effect;
    effect.kind = effectKind;
    effect.intensity = power;
    effect.value = ticks;
    effect.tag = noWarning;
    return effect;
}

class MapObjectClientSpecificTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        world.SetSoundManager(&sounds);
    }
    // Released before the world goes, because the last release hands an object back to the world's
    // manager.
    void TearDown() override {
        for (CMapObject* object : held)
            object->Release();
        world.Destroy();
    }

    // Registers an object and takes a hold on it for the fixture. Health is 50 of 100, so it
    // counts as living until a test changes that. A failed registration gives null and leaves
    // nothing to release.
    CMapObject* MakeObject(int32_t objectKey = 40, ETypeID kind = CMapObjectManager::kStoneKind) {
        auto* object = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kind, objectKey));
        if (object) {
            ++object->refCount;
            held.push_back(object);
            object->localPosition = {10.0f, 12.0f, 1.0f};
            object->vitals.health = 50;
            object->vitals.maxHealth = 100;
        }
        return object;
    }
    // Gives null if the object has no companion or one of another class.
    static CMapObjectClientSpecific* CompanionOf(CMapObject* object) {
        return dynamic_cast<CMapObjectClientSpecific*>(object->GetSpecific());
    }
    // The owner's effects as an update brings them.
    static void Arrive(CMapObject* object, std::vector<SActiveEffect> effects, bool initial = false) {
        object->effects = std::move(effects);
        CompanionOf(object)->OnSpellEffectsChanged(initial ? 1 : 0);
    }
    // Effects of the kind the particle manager holds, in the order made.
    std::vector<CParticle*> ParticlesOfKind(ETypeID particleKind) {
        std::vector<CParticle*> found;
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(world.GetParticles()); object; object = walk.Next())
            if (object->GetKind() == particleKind)
                found.push_back(static_cast<CParticle*>(object));
        return found;
    }
    // Returned by value: a call shows the records as they are at that moment, and a later change
    // does not alter an earlier result.
    std::vector<CMapObjectClientSpecific::SParticleRecord> Records(CMapObject* object) {
        return CompanionOf(object)->GetParticleRecords();
    }

    // Declared before the world, which is given a pointer to it, so it is destroyed after the
    // world.
    CRecordingSounds sounds;
    CWorldClient world;
    std::vector<CMapObject*> held;
};

TEST_F(MapObjectClientSpecificTest, EveryClientMapObjectCarriesOne) {
    CMapObject* stone = MakeObject();
    ASSERT_NE(stone, nullptr);
    CMapObjectClientSpecific* companion = CompanionOf(stone);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->host, stone);
    EXPECT_EQ(companion->GetClassId(), EClassId::MapObjectClientSpecific);
    EXPECT_STREQ(companion->GetClassName(), "CMapObjectClientSpecific");
    // -1 means that no warning sound is held.
    EXPECT_EQ(companion->GetEndSound(), -1);
}

// ---- Particles ----

TEST_F(MapObjectClientSpecificTest, TwoFireshieldsShareOneParticleRescaledWhenTheStrongerEnds) {
    CMapObject* stone = MakeObject();
    // The stronger of the two sets the size: 64 / 16 = 4. When only 40 is left, the same particle
    // goes down to 2.5.
    Arrive(stone, {Effect(9, 40), Effect(9, 64)});
    ASSERT_EQ(Records(stone).size(), 1u);
    CParticle* shield = Records(stone)[0].particle;
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->GetKind(), 8215);
    EXPECT_EQ(shield->GetCarrier(), stone);
    EXPECT_FLOAT_EQ(shield->paramH, 64.0f / 16.0f);
    EXPECT_EQ(Records(stone)[0].power, 64);

    Arrive(stone, {Effect(9, 40)});
    ASSERT_EQ(Records(stone).size(), 1u);
    EXPECT_EQ(Records(stone)[0].particle, shield) << "rescaled, not replaced";
    EXPECT_FLOAT_EQ(shield->paramH, 40.0f / 16.0f);
    EXPECT_EQ(ParticlesOfKind(8215).size(), 1u);

    // The end: the effect is stopped and let go; it fades out on its own.
    Arrive(stone, {});
    EXPECT_TRUE(Records(stone).empty());
    // The particle is read after its record is gone, which relies on the particle manager still
    // keeping it while it fades.
    EXPECT_EQ(shield->GetCarrier(), nullptr);
}

TEST_F(MapObjectClientSpecificTest, AnEffectWhoseScaleIsZeroIsNotRescaled) {
    CMapObject* stone = MakeObject();
    // Scaled the same way as above, 0 / 16 gives 0.
    Arrive(stone, {Effect(11, 0)});
    ASSERT_EQ(Records(stone).size(), 1u);
    CParticle* poison = Records(stone)[0].particle;
    ASSERT_NE(poison, nullptr);
    EXPECT_EQ(poison->paramH, 0.0f) << "power 0 scales it to nothing";

    // Nothing can scale it back from 0: the rescale is left out.
    Arrive(stone, {Effect(11, 32)});
    EXPECT_EQ(Records(stone)[0].particle, poison);
    // The record takes the new power although the particle keeps its size, so the record is not a
    // measure of what is drawn.
    EXPECT_EQ(Records(stone)[0].power, 32);
    EXPECT_EQ(poison->paramH, 0.0f);
}

TEST_F(MapObjectClientSpecificTest, KindsShowTheirTablesParticle) {
    struct SRow {
        uint8_t effectKind;
        int32_t particleKind;
    };
    // Kinds 3 and 200 give the same particle as kind 19.
    const SRow rows[] = {{10, 8214}, {12, 8260}, {16, 8268}, {19, 8211}, {26, 8218},
                         {31, 8264}, {32, 8265}, {34, 8266}, {3, 8211},  {200, 8211}};
    // The earlier objects are held until the end of the test, so each new one needs a key of its
    // own.
    int32_t objectKey = 100;
    for (const SRow& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.effectKind));
        CMapObject* stone = MakeObject(objectKey++);
        Arrive(stone, {Effect(row.effectKind, 16)});
        ASSERT_EQ(Records(stone).size(), 1u);
        ASSERT_NE(Records(stone)[0].particle, nullptr);
        EXPECT_EQ(Records(stone)[0].particle->GetKind(), row.particleKind);
    }
    // These kinds are recorded without a particle, so code that walks the records has to expect
    // null.
    for (uint8_t effectKind : {15, 25, 28, 37, 38}) {
        SCOPED_TRACE(static_cast<int>(effectKind));
        CMapObject* stone = MakeObject(objectKey++);
        Arrive(stone, {Effect(effectKind, 16)});
        ASSERT_EQ(Records(stone).size(), 1u);
        EXPECT_EQ(Records(stone)[0].particle, nullptr);
    }
}

TEST_F(MapObjectClientSpecificTest, AnEffectPresentOnArrivalShowsDevelopedWithoutAStartSound) {
    CMapObject* seen = MakeObject(40);
    // Kind 9 has a start sound and kind 32 a looping one. Only the loop may begin here, since it
    // belongs to the whole time the effect lasts and not to the moment of casting.
    Arrive(seen, {Effect(9, 16), Effect(32, 16)}, true);
    ASSERT_EQ(Records(seen).size(), 2u);
    EXPECT_GT(Records(seen)[0].particle->GetSpriteCount(), 0) << "it has run its first ticks";
    EXPECT_EQ(sounds.Names(), std::vector<std::string>{"sequence magic\\FeebleMind\\start.wav"})
        << "only the looping sequence starts";

    // The same kind 9 without the initial mark: the particle begins with no sprites and the start
    // sound is heard. The list of sounds is shared with the first object, so only its last entry
    // is checked.
    CMapObject* cast = MakeObject(41);
    Arrive(cast, {Effect(9, 16)});
    EXPECT_EQ(Records(cast)[0].particle->GetSpriteCount(), 0);
    EXPECT_EQ(sounds.Names().back(), "magic\\Fireshield\\start.wav");
}

TEST_F(MapObjectClientSpecificTest, TheInvisibleBitLastsUntilTheLastInvisibilityEnds) {
    CMapObject* stone = MakeObject();
    // Unlike kind 9, two effects of kind 15 are not merged into one record. The bit must outlive
    // the first of them, so it cannot simply be cleared whenever one ends.
    Arrive(stone, {Effect(15, 16), Effect(15, 20)});
    EXPECT_EQ(Records(stone).size(), 2u) << "listed once per effect";
    EXPECT_NE(stone->flags & ObjectFlagHiddenByEffect, 0u);
    Arrive(stone, {Effect(15, 20)});
    EXPECT_NE(stone->flags & ObjectFlagHiddenByEffect, 0u);
    Arrive(stone, {});
    EXPECT_EQ(stone->flags & ObjectFlagHiddenByEffect, 0u);

    // Kind 25 drives a different bit in the same way.
    Arrive(stone, {Effect(25, 16)});
    EXPECT_NE(stone->flags & ObjectFlagHeldByEffect, 0u);
    Arrive(stone, {});
    EXPECT_EQ(stone->flags & ObjectFlagHeldByEffect, 0u);
}

TEST_F(MapObjectClientSpecificTest, WeakenShrinksAtTheStartAndGrowsBackOnlyOnTheLiving) {
    CMapObject* living = MakeObject(40);
    Arrive(living, {Effect(30, 32)});
    std::vector<CParticle*> shots = ParticlesOfKind(8219);
    ASSERT_EQ(shots.size(), 1u);
    // The sign gives the direction: power 32 makes -32 / 16 = -2 at the start and +2 at the end,
    // so the object returns to its old size.
    EXPECT_FLOAT_EQ(shots[0]->paramH, -2.0f);
    EXPECT_EQ(Records(living)[0].particle, nullptr) << "one-shots are not kept";
    Arrive(living, {});
    shots = ParticlesOfKind(8219);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FLOAT_EQ(shots[1]->paramH, 2.0f);
    EXPECT_EQ(sounds.Names().back(), "magic\\Weaken\\end.wav");

    CMapObject* dead = MakeObject(41);
    Arrive(dead, {Effect(30, 32)});
    // The start sound has already been counted, so what follows is measured against this number.
    const size_t heard = sounds.played.size();
    // Health is set before the effect is taken away, because the companion asks whether the owner
    // lives at the moment the effect ends.
    dead->vitals.health = 0;
    Arrive(dead, {});
    // Three in all: start and end on the living object, and only the start on the dead one.
    EXPECT_EQ(ParticlesOfKind(8219).size(), 3u) << "no end particle on the dead";
    EXPECT_EQ(sounds.played.size(), heard) << "and no end sound";

    // Strengthen grows first; an effect present on arrival makes no one-shot.
    CMapObject* strong = MakeObject(42);
    Arrive(strong, {Effect(29, 16)});
    // Power 16 gives +16 / 16 = 1, the opposite sign to Weaken.
    EXPECT_FLOAT_EQ(ParticlesOfKind(8219).back()->paramH, 1.0f);
    CMapObject* arrived = MakeObject(43);
    Arrive(arrived, {Effect(17, 16)}, true);
    EXPECT_TRUE(ParticlesOfKind(8216).empty());
}

// ---- Sounds ----

TEST_F(MapObjectClientSpecificTest, SpellSoundsPlayAtTheStartAndTheEndOfEachKind) {
    CMapObject* stone = MakeObject();
    // Two effects of kind 33 and one of kind 28, which has a record but no start sound. That makes
    // one sound heard but two records.
    Arrive(stone, {Effect(33, 16), Effect(33, 20), Effect(28, 16)});
    EXPECT_EQ(sounds.Names(), std::vector<std::string>{"magic\\Speed\\start.wav"}) << "once per kind";
    EXPECT_TRUE(SamePoint(sounds.played[0].position, stone->localPosition));
    EXPECT_EQ(sounds.played[0].minRadius, 10.0f);
    EXPECT_EQ(sounds.played[0].maxRadius, 50.0f);
    ASSERT_EQ(CompanionOf(stone)->GetSoundRecords().size(), 2u);
    // Both effects of kind 33 go at once while kind 28 stays, so the single end sound belongs to
    // kind 33.
    Arrive(stone, {Effect(28, 16)});
    EXPECT_EQ(sounds.Names().back(), "magic\\Speed\\end.wav");
    EXPECT_EQ(sounds.played.size(), 2u);
}

TEST_F(MapObjectClientSpecificTest, FeebleMindLoopsASequenceThatFollowsTheObject) {
    CMapObject* stone = MakeObject();
    Arrive(stone, {Effect(32, 16)});
    ASSERT_EQ(sounds.sequences.size(), 1u);
    EXPECT_EQ(sounds.sequences[0],
              (std::vector<std::string>{"magic\\FeebleMind\\start.wav", "magic\\FeebleMind\\circle.wav"}));
    EXPECT_EQ(sounds.sequenceAnswers[0], (std::vector<int32_t>{0, 0x40000001, 0x40000001}))
        << "the start once, then the circle looping";
    // The handle comes from the companion's record; the same one must be used for moving and for
    // stopping the sequence.
    const int32_t handle = CompanionOf(stone)->GetSoundRecords()[0].sound;
    stone->localPosition = {20.0f, 21.0f, 0.0f};
    // The new position reaches the sound manager only with the next step, not when the object is
    // moved.
    CompanionOf(stone)->Segment();
    EXPECT_TRUE(SamePoint(sounds.running.at(handle), stone->localPosition));

    // Weaken keeps silent on the dead, but here the loop has to be stopped whatever the owner's
    // health, and the end sound still plays.
    stone->vitals.health = 0;
    Arrive(stone, {});
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{handle});
    EXPECT_EQ(sounds.Names().back(), "magic\\FeebleMind\\end.wav") << "its end plays even on the dead";
}

TEST_F(MapObjectClientSpecificTest, StenchSoundsComeEverySeventeenTicks) {
    CMapObject* stone = MakeObject();
    Arrive(stone, {Effect(19, 16)});
    EXPECT_TRUE(sounds.played.empty());
    std::vector<int32_t> ticks;
    // The gap is counted in steps: 1, then 1 + 17 = 18, then 35; the next would be 52, past the
    // loop. The sound manager is not updated here, so its samples count as playing throughout and
    // the gap cannot depend on their end.
    for (int32_t tick = 1; tick <= 40; ++tick) {
        const size_t before = sounds.played.size();
        CompanionOf(stone)->Segment();
        if (sounds.played.size() > before)
            ticks.push_back(tick);
    }
    EXPECT_EQ(ticks, (std::vector<int32_t>{1, 18, 35}));
    // Any of the three samples may be chosen, so the test checks membership and not the order.
    for (const CRecordingSounds::SPlayed& sound : sounds.played)
        EXPECT_TRUE(sound.name == "magic\\Stench\\1.wav" || sound.name == "magic\\Stench\\2.wav" ||
                    sound.name == "magic\\Stench\\3.wav")
            << sound.name;
}

TEST_F(MapObjectClientSpecificTest, TheWarningStartsInTheTickThatBringsANamedEffectBelowThirty) {
    struct SRow {
        const char* name;
        int32_t objectKey;
        uint8_t noWarning;
        bool warned;
    };
    // A key made from a name is recognised as such, while the plain key 40 is not; only the former
    // gets a warning.
    const int32_t namedKey = NameToId("gate");
    ASSERT_TRUE(IsNameId(namedKey));
    // The second and third rows each differ from the first in one condition, the key or the flag,
    // so a failure points to that condition.
    const SRow rows[] = {
        {"Named", namedKey, 0, true},
        {"Unnamed", 40, 0, false},
        {"NoWarningFlag", namedKey, 1, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        sounds.played.clear();
        CMapObject* object = MakeObject(row.objectKey);
        // The list is set without notifying the companion, since the countdown reads the owner's
        // effects directly. From 31 the first step gives 30, which is not yet below the limit, and
        // the second gives 29.
        object->effects = {Effect(28, 16, 31, row.noWarning)};
        CompanionOf(object)->Segment();
        EXPECT_EQ(object->effects[0].value, 30);
        EXPECT_TRUE(sounds.played.empty());
        CompanionOf(object)->Segment();
        EXPECT_EQ(object->effects[0].value, 29);
        if (!row.warned) {
            EXPECT_TRUE(sounds.played.empty());
            EXPECT_EQ(CompanionOf(object)->GetEndSound(), -1);
        } else {
            ASSERT_EQ(sounds.Names(), std::vector<std::string>{"magic\\end1.wav"});
            EXPECT_EQ(sounds.played[0].minRadius, 8.0f);
            EXPECT_EQ(sounds.played[0].maxRadius, 20.0f);
            EXPECT_EQ(CompanionOf(object)->GetEndSound(), sounds.played[0].handle);
        }
        // Held back while the warning plays; again once it has ended.
        for (int32_t tick = 0; tick < sounds.sampleTicks - 1; ++tick) {
            sounds.Update();
            CompanionOf(object)->Segment();
        }
        EXPECT_EQ(sounds.played.size(), row.warned ? 1u : 0u);
        sounds.Update();
        CompanionOf(object)->Segment();
        EXPECT_EQ(sounds.played.size(), row.warned ? 2u : 0u);
        // The last hold given back: the manager takes the object (and its companion) back.
        held.pop_back();
        object->Release();
    }
}

TEST_F(MapObjectClientSpecificTest, RunOutEffectsAreNotCountedFurther) {
    CMapObject* stone = MakeObject(NameToId("gate"));
    // Both values are below the warning limit and the key is a named one, so it is only the
    // run-out value that keeps the warning silent. Counting on would move 0 to -1.
    stone->effects = {Effect(28, 16, 0), Effect(28, 16, -3)};
    CompanionOf(stone)->Segment();
    EXPECT_EQ(stone->effects[0].value, 0);
    EXPECT_EQ(stone->effects[1].value, -3);
    EXPECT_TRUE(sounds.played.empty());
}

// ---- Health ----

TEST_F(MapObjectClientSpecificTest, DeathAndDestructionFollowThePackedHealth) {
    struct SRow {
        int16_t health;
        int16_t maxHealth;
        int dead;
        int destroyed;
    };
    // Dead means health of zero or less. Destroyed begins below minus five times the maximum: with
    // 100 the limit is -500, which is not yet destroyed, while -501 is. With a maximum of 0 the
    // limit is 0, so -1 is enough.
    const SRow rows[] = {{1, 100, 0, 0}, {0, 100, 1, 0}, {-500, 100, 1, 0}, {-501, 100, 1, 1}, {-1, 0, 1, 1}};
    CMapObject* stone = MakeObject();
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.health) + " of " + std::to_string(row.maxHealth));
        stone->vitals.health = row.health;
        stone->vitals.maxHealth = row.maxHealth;
        EXPECT_EQ(CompanionOf(stone)->IsDead(), row.dead);
        // The owner has to give the same answer as its companion, since other code may ask either
        // one.
        EXPECT_EQ(stone->IsDead(), row.dead);
        EXPECT_EQ(CompanionOf(stone)->IsBodyDestroyed(), row.destroyed);
    }
}

TEST_F(MapObjectClientSpecificTest, HitPointsShowOnlyOverTheLivingInSight) {
    // The client world takes numbers for units only.
    CMapObject* unit = MakeObject(40, CMapObjectManager::kUnitKind);
    CompanionOf(unit)->ShowHitPoints(12, 3);
    EXPECT_TRUE(world.GetFlyingHitPoints().empty()) << "out of sight";
    // Sight is the only thing changed between the two calls, so it alone decides whether the
    // number appears.
    unit->flags |= CMapObjectClientSpecific::kFlagInSight;
    CompanionOf(unit)->ShowHitPoints(12, 3);
    ASSERT_EQ(world.GetFlyingHitPoints().size(), 1u);
    EXPECT_EQ(world.GetFlyingHitPoints()[0].unitKey, 40);
    EXPECT_EQ(world.GetFlyingHitPoints()[0].amount, 12);
    EXPECT_EQ(world.GetFlyingHitPoints()[0].flags, 3u);
    // The count staying at one shows that the call on a dead unit added nothing.
    unit->vitals.health = 0;
    CompanionOf(unit)->ShowHitPoints(5, 3);
    EXPECT_EQ(world.GetFlyingHitPoints().size(), 1u);
    CMapObject* stone = MakeObject(41);
    // The stone is living and in sight, so only its kind keeps the number away.
    stone->flags |= CMapObjectClientSpecific::kFlagInSight;
    CompanionOf(stone)->ShowHitPoints(7, 0);
    EXPECT_EQ(world.GetFlyingHitPoints().size(), 1u) << "no number over a stone";
}

// ---- Glow light ----

TEST_F(MapObjectClientSpecificTest, QuestStateOnePutsTheLightUpAndTwoTakesItDown) {
    CMapObject* gate = MakeObject();
    CMapObjectClientSpecific* companion = CompanionOf(gate);
    CLightManager* lights = world.GetLights();
    ASSERT_NE(lights, nullptr);
    const CGameSettings& settings = GetGameSettings();

    // The state is set on the object, and its companion reacts to it.
    gate->SetState(1);
    CLight* light = companion->GetGlowLight();
    ASSERT_NE(light, nullptr);
    // Noted now, because the light pointer must not be used once the light has been released.
    const int32_t lightKey = light->GetKey();
    EXPECT_EQ(lights->GetLightKeys(), std::vector<int32_t>{lightKey});
    // The bit means off, so a clear bit is a burning light.
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightOff, 0u) << "switched on";
    EXPECT_NE(light->flags & CMapObjectClientSpecific::kLightLocked, 0u);
    EXPECT_NE(light->flags & CMapObjectClientSpecific::kLightMarked, 0u);
    EXPECT_EQ(light->record.range, settings.QuestLightRadius);
    // The squared range is stored next to the range and has to change with it.
    EXPECT_FLOAT_EQ(light->squaredRange, settings.QuestLightRadius * settings.QuestLightRadius);
    // The object stands at height 1, so the light is at 1 + 2 = 3.
    EXPECT_TRUE(SamePoint(light->localPosition, {10.0f, 12.0f, 3.0f}));

    // A locked light stays where it is switched.
    companion->DisableGlowLight();
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightOff, 0u);

    // It follows the object, two above it.
    gate->localPosition = {30.0f, 31.0f, 4.0f};
    companion->Segment();
    EXPECT_TRUE(SamePoint(light->localPosition, {30.0f, 31.0f, 6.0f}));

    // State 0 leaves the light as it is; only state 2 takes it down.
    gate->SetState(0);
    EXPECT_EQ(companion->GetGlowLight(), light);
    gate->SetState(2);
    EXPECT_EQ(companion->GetGlowLight(), nullptr);
    EXPECT_TRUE(lights->GetLightKeys().empty());
    EXPECT_EQ(lights->FindInstant(lightKey), nullptr) << "released back to the manager";
}

TEST_F(MapObjectClientSpecificTest, AGlowLightGoesWithItsObject) {
    CMapObject* hero = MakeObject();
    CMapObjectClientSpecific* companion = CompanionOf(hero);
    // Set directly and not through a quest state, with false as the last argument: this light is
    // not marked, and unlike the quest light it can be switched off and on.
    companion->SetGlowLight({1.0f, 0.5f, 0.25f}, 4.0f, false);
    CLight* light = companion->GetGlowLight();
    ASSERT_NE(light, nullptr);
    const int32_t lightKey = light->GetKey();
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightMarked, 0u);
    // A range of 4 gives 1 / (4 * 4) = 1 / 16.
    EXPECT_FLOAT_EQ(light->inverseSquaredRange, 1.0f / 16.0f);
    companion->DisableGlowLight();
    EXPECT_NE(light->flags & CMapObjectClientSpecific::kLightOff, 0u);
    companion->EnableGlowLight();
    EXPECT_EQ(light->flags & CMapObjectClientSpecific::kLightOff, 0u);

    // The fixture's hold is given back by hand on the next line, so the list is emptied first to
    // keep the tear-down from releasing it again. After that release neither the object nor its
    // companion may be touched, so the light is looked up by key.
    held.clear();
    hero->Release();
    EXPECT_EQ(world.GetLights()->FindInstant(lightKey), nullptr);
}

} // namespace
