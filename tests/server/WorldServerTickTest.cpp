// The server tick: the pause, the phase of the environment job, which objects
// step in which zone kind, units falling asleep and waking, effects that
// finish, and the weather.

#include "server/WorldServer.h"

#include "core/IsaacRandom.h"
#include "items/EffectManager.h"
#include "items/EffectTornado.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An effect that steps until told it has finished.
class CTestEffect : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    // The answer decides whether the effect lives on: after a 0 the world takes it out of its
    // update and drops its hold. The other effect is removed within the step, while the world is
    // still walking its effects.
    int Segment() override {
        ++steps;
        if (world && removes >= 0)
            world->RemoveFromUpdate(removes);
        return finished ? 0 : 1;
    }
    const char* GetClassName() const override { return "CTestEffect"; }
    EClassId GetClassId() const override { return EClassId::EffectSound; }

    // Set against the number of ticks, this shows a skipped step as well as a double one.
    int32_t steps = 0;
    bool finished = false;
    // The key of an effect this one takes out when it steps, or -1.
    int32_t removes = -1;
    // Needed only when removes is set. While it is null the step leaves other effects alone.
    CWorldServer* world = nullptr;
};

// Adds a way to see from outside whether a tick stepped a unit, and a way to run the environment
// job without ticking.
class WorldServerTickTest : public UnitServerTest {
protected:
    // Marks the unit so that the next tick shows whether it was stepped: its
    // step always clears what its alert state received.
    static void Probe(CUnit* unit) { Half(unit).alertState.received = 7; }
    // Holds only for a unit marked by Probe since its last step: the value stays at 0 once
    // cleared, so the mark must be renewed before each tick that is checked.
    static bool WasStepped(CUnit* unit) { return Half(unit).alertState.received == 0; }
    bool IsAwake(const CUnit* unit) const { return world.GetAIActiveUnits().Contains(unit->GetKey()); }
    // Runs the environment job as often as asked and answers the precipitation state after each run.
    std::vector<int32_t> RunEnvironment(int runs) {
        std::vector<int32_t> states;
        for (int i = 0; i < runs; ++i) {
            // Called directly and not through Segment, so neither the tick counter nor the phase
            // of the job matters here.
            world.UpdateEnvironment();
            states.push_back(world.GetPrecipitationState());
            // Checked after each run: the light factor must fit the state that this same run left
            // behind, 1.0 when dry and 0.9 when something falls.
            EXPECT_EQ(world.weatherLightFactor, states.back() == PrecipitationDry ? 1.0f : 0.9f);
        }
        return states;
    }
};

} // namespace

TEST_F(WorldServerTickTest, TheEnvironmentJobRunsAtTicksThreeSixtySevenAndOneThirtyOne) {
    // The light factor follows the stored precipitation only when the job
    // runs: flip the precipitation after each run and note when it was seen.
    world.SetPrecipitation(PrecipitationRain, CWorldServer::kRainIntensity);
    // Holds the ticks at which the light was seen to change. Rain set above shows at tick 3 as
    // 0.9, the dry state set then shows at 67 as 1.0, and the rain set after that shows at 131.
    std::vector<int32_t> runs;
    float seen = world.weatherLightFactor;
    // The runs lie 64 ticks apart, so 140 ticks take in the third run and end well before a fourth
    // at 195.
    for (int i = 0; i < 140; ++i) {
        world.Segment();
        if (world.weatherLightFactor == seen)
            continue;
        seen = world.weatherLightFactor;
        runs.push_back(world.tickCounter);
        // Sets the opposite of what was just seen, as the next run could not be noticed if the
        // factor stayed the same.
        world.SetPrecipitation(seen == 1.0f ? PrecipitationRain : PrecipitationDry, CWorldServer::kRainIntensity);
    }
    EXPECT_EQ(runs, (std::vector<int32_t>{3, 67, 131}));
}

TEST_F(WorldServerTickTest, APausedWorldStandsStillWhileTheTickGoesOn) {
    CUnit* unit = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    ASSERT_TRUE(world.GetZoneScript().Load("GlobalVars(n:float) WorldScript( n = 1 )"));
    // The script has to be switched on, or n staying at 0 would not show that the pause held it
    // back.
    world.runZoneScript = 1;
    world.paused = 1;
    // The two counters part during a pause: tickCounter stands still with the world, while
    // updateCounter goes up with each call of Segment.
    const int32_t ticks = world.tickCounter;
    const int32_t updates = world.updateCounter;
    // One mark is enough for all five ticks, since no step may clear it. The same mark is then
    // cleared by the first tick after the pause.
    Probe(unit);
    for (int i = 0; i < 5; ++i)
        world.Segment();
    EXPECT_EQ(world.tickCounter, ticks);
    EXPECT_EQ(world.updateCounter, updates + 5);
    EXPECT_FALSE(WasStepped(unit));
    EXPECT_EQ(Global(world.GetZoneScript(), "n"), 0.0f);

    world.paused = 0;
    world.Segment();
    EXPECT_EQ(world.tickCounter, ticks + 1);
    EXPECT_TRUE(WasStepped(unit));
    EXPECT_EQ(Global(world.GetZoneScript(), "n"), 1.0f);
}

