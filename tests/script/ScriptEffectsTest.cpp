/*
 * Steps the light, particle and sound tables of a script runtime tick by tick and checks where
 * their effects stand and when they leave the host's update map. A test fills a slot or record by
 * hand, Place puts a new effect into both its holder and the map, and Tick then moves the runtime
 * on. The tables step only while a text is loaded, so the setup compiles an empty one first. The
 * last tests cover a reset, a restart and a runtime without any text.
 */
#include "script/Script.h"

#include "core/IsaacRandom.h"
#include "tests/script/ScriptTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The effect tables step at each script tick of a loaded runtime; the create
// commands that fill them place their effects as these tests do.
class ScriptEffectsTest : public ::testing::Test {
protected:
    // The fixed seed makes the random positions and delays repeat from run to run. The empty text
    // holds no commands but still counts as loaded.
    void SetUp() override {
        GetIsaacRandom().InitWithSeed(1234u);
        ASSERT_TRUE(Compiles(script, ""));
    }
    // The effect gets two owners, the record's holder and the update map, so a test can tell
    // whether the runtime let go of both. The cast is unchecked and relies on the host making
    // CScriptTestObject effects.
    CScriptTestObject* Place(CObjectPtr& holder) {
        auto* effect = static_cast<CScriptTestObject*>(host.MakeEffect());
        holder.Assign(effect);
        host.AddToUpdate(effect);
        return effect;
    }
    // Compares addresses only and never reads through the pointer, so it can be asked about an
    // effect that has already left the map.
    bool InUpdate(const CBaseObject* effect) const {
        for (const auto& [key, held] : host.updateMap)
            if (held.Get() == effect)
                return true;
        return false;
    }

    // Declared before the script, which holds its address: members are destroyed in reverse order,
    // so the host outlives the runtime.
    CScriptTestHost host;
    CScript script{&host};
};

TEST_F(ScriptEffectsTest, AMovingLightReachesItsTargetAndGoesOneTickLater) {
    SScriptLightSlot& slot = script.lights[7];
    CScriptTestObject* light = Place(slot.light);
    slot.moving = 1;
    slot.remaining = 10;
    slot.deleteAtEnd = 1;
    slot.step = {0.5f, 0.0f, -1.0f};
    // Ten steps of 0.5 and -1 give x = 5 and z = -10. The tenth tick makes the last step but
    // leaves the light in place; the eleventh finds nothing remaining and ends the move.
    Tick(script, 10);
    EXPECT_FLOAT_EQ(light->localPosition.x, 5.0f);
    EXPECT_FLOAT_EQ(light->localPosition.z, -10.0f);
    EXPECT_TRUE(InUpdate(light));
    Tick(script);
    EXPECT_FALSE(slot.light);
    EXPECT_EQ(slot.moving, 0);
    EXPECT_FALSE(InUpdate(light));
    EXPECT_FLOAT_EQ(light->localPosition.x, 5.0f);
}

TEST_F(ScriptEffectsTest, ALightWithoutDeleteAtEndStaysWhereItStopped) {
    SScriptLightSlot& slot = script.lights[0];
    CScriptTestObject* light = Place(slot.light);
    slot.moving = 1;
    slot.remaining = 2;
    slot.step = {1.0f, 1.0f, 0.0f};
    // Two of the five ticks move the light, to y = 2. The third clears the moving flag, and the
    // others must change nothing.
    Tick(script, 5);
    EXPECT_EQ(slot.light.Get(), light);
    EXPECT_EQ(slot.moving, 0);
    EXPECT_FLOAT_EQ(light->localPosition.y, 2.0f);
}

TEST_F(ScriptEffectsTest, AParticleSourceLivesItsLifetimeAndOneTickMore) {
    SScriptParticleSource& lasting = script.particleSources.emplace_back();
    Place(lasting.effect);
    lasting.lifetime = 200;
    SScriptParticleSource& forever = script.particleSources.emplace_back();
    Place(forever.effect);
    forever.lifetime = -1;
    // After 200 ticks a lifetime of 200 is used up but the source is still there; tick 201 takes
    // it away. The value -1 means no end and is not counted down.
    Tick(script, 200);
    EXPECT_EQ(script.particleSources.size(), 2u);
    Tick(script);
    ASSERT_EQ(script.particleSources.size(), 1u);
    EXPECT_EQ(script.particleSources.front().lifetime, -1);
    EXPECT_EQ(host.removed.size(), 1u);
}

TEST_F(ScriptEffectsTest, AMovingParticleSourceWithDeleteAtEndGoesAfterItsMove) {
    SScriptParticleSource& source = script.particleSources.emplace_back();
    CScriptTestObject* effect = Place(source.effect);
    source.moving = 1;
    source.remaining = 3;
    source.deleteAtEnd = 1;
    // Three steps of 2 bring y to 6. No lifetime is set, so it is the finished move together with
    // deleteAtEnd that removes the record on the fourth tick.
    source.step = {0.0f, 2.0f, 0.0f};
    Tick(script, 3);
    EXPECT_FLOAT_EQ(effect->localPosition.y, 6.0f);
    EXPECT_EQ(script.particleSources.size(), 1u);
    Tick(script);
    EXPECT_TRUE(script.particleSources.empty());
    EXPECT_FALSE(InUpdate(effect));
}

