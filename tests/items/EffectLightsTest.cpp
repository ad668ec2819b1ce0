// The client halves of lights, particle emitters, walls and lightning bolts
// on a recording presenter: what a copy made by record 80 asks for, what a
// record 81 changes, what each client step moves and what Reset gives back;
// and where a player's view finds a carried emitter.

#include "items/EffectLightning.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectWall.h"

#include "client/WorldClient.h"
#include "net/MemoryStream.h"
#include "script/ScriptValues.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The client world of these tests: what its effects ask for is recorded.
class CLightsClientWorld : public CWorldClient {
public:
    ~CLightsClientWorld() override { Destroy(); }
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }
    CRecordingEffectPresenter presenter;
};

// A world that draws nothing: its effects make no client objects.
class CLightsServerWorld : public CWorldClient {
public:
    CEffectPresenter* GetEffectPresenter() override { return nullptr; }
};

// Positions travel as 16-bit steps of about 1/120 of a unit (z: 1/341).
constexpr float kNear = 0.01f;

class EffectLightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        server.Create();
        client.Create();
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }
    template <class T> T* Make(CWorld& world, int32_t key = -1) {
        T probe;
        auto* effect =
            dynamic_cast<T*>(world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(probe.GetClassId()), key));
        EXPECT_NE(effect, nullptr);
        return effect;
    }
    // The server's effect and its client copy under the same key.
    template <class T> std::pair<T*, T*> MakePair() {
        T* original = Make<T>(server);
        T* copy = original ? Make<T>(client, original->GetKey()) : nullptr;
        return {original, copy};
    }
    // The copy reads what the server sends: the whole state against a fresh
    // effect (record 80) or the change since the last record (81).
    static int32_t Deliver(CEffect& original, CEffect& copy, bool known) {
        original.SetChanged();
        original.WriteUpdateForSend();
        const CPacketStream& output = known ? original.GetDeltaStream().output2 : original.GetDeltaStream().output1;
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return copy.ReadUpdateFromStream(known ? 1 : 0, record);
    }
    CMapObject* ClientObject(int32_t key, ETypeID kind, const CVector3& at) {
        auto* object = dynamic_cast<CMapObject*>(client.GetMapObjectManager()->RegisterInstant(kind, key));
        EXPECT_NE(object, nullptr);
        if (object) {
            object->localPosition = at;
            object->worldPosition = at;
        }
        return object;
    }
    static void ExpectNear(const CVector3& a, const CVector3& b, float tolerance = kNear) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    CRecordingEffectPresenter& Shown() { return client.presenter; }

    CLightsServerWorld server;
    CLightsClientWorld client;
};

} // namespace

// ---- Point lights ---------------------------------------------------------------------------

// A negative radius darkens: the light's range is its size and it carries
// flag 0x400. A later record keeps the same light, changes its range and
// colour and moves it to the effect; Reset takes it away.
TEST_F(EffectLightsTest, APointLightCopyHoldsOneLightFromArrivalToReset) {
    auto [original, copy] = MakePair<CEffectPointLight>();
    ASSERT_TRUE(original && copy);
    original->SetPosition({20.0f, 30.0f, 2.0f});
    original->colour = {1.0f, 0.5f, 0.25f};
    original->radius = -3.0f;
    original->lightFlags = 0x40;
    original->SetVelocity({0.5f, 0.0f, 0.0f});
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    EXPECT_EQ(original->light, nullptr) << "a world without a presenter makes no light";
    ASSERT_EQ(Shown().lights.size(), 1u);
    SRecordedLight& light = *Shown().lights[0];
    EXPECT_EQ(copy->light, &light);
    EXPECT_EQ(light.range, 3.0f);
    EXPECT_EQ(light.flags, 0x40u | CEffectPointLight::kMovingLightFlag | CEffectPointLight::kDarkLightFlag);
    EXPECT_EQ(light.colour.y, 0.5f);
    ExpectNear(light.position, {20.0f, 30.0f, 2.0f});

    original->radius = 5.0f;
    original->colour.y = 0.75f;
    original->SetPosition({24.0f, 30.0f, 2.0f});
    ASSERT_EQ(Deliver(*original, *copy, true), 1);
    EXPECT_EQ(Shown().lights.size(), 1u) << "the same light";
    EXPECT_EQ(light.range, 5.0f);
    EXPECT_EQ(light.rangeChanges, 1);
    EXPECT_EQ(light.flags & CEffectPointLight::kDarkLightFlag, 0u);
    EXPECT_EQ(light.colour.y, 0.75f);
    ExpectNear(light.position, {24.0f, 30.0f, 2.0f});

    copy->Reset();
    EXPECT_EQ(light.releases, 1);
    EXPECT_EQ(copy->light, nullptr);
    copy->Reset();
    EXPECT_EQ(light.releases, 1) << "given back once";
}

