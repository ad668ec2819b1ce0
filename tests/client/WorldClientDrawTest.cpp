#include "client/WorldClient.h"

#include "ai/VisionArea.h"
#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "environment/ParticleManager.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrint.h"
#include "environment/VisFogManager.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "models/FigureMesh.h"
#include "net/NetworkSessions.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/Polyline.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/environment/SkyDome.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/ScopedPrintsDatabase.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using platform::SRecordedDraw;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// The camera hangs this high over the middle of the 64 x 64 zone, looking straight down.
constexpr float kEyeHeight = 60.0f;
constexpr float kMarkerLift = 0.3f;

// What a companion was asked to do, and how many device draws had been made by then.
struct SEvent {
    std::string what;
    int32_t key = 0;
    size_t deviceDraws = 0;
    // Whether the test's blood print had been drawn by then (its decal
    // built): 1 or 0, -1 without a print.
    int32_t printDraws = 0;
};

// A 3D companion that notes its draws and shadow draws instead of drawing;
// its textures and the rest are the real companion's.
class CNotingCompanion : public CObject3DClientSpecific {
public:
    CNotingCompanion(std::vector<SEvent>& eventLog, std::function<size_t()> draws, std::function<int32_t()> prints)
        : log(eventLog), deviceDraws(std::move(draws)), printDraws(std::move(prints)) {
        kind = CObject3D::kSpecificKind;
        Create();
    }
    int Draw(int32_t /*pass*/, const SScreenRect* rect) override {
        log.push_back({"draw", host->GetKey(), deviceDraws(), printDraws()});
        if (rect)
            host->screenRect = drawnRect;
        return 1;
    }
    int DrawShadow(int32_t /*pass*/) override {
        log.push_back({"shadow", host->GetKey(), deviceDraws(), printDraws()});
        return 1;
    }
    bool IsShadowVisible() const override { return shadowVisible; }

    std::vector<SEvent>& log;
    std::function<size_t()> deviceDraws;
    std::function<int32_t()> printDraws;
    SScreenRect drawnRect{10, 20, 30, 40};
    bool shadowVisible = false;
};

class WorldClientDrawTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        LookDownAt({32.0f, 32.0f, 0.0f}, kEyeHeight);
        OpenRenderer(EBackend::Recording, kWidth, kHeight);
        BeginScene();
        networkTicksBefore = networkSessionTicks;
    }
    void BeforeWorldCloses() override {
        for (auto& companion : companions)
            companion->Destroy();
        for (CMapObject* object : held)
            object->Release();
    }
    void TearDown() override {
        CloseAll();
        companions.clear();
    }

    // An object of the kind made by the world's manager, at the point, with a
    // noting companion, added to the world.
    CMapObject* Place(ETypeID objectKind, int32_t objectKey, CVector3 at) {
        auto* object = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(objectKind, objectKey));
        if (!object)
            return nullptr;
        ++object->refCount;
        held.push_back(object);
        object->localPosition = at;
        auto companion = std::make_unique<CNotingCompanion>(
            log, [this] { return device->draws.size(); },
            [this] { return world.GetBloodPrints().empty() ? -1 : int32_t{world.GetBloodPrints()[0].built}; });
        ++companion->refCount;
        object->AttachSpecific(companion.get());
        companions.push_back(std::move(companion));
        world.AddObject(object);
        return object;
    }
    CNotingCompanion* CompanionOf(const CMapObject* object) {
        return dynamic_cast<CNotingCompanion*>(object->GetSpecific3D());
    }
    std::vector<int32_t> KeysOf(const std::string& what) const {
        std::vector<int32_t> keys;
        for (const SEvent& event : log)
            if (event.what == what)
                keys.push_back(event.key);
        return keys;
    }
    const SEvent* Find(const std::string& what, int32_t objectKey) const {
        for (const SEvent& event : log)
            if (event.what == what && event.key == objectKey)
                return &event;
        return nullptr;
    }

    // The object pass as the frame runs it: with the camera's view on the stacks.
    int DrawObjectsInView() {
        return DrawInView([this] { return world.DrawObjects(); });
    }

    std::vector<SEvent> log;
    std::vector<std::unique_ptr<CNotingCompanion>> companions;
    std::vector<CMapObject*> held;
    int32_t networkTicksBefore = 0;
    // The sky's dome when a test gives it one; let go by the sky first.
    std::unique_ptr<SDome> dome;
};

