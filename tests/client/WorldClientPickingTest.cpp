#include "client/WorldClient.h"

#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "environment/Terrain.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "models/FigureManager.h"
#include "net/PacketId.h"
#include "client/PlayerClient.h"
#include "server/PlayerServer.h"
#include "render/TLPipeline.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Object3DSpecific.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program's renderer gets a transform pipeline of its own for each test;
// the screen stack's top is the view every screen query reads.
class CScopedPipeline {
public:
    CScopedPipeline() { GetVisualizator().pipeline = CDXPtr<CTLPipeline>(new CTLPipeline("")); }
    ~CScopedPipeline() { GetVisualizator().pipeline.Reset(); }
    CScopedPipeline(const CScopedPipeline&) = delete;
    CScopedPipeline& operator=(const CScopedPipeline&) = delete;

    CTLPipeline& Stacks() { return *GetVisualizator().pipeline; }
    void PushScreen(const CMatrix4& matrix) { Stacks().PushMatrix(CTLPipeline::kStackScreen, matrix); }
    const CMatrix4& Screen() { return Stacks().Top(CTLPipeline::kStackScreen); }
};

CVector3 Cross(const CVector3& a, const CVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return {v.x / length, v.y / length, v.z / length};
}

// A view from the eye toward the target: x to the right of the screen, y
// toward its bottom, z along the view.
CMatrix4 LookAt(const CVector3& eye, const CVector3& target) {
    const CVector3 forward = Normalised(CVector3::Subtract(target, eye));
    const CVector3 right = Normalised(Cross(forward, {0.0f, 0.0f, 1.0f}));
    const CVector3 down = Cross(forward, right);
    CMatrix4 view;
    const CVector3 axes[3] = {right, down, forward};
    for (int i = 0; i < 3; ++i) {
        view.m[i][0] = axes[i].x;
        view.m[i][1] = axes[i].y;
        view.m[i][2] = axes[i].z;
        view.m[i][3] = -CVector3::Dot(axes[i], eye);
    }
    return view;
}

// Where a world point lands on the screen under the matrix.
void Project(const CMatrix4& screen, const CVector3& p, float& x, float& y) {
    const auto row = [&](int i) {
        return screen.m[i][0] * p.x + screen.m[i][1] * p.y + screen.m[i][2] * p.z + screen.m[i][3];
    };
    x = row(0) / row(3);
    y = row(1) / row(3);
}

// ---- Screen to ground ----

// The client world on a 64 x 64 terrain rising to the east and north
// (height 0.25 x + 0.125 y, height scale 64), seen through a 640 x 480
// camera.
class ScreenToGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        savedWork = WorkPath;
        WorkPath = dir.Path().string() + "/";
        // Heights need no textures: without a texture manager the terrain
        // loads its map without the atlas images.
        SetTextureManager(nullptr);
        dir.WriteFile("maps/zone.mpr", BuildTerrainArchive(TwoByTwoZone()));
        ASSERT_EQ(world.GetTerrain()->LoadMap("zone.mpr", "ruvev", false), 1);
        ASSERT_EQ(world.GetTerrain()->GetMapWidth(), 64);
    }
    void TearDown() override {
        SetTextureManager(world.GetTextures());
        world.Destroy();
        WorkPath = savedWork;
    }

    void Look(const CVector3& eye, const CVector3& target) {
        CMatrix4 viewport;
        CMatrix4 flip;
        CMatrix4 projection;
        CTLPipeline::BuildViewport(viewport, {0, 0, 640, 480});
        CTLPipeline::BuildFlipY(flip);
        CTLPipeline::BuildProjection(projection, 1.2f, 640.0f / 480.0f, 1.0f, 500.0f);
        pipeline.PushScreen(viewport);
        pipeline.PushScreen(flip);
        pipeline.PushScreen(projection);
        pipeline.PushScreen(LookAt(eye, target));
    }
    void ScreenOf(const CVector3& p, float& x, float& y) { Project(pipeline.Screen(), p, x, y); }
    // A level deck over x and y 10..30 at height 15, above the ground there.
    void AddDeck() {
        CBridgeManager::SSurface* deck = nullptr;
        ASSERT_EQ(world.GetBridges().AddBridgePlane({10.0f, 10.0f, 15.0f}, {30.0f, 10.0f, 15.0f}, {10.0f, 30.0f, 15.0f},
                                                    {0.0f, 0.0f, 1.0f}, &deck),
                  1);
        deck->ownerKey = 1;
        deck->centre = {20.0f, 20.0f, 15.0f};
        deck->radius = 15.0f;
    }
    static float Ground(float x, float y) { return 0.25f * x + 0.125f * y; }

    CScopedPipeline pipeline;
    CTempDir dir;
    std::string savedWork;
    CWorldClient world;
};

