/*
 * Checks what a torch's client companion does when a torch's data arrives: it builds a flame, a
 * light and a looping sound, and later switches them off and on or rebuilds them. The fixture
 * opens a client world, registers one torch in it and reaches the companion through the torch.
 * Receive then makes its five calls in a fixed order, and the tests read the outcome from the
 * companion's getters and from the plays and stops the recording sound manager noted.
 */
#include "client/TorchObjectClientSpecific.h"

#include "client/WorldClient.h"
#include "environment/Particle.h"
#include "render/Light.h"
#include "tests/support/RecordingSoundManager.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A torch of the client world at (10, 12, 1) with its companion, the sounds
// going to a recording manager.
class TorchClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        world.SetSoundManager(&sounds);
        torch = dynamic_cast<CTorchObject*>(
            world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kTorchKind, 30));
        ASSERT_NE(torch, nullptr);
        // The test's own reference, given back by Release in TearDown before the world goes.
        ++torch->refCount;
        torch->localPosition = {10.0f, 12.0f, 1.0f};
        companion = dynamic_cast<CTorchObjectClientSpecific*>(torch->GetTorchSpecific());
        ASSERT_NE(companion, nullptr);
    }
    void TearDown() override {
        // A failed assertion in SetUp skips the test body but still runs TearDown, so the torch
        // can be null here.
        if (torch)
            torch->Release();
        world.Destroy();
    }

    // What a received torch channel does, in its order.
    void Receive(int32_t kind, const std::string& sound) {
        const float colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        companion->SetFlame(kind, {0.0f, 0.0f, 2.0f}, 0.7f);
        companion->SetLight({0.0f, 0.0f, 2.0f}, 7.0f, colour);
        companion->SetSound(sound);
        companion->SwitchOn();
        companion->Prewarm();
    }

    // Declared before the world, so it is destroyed after the world that was handed its address.
    CRecordingSoundManager sounds;
    CWorldClient world;
    CTorchObject* torch = nullptr;
    CTorchObjectClientSpecific* companion = nullptr;
};

TEST_F(TorchClientTest, AReceivedTorchBurnsShinesAndCrackles) {
    EXPECT_STREQ(companion->GetClassName(), "CTorchObjectClientSpecific");
    Receive(8193, "nature\\fire\\small.wav");

    CParticle* flame = companion->GetFlame();
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(flame->GetKind(), 8193);
    EXPECT_EQ(flame->GetCarrier(), nullptr);
    // The torch's height 1 plus the offset 2 from Receive: the flame has no carrier, so it holds a
    // world position.
    EXPECT_FLOAT_EQ(flame->localPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(flame->paramH, 0.7f);
    EXPECT_GT(flame->GetSpriteCount(), 0) << "prewarmed";
    EXPECT_TRUE(flame->flags & CParticle::kEmitting);

    CLight* light = companion->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->record.range, 7.0f);
    EXPECT_FLOAT_EQ(light->squaredRange, 49.0f);
    EXPECT_FALSE(light->flags & CTorchObjectClientSpecific::kLightOff);

    // Set, then lit again: heard out to 5 and then 3 light ranges, looping.
    ASSERT_EQ(sounds.played.size(), 2u);
    // With a light range of 7, SetSound plays out to 5 x 7 = 35; SwitchOn then stops that play and
    // starts another out to 3 x 7 = 21.
    EXPECT_FLOAT_EQ(sounds.played[0].maxRadius, 35.0f);
    EXPECT_FLOAT_EQ(sounds.played[1].maxRadius, 21.0f);
    EXPECT_FLOAT_EQ(sounds.played[1].minRadius, 1.0f);
    EXPECT_EQ(sounds.played[1].sampleName, "nature\\fire\\small.wav");
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{sounds.played[0].handle});
    EXPECT_EQ(companion->GetSoundHandle(), sounds.played[1].handle);
}

TEST_F(TorchClientTest, SwitchingOffAndOnKeepsTheSameLight) {
    Receive(8193, "nature\\fire\\small.wav");
    CLight* light = companion->GetLight();
    companion->SwitchOff();
    EXPECT_TRUE(light->flags & CTorchObjectClientSpecific::kLightOff);
    EXPECT_FALSE(companion->GetFlame()->flags & CParticle::kEmitting);
    EXPECT_GT(companion->GetFlame()->GetSpriteCount(), 0) << "the flame's sprites fade on their own";
    EXPECT_EQ(companion->GetSoundHandle(), CSoundManager::kNoSound);
    companion->SwitchOn();
    EXPECT_EQ(companion->GetLight(), light);
    EXPECT_FALSE(light->flags & CTorchObjectClientSpecific::kLightOff);
    EXPECT_TRUE(companion->GetFlame()->flags & CParticle::kEmitting);
}

TEST_F(TorchClientTest, ANewUpdateRebuildsAndAnEmptySoundStillStopsTheOld) {
    Receive(8193, "nature\\fire\\small.wav");
    CParticle* first = companion->GetFlame();
    // This reference keeps the old flame alive after the companion drops it, so its flags can
    // still be read below.
    ++first->refCount;
    const int32_t playing = companion->GetSoundHandle();
    Receive(8196, "");
    EXPECT_NE(companion->GetFlame(), first);
    EXPECT_EQ(companion->GetFlame()->GetKind(), 8196);
    EXPECT_FALSE(first->flags & CParticle::kEmitting) << "the old flame was stopped";
    EXPECT_EQ(sounds.stopped.back(), playing);
    EXPECT_EQ(companion->GetSoundHandle(), CSoundManager::kNoSound);
    first->Release();
}

TEST_F(TorchClientTest, ATorchWithoutAFlameKindOnlyShines) {
    // Kind 0 makes no flame, so the Prewarm inside Receive already runs without one.
    Receive(0, "nature\\fire\\small.wav");
    EXPECT_EQ(companion->GetFlame(), nullptr);
    companion->Prewarm(); // nothing to run
    EXPECT_NE(companion->GetLight(), nullptr);
}

} // namespace