TEST_F(WorldClientDrawTest, OneFrameDrawsItsPassesInOrder) {
    LoadZone();
    const SDomeVertex below{2.0f, {0.0f, 0.0f, -1.0f}};
    dome = std::make_unique<SDome>(std::array<SDomeVertex, 4>{below, below, below, below});
    ASSERT_NE(world.GetSky(), nullptr);
    world.GetSky()->SetFigure(&dome->dome);

    Place(CMapObjectManager::kStoneKind, 10, {20.0f, 30.0f, 8.0f});
    Place(CMapObjectManager::kBuildingKind, 11, {40.0f, 30.0f, 12.0f});
    Place(CMapObjectManager::kTreeKind, 12, {30.0f, 40.0f, 12.0f});
    CMapObject* unit = Place(CMapObjectManager::kHumanoidKind, 13, {34.0f, 28.0f, 10.0f});
    ASSERT_NE(unit, nullptr);
    world.SelectObject(unit);
    const CScopedPrintsDatabase prints{UniformPrintTable({1.0f, 100, 100}, {}), {}, {}};
    world.AddBloodprint(30.0f, 30.0f, 1.0f, 2.0f, 0, 0);
    ASSERT_EQ(world.GetBloodPrints().size(), 1u);
    auto hook = std::make_unique<CPolyline>();
    hook->Append({30.0f, 30.0f, 10.0f});
    hook->Append({34.0f, 34.0f, 10.0f});
    world.GetDrawHooks()[1] = std::move(hook);
    // A smoke above the eye: the effect pass looks at it and finds it out of view.
    CParticle* smoke = world.GetParticles()->CreateParticle(8193);
    smoke->localPosition = {32.0f, 32.0f, kEyeHeight + 50.0f};
    smoke->SetCarrier(nullptr);
    smoke->Segment();
    ASSERT_GT(smoke->GetSpriteCount(), 0);

    EXPECT_EQ(world.Draw(), 1);
    const std::vector<SRecordedDraw>& draws = device->draws;

    // The sky first: no culling, specular on.
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].RenderState(platform::RS_CULLMODE), platform::kCullNone);
    EXPECT_EQ(draws[0].RenderState(platform::RS_SPECULARENABLE), 1u);
    // Then the ground of the terrain's first pass (the quarters in view), before any object.
    ASSERT_FALSE(log.empty());
    const size_t firstObject = log.front().deviceDraws;
    EXPECT_GT(firstObject, 8u);
    for (size_t i = 1; i < firstObject; ++i)
        EXPECT_EQ(draws[i].Vertex<STexturedScreenVertex>(0).diffuse >> 24, 255u) << "ground draw " << i;

    // Other objects, buildings and class 82, then the units; the blood print
    // after the units and before the shadows; the shadows in their class order.
    EXPECT_EQ(KeysOf("draw"), (std::vector<int32_t>{10, 11, 12, 13}));
    EXPECT_EQ(KeysOf("shadow"), (std::vector<int32_t>{10, 11, 12, 13}));
    EXPECT_EQ(Find("draw", 13)->printDraws, 0);
    EXPECT_EQ(Find("shadow", 10)->printDraws, 1);
    EXPECT_EQ(log.back().what, "shadow");

    // The selection marker right after the shadows, then the water of the
    // second terrain pass, then the hooked line strip last.
    const size_t marker = log.back().deviceDraws;
    ASSERT_GT(draws.size(), marker + 2);
    EXPECT_EQ(draws[marker].indices.size(), 18u);
    for (size_t i = marker + 1; i + 1 < draws.size(); ++i)
        EXPECT_EQ(draws[i].Vertex<STexturedScreenVertex>(0).diffuse >> 24, 127u) << "water draw " << i;
    EXPECT_EQ(draws.back().type, static_cast<uint32_t>(platform::PT_LINESTRIP));

    // The effect pass, the hit points and the session ticks.
    EXPECT_EQ(smoke->hiddenDraws, 1);
    EXPECT_EQ(world.GetFlyingHitPointsDraws(), 1);
    EXPECT_EQ(networkSessionTicks - networkTicksBefore, 4);

    // The unit was recorded for picking with the rectangle it drew.
    ASSERT_EQ(world.GetDrawRecords().size(), 1u);
    EXPECT_EQ(world.GetDrawRecords()[0].key, 13);
    EXPECT_EQ(world.GetDrawRecords()[0].rect.right, 30);
    // The matrices pushed for the frame are gone again.
    EXPECT_EQ(GetVisualizator().pipeline->Count(CTLPipeline::kStackScreen), 3);
}