TEST_F(ScreenToGroundTest, TheCursorLandsOnTheGroundUnderIt) {
    Look({32.0f, -10.0f, 40.0f}, {32.0f, 32.0f, 8.0f});
    for (const CVector3 aim : {CVector3{20.0f, 30.0f, 0.0f}, CVector3{45.0f, 12.0f, 0.0f}, CVector3{50.0f, 50.0f, 0.0f},
                               CVector3{3.5f, 60.25f, 0.0f}}) {
        const CVector3 ground{aim.x, aim.y, Ground(aim.x, aim.y)};
        float sx = 0.0f;
        float sy = 0.0f;
        ScreenOf(ground, sx, sy);
        const CVector3 found = world.ScreenToWorld(sx, sy);
        EXPECT_NEAR(found.z, world.GetWalkHeight(found.x, found.y), 0.01f) << aim.x << ", " << aim.y;
        EXPECT_NEAR(found.x, ground.x, 0.05f);
        EXPECT_NEAR(found.y, ground.y, 0.05f);
        const CVector3 bare = world.ScreenToTerrain(sx, sy);
        EXPECT_NEAR(bare.z, world.GetTerrain()->GetHeight(bare.x, bare.y), 0.01f);
        EXPECT_NEAR(bare.x, ground.x, 0.05f) << "no bridge here: both agree";
    }
}

// Between frames the screen stack holds the projection alone: the world's
// draw puts the camera's view on it for the frame and takes it off at the
// end. A ground point drawn through the camera is still the one found under
// its screen point afterwards, when the player's click arrives.
TEST_F(ScreenToGroundTest, BetweenFramesTheCameraStillGivesTheView) {
    CMatrix4 viewport;
    CMatrix4 flip;
    CMatrix4 projection;
    CTLPipeline::BuildViewport(viewport, {0, 0, 640, 480});
    CTLPipeline::BuildFlipY(flip);
    CTLPipeline::BuildProjection(projection, 1.2f, 640.0f / 480.0f, 1.0f, 500.0f);
    pipeline.PushScreen(viewport);
    pipeline.PushScreen(flip);
    pipeline.PushScreen(projection);
    CCamera camera;
    ++camera.refCount; // the test's own reference: detaching never deletes it
    ASSERT_TRUE(camera.PlaceAt({32.0f, -10.0f, 40.0f}, {32.0f, 32.0f, 8.0f}));
    world.SetCamera(&camera);
    struct SDetach {
        CWorldClient& world;
        ~SDetach() { world.SetCamera(nullptr); }
    } detach{world};

    for (const CVector3 aim :
         {CVector3{20.0f, 30.0f, 0.0f}, CVector3{45.0f, 12.0f, 0.0f}, CVector3{50.0f, 50.0f, 0.0f}}) {
        const CVector3 ground{aim.x, aim.y, Ground(aim.x, aim.y)};
        // Where the frame drew it, with the view on the stack.
        pipeline.PushScreen(CWorldClient::ViewMatrixOf(camera));
        float sx = 0.0f;
        float sy = 0.0f;
        ScreenOf(ground, sx, sy);
        pipeline.Stacks().PopMatrix(CTLPipeline::kStackScreen);
        ASSERT_GT(sx, 0.0f);
        ASSERT_LT(sx, 640.0f);

        const CVector3 found = world.ScreenToWorld(sx, sy);
        EXPECT_NEAR(found.x, ground.x, 0.05f) << aim.x << ", " << aim.y;
        EXPECT_NEAR(found.y, ground.y, 0.05f);
        const CVector3 bare = world.ScreenToTerrain(sx, sy);
        EXPECT_NEAR(bare.x, ground.x, 0.05f);
        EXPECT_NEAR(bare.y, ground.y, 0.05f);
    }
}

