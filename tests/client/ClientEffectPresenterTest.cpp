// What effects make in the client world: records 80 and 82 from the server
// make and take away a point light's light, an emitter's particles and a
// bolt (on a recording presenter), and the client world's own presenter puts
// a real light onto the terrain, a real particle effect into the particle
// manager and a real bolt into the lightning manager.

#include "client/ClientEffectPresenter.h"

#include "client/PlayerClient.h"
#include "client/WorldClient.h"
#include "environment/Lightning.h"
#include "environment/LightningManager.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainSector.h"
#include "items/EffectLightning.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/WorldServer.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tools/DemoModels.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

class CPresentingClientWorld : public CWorldClient {
public:
    ~CPresentingClientWorld() override { Destroy(); }
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }
    CRecordingEffectPresenter presenter;
};

class ClientEffectRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LogInLocally(client, server)); }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }
    CPlayerServer* ServerEnd() {
        std::vector<CPlayer*> players = server.CollectPlayers();
        return players.empty() ? nullptr : players.front()->GetServerEnd();
    }
    // The records reach the client within its next tick; false when it
    // dropped its link over them.
    bool Deliver(const std::function<void(CPlayerServer&)>& write) {
        CPlayerServer* end = ServerEnd();
        if (!end)
            return false;
        write(*end);
        end->Send();
        client.Segment();
        return client.GetOwnPlayer()->GetLink() != nullptr;
    }

    CWorldServer server;
    CPresentingClientWorld client;
};

struct SRecordRow {
    const char* name;
    ETypeID kind;
    std::function<void(CEffect&)> set;
    // How many lights, emitters and bolts the copy made, and whether the
    // copy's removal gave them all back.
    std::function<size_t(const CRecordingEffectPresenter&)> made;
    std::function<bool(const CRecordingEffectPresenter&)> allReleased;
};

class ClientEffectRecordTest : public ClientEffectRecordsTest, public ::testing::WithParamInterface<SRecordRow> {};

TEST_P(ClientEffectRecordTest, EnteringMakesTheViewObjectAndLeavingGivesItBack) {
    const SRecordRow& row = GetParam();
    auto* effect = dynamic_cast<CEffect*>(server.GetEffectManager()->RegisterInstant(row.kind, -1));
    ASSERT_NE(effect, nullptr);
    ++effect->refCount;
    effect->SetPosition({20.0f, 20.0f, 1.0f});
    row.set(*effect);
    effect->SetChanged();

    ASSERT_TRUE(Deliver([&](CPlayerServer& end) { end.SendEffectEnters(*effect); }));
    EXPECT_NE(client.GetEffectManager()->FindInstant(effect->GetKey()), nullptr);
    EXPECT_EQ(row.made(client.presenter), 1u);
    EXPECT_FALSE(row.allReleased(client.presenter));

    ASSERT_TRUE(Deliver([&](CPlayerServer& end) { end.SendEffectLeaves(effect->GetKey(), effect); }));
    EXPECT_TRUE(row.allReleased(client.presenter));
    effect->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ClientEffectRecordTest,
    ::testing::Values(
        SRecordRow{"PointLight", 'K',
                   [](CEffect& e) {
                       auto& light = dynamic_cast<CEffectPointLight&>(e);
                       light.colour = {1.0f, 0.5f, 0.0f};
                       light.radius = 6.0f;
                   },
                   [](const CRecordingEffectPresenter& p) { return p.lights.size(); },
                   [](const CRecordingEffectPresenter& p) {
                       return std::all_of(p.lights.begin(), p.lights.end(),
                                          [](const auto& light) { return light->releases == 1; });
                   }},
        SRecordRow{"Particle", 'J', [](CEffect& e) { dynamic_cast<CEffectParticle&>(e).particleKind = 8209; },
                   [](const CRecordingEffectPresenter& p) { return p.emitters.size(); },
                   [](const CRecordingEffectPresenter& p) {
                       return std::all_of(p.emitters.begin(), p.emitters.end(),
                                          [](const auto& emitter) { return emitter->Released() && emitter->stopped; });
                   }},
        SRecordRow{"Lightning", 'M',
                   [](CEffect& e) {
                       dynamic_cast<CEffectLightning&>(e).SetEnds({18.0f, 20.0f, 1.0f}, {22.0f, 20.0f, 1.0f}, 1.0f);
                   },
                   [](const CRecordingEffectPresenter& p) { return p.bolts.size(); },
                   [](const CRecordingEffectPresenter& p) {
                       return std::all_of(p.bolts.begin(), p.bolts.end(),
                                          [](const auto& bolt) { return bolt->starts == 1 && bolt->releases == 1; });
                   }}),
    [](const ::testing::TestParamInfo<SRecordRow>& row) { return std::string(row.param.name); });