TEST_F(ScriptEffectsTest, ARandomSourceWithoutDelayPlaysANewSoundEveryTick) {
    SScriptFXSource& source = script.fxSources.emplace_back();
    source.random = 1;
    source.wave = "nature\\bird.wav";
    source.centre = {10.0f, 20.0f, 3.0f};
    source.spread = 2.0f;
    // Stands for "no sound yet", since the first tick has no earlier sound to remove.
    int32_t previousKey = -1;
    for (size_t tick = 1; tick <= 4; ++tick) {
        Tick(script);
        auto* sound = static_cast<CScriptTestObject*>(source.effect.Get());
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(host.soundWaves.size(), tick);
        EXPECT_TRUE(InUpdate(sound));
        // The previous sound left the world before the new one came.
        EXPECT_EQ(host.removed.size(), tick - 1);
        if (previousKey != -1) {
            EXPECT_EQ(host.removed.back(), previousKey);
        }
        EXPECT_EQ(host.updateMap.size(), 1u);
        // The centre is 10, 20 and the spread 2, so x must lie in 8..12 and y in 18..22. The
        // height is compared exactly because the spread does not apply to it.
        EXPECT_LE(std::fabs(sound->localPosition.x - 10.0f), 2.0f);
        EXPECT_LE(std::fabs(sound->localPosition.y - 20.0f), 2.0f);
        EXPECT_EQ(sound->localPosition.z, 3.0f);
        previousKey = sound->GetKey();
    }
    EXPECT_EQ(host.soundWaves.size(), 4u);
    EXPECT_EQ(host.soundWaves[0], "nature\\bird.wav");
}

TEST_F(ScriptEffectsTest, DelaysComeFromTheRangeAndAReversedRangeWaitsTheMinimum) {
    // This reference and the next are used after further emplace_back calls, so the test relies on
    // the container keeping its elements in place as it grows.
    SScriptFXSource& ranged = script.fxSources.emplace_back();
    ranged.random = 1;
    ranged.minDelay = 3;
    ranged.maxDelay = 6;
    SScriptFXSource& reversed = script.fxSources.emplace_back();
    reversed.random = 1;
    reversed.minDelay = 5;
    reversed.maxDelay = 3;
    SScriptFXSource& single = script.fxSources.emplace_back();
    single.countdown = 1;
    Tick(script);
    EXPECT_GE(ranged.countdown, 3);
    EXPECT_LE(ranged.countdown, 6);
    EXPECT_EQ(reversed.countdown, 5);
    // A source without the random flag is left alone.
    EXPECT_EQ(single.countdown, 1);
    EXPECT_EQ(host.soundWaves.size(), 2u);
    // The countdown was set to 5 on the first tick, so four more leave 1. The next tick uses that
    // up, plays again and sets 5 anew, which makes the period exactly five ticks.
    Tick(script, 4);
    EXPECT_EQ(reversed.countdown, 1);
    Tick(script);
    EXPECT_EQ(reversed.countdown, 5);
}

TEST_F(ScriptEffectsTest, ResetAndRestartTakeEveryEffectOutOfTheWorld) {
    for (const bool restart : {false, true}) {
        // Compiled again in each round, because the reset of the first round leaves the runtime
        // without a text.
        ASSERT_TRUE(Compiles(script, ""));
        Place(script.lights[255].light);
        Place(script.particleSources.emplace_back().effect);
        Place(script.fxSources.emplace_back().effect);
        Place(script.lightning.emplace_back().effect);
        // A value away from the start, so that keeping it and setting it back give different
        // results.
        script.nextAutomaticId = -9;
        if (restart)
            script.Restart();
        else
            script.Reset();
        EXPECT_TRUE(host.updateMap.empty()) << restart;
        // The light table keeps its fixed 256 slots and only empties them, while the other tables
        // lose their records. Slot 255 is the last one.
        EXPECT_EQ(script.lights.size(), 256u);
        EXPECT_FALSE(script.lights[255].light);
        EXPECT_TRUE(script.particleSources.empty());
        EXPECT_TRUE(script.fxSources.empty());
        EXPECT_TRUE(script.lightning.empty());
        // Only a reset starts the automatic ids again.
        EXPECT_EQ(script.nextAutomaticId, restart ? -9 : CScript::kFirstAutomaticId);
    }
    // The map being empty is not enough: a count of zero shows that no holder kept an effect alive
    // either.
    EXPECT_EQ(host.effects.GetCount(), 0);
}

TEST_F(ScriptEffectsTest, NothingStepsBeforeAnyTextCompiled) {
    // Undoes the empty text that the setup compiled, so the ticks below must leave both the
    // position and the remaining count as they are.
    script.Reset();
    SScriptLightSlot& slot = script.lights[1];
    CScriptTestObject* light = Place(slot.light);
    slot.moving = 1;
    slot.remaining = 5;
    slot.step = {1.0f, 0.0f, 0.0f};
    Tick(script, 3);
    EXPECT_EQ(light->localPosition.x, 0.0f);
    EXPECT_EQ(slot.remaining, 5);
}

} // namespace