TEST_F(ScreenToGroundTest, ABridgeDeckIsWalkableButNotTerrain) {
    AddDeck();
    Look({20.0f, -10.0f, 40.0f}, {20.0f, 20.0f, 15.0f});
    float sx = 0.0f;
    float sy = 0.0f;
    ScreenOf({20.0f, 20.0f, 15.0f}, sx, sy);
    const CVector3 onDeck = world.ScreenToWorld(sx, sy);
    EXPECT_NEAR(onDeck.z, 15.0f, 0.01f);
    EXPECT_NEAR(onDeck.x, 20.0f, 0.05f);
    EXPECT_NEAR(onDeck.y, 20.0f, 0.05f);

    const CVector3 under = world.ScreenToTerrain(sx, sy);
    EXPECT_NEAR(under.z, world.GetTerrain()->GetHeight(under.x, under.y), 0.01f);
    EXPECT_LT(under.z, 14.0f) << "the ray goes on below the deck to the ground";
    EXPECT_GT(under.y, 20.0f);
}

TEST_F(ScreenToGroundTest, TheTerrainPointStaysOnTheMap) {
    Look({40.0f, 32.0f, 40.0f}, {100.0f, 32.0f, 25.0f});
    float sx = 0.0f;
    float sy = 0.0f;
    ScreenOf({100.0f, 32.0f, 25.0f}, sx, sy);
    const CVector3 edge = world.ScreenToTerrain(sx, sy);
    EXPECT_FLOAT_EQ(edge.x, 63.0f) << "the ray meets no ground before the east edge";
    EXPECT_NEAR(edge.y, 32.0f, 0.05f);
    EXPECT_NEAR(edge.z, world.GetTerrain()->GetHeight(63.0f, edge.y), 0.01f);
}

TEST_F(ScreenToGroundTest, WithoutAViewBothAnswerTheOrigin) {
    for (bool withPipeline : {true, false}) {
        if (!withPipeline)
            GetVisualizator().pipeline.Reset();
        for (const CVector3 found : {world.ScreenToWorld(320.0f, 240.0f), world.ScreenToTerrain(320.0f, 240.0f)}) {
            EXPECT_EQ(found.x, 0.0f) << withPipeline;
            EXPECT_EQ(found.y, 0.0f);
            EXPECT_EQ(found.z, 0.0f);
        }
    }
}

TEST_F(ScreenToGroundTest, AViewEdgeOnToTheGroundAnswersTheOrigin) {
    // Screen x and y both follow world x alone: no single ground point per height.
    CMatrix4 screen;
    screen.m[1][0] = 1.0f;
    screen.m[1][1] = 0.0f;
    pipeline.PushScreen(screen);
    const CVector3 found = world.ScreenToWorld(5.0f, 5.0f);
    EXPECT_EQ(found.x, 0.0f);
    EXPECT_EQ(found.y, 0.0f);
    EXPECT_EQ(found.z, 0.0f);
}

// ---- The search on steep ground ----

// Ground falling by `slope` per unit to the east, 10 high at x = 0, and,
// as any real ground, bounded (here by -1000 and 1000); it counts the height
// queries.
class CSlopeWorld : public CWorldClient {
public:
    float GetWalkHeight(float x, float /*y*/) override {
        ++queries;
        return std::clamp(10.0f - slope * x, -1000.0f, 1000.0f);
    }
    float slope = 1.0f;
    int32_t queries = 0;
};

struct SSlopeCase {
    const char* name;
    float slope;
    // Whether the halving meets the tolerance within its steps.
    bool settles;
};

class SteepGroundTest : public ::testing::TestWithParam<SSlopeCase> {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        world.GetTerrain()->heightScale = 20.0f;
        // Screen x = world x - z, screen y = world y: the ray moves one unit
        // east for every unit it rises, so along it the ground changes by the
        // slope per unit of height and the plain iteration swings ever wider.
        CMatrix4 screen;
        screen.m[0][2] = -1.0f;
        pipeline.PushScreen(screen);
    }
    void TearDown() override { world.Destroy(); }

    CScopedPipeline pipeline;
    CSlopeWorld world;
};