// ---- The client world's own presenter ----------------------------------------------------

class ClientEffectPresenterTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        // The ground fades into the fog far from the edge only (the settings come back at TearDown).
        GetGameSettings().BorderFogDistance = 4.0f;
        LoadZone();
    }
    template <class T> T* MakeCopy(int32_t key) {
        T probe;
        auto* effect =
            dynamic_cast<T*>(world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(probe.GetClassId()), key));
        EXPECT_NE(effect, nullptr);
        if (effect)
            ++effect->refCount;
        return effect;
    }
    uint32_t GroundColourAt(int32_t i, int32_t j) {
        CTerrainSector* sector = world.GetTerrain()->GetSector(0, 0, CTerrainSector::kLit, true);
        return sector ? sector->Record(0, i, j).diffuse & 0xFFFFFFu : 0u;
    }
};

// A point light's copy lights the ground about it with a light of the light
// manager, and leaves it as it was once reset.
TEST_F(ClientEffectPresenterTest, APointLightLightsTheTerrainUntilReset) {
    ASSERT_NE(world.GetEffectPresenter(), nullptr);
    const uint32_t unlit = GroundColourAt(10, 10);
    const int32_t lightsBefore = world.GetLights()->GetCount();
    auto* copy = MakeCopy<CEffectPointLight>(7);
    ASSERT_NE(copy, nullptr);
    const float ground = world.GetTerrainHeight(10.0f, 10.0f);
    copy->SetPosition({10.0f, 10.0f, ground + 1.0f});
    copy->colour = {1.0f, 0.25f, 0.0f};
    copy->radius = -6.0f;
    copy->Start(0);

    auto* held = dynamic_cast<CClientEffectLight*>(copy->light);
    ASSERT_NE(held, nullptr);
    CLight& light = held->GetLight();
    EXPECT_EQ(world.GetLights()->GetCount(), lightsBefore + 1);
    EXPECT_EQ(light.kind, CLight::kPointKind);
    EXPECT_EQ(light.record.range, 6.0f);
    EXPECT_EQ(light.squaredRange, 36.0f);
    EXPECT_FLOAT_EQ(light.inverseSquaredRange, 1.0f / 36.0f);
    EXPECT_NE(light.flags & CEffectPointLight::kDarkLightFlag, 0u);
    EXPECT_EQ(light.refCount, 2) << "the effect's and the terrain's";
    EXPECT_NE(GroundColourAt(10, 10), unlit) << "the ground under it is lit";

    // Moved by a later record, it lights its new place.
    copy->SetPosition({12.0f, 10.0f, ground + 1.0f});
    copy->Start(1);
    EXPECT_EQ(light.localPosition.x, 12.0f);
    EXPECT_EQ(light.record.position[0], 12.0f);

    copy->Reset();
    EXPECT_EQ(copy->light, nullptr);
    EXPECT_EQ(light.refCount, 0) << "back to the light manager";
    EXPECT_EQ(GroundColourAt(10, 10), unlit);
    copy->Release();
}

// A hostile record's half floats may be infinite or not a number: such a
// range lights nothing and such a step leaves the light where it was.
TEST_F(ClientEffectPresenterTest, ALightTakesNoRangeOrStepThatIsNotAFiniteNumber) {
    CEffectPresenter& presenter = *world.GetEffectPresenter();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CEffectLight* light = presenter.AddLight({1.0f, 1.0f, 1.0f}, {10.0f, 10.0f, 1.0f}, nan, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetRange(), 0.0f);
    light->SetRange(inf);
    EXPECT_EQ(light->GetRange(), 0.0f);
    light->SetRange(5.0f);
    light->Move({nan, 0.0f, 0.0f});
    light->Move({0.0f, inf, 0.0f});
    light->Place({-inf, 0.0f, 0.0f});
    EXPECT_EQ(light->GetPosition().x, 10.0f);
    EXPECT_EQ(light->GetPosition().y, 10.0f);
    light->Move({1.0f, 0.0f, 0.0f});
    EXPECT_EQ(light->GetPosition().x, 11.0f);
    light->Release();
}