TEST_F(WorldServerTickTest, InAGameZoneOnlyAwakeUnitsStepAndAnIdleOneFallsAsleep) {
    world.zoneKind = ZoneKindGame;
    CUnit* woken = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    // Far enough away to stay out of the visible area used at the end: about 124 from its centre,
    // against a radius of 40.
    CUnit* sleeper = MakeUnit("townsman", {100.0f, 100.0f, 0.0f});
    ASSERT_FALSE(IsAwake(woken));
    world.ActivateUnitAI(woken);
    // The countdown is worked out from the unit's key and lies between 128 and 143, so units woken
    // in the same tick need not fall asleep together.
    const int32_t countdown = CWorldServer::FreshAICountdown(woken->GetKey());
    ASSERT_GE(countdown, 128);
    ASSERT_LE(countdown, 143);

    // Counts from 1 because the unit is still stepped in the tick that puts it to sleep. With a
    // countdown of 128 it is awake after tick 127 and asleep after tick 128, yet stepped in both.
    for (int32_t tick = 1; tick <= countdown; ++tick) {
        Probe(woken);
        Probe(sleeper);
        world.Segment();
        ASSERT_TRUE(WasStepped(woken)) << "tick " << tick;
        ASSERT_FALSE(WasStepped(sleeper)) << "tick " << tick;
        ASSERT_EQ(IsAwake(woken), tick < countdown) << "tick " << tick;
    }
    // The mark must survive this tick, the first one that finds the unit asleep.
    Probe(woken);
    world.Segment();
    EXPECT_FALSE(WasStepped(woken)) << "asleep";

    // A player's unit seeing it wakes it again; one far away stays asleep.
    world.UpdateVisibleArea({12.0f, 12.0f, 0.0f}, 40.0f);
    EXPECT_TRUE(IsAwake(woken));
    EXPECT_FALSE(IsAwake(sleeper));
    // Waking gives the full countdown again and not what was left of the old one.
    EXPECT_EQ(woken->checkCountdown, countdown);
}