TEST_P(SteepGroundTest, TheHalvingEndsTheSearch) {
    world.slope = GetParam().slope;
    world.queries = 0;
    const CVector3 found = world.ScreenToWorld(2.0f, 7.0f);
    EXPECT_GT(world.queries, 100) << "the plain iteration did not settle";
    EXPECT_LE(world.queries, 201) << "one start, 100 plain steps, 100 halving steps";
    EXPECT_FLOAT_EQ(found.y, 7.0f);
    if (GetParam().settles) {
        const float fixedPoint = (10.0f - 2.0f * world.slope) / (1.0f + world.slope);
        EXPECT_NEAR(found.z, fixedPoint, 0.02f);
        EXPECT_NEAR(found.x, 2.0f + found.z, 0.02f);
    } else {
        EXPECT_EQ(world.queries, 201) << "both phases ran to their last step";
        EXPECT_TRUE(std::isfinite(found.z));
    }
}

INSTANTIATE_TEST_SUITE_P(Slopes, SteepGroundTest,
                         ::testing::Values(SSlopeCase{"SwingsWider", 1.2f, true}, SSlopeCase{"Steeper", 1.5f, true},
                                           SSlopeCase{"HalvingSwingsToo", 3.0f, false}),
                         [](const ::testing::TestParamInfo<SSlopeCase>& row) { return std::string(row.param.name); });

// ---- Objects near a point ----

TEST_F(ScreenToGroundTest, ObjectsNearAPointComeFromTheCellsAroundIt) {
    world.GetObjectGrid().Resize(4, 4);
    const auto place = [this](int32_t objectKey, const CVector3& position) {
        auto* object = dynamic_cast<CMapObject*>(
            world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStoneKind, objectKey));
        EXPECT_NE(object, nullptr);
        object->localPosition = position;
        world.AddObject(object);
        return object;
    };
    CMapObject* close = place(801, {10.0f, 10.0f, 0.0f});
    // 5.83 away from the point, but its box reaches 2 x 2 toward it (2.83
    // along the diagonal).
    CMapObject* reaching = place(802, {15.0f, 13.0f, 0.0f});
    // 5 away without a box.
    place(803, {15.0f, 10.0f, 0.0f});
    // In the next cell, which the square around the point does not touch:
    // not searched, however far its box reaches.
    CMapObject* nextCell = place(804, {16.0f, 10.0f, 0.0f});
    place(806, {40.0f, 40.0f, 0.0f});
    CMapObject* corner = place(805, {62.0f, 62.0f, 0.0f});
    for (CMapObject* boxed : {reaching, nextCell}) {
        boxed->bounds.boxMin = {-2.0f, -2.0f, -1.0f};
        boxed->bounds.boxMax = {2.0f, 2.0f, 1.0f};
    }

    std::vector<CObject3D*> found;
    world.GetObjectsInRadius({10.0f, 10.0f, 0.0f}, 3.5f, found);
    EXPECT_EQ(found, (std::vector<CObject3D*>{close, reaching}));

    // The cells stop at the map's edge: a point beyond it still finds what lies inside.
    found.clear();
    world.GetObjectsInRadius({70.0f, 70.0f, 0.0f}, 12.0f, found);
    EXPECT_EQ(found, std::vector<CObject3D*>{corner});
}

// ---- Picks ----

// Units and stones of the client world, drawn (or not) at screen rectangles.
// The view's depth is world y; world z runs the other way, so a pick that
// ordered by z would pick the wrong one.
class PickTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        CMatrix4 view;
        view.m[2][0] = 0.0f;
        view.m[2][1] = 1.0f;
        view.m[2][2] = 0.0f;
        pipeline.PushScreen(view);
    }
    void TearDown() override { world.Destroy(); }

    CMapObject* Make(ETypeID kind, int32_t objectKey, float depth, const SScreenRect& rect) {
        auto* object = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kind, objectKey));
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        object->localPosition = {0.0f, depth, 100.0f - depth};
        // Alive: a map object with no health left counts as dead.
        object->vitals.health = 1;
        object->screenRect = rect;
        object->flags |= CObject3DClientSpecific::kOwnerDrawn;
        records.push_back({object->GetClassId(), objectKey, rect});
        return object;
    }
    CUnit* MakeUnit(int32_t objectKey, float depth, const SScreenRect& rect) {
        return ToUnit(Make(CMapObjectManager::kUnitKind, objectKey, depth, rect));
    }
    // A figure of the object drawn in the last frame over the rectangle.
    void AddDrawnFigure(CMapObject* object, const SScreenRect& rect) {
        CFigure* figure = world.GetFigureManager()->CreatePartFigure("stone", "body", false);
        ASSERT_NE(figure, nullptr);
        object->AddFigure(figure);
        figure->flags |= CFigure::FlagDrawn;
        auto* companion = dynamic_cast<CFigureClientSpecific*>(figure->GetSpecific());
        ASSERT_NE(companion, nullptr);
        companion->screenRect = rect;
    }
    void Drawn() { world.SetDrawRecords(records); }

    CScopedPipeline pipeline;
    CWorldClient world;
    std::vector<SDrawRecord> records;
};