// A moving light is shifted on the terrain each client step and put onto it
// afresh on the steps whose tick has its four low bits clear.
TEST_F(EffectLightsTest, AMovingLightIsShiftedAndNowAndThenPlacedAfresh) {
    auto [original, copy] = MakePair<CEffectPointLight>();
    ASSERT_TRUE(original && copy);
    original->SetPosition({20.0f, 30.0f, 2.0f});
    original->radius = 6.0f;
    original->SetVelocity({0.5f, 0.0f, 0.0f});
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    ASSERT_EQ(Shown().lights.size(), 1u);
    SRecordedLight& light = *Shown().lights[0];
    for (int32_t tick = 13; tick <= 18; ++tick) {
        client.tickCounter = tick;
        EXPECT_EQ(copy->Segment(), 1);
    }
    EXPECT_EQ(light.places, 1) << "tick 16";
    EXPECT_EQ(light.moves, 5);
    EXPECT_NEAR(copy->GetPosition().x, 23.0f, kNear);
    EXPECT_NEAR(light.position.x, copy->GetPosition().x, 1e-4f);
}

// ---- Particle emitters ------------------------------------------------------------------------

// A client that first sees an emitter late advances it to look as it would
// have: a continuous one by at most 29 steps, one that burns out by its age.
TEST_F(EffectLightsTest, ALateViewerAdvancesTheNewEmitter) {
    struct SRow {
        const char* what;
        int32_t kind;
        int32_t late;
        int32_t advances;
    };
    const SRow rows[] = {
        {"continuous, 100 ticks late", 8200, 100, 29},
        {"continuous, 10 ticks late", 8200, 10, 9},
        {"FireBlast, 40 ticks late", 8194, 40, 39},
        {"Teleport, 100 ticks late", 8217, 100, 99},
        {"seen in its first tick", 8200, 1, 0},
        {"a start ahead of the client", 8200, -50, 0},
        // A start tick far from the client's count stalls nothing.
        {"Teleport, a start tick far off", 8217, 1000000000, 120},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto [original, copy] = MakePair<CEffectParticle>();
        ASSERT_TRUE(original && copy);
        original->particleKind = row.kind;
        original->startTick = 1000;
        client.tickCounter = 1000 + row.late;
        const size_t before = Shown().emitters.size();
        ASSERT_EQ(Deliver(*original, *copy, false), 1);
        ASSERT_EQ(Shown().emitters.size(), before + 1);
        EXPECT_EQ(Shown().emitters.back()->advances, row.advances);
        EXPECT_EQ(Shown().emitters.back()->kind, row.kind);
    }
}