TEST_F(WorldServerTickTest, ABusyUnitNeverFallsAsleep) {
    struct SRow {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*busy)(CUnitServer&);
    };
    const SRow rows[] = {
        {"told to stay active", [](CUnitServer& half) { half.ai.stayActive = 1; }},
        {"excited", [](CUnitServer& half) { half.alertFlag = 1; }},
    };
    world.zoneKind = ZoneKindGame;
    for (const SRow& row : rows) {
        CUnit* unit = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
        // Made busy before it is woken, so no tick ever finds the unit awake and idle.
        row.busy(Half(unit));
        world.ActivateUnitAI(unit);
        // More than twice the longest countdown of 143, so a unit that could fall asleep would
        // have done so.
        for (int i = 0; i < 300; ++i)
            world.Segment();
        EXPECT_TRUE(IsAwake(unit)) << row.what;
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(WorldServerTickTest, OutsideGameZonesEveryPlacedObjectStepsAndNoneFallsAsleep) {
    for (const int32_t kind : {ZoneKindNone, ZoneKindBrief, ZoneKindCommandLine}) {
        world.zoneKind = kind;
        CUnit* awake = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
        CUnit* other = MakeUnit("townsman", {100.0f, 100.0f, 0.0f});
        world.ActivateUnitAI(awake);
        // Longer than the 143 ticks after which an idle unit would be asleep at the latest in a
        // game zone.
        for (int i = 0; i < 200; ++i) {
            Probe(other);
            world.Segment();
            ASSERT_TRUE(WasStepped(other)) << "zone kind " << kind;
        }
        EXPECT_TRUE(IsAwake(awake)) << "zone kind " << kind;
        // Being stepped does not wake a unit: outside game zones it steps without ever entering
        // the AI-active index.
        EXPECT_FALSE(IsAwake(other)) << "zone kind " << kind;
        world.ClearWorld();
    }
}

TEST_F(WorldServerTickTest, AnObjectMarkedRemovedIsDeletedAfterTheWalk) {
    // Covers both ways of choosing what steps: the placed objects outside game zones and the awake
    // ones inside. A lever is awake from the start, so it is reached either way.
    for (const int32_t kind : {ZoneKindNone, ZoneKindGame}) {
        world.zoneKind = kind;
        CMobObjectRecord record;
        record.kindCode = CMapObjectManager::kLeverKind;
        record.modelName = "none";
        record.position = {30.0f, 30.0f, 0.0f};
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        const int32_t key = world.CreateMapObject(record);
        ASSERT_GE(key, 0);
        // A second object in the same walk, which must still be there after the lever is deleted.
        CUnit* unit = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
        world.ActivateUnitAI(unit);
        // Sets the mark and nothing else; deleting is left to the tick. The test keeps the key and
        // no pointer, because the object is gone afterwards.
        world.GetObjectByKey(key)->flags |= ObjectFlagRemoved;
        world.Segment();
        EXPECT_EQ(world.GetObjectByKey(key), nullptr) << "zone kind " << kind;
        EXPECT_FALSE(world.GetObjectsByKey().Contains(key)) << "zone kind " << kind;
        EXPECT_TRUE(world.GetObjectsByKey().Contains(unit->GetKey())) << "zone kind " << kind;
        world.ClearWorld();
    }
}

TEST_F(WorldServerTickTest, AFinishedEffectIsLetGoAndARunningOneKeepsTicking) {
    CEffectManager& effects = *world.GetEffectManager();
    auto* running = new CTestEffect;
    auto* finishing = new CTestEffect;
    // Registered before it enters the update, because both the manager and the world's index are
    // asked for an effect by its key.
    effects.RegisterObject(running);
    effects.RegisterObject(finishing);
    ++running->refCount; // the test's own hold
    world.AddToUpdate(running);
    world.AddToUpdate(finishing);
    world.AddToUpdate(running);
    EXPECT_EQ(running->refCount, 2) << "entered once";

    world.Segment();
    // The first tick has already stepped this effect as running, so the second is the one in which
    // it answers 0.
    finishing->finished = true;
    // Read before the tick, which drops the last reference. After that the pointer must not be
    // used.
    const int32_t finishingKey = finishing->GetKey();
    world.Segment();
    EXPECT_FALSE(world.GetActiveEffects().Contains(finishingKey));
    EXPECT_EQ(effects.FindInstant(finishingKey), nullptr) << "its last reference went";
    world.Segment();
    // Three ticks, three steps: entering the effect twice did not make it step twice.
    EXPECT_EQ(running->steps, 3);
    EXPECT_TRUE(world.GetActiveEffects().Contains(running->GetKey()));
    EXPECT_EQ(running->refCount, 2);

    // Takes the world's hold away and marks the effect as removed. The test's own hold keeps it
    // alive for the two checks.
    world.RemoveFromUpdate(running->GetKey());
    EXPECT_EQ(running->refCount, 1);
    EXPECT_NE(running->flags & ObjectFlagRemoved, 0u);
    running->Release();
}

TEST_F(WorldServerTickTest, AnEffectTakenOutByAnotherDuringTheWalkDoesNotStepAgain) {
    CEffectManager& effects = *world.GetEffectManager();
    auto* remover = new CTestEffect;
    auto* removed = new CTestEffect;
    effects.RegisterObject(remover);
    effects.RegisterObject(removed);
    // The walk goes from the lowest key up, so the order of registration decides who steps first.
    // The other way round, the second effect would have stepped before it was taken out.
    ASSERT_LT(remover->GetKey(), removed->GetKey()) << "the remover steps first";
    ++removed->refCount; // the test's own hold
    world.AddToUpdate(remover);
    world.AddToUpdate(removed);
    remover->world = &world;
    remover->removes = removed->GetKey();
    world.Segment();
    // It was taken out before its turn came, so even the walk already under way must pass over it.
    EXPECT_EQ(removed->steps, 0);
    EXPECT_FALSE(world.GetActiveEffects().Contains(removed->GetKey()));
    EXPECT_EQ(removed->refCount, 1) << "the walk's hold went with the walk";
    remover->removes = -1;
    removed->Release();
}

TEST_F(WorldServerTickTest, OutsideGameZonesTheWeatherNeverChangesAndDrawsNothing) {
    // Rainy weather is chosen because a game zone would roll for rain here. Setting the kind also
    // makes sure the zone starts dry.
    world.SetWeatherKind(WeatherRain);
    for (const int32_t kind : {ZoneKindNone, ZoneKindMainMenu, ZoneKindBrief, ZoneKindEdge}) {
        world.zoneKind = kind;
        // A copy of the generator to compare with. If the job drew a number, the two would no
        // longer stand at the same point and their next numbers would differ.
        CIsaacRandom expected = GetIsaacRandom();
        // At the game zone's chance of 1 in 101, so many runs would start rain about 20 times.
        const std::vector<int32_t> states = RunEnvironment(2000);
        EXPECT_EQ(std::count(states.begin(), states.end(), PrecipitationDry), 2000) << "zone kind " << kind;
        EXPECT_EQ(GetIsaacRandom().Next(), expected.Next()) << "zone kind " << kind;
    }
}

TEST_F(WorldServerTickTest, InAGameZonePrecipitationComesAndGoesAndHoldsTenRuns) {
    struct SRow {
        const char* what;
        int32_t weather;
        int32_t falling;
        float intensity;
    };
    const SRow rows[] = {{"rain", WeatherRain, PrecipitationRain, CWorldServer::kRainIntensity},
                         {"snow", WeatherSnow, PrecipitationSnow, CWorldServer::kSnowIntensity}};
    world.zoneKind = ZoneKindGame;
    // A fixed seed gives the same weather on each run of the test.
    GetIsaacRandom().InitWithSeed(20261215u);
    for (const SRow& row : rows) {
        // Stops whatever the row before left falling, so the snow row starts dry and does not see
        // rain among its states.
        world.SetWeatherKind(row.weather);
        // A dry spell takes about 110 runs and a wet one about 40, the hold of ten included. That
        // makes some 65 changes in 5000 runs, well above the 20 asked for.
        const std::vector<int32_t> states = RunEnvironment(5000);
        int changes = 0;
        size_t lastChange = 0;
        for (size_t i = 1; i < states.size(); ++i) {
            ASSERT_TRUE(states[i] == PrecipitationDry || states[i] == row.falling) << row.what;
            if (states[i] == states[i - 1])
                continue;
            // The first change has no earlier one to be measured from.
            if (changes > 0) {
                EXPECT_GE(i - lastChange, 10u) << row.what << ": a change holds ten runs";
            }
            ++changes;
            lastChange = i;
            EXPECT_EQ(world.GetPrecipitationIntensity(), row.intensity) << row.what;
        }
        // Starting is a 1 in 101 chance a run, stopping 1 in 31.
        EXPECT_GE(changes, 20) << row.what;
        EXPECT_GT(std::count(states.begin(), states.end(), PrecipitationDry),
                  std::count(states.begin(), states.end(), row.falling))
            << row.what;
    }
}

TEST_F(WorldServerTickTest, TheFirstRunInAGameZoneAlreadyRollsForRain) {
    world.zoneKind = ZoneKindGame;
    world.SetWeatherKind(WeatherRain);
    GetIsaacRandom().InitWithSeed(7u);
    // Copied after seeding, so the test can draw the same numbers ahead of the job and foretell
    // what it decides.
    CIsaacRandom expected = GetIsaacRandom();
    const bool starts = expected.Next() % 101 == 0;
    world.UpdateEnvironment();
    EXPECT_EQ(world.GetPrecipitationState(), starts ? PrecipitationRain : PrecipitationDry);
    // A run that starts rain also prepares a lightning strike (four draws).
    if (starts) {
        for (int i = 0; i < 4; ++i)
            expected.Next();
    }
    // Equal next numbers prove how many were drawn: one if it stays dry, five if the rain starts.
    EXPECT_EQ(GetIsaacRandom().Next(), expected.Next());
}

// Each player's game time counts the ticks since it was last brought
// forward, at the clock's rate, plus the hours a journey adds.
TEST_F(WorldServerTickTest, GameTimeAddsTheTicksSinceTheLastVisitAndTheExtraHours) {
    // With the counter at 100 and a last visit at 10, 90 ticks at 0.01 add 0.9, so 30 becomes
    // 30.9, or 33.4 with the journey. A last visit of -1 means there was none, and one at 150
    // would give -50 ticks, which count as 0.
    const struct {
        const char* name;
        int32_t lastVisit;
        float extraHours;
        float gained;
    } rows[] = {
        {"ninety ticks", 10, 0.0f, 90.0f * 0.01f},
        {"ninety ticks and a journey", 10, 2.5f, 2.5f + 90.0f * 0.01f},
        {"never brought forward: counts from now", -1, 0.0f, 0.0f},
        {"a visit after the counter: nothing runs back", 150, 0.0f, 0.0f},
    };
    CPlayer* player = world.AddPlayer(0);
    ASSERT_NE(player, nullptr);
    world.clockRate = 0.01f;
    // Set by hand, because AdvanceGameTime is called directly and no tick runs in this test.
    world.tickCounter = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Put back for each row, since the time gained in one row would otherwise carry over into
        // the next.
        player->party.values.Set("gtime", 30.0f);
        player->lastGameTimeTick = row.lastVisit;
        world.AdvanceGameTime(row.extraHours);
        EXPECT_FLOAT_EQ(player->party.values.Get("gtime"), 30.0f + row.gained);
        // The mark moves to the present in all rows, even where nothing was gained, so no tick is
        // counted twice.
        EXPECT_EQ(player->lastGameTimeTick, 100);
    }
}