struct SEdgeCase {
    const char* name;
    int32_t x;
    int32_t y;
    bool hit;
};

class PickEdgeTest : public PickTest, public ::testing::WithParamInterface<SEdgeCase> {};

TEST_P(PickEdgeTest, LeftAndTopEdgesPickRightAndBottomDoNot) {
    CUnit* unit = MakeUnit(301, 5.0f, {10, 10, 50, 50});
    AddDrawnFigure(unit, {10, 10, 50, 50});
    Drawn();
    const SEdgeCase& c = GetParam();
    EXPECT_EQ(world.PickObjectByRect(c.x, c.y), c.hit ? unit : nullptr);
    EXPECT_EQ(world.PickObjects(c.x, c.y), c.hit ? unit : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PickEdgeTest,
    ::testing::Values(SEdgeCase{"TopLeftCorner", 10, 10, true}, SEdgeCase{"LastInsidePixel", 49, 49, true},
                      SEdgeCase{"RightEdge", 50, 20, false}, SEdgeCase{"BottomEdge", 20, 50, false},
                      SEdgeCase{"LeftOfTheLeftEdge", 9, 20, false}, SEdgeCase{"AboveTheTopEdge", 20, 9, false}),
    [](const ::testing::TestParamInfo<SEdgeCase>& row) { return std::string(row.param.name); });

struct SOrderCase {
    const char* name;
    bool nearDead;
    bool farDead;
    bool nearWins;
};

class PickOrderCaseTest : public PickTest, public ::testing::WithParamInterface<SOrderCase> {};

TEST_P(PickOrderCaseTest, TheLivingAndThenTheNearerWin) {
    // Drawn far first, so the draw order alone would give the far one.
    CUnit* far = MakeUnit(402, 50.0f, {0, 0, 100, 100});
    CUnit* near = MakeUnit(401, 5.0f, {0, 0, 100, 100});
    near->SetDead(GetParam().nearDead ? 1 : 0);
    far->SetDead(GetParam().farDead ? 1 : 0);
    Drawn();
    CUnit* expected = GetParam().nearWins ? near : far;
    EXPECT_EQ(world.PickObjectByRect(20, 20), expected);
    EXPECT_EQ(world.GetUnitNearPoint(20, 20), expected);
}

INSTANTIATE_TEST_SUITE_P(Candidates, PickOrderCaseTest,
                         ::testing::Values(SOrderCase{"BothLiving", false, false, true},
                                           SOrderCase{"DeadInFront", true, false, false},
                                           SOrderCase{"DeadBehind", false, true, true},
                                           SOrderCase{"BothDead", true, true, true}),
                         [](const ::testing::TestParamInfo<SOrderCase>& row) { return std::string(row.param.name); });

TEST_F(PickTest, AUnitNearThePointIsFoundByItsWholeRectangle) {
    CUnit* unit = MakeUnit(501, 5.0f, {0, 0, 100, 100});
    AddDrawnFigure(unit, {40, 0, 60, 30});
    Drawn();
    EXPECT_EQ(world.PickObjects(20, 80), nullptr) << "no figure holds the point";
    EXPECT_EQ(world.GetUnitAtPoint(20, 80), nullptr);
    EXPECT_EQ(world.GetUnitNearPoint(20, 80), unit);
    EXPECT_EQ(world.GetUnitAtPoint(50, 10), unit);
}

TEST_F(PickTest, AUnitIsFoundBehindANearerObjectThatIsNoUnit) {
    CMapObject* stone = Make(CMapObjectManager::kStoneKind, 601, 2.0f, {0, 0, 100, 100});
    CUnit* unit = MakeUnit(602, 30.0f, {0, 0, 100, 100});
    AddDrawnFigure(stone, {0, 0, 100, 100});
    AddDrawnFigure(unit, {0, 0, 100, 100});
    Drawn();
    EXPECT_EQ(world.PickObjects(20, 20), stone);
    EXPECT_EQ(world.GetUnitAtPoint(20, 20), unit);
    EXPECT_EQ(world.GetPickCursor(), 1u);
    EXPECT_EQ(world.GetUnitNearPoint(20, 20), unit);
}

TEST_F(PickTest, RecordsOfRemovedObjectsPickNothing) {
    CUnit* unit = MakeUnit(701, 5.0f, {0, 0, 100, 100});
    AddDrawnFigure(unit, {0, 0, 100, 100});
    CUnit* other = MakeUnit(702, 9.0f, {0, 0, 100, 100});
    records.push_back({EClassId::Unit, 799, {0, 0, 100, 100}});
    Drawn();
    world.AddObject(unit);
    world.AddObject(other);
    world.RemoveObject(701);
    world.RemoveObject(702);
    EXPECT_EQ(world.PickObjects(20, 20), nullptr);
    EXPECT_EQ(world.PickObjectByRect(20, 20), nullptr);
    EXPECT_EQ(world.GetUnitAtPoint(20, 20), nullptr);
    EXPECT_EQ(world.GetUnitNearPoint(20, 20), nullptr);
    EXPECT_TRUE(world.GetPickBuffer().empty());
}

// ---- Selection ----

// A 3D companion that notes the selection and highlight calls.
class CNotingCompanion : public CObject3DSpecific {
public:
    CNotingCompanion() { kind = CObject3D::kSpecificKind; }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CNotingCompanion"; }
    EClassId GetClassId() const override { return EClassId::Object3DClientSpecific; }
    int AddFigurePart(CFigure*) override { return 1; }
    int RemoveFigurePartByName(const std::string&) override { return 0; }
    int RemoveFigurePart(CFigure*) override { return 0; }
    CFigure* FindFigure(const std::string&) override { return nullptr; }
    CFigure* FindFigureByKind(int32_t) override { return nullptr; }
    void SetSelected(bool on) override { calls.push_back(on ? "select" : "unselect"); }
    void SetHighlighted(bool on) override { calls.push_back(on ? "highlight" : "unhighlight"); }

    std::vector<std::string> calls;
};

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
    }
    void TearDown() override { world.Destroy(); }

    CMapObject* Make(int32_t objectKey) {
        auto* object = dynamic_cast<CMapObject*>(
            world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStoneKind, objectKey));
        EXPECT_NE(object, nullptr);
        companions.push_back(std::make_unique<CNotingCompanion>());
        object->AttachSpecific(companions.back().get());
        return object;
    }
    static std::vector<std::string>& Calls(CMapObject* object) {
        return static_cast<CNotingCompanion*>(object->GetSpecific3D())->calls;
    }
    static uint32_t Marks(const CMapObject* object) {
        return object->flags & (CWorldClient::kFlagSelected | CWorldClient::kFlagHighlighted);
    }

    // The companions outlive the world, which lets go of them when it ends.
    std::vector<std::unique_ptr<CNotingCompanion>> companions;
    CWorldClient world;
};