TEST_F(WorldClientDrawTest, WithoutTheUnitPassNoUnitIsDrawnAndTheSelectionIsNotChecked) {
    LoadZone();
    Place(CMapObjectManager::kStoneKind, 10, {20.0f, 30.0f, 8.0f});
    auto* unit = dynamic_cast<CUnit*>(Place(CMapObjectManager::kHumanoidKind, 13, {34.0f, 28.0f, 10.0f}));
    ASSERT_NE(unit, nullptr);
    world.SelectObject(unit);
    unit->SetDead(1);
    world.flags &= ~CWorldClient::kRenderUnitPass;
    world.Draw();
    EXPECT_EQ(KeysOf("draw"), (std::vector<int32_t>{10}));
    EXPECT_TRUE(world.IsSelected(13));
    EXPECT_TRUE(world.GetDrawRecords().empty());

    // With the pass back the dead unit loses its selection.
    world.flags |= CWorldClient::kRenderUnitPass;
    world.Draw();
    EXPECT_FALSE(world.IsSelected(13));
}

TEST_F(WorldClientDrawTest, ObjectsSharingATextureAndThenAMeshComeTogetherThenByDepth) {
    LoadZone();
    // Textures and meshes numbered in the order made; the depth grows downward
    // (the camera looks down), so a higher object comes first.
    CMapObject* plain = Place(CMapObjectManager::kStoneKind, 20, {30.0f, 30.0f, 5.0f});
    CMapObject* late = Place(CMapObjectManager::kStoneKind, 21, {31.0f, 30.0f, 9.0f});
    CMapObject* farOne = Place(CMapObjectManager::kStoneKind, 22, {32.0f, 30.0f, 4.0f});
    CMapObject* nearOne = Place(CMapObjectManager::kStoneKind, 23, {33.0f, 30.0f, 8.0f});
    CMapObject* otherMesh = Place(CMapObjectManager::kStoneKind, 24, {34.0f, 30.0f, 20.0f});
    CTexture* first = CompanionOf(farOne)->FindOrAddTexture(6);
    CTexture* second = CompanionOf(late)->FindOrAddTexture(6);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_LT(first->GetKey(), second->GetKey());
    for (CMapObject* sharing : {nearOne, otherMesh}) {
        CompanionOf(sharing)->FindOrAddTexture(6);
        CompanionOf(sharing)->ReplaceTexture(first);
    }
    auto* mesh1 = new CFigureMesh(nullptr, "one", 0.0f, 0.0f, 0.0f);
    auto* mesh2 = new CFigureMesh(nullptr, "two", 0.0f, 0.0f, 0.0f);
    ASSERT_LT(mesh1->serial, mesh2->serial);
    // The later mesh goes to the object made first, so the order is not the objects'.
    for (auto [object, mesh] : {std::pair{otherMesh, mesh2}, {farOne, mesh1}, {nearOne, mesh1}, {late, mesh1}}) {
        ++mesh->refCount;
        object->figureMesh = mesh;
    }
    (void)plain;

    DrawObjectsInView();
    EXPECT_EQ(KeysOf("draw"), (std::vector<int32_t>{20, 23, 22, 24, 21}));
}