// The environment job brings the game time forward in game and brief zones only.
TEST_F(WorldServerTickTest, TheTicksOfGameAndBriefZonesRunTheGameTime) {
    const struct {
        int32_t kind;
        bool runs;
    } rows[] = {{ZoneKindGame, true}, {ZoneKindBrief, true}, {ZoneKindMainMenu, false}, {ZoneKindEdge, false}};
    CPlayer* player = world.AddPlayer(0);
    ASSERT_NE(player, nullptr);
    world.clockRate = 0.01f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        world.zoneKind = row.kind;
        // Starting again from 0 puts the job back at ticks 3 and 67 for each zone kind.
        world.tickCounter = 0;
        player->lastGameTimeTick = 0;
        player->party.values.Set("gtime", 6.0f);
        // The job runs at ticks 3 and 67: 67 ticks counted.
        for (int i = 0; i < 100; ++i)
            world.Segment();
        // The 33 ticks after the last run are not counted yet, so the time is 6.67 and not 7. The
        // tolerance is there because the sum is made in two parts, 3 ticks and then 64, which may
        // round differently.
        EXPECT_NEAR(player->party.values.Get("gtime"), row.runs ? 6.0f + 67.0f * 0.01f : 6.0f, 1e-4f);
    }
}

// In stormy weather over open ground the environment job sends tornadoes
// across the zone: each one an effect the world holds once, setting out from
// a point of the zone for a point more than 30 away that it crosses at its
// speed.
TEST_F(WorldServerTickTest, StormyWeatherSendsTornadoesAcrossOpenGround) {
    CAIMap& map = world.GetAIMap();
    // Gives each tile kind 1 and keeps its other bits, so the whole map is open ground and no
    // starting point is ruled out by the terrain.
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            map.Info(x, y) = (map.Info(x, y) & ~TileInfo::kKindMask) | 1u;
    world.zoneKind = ZoneKindGame;
    world.SetWeatherKind(WeatherTornado);
    GetIsaacRandom().InitWithSeed(4242u);
    // The job is run without ticks, so the tornadoes do not move and still stand where they set
    // out. The limit on runs ends the loop if too few ever come.
    for (int runs = 0; runs < 5000 && world.GetActiveEffects().Size() < 3; ++runs)
        world.UpdateEnvironment();
    ASSERT_EQ(world.GetActiveEffects().Size(), 3u);
    const float zone = 32.0f * static_cast<float>(kFlatTestZoneSectors);
    for (const auto& [key, object] : world.GetActiveEffects()) {
        const auto* tornado = dynamic_cast<const CEffectTornado*>(object);
        ASSERT_NE(tornado, nullptr) << key;
        EXPECT_EQ(tornado->GetKind(), 'e');
        EXPECT_EQ(tornado->refCount, 1) << "the world's hold";
        EXPECT_NE(tornado->flags & CEffect::kFlagChanged, 0u);
        const CVector3 from = tornado->GetPosition();
        // The end point is worked out from the start, the velocity and the ticks left, which are
        // still the full number because no tick has stepped the tornado.
        const CVector3 to =
            CVector3::Add(from, CVector3::Scale(tornado->GetVelocity(), static_cast<float>(tornado->remainingTicks)));
        for (const CVector3& point : {from, to}) {
            // The limits leave a little room, -0.5 for 0 and below 29.9 for 30, since the end
            // point is a product of rounded values.
            EXPECT_GE(point.x, -0.5f) << key;
            EXPECT_GE(point.y, -0.5f) << key;
            EXPECT_LT(point.x, zone) << key;
            EXPECT_LT(point.y, zone) << key;
        }
        EXPECT_GT(CVector3::GroundDistance(from, to), 29.9f) << key;
        // The range is 0.12 a tick, give or take a fifth. At these speeds a way of 30 takes
        // between about 208 and 312 ticks.
        EXPECT_GE(tornado->GetVelocity().Length(), 0.096f) << key;
        EXPECT_LT(tornado->GetVelocity().Length(), 0.144f) << key;
    }
}