// The emitter takes the effect's place, size, parameters and carrier; a later
// record sets them again (the size is the scale, not a product of scales);
// Reset stops it, so its sprites fade, and gives it back.
TEST_F(EffectLightsTest, AnEmitterFollowsItsEffectAndFadesAtReset) {
    CMapObject* carrier = ClientObject(40, CMapObjectManager::kStuffKind, {50.0f, 60.0f, 0.0f});
    ASSERT_NE(carrier, nullptr);
    auto [original, copy] = MakePair<CEffectParticle>();
    ASSERT_TRUE(original && copy);
    original->particleKind = 8203;
    original->SetPosition({0.0f, 0.0f, 1.5f});
    original->SetScale(2.5f);
    original->SetParams(0.75f, 3.0f);
    original->AttachToObject(40);
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    ASSERT_EQ(Shown().emitters.size(), 1u);
    SRecordedEmitter& emitter = *Shown().emitters[0];
    EXPECT_EQ(emitter.carrier, carrier);
    ExpectNear(emitter.position, {0.0f, 0.0f, 1.5f});
    EXPECT_EQ(emitter.sizeFactor, 2.5f);
    EXPECT_EQ(emitter.first, 0.75f);
    EXPECT_EQ(emitter.second, 3.0f);
    EXPECT_TRUE(Shown().fireprints.empty());

    original->SetScale(4.0f);
    original->AttachToObject(-1);
    ASSERT_EQ(Deliver(*original, *copy, true), 1);
    EXPECT_EQ(Shown().emitters.size(), 1u) << "the same emitter";
    EXPECT_EQ(emitter.sizeFactor, 4.0f);
    EXPECT_EQ(emitter.carrier, nullptr) << "detached";

    copy->Reset();
    EXPECT_TRUE(emitter.stopped);
    EXPECT_FALSE(emitter.stoppedAtOnce) << "its sprites fade out";
    EXPECT_TRUE(emitter.Released());
    EXPECT_EQ(copy->emitter, nullptr);
}

// A flying emitter's client copy moves its emitter along every step.
TEST_F(EffectLightsTest, AFlyingEmitterCarriesItsEmitterAlong) {
    auto [original, copy] = MakePair<CEffectParticle>();
    ASSERT_TRUE(original && copy);
    original->particleKind = 8192;
    original->SetPosition({10.0f, 10.0f, 1.0f});
    original->SetTarget({20.0f, 10.0f, 1.0f});
    original->SetVelocity({1.0f, 0.0f, 0.0f});
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    ASSERT_EQ(Shown().emitters.size(), 1u);
    copy->Segment();
    copy->Segment();
    ExpectNear(Shown().emitters[0]->position, {12.0f, 10.0f, 1.0f});
}

