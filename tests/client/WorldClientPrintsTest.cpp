#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrint.h"
#include "net/MemoryStream.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/DXDirect3DDevice.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/ScopedPrintsDatabase.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using platform::SRecordedDraw;

// The sets of the test's tables: blood, foot and fire rows tell apart by their alphas.
constexpr SPrintSet kBloodDry{0.9f, 100, 80};
constexpr SPrintSet kBloodWet{0.4f, 50, 40};
constexpr SPrintSet kFootDry{0.7f, 60, 50};
constexpr SPrintSet kFootWet{0.3f, 30, 20};
constexpr SPrintSet kFireDry{0.2f, 200, 150};
constexpr SPrintSet kFireWet{0.1f, 120, 90};

// The test terrain's ground: a plane rising east and north.
float GroundAt(float x, float y) {
    return 0.25f * x + 0.125f * y;
}

class WorldClientPrintsTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        LookDownAt({24.0f, 24.0f, 0.0f}, 60.0f);
        OpenRenderer(EBackend::Recording, 800, 600);
        BeginScene();
        LoadZone();
    }

    // A print drawn as the frame draws it: with the camera's view on the stacks.
    int DrawInView(CTerrainPrint& print) {
        return TopDownZoneFixture::DrawInView([&] { return print.Draw(world); });
    }

    // The draws the device recorded since the mark, after the batch went out.
    std::vector<SRecordedDraw> DrawsSince(size_t mark) {
        GetVisualizator().GetDevice()->FlushBatch();
        return {device->draws.begin() + static_cast<std::ptrdiff_t>(mark), device->draws.end()};
    }

    CScopedPrintsDatabase database{UniformPrintTable(kBloodDry, kBloodWet), UniformFootprintTable(kFootDry, kFootWet),
                                   UniformPrintTable(kFireDry, kFireWet)};
};

// ---- Making prints ----

struct SWeatherRow {
    const char* name;
    int32_t mode;
    bool wetSetEmpty;
    bool made;
    SPrintSet expected;
};

class WorldClientBloodWeather : public WorldClientPrintsTest, public ::testing::WithParamInterface<SWeatherRow> {};