struct SSelectCase {
    const char* name;
    uint32_t flagsBefore;
    std::vector<std::string> selectCalls;
    std::vector<std::string> deselectCalls;
};

class SelectCaseTest : public SelectionTest, public ::testing::WithParamInterface<SSelectCase> {};

TEST_P(SelectCaseTest, SelectingAndDeselectingPairTheHighlight) {
    CMapObject* object = Make(11);
    object->flags |= GetParam().flagsBefore;
    world.SelectObject(object);
    world.SelectObject(object);
    EXPECT_EQ(Calls(object), GetParam().selectCalls) << "the second select changes nothing";
    EXPECT_EQ(world.GetSelection(), std::vector<int32_t>{11});
    EXPECT_NE(object->flags & CWorldClient::kFlagSelected, 0u);
    Calls(object).clear();
    world.DeselectObject(object);
    EXPECT_EQ(Marks(object), 0u) << "both bits go";
    EXPECT_EQ(Calls(object), GetParam().deselectCalls);
    EXPECT_TRUE(world.GetSelection().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Marks, SelectCaseTest,
    ::testing::Values(SSelectCase{"Plain", 0, {"highlight", "select"}, {"unselect", "unhighlight"}},
                      SSelectCase{"NeverHighlighted", CWorldClient::kFlagHighlighted, {"select"}, {"unselect"}}),
    [](const ::testing::TestParamInfo<SSelectCase>& row) { return std::string(row.param.name); });

TEST_F(SelectionTest, SelectionKeepsItsOrderAndDeselectingNullClearsAll) {
    CMapObject* first = Make(21);
    CMapObject* second = Make(22);
    world.SelectObject(second);
    world.SelectObject(first);
    world.SelectObject(nullptr);
    EXPECT_EQ(world.GetSelection(), (std::vector<int32_t>{22, 21}));
    world.DeselectObject(nullptr);
    EXPECT_TRUE(world.GetSelection().empty());
    for (CMapObject* object : {first, second}) {
        EXPECT_EQ(Marks(object), 0u);
        EXPECT_EQ(Calls(object), (std::vector<std::string>{"highlight", "select", "unselect", "unhighlight"}));
    }
}

TEST_F(SelectionTest, DeselectingAnUnselectedObjectOnlyDropsAStaleKey) {
    CMapObject* object = Make(31);
    world.SelectObject(object);
    object->flags &= ~CWorldClient::kFlagSelected;
    Calls(object).clear();
    world.DeselectObject(object);
    EXPECT_TRUE(world.GetSelection().empty());
    EXPECT_TRUE(Calls(object).empty());

    CMapObject* other = Make(32);
    world.DeselectObject(other);
    EXPECT_TRUE(Calls(other).empty()) << "never selected";
}

// ---- Nearest hostile unit ----

// A client world logged in to a server world of the same process, so that
// the own player's link companion keeps the list of the server's units.
class NearestUnitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LogInLocally(client, server)); }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }

    // The server's list of the own player's units (its status record).
    void List(const std::vector<int32_t>& keys) {
        CPlayerServer* end = server.CollectPlayers().front()->GetServerEnd();
        CPacketStream& out = end->GetOutgoing();
        out.WriteUInt8(RecordPlayerStatus);
        out.WriteUInt8(0);
        out.WriteInt32(-1);
        out.WriteInt32(static_cast<int32_t>(keys.size()));
        for (int32_t k : keys)
            out.WriteInt32(k);
        out.WriteInt32(0);
        out.WriteInt32(0);
        end->Send();
        client.Segment();
        ASSERT_EQ(client.GetPlayerClient()->GetListedUnits(), keys);
    }
    // A unit at (x, y) hostile (both masks) to player 3, or not.
    CUnit* Unit(int32_t unitKey, float x, float y, bool hostile = true) {
        CUnit* unit = ToUnit(client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        EXPECT_NE(unit, nullptr);
        unit->localPosition = {x, y, 0.0f};
        unit->hostileMask = hostile ? 1u << 3 : 0u;
        return unit;
    }

    CWorldServer server;
    CWorldClient client;
};