// An emitter's copy makes a particle effect of its kind, sized and set up as
// the effect says; Reset stops it and leaves it to the particle manager.
TEST_F(ClientEffectPresenterTest, AnEmitterMakesAParticleEffectOfItsKind) {
    CParticleManager& particles = *world.GetParticles();
    const int32_t before = particles.GetEffectCount();
    auto* copy = MakeCopy<CEffectParticle>(8);
    ASSERT_NE(copy, nullptr);
    copy->particleKind = 8196;
    copy->SetPosition({20.0f, 20.0f, 1.0f});
    copy->scale = 2.0f;
    copy->firstParam = 0.5f;
    copy->secondParam = 0.25f;
    copy->Start(0);

    auto* held = dynamic_cast<CClientEffectEmitter*>(copy->emitter);
    ASSERT_NE(held, nullptr);
    CParticle& particle = held->GetParticle();
    EXPECT_EQ(particles.GetEffectCount(), before + 1);
    EXPECT_TRUE(particles.HoldsEffect(particle.GetKey()));
    EXPECT_EQ(particle.kind, 8196);
    EXPECT_EQ(particle.paramH, 2.0f);
    EXPECT_EQ(particle.paramD, 0.5f);
    EXPECT_EQ(particle.paramE, 0.25f);
    EXPECT_EQ(particle.localPosition.x, 20.0f);
    EXPECT_EQ(particle.refCount, 2) << "the manager's and the effect's";

    copy->scale = 3.0f;
    copy->Start(1);
    EXPECT_FLOAT_EQ(particle.paramH, 3.0f);

    copy->Reset();
    EXPECT_EQ(copy->emitter, nullptr);
    EXPECT_EQ(particle.flags & CParticle::kEmitting, 0u) << "stopped";
    EXPECT_EQ(particle.refCount, 1) << "left to the manager until its sprites are gone";
    copy->Release();
}

TEST_F(ClientEffectPresenterTest, ABoltComesFromTheLightningManager) {
    CLightningManager& lightning = *world.GetLightning();
    const int32_t before = lightning.GetCount();
    auto* copy = MakeCopy<CEffectLightning>(9);
    ASSERT_NE(copy, nullptr);
    copy->startPoint = {10.0f, 10.0f, 1.0f};
    copy->endPoint = {14.0f, 10.0f, 1.0f};
    copy->strength = 0.5f;
    copy->Start(0);

    auto* held = dynamic_cast<CClientEffectBolt*>(copy->bolt);
    ASSERT_NE(held, nullptr);
    CLightning& bolt = held->GetBolt();
    EXPECT_EQ(lightning.GetCount(), before + 1);
    EXPECT_EQ(bolt.strength, 0.5f);
    const int32_t heldCount = bolt.refCount;
    copy->Reset();
    EXPECT_EQ(bolt.refCount, heldCount - 1);
    copy->Release();
}

// A figure is a map object of the client only, under the next key of the
// client's descending count, shown among the world's objects until removed.
TEST_F(ClientEffectPresenterTest, AFigureIsAClientOnlyObjectUntilRemoved) {
    AttachDemoModels(world, zoneDir.Path() / "res");
    CEffectPresenter& presenter = *world.GetEffectPresenter();
    const int32_t key = world.PeekClientKey();
    const int32_t objectsBefore = world.GetObjectCount();
    CMapObject* figure = presenter.AddFigure(kDemoTreeModel, "bark", {12.0f, 14.0f, 1.0f});
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetKey(), key);
    EXPECT_EQ(figure->kind, CMapObjectManager::kStuffKind);
    EXPECT_EQ(world.PeekClientKey(), key - 1);
    EXPECT_EQ(world.FindObject(key), figure);
    EXPECT_EQ(world.GetObjectCount(), objectsBefore + 1);
    EXPECT_EQ(figure->localPosition.y, 14.0f);
    EXPECT_EQ(figure->modelName, kDemoTreeModel);

    presenter.RemoveFigure(key);
    EXPECT_EQ(world.FindObject(key), nullptr);
    EXPECT_EQ(world.GetObjectCount(), objectsBefore);
}

// Kinds the particle manager does not know make nothing (it would end the program).
TEST_F(ClientEffectPresenterTest, AKindOutsideTheParticleTableMakesNoEmitter) {
    CEffectPresenter& presenter = *world.GetEffectPresenter();
    for (const int32_t kind : {0, 8191, 8275, -1})
        EXPECT_EQ(presenter.CreateEmitter(kind), nullptr) << kind;
}

} // namespace