// Rain and snow take the row's wet set; a wet set without alpha makes no
// pool in rain although the dry set would.
TEST_P(WorldClientBloodWeather, RowSetFollowsTheWeather) {
    const SWeatherRow& row = GetParam();
    SPrintSet wet = kBloodWet;
    if (row.wetSetEmpty)
        wet.alpha = 0.0f;
    GetPrintsDatabase().SetTables(UniformPrintTable(kBloodDry, wet), {}, {});
    world.GetWeather().SetMode(row.mode, 0.0f);
    world.AddBloodprint(12.0f, 14.0f, 0.5f, 1.5f, 0, 0);
    ASSERT_EQ(world.GetBloodPrints().size(), row.made ? 1u : 0u);
    if (!row.made)
        return;
    const CBloodPrint& print = world.GetBloodPrints()[0];
    EXPECT_FLOAT_EQ(print.initialAlpha, row.expected.alpha);
    EXPECT_EQ(print.remaining, row.expected.lifetime);
    EXPECT_EQ(print.totalTicks, row.expected.fadeTicks);
    EXPECT_FLOAT_EQ(print.x, 12.0f);
    EXPECT_FLOAT_EQ(print.width, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Rows, WorldClientBloodWeather,
                         ::testing::Values(SWeatherRow{"Dry", CWeather::ModeNone, false, true, kBloodDry},
                                           SWeatherRow{"Rain", CWeather::ModeRain, false, true, kBloodWet},
                                           SWeatherRow{"Snow", CWeather::ModeSnow, false, true, kBloodWet},
                                           SWeatherRow{"DryDespiteEmptyWetSet", CWeather::ModeNone, true, true,
                                                       kBloodDry},
                                           SWeatherRow{"RainWithEmptyWetSet", CWeather::ModeRain, true, false, {}}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// The row is the one of the ground's surface kind under the print.
TEST_F(WorldClientPrintsTest, RowIsTheSurfaceKindsRow) {
    std::vector<SPrintKind> fire;
    for (int32_t kind = 0; kind < 16; ++kind)
        fire.push_back(UniformPrintKind({0.5f, 100 + kind, 50}, {}));
    GetPrintsDatabase().SetTables({}, {}, fire);
    for (const auto& [x, y] : {std::pair{3.0f, 3.0f}, std::pair{10.0f, 20.0f}, std::pair{6.0f, 2.0f}}) {
        world.AddFireprint(x, y, 1.0f, 1.0f, 0.0f, 0.6f);
        const int32_t kind = world.GetTerrain()->GetSurfaceKind(x, y);
        ASSERT_FALSE(world.GetFirePrints().empty());
        EXPECT_EQ(world.GetFirePrints().back().remaining, 100 + kind) << x << ", " << y;
    }
    // Three different kinds, so three different rows were read.
    EXPECT_NE(world.GetFirePrints()[0].remaining, world.GetFirePrints()[1].remaining);
    EXPECT_NE(world.GetFirePrints()[1].remaining, world.GetFirePrints()[2].remaining);
}

struct SPool {
    float x;
    float y;
    int32_t code;
    uint8_t tag;
};

struct SStepRow {
    const char* name;
    std::vector<SPool> pools;
    float stepX;
    int32_t trail;
    int32_t answer;
    int32_t track;
    const char* texture;
    // The row the footprint took: the blood kinds' or the foot kinds'.
    float alpha;
};

class WorldClientFootsteps : public WorldClientPrintsTest, public ::testing::WithParamInterface<SStepRow> {};

// A step within reach of a body's pool (tag 0) continues its track: the
// footprint comes from the blood row with the pool's quadrant as track and
// the step answers that quadrant. A hit's blood (tag 1) never does.
TEST_P(WorldClientFootsteps, PoolsWithinReachGiveTheTrack) {
    const SStepRow& row = GetParam();
    for (const SPool& pool : row.pools)
        world.AddBloodprint(pool.x, pool.y, 1.0f, 3.0f, pool.code, pool.tag);
    ASSERT_EQ(world.GetBloodPrints().size(), row.pools.size());
    // A step of 0.4 x 0.6 reaches 0.5 beyond a pool's half extent (1.0).
    const int32_t answer = world.AddFootprint(row.stepX, 20.0f, 0.4f, 0.6f, 0.3f, 0x10002, 2.5f, true, row.trail);
    EXPECT_EQ(answer, row.answer);
    ASSERT_EQ(world.GetFootPrints().size(), 1u);
    const CFootprint& print = world.GetFootPrints()[0];
    EXPECT_EQ(print.track, row.track);
    EXPECT_EQ(print.GetTextureName(), row.texture);
    EXPECT_FLOAT_EQ(print.initialAlpha, row.alpha);
    EXPECT_FLOAT_EQ(print.radius, 2.5f);
    EXPECT_EQ(print.enabled, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorldClientFootsteps,
    ::testing::Values(
        SStepRow{"NoPool", {}, 10.0f, -1, -1, -1, "footprints", kFootDry.alpha},
        SStepRow{"BodyPoolWithinReach", {{10.0f, 20.0f, 0x20001, 0}}, 11.4f, -1, 2, 2, "footprints3", kBloodDry.alpha},
        SStepRow{
            "BodyPoolJustOutOfReach", {{10.0f, 20.0f, 0x20001, 0}}, 11.6f, -1, -1, -1, "footprints", kFootDry.alpha},
        SStepRow{"HitBloodNeverColours", {{10.0f, 20.0f, 0x10000, 1}}, 10.0f, -1, -1, -1, "footprints", kFootDry.alpha},
        SStepRow{"QuadrantZeroIsATrack", {{10.0f, 20.0f, 0x00002, 0}}, 10.0f, -1, 0, 0, "footprints1", kBloodDry.alpha},
        SStepRow{"OlderPoolWins",
                 {{10.0f, 20.0f, 0x30000, 0}, {10.5f, 20.0f, 0x10000, 0}},
                 10.5f,
                 -1,
                 3,
                 3,
                 "footprints4",
                 kBloodDry.alpha},
        SStepRow{"HitBloodSkippedForABodyPool",
                 {{10.0f, 20.0f, 0x30000, 1}, {10.5f, 20.0f, 0x10000, 0}},
                 10.5f,
                 -1,
                 1,
                 1,
                 "footprints2",
                 kBloodDry.alpha},
        SStepRow{"TrailCarriedWithoutPool", {}, 10.0f, 1, -1, 1, "footprints2", kBloodDry.alpha},
        SStepRow{"PoolReplacesTheTrail", {{10.0f, 20.0f, 0x20000, 0}}, 10.0f, 1, 2, 2, "footprints3", kBloodDry.alpha}),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

// A row set that makes no print still lets the step answer the pool it found.
TEST_F(WorldClientPrintsTest, StepAnswersThePoolEvenWhenNoFootprintIsMade) {
    world.AddBloodprint(10.0f, 20.0f, 1.0f, 3.0f, 0x20000, 0);
    GetPrintsDatabase().SetTables(UniformPrintTable({0.9f, 100, 0}, {}), UniformFootprintTable(kFootDry, {}), {});
    EXPECT_EQ(world.AddFootprint(10.0f, 20.0f, 0.4f, 0.6f, 0.0f, 0, 1.0f, true, -1), 2);
    EXPECT_TRUE(world.GetFootPrints().empty());
}

// Each kind is made only while its setting is on; footprints then answer -1.
TEST_F(WorldClientPrintsTest, SwitchedOffKindsAreNotMade) {
    world.AddBloodprint(10.0f, 20.0f, 1.0f, 3.0f, 0x20000, 0);
    CGameSettings& options = GetGameSettings();
    options.EnableBloodprints = 0;
    options.EnableFootprints = 0;
    options.EnableFireprints = 0;
    world.AddBloodprint(12.0f, 20.0f, 1.0f, 3.0f, 0, 0);
    EXPECT_EQ(world.AddFootprint(10.0f, 20.0f, 0.4f, 0.6f, 0.0f, 0, 1.0f, true, -1), -1);
    world.AddFireprint(10.0f, 20.0f, 1.0f, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(world.GetPrintCount(), 1);
}

// A burn mark takes its alpha from its maker and only the ticks from its row.
TEST_F(WorldClientPrintsTest, FirePrintsTakeTheirMakersAlpha) {
    world.AddFireprint(10.0f, 20.0f, 1.5f, 2.0f, 0.7f, 0.35f);
    world.AddFireprint(10.0f, 20.0f, 1.5f, 2.0f, 0.7f, 0.0f);
    ASSERT_EQ(world.GetFirePrints().size(), 1u);
    const CFirePrint& print = world.GetFirePrints()[0];
    EXPECT_FLOAT_EQ(print.initialAlpha, 0.35f);
    EXPECT_EQ(print.remaining, kFireDry.lifetime);
    EXPECT_EQ(print.totalTicks, kFireDry.fadeTicks);
    EXPECT_FLOAT_EQ(print.angle, 0.7f);
}

// ---- Reveal ----

TEST_F(WorldClientPrintsTest, RevealFootprintsWithinTheScaledRadius) {
    for (float dx : {0.0f, 1.5f, 2.5f})
        world.AddFootprint(10.0f + dx, 30.0f, 0.2f, 0.2f, 0.0f, 0, 2.0f, false, -1);
    ASSERT_EQ(world.GetFootPrints().size(), 3u);
    const auto revealed = [this] {
        std::vector<int> flags;
        for (const CFootprint& print : world.GetFootPrints())
            flags.push_back(print.enabled);
        return flags;
    };
    world.RevealFootprints({10.0f, 30.0f, 99.0f}, 0.0f);
    EXPECT_EQ(revealed(), (std::vector<int>{1, 0, 0})) << "factor 0 reveals only what lies at the point";
    world.RevealFootprints({10.0f, 30.0f, 0.0f}, 1.0f);
    EXPECT_EQ(revealed(), (std::vector<int>{1, 1, 0}));
    world.RevealFootprints({10.0f, 30.0f, 0.0f}, 1.25f);
    EXPECT_EQ(revealed(), (std::vector<int>{1, 1, 1}));
}

// ---- Fading and drawing ----

// A print goes when its ticks run out, each list on its own.
TEST_F(WorldClientPrintsTest, PrintsGoWhenTheirTicksRunOut) {
    GetPrintsDatabase().SetTables(UniformPrintTable({1.0f, 3, 3}, {}), UniformFootprintTable({1.0f, 1, 1}, {}),
                                  UniformPrintTable({1.0f, 2, 2}, {}));
    world.AddFootprint(40.0f, 40.0f, 0.2f, 0.2f, 0.0f, 0, 1.0f, true, -1);
    world.AddFireprint(10.0f, 10.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    world.AddBloodprint(20.0f, 20.0f, 1.0f, 2.0f, 0, 1);
    std::vector<int32_t> counts;
    for (int tick = 0; tick < 3; ++tick) {
        world.Segment();
        counts.push_back(world.GetPrintCount());
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{2, 1, 0}));
}

// The decal lies on the ground 0.01 above it, its texture coordinates
// inside the print's cell; it is drawn once, with the alpha in the diffuse
// colour's top byte and the border fade in the specular's.
TEST_F(WorldClientPrintsTest, DrawLaysTheDecalJustAboveTheGround) {
    world.AddBloodprint(20.0f, 22.0f, 1.5f, 3.0f, 0x10003, 0);
    ASSERT_EQ(world.GetBloodPrints().size(), 1u);
    CBloodPrint print = world.GetBloodPrints()[0];
    print.alpha = 0.5f;
    print.colour = 0xFF405060u;
    const size_t mark = device->draws.size();
    EXPECT_EQ(DrawInView(print), 1);
    ASSERT_EQ(print.built, 1);
    ASSERT_GT(print.GetVertexCount(), 0);

    float area = 0.0f;
    const auto& positions = print.GetPositions();
    const auto& indices = print.GetIndices();
    const auto vertex = [&](int32_t i) { return positions[i / 4].Get(i % 4); };
    for (int32_t i = 0; i < print.GetVertexCount(); ++i) {
        const CVector3 p = vertex(i);
        EXPECT_NEAR(p.z, GroundAt(p.x, p.y) + 0.01f, 1e-3f) << i;
        const STexCoord uv = print.GetTexCoords()[i];
        EXPECT_GE(uv.u, print.uOrigin - 1e-4f);
        EXPECT_LE(uv.u, print.uOrigin + print.uSize + 1e-4f);
        EXPECT_GE(uv.v, print.vOrigin - 1e-4f);
        EXPECT_LE(uv.v, print.vOrigin + print.vSize + 1e-4f);
    }
    for (int32_t t = 0; t + 2 < indices.GetSize(); t += 3) {
        const CVector3 a = vertex(indices[t]);
        const CVector3 b = vertex(indices[t + 1]);
        const CVector3 c = vertex(indices[t + 2]);
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    EXPECT_NEAR(area, 4.0f * 1.5f * 1.5f, 0.01f) << "the whole quad, seen from above";

    const std::vector<SRecordedDraw> draws = DrawsSince(mark);
    ASSERT_EQ(draws.size(), 1u);
    const auto first = draws[0].Vertex<STexturedScreenVertex>(0);
    EXPECT_EQ(first.diffuse, 0x80405060u);
    EXPECT_EQ(first.specular, static_cast<uint32_t>(print.fog) << 24);
}

// A print that is not enabled draws nothing and builds nothing.
TEST_F(WorldClientPrintsTest, HiddenFootprintsAreNotDrawn) {
    world.AddFootprint(20.0f, 22.0f, 0.5f, 0.8f, 0.0f, 0, 1.0f, false, -1);
    ASSERT_EQ(world.GetFootPrints().size(), 1u);
    CFootprint print = world.GetFootPrints()[0];
    const size_t mark = device->draws.size();
    DrawInView(print);
    EXPECT_EQ(print.built, 0);
    EXPECT_TRUE(DrawsSince(mark).empty());
}

// A print written and read back rebuilds the same decal on its next draw.
TEST_F(WorldClientPrintsTest, ReloadedPrintRebuildsItsDecal) {
    world.AddFootprint(30.0f, 18.0f, 0.5f, 0.8f, 0.9f, 0x10003, 1.0f, true, -1);
    ASSERT_EQ(world.GetFootPrints().size(), 1u);
    CFootprint original = world.GetFootPrints()[0];
    original.Draw(world);
    ASSERT_GT(original.GetVertexCount(), 0);

    CMemoryStream stream;
    original.Write(stream);
    stream.Seek(0);
    CFootprint back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.built, 0);
    EXPECT_EQ(back.GetVertexCount(), 0);
    back.Draw(world);
    EXPECT_EQ(back.built, 1);
    ASSERT_EQ(back.GetVertexCount(), original.GetVertexCount());
    for (int32_t i = 0; i < original.GetVertexCount(); ++i) {
        const CVector3 a = original.GetPositions()[i / 4].Get(i % 4);
        const CVector3 b = back.GetPositions()[i / 4].Get(i % 4);
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        EXPECT_FLOAT_EQ(a.z, b.z);
        EXPECT_FLOAT_EQ(original.GetTexCoords()[i].u, back.GetTexCoords()[i].u);
        EXPECT_FLOAT_EQ(original.GetTexCoords()[i].v, back.GetTexCoords()[i].v);
    }
}

} // namespace