TEST_F(WorldClientDrawTest, AUnitOutOfViewWithItsShadowInViewGetsOnlyItsShadow) {
    LoadZone();
    // Above the camera: outside the view.
    CMapObject* shadowed = Place(CMapObjectManager::kHumanoidKind, 30, {32.0f, 32.0f, 200.0f});
    CMapObject* unseen = Place(CMapObjectManager::kHumanoidKind, 31, {30.0f, 32.0f, 200.0f});
    CMapObject* seen = Place(CMapObjectManager::kHumanoidKind, 32, {30.0f, 30.0f, 10.0f});
    for (CMapObject* object : {shadowed, unseen, seen}) {
        object->bounds.flags = CBoundingVolume::SphereValid;
        object->bounds.radius = 1.0f;
        object->flags |= CObject3DClientSpecific::kOwnerDrawn;
    }
    CompanionOf(shadowed)->shadowVisible = true;
    DrawObjectsInView();
    EXPECT_EQ(KeysOf("draw"), (std::vector<int32_t>{32}));
    std::vector<int32_t> shadows = KeysOf("shadow");
    std::sort(shadows.begin(), shadows.end());
    EXPECT_EQ(shadows, (std::vector<int32_t>{30, 32}));
    EXPECT_EQ(shadowed->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
    EXPECT_EQ(unseen->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
    EXPECT_NE(seen->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
}

TEST_F(WorldClientDrawTest, DrawVisibleOnlyHidesUnseenUnitsOnlyInNormalPlay) {
    const struct {
        const char* name;
        int32_t drawVisibleOnly;
        int32_t playerMode;
        std::vector<int32_t> drawn;
    } rows[] = {
        {"normal play", 1, 1, {40}},
        {"setting off", 0, 1, {40, 41}},
        {"out of the zone", 1, 3, {40, 41}},
        {"before login", 1, 0, {40, 41}},
    };
    LoadZone();
    CMapObject* visible = Place(CMapObjectManager::kHumanoidKind, 40, {30.0f, 30.0f, 10.0f});
    Place(CMapObjectManager::kHumanoidKind, 41, {30.0f, 34.0f, 10.0f});
    visible->flags |= 0x400000;
    ASSERT_NE(world.GetOwnPlayer(), nullptr);
    for (const auto& row : rows) {
        log.clear();
        GetGameSettings().DrawVisibleOnly = row.drawVisibleOnly;
        world.GetOwnPlayer()->mode = row.playerMode;
        DrawObjectsInView();
        std::vector<int32_t> drawn = KeysOf("draw");
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, row.drawn) << row.name;
    }
    world.GetOwnPlayer()->mode = 0;
}

TEST_F(WorldClientDrawTest, TheMarkerStandsAtTheHpFigureButAtTheUnitsHeight) {
    LoadZone();
    CMapObject* unit = Place(CMapObjectManager::kHumanoidKind, 50, {40.0f, 24.0f, 10.0f});
    CFigure* bar = world.GetFigureManager()->CreatePartFigure("stone", "hpbar", false);
    ASSERT_NE(bar, nullptr);
    bar->localPosition = {2.0f, 1.0f, 3.0f};
    unit->AddFigure(bar);
    world.SelectObject(unit);
    const size_t before = device->draws.size();
    DrawObjectsInView();
    ASSERT_EQ(device->draws.size(), before + 1);
    const SRecordedDraw& marker = device->draws.back();
    ASSERT_EQ(marker.indices.size(), 18u);
    // Corner 6 of the marker is its centre.
    const auto centre = marker.Vertex<STexturedScreenVertex>(6);
    const CVector3 expected = ScreenOf({42.0f, 25.0f, 10.0f + kMarkerLift});
    EXPECT_NEAR(centre.x, expected.x, 0.05f);
    EXPECT_NEAR(centre.y, expected.y, 0.05f);
    const CVector3 atFigureHeight = ScreenOf({42.0f, 25.0f, 13.0f + kMarkerLift});
    EXPECT_GT(std::abs(atFigureHeight.x - expected.x), 1.0f) << "the fixture tells the two heights apart";
}

TEST_F(WorldClientDrawTest, StaleStaticLightingIsRelitWithinABudget) {
    const struct {
        int32_t stale;
        int32_t relit;
    } rows[] = {{5, 5}, {12, 10}, {80, 10}, {120, 15}};
    LoadZone();
    int32_t nextKey = 100;
    std::vector<CMapObject*> stones;
    for (const auto& row : rows) {
        while (static_cast<int32_t>(stones.size()) < row.stale) {
            const float i = static_cast<float>(stones.size());
            stones.push_back(Place(CMapObjectManager::kStoneKind, nextKey++,
                                   {20.0f + std::fmod(i, 24.0f), 20.0f + std::floor(i / 24.0f), 8.0f}));
        }
        for (CMapObject* stone : stones)
            stone->flags |=
                CObject3DClientSpecific::kOwnerStaticLighting | CObject3DClientSpecific::kOwnerLightingCached;
        DrawObjectsInView();
        const auto relit = std::count_if(stones.begin(), stones.end(), [](const CMapObject* stone) {
            return (stone->flags & CObject3DClientSpecific::kOwnerLightingCached) == 0;
        });
        EXPECT_EQ(relit, row.relit) << row.stale << " stale";
    }
}

TEST_F(WorldClientDrawTest, WithoutAMapTheObjectPassDrawsNothingAndTheFrameGoesOn) {
    Place(CMapObjectManager::kStoneKind, 10, {20.0f, 30.0f, 8.0f});
    auto hook = std::make_unique<CPolyline>();
    hook->Append({30.0f, 30.0f, 10.0f});
    hook->Append({34.0f, 34.0f, 10.0f});
    world.GetDrawHooks()[1] = std::move(hook);
    // One fog cell under the camera, half faded in.
    CVisionArea area;
    area.Extend(64, 64, 0);
    area.Mark(64, 64);
    world.GetVisFog()->AddFog()->SetVisibleArea(area);
    world.GetVisFog()->Segment();
    EXPECT_EQ(world.DrawObjects(), 0);
    EXPECT_EQ(world.Draw(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(world.GetFlyingHitPointsDraws(), 1);
    ASSERT_GE(device->draws.size(), 2u);
    EXPECT_EQ(device->draws.back().type, static_cast<uint32_t>(platform::PT_LINESTRIP));
    // The fog drew in the effect pass, before the hooked line.
    const SRecordedDraw& fog = device->draws[device->draws.size() - 2];
    EXPECT_EQ(fog.vertexCount, 4u);
    EXPECT_EQ(fog.Vertex<STexturedScreenVertex>(0).diffuse, 0x80FFFFFFu);
}

TEST(WorldClientDrawRecords, OnlyDrawnObjectsThatAreNotHiddenAreRecorded) {
    const struct {
        uint32_t flags;
        bool recorded;
    } rows[] = {{0x20, true}, {0x00, false}, {0x60, false}, {0x40, false}};
    for (const auto& row : rows) {
        CUnit unit;
        unit.key = 7;
        unit.flags = row.flags;
        unit.screenRect = {1, 2, 3, 4};
        std::vector<SDrawRecord> records;
        CWorldClient::RecordDrawnObject(unit, records);
        ASSERT_EQ(records.size(), row.recorded ? 1u : 0u) << row.flags;
        if (row.recorded) {
            EXPECT_EQ(records[0].classId, EClassId::Unit);
            EXPECT_EQ(records[0].key, 7);
            EXPECT_EQ(records[0].rect.bottom, 4);
        }
    }
}

} // namespace