TEST_F(NearestUnitTest, TheNearestLivingHostileOfTheListWins) {
    CUnit* given = Unit(100900, 0.0f, 0.0f, false);
    // Player 35 is bit 3 of the masks.
    given->playerNumber = 35;
    // High above: in space farther than the tie below, but only the
    // horizontal distance counts.
    CUnit* first = Unit(100901, 3.0f, 4.0f);
    first->localPosition.z = 40.0f;
    CUnit* tie = Unit(100902, 5.0f, 0.0f);
    Unit(100903, 1.0f, 0.0f, false);
    CUnit* onlyOneMask = Unit(100904, 1.0f, 1.0f);
    onlyOneMask->relationMask = ~(1u << 3);
    CUnit* dead = Unit(100905, 0.0f, 1.0f);
    dead->SetDead(1);
    Unit(100906, 4.0f, 4.0f);
    Unit(100907, 0.5f, 0.0f);
    client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStoneKind, 100908);
    List({100908, 100901, 100902, 100903, 100904, 100905, 100906, 100999});

    EXPECT_EQ(client.FindNearestUnit(given), first) << "100907 is nearer but not listed; 100902 ties later";
    first->SetDead(1);
    EXPECT_EQ(client.FindNearestUnit(given), tie);
    EXPECT_EQ(client.FindNearestUnit(nullptr), nullptr);
}

} // namespace