// Blasts burn the ground where they appear (once, with the new emitter); the
// lightning blast also shakes the camera.
TEST_F(EffectLightsTest, ABlastLeavesABurnMarkWhenItsEmitterIsMade) {
    struct SRow {
        const char* what;
        int32_t kind;
        float scale, first, second;
        bool burns;
        float size, alpha;
        bool shakes;
    };
    const SRow rows[] = {
        {"FireBlast: sized by its second parameter", 8194, 2.0f, 1.0f, 3.0f, true, 3.0f, 0.6f, false},
        {"LightningBlast: sized by its scale", 8240, 2.0f, 2.0f, 3.0f, true, 2.0f, 1.0f, true},
        {"Casting: no mark", 8203, 2.0f, 1.0f, 3.0f, false, 0.0f, 0.0f, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        Shown().fireprints.clear();
        Shown().shakes.clear();
        auto [original, copy] = MakePair<CEffectParticle>();
        ASSERT_TRUE(original && copy);
        original->particleKind = row.kind;
        original->SetPosition({30.0f, 40.0f, 1.0f});
        original->SetScale(row.scale);
        original->SetParams(row.first, row.second);
        ASSERT_EQ(Deliver(*original, *copy, false), 1);
        ASSERT_EQ(Shown().fireprints.size(), row.burns ? 1u : 0u);
        if (row.burns) {
            const SRecordedFireprint& print = Shown().fireprints[0];
            EXPECT_NEAR(print.x, 30.0f, kNear);
            EXPECT_NEAR(print.y, 40.0f, kNear);
            EXPECT_EQ(print.width, row.size);
            EXPECT_EQ(print.length, row.size);
            EXPECT_GE(print.angle, 0.0f);
            EXPECT_LT(print.angle, 6.3f);
            EXPECT_NEAR(print.alpha, row.alpha, 1e-3f);
        }
        ASSERT_EQ(Shown().shakes.size(), row.shakes ? 1u : 0u);
        if (row.shakes) {
            EXPECT_EQ(Shown().shakes[0].durationFactor, row.scale);
            EXPECT_EQ(Shown().shakes[0].amplitude, 2.0f);
            EXPECT_EQ(Shown().shakes[0].damping, 0.25f);
        }
        original->SetParams(row.first, row.second + 1.0f);
        ASSERT_EQ(Deliver(*original, *copy, true), 1);
        EXPECT_EQ(Shown().fireprints.size(), row.burns ? 1u : 0u) << "a later record burns nothing more";
    }
}

// ---- Walls ------------------------------------------------------------------------------------

// The wall's emitter spreads along the wall vector; a new fire line burns a
// strip along the wall, reaching past its ends.
TEST_F(EffectLightsTest, AWallSpreadsItsEmitterAndAFireLineBurnsAlongIt) {
    for (const int32_t kind : {CEffectWall::kFireLineKind, 8196}) {
        SCOPED_TRACE(kind);
        Shown().fireprints.clear();
        auto [original, copy] = MakePair<CEffectWall>();
        ASSERT_TRUE(original && copy);
        original->particleKind = kind;
        original->SetPosition({30.0f, 40.0f, 1.0f});
        original->SetScale(2.0f);
        original->SetParams(1.0f, 1.0f);
        original->SetWallVector({3.0f, 4.0f, 0.0f});
        ASSERT_EQ(Deliver(*original, *copy, false), 1);
        ASSERT_NE(copy->emitter, nullptr);
        SRecordedEmitter& emitter = *Shown().emitters.back();
        ExpectNear(emitter.wall, {3.0f, 4.0f, 0.0f});
        if (kind == CEffectWall::kFireLineKind) {
            ASSERT_EQ(Shown().fireprints.size(), 1u);
            const SRecordedFireprint& print = Shown().fireprints[0];
            EXPECT_NEAR(print.width, 5.0f + 1.0f + 0.3f, 1e-3f) << "along the wall";
            EXPECT_NEAR(print.length, 1.3f, 1e-3f) << "across it";
            EXPECT_NEAR(print.angle, std::atan2(4.0f, 3.0f), 1e-3f);
            EXPECT_NEAR(print.alpha, 0.6f, 1e-3f);
        } else {
            EXPECT_TRUE(Shown().fireprints.empty());
        }

        original->SetWallVector({-2.0f, 0.0f, 0.0f});
        ASSERT_EQ(Deliver(*original, *copy, true), 1);
        ExpectNear(emitter.wall, {-2.0f, 0.0f, 0.0f});
        EXPECT_EQ(Shown().fireprints.size(), kind == CEffectWall::kFireLineKind ? 1u : 0u);
    }
}

// ---- Lightning --------------------------------------------------------------------------------

// The bolt ends a unit above its target object and starts at the source
// unit's launch point; each client step follows both; Reset gives it back.
TEST_F(EffectLightsTest, ABoltFollowsItsSourceAndTarget) {
    CMapObject* target = ClientObject(41, CMapObjectManager::kStuffKind, {10.0f, 20.0f, 3.0f});
    CMapObject* source = ClientObject(42, CMapObjectManager::kHumanoidKind, {4.0f, 5.0f, 0.0f});
    ASSERT_TRUE(target && source);
    auto* unit = dynamic_cast<CUnit*>(source);
    ASSERT_NE(unit, nullptr);

    auto [original, copy] = MakePair<CEffectLightning>();
    ASSERT_TRUE(original && copy);
    original->SetEnds({0.0f, 0.0f, 1.0f}, {8.0f, 6.0f, 3.0f}, 0.75f);
    ExpectNear(original->GetPosition(), {4.0f, 3.0f, 2.0f});
    original->SetObjects(42, 41);
    original->SetKind(1);
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    EXPECT_EQ(original->bolt, nullptr);
    ASSERT_EQ(Shown().bolts.size(), 1u);
    SRecordedBolt& bolt = *Shown().bolts[0];
    EXPECT_EQ(bolt.starts, 1);
    ExpectNear(bolt.from, unit->GetLaunchPoint());
    ExpectNear(bolt.to, {10.0f, 20.0f, 4.0f});
    EXPECT_EQ(bolt.strength, 0.75f);
    EXPECT_EQ(bolt.kind, 1);

    target->localPosition = {12.0f, 20.0f, 3.0f};
    EXPECT_EQ(copy->Segment(), 1);
    EXPECT_EQ(bolt.endChanges, 1);
    ExpectNear(bolt.to, {12.0f, 20.0f, 4.0f});

    ASSERT_EQ(Deliver(*original, *copy, true), 1);
    EXPECT_EQ(bolt.starts, 1) << "a later record starts nothing";

    copy->Reset();
    EXPECT_EQ(bolt.releases, 1);
    EXPECT_EQ(copy->bolt, nullptr);
}

TEST_F(EffectLightsTest, ABoltBetweenFixedPointsStaysWhereItWasStarted) {
    auto [original, copy] = MakePair<CEffectLightning>();
    ASSERT_TRUE(original && copy);
    original->SetEnds({0.0f, 0.0f, 1.0f}, {8.0f, 6.0f, 3.0f}, 1.0f);
    ASSERT_EQ(Deliver(*original, *copy, false), 1);
    ASSERT_EQ(Shown().bolts.size(), 1u);
    ExpectNear(Shown().bolts[0]->to, {8.0f, 6.0f, 3.0f});
    EXPECT_EQ(copy->Segment(), 1);
    EXPECT_EQ(Shown().bolts[0]->endChanges, 0);
}

// ---- Views ------------------------------------------------------------------------------------

// A carried emitter is where its carrier is, for a player who sees the
// carrier; for any other player it is nowhere a view reaches.
TEST_F(EffectLightsTest, ACarriedEmitterIsSeenOnlyWithItsCarrier) {
    auto* carrier =
        dynamic_cast<CMapObject*>(server.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStuffKind, 60));
    ASSERT_NE(carrier, nullptr);
    carrier->localPosition = {50.0f, 70.0f, 0.0f};
    CObjectGroup seesIt;
    seesIt.Add(carrier);
    const CObjectGroup seesNothing;
    struct SRow {
        const char* what;
        int32_t carrierKey;
        const CObjectGroup& visible;
        CVector3 expected;
    };
    const SRow rows[] = {
        {"no carrier", -1, seesNothing, {1.0f, 2.0f, 3.0f}},
        {"a carrier that does not exist", 61, seesNothing, {1.0f, 2.0f, 3.0f}},
        {"a carrier the player sees", 60, seesIt, {51.0f, 72.0f, 3.0f}},
        {"a carrier the player does not see", 60, seesNothing, {-1000000.0f, -1000000.0f, 0.0f}},
    };
    auto* emitter = Make<CEffectParticle>(server);
    ASSERT_NE(emitter, nullptr);
    emitter->SetPosition({1.0f, 2.0f, 3.0f});
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        emitter->AttachToObject(row.carrierKey);
        const CVector3 seen = emitter->GetViewPosition(row.visible);
        EXPECT_EQ(seen.x, row.expected.x);
        EXPECT_EQ(seen.y, row.expected.y);
        EXPECT_EQ(seen.z, row.expected.z);
    }
}
