// The minimap: its zoom limits for every zone size (zero-size and unlisted
// zones included), the zoom by button and wheel, clicks that move the camera
// only inside the zone, and the magnifier clipped to the zone.

#include "screens/MiniMap.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "models/Figure.h"
#include "server/MapList.h"
#include "tests/screens/BattleHudFixture.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Width and height are in world units, 32 to a cell, so 128 x 128 stands for a zone of 4 x 4
// cells.
CMiniMap::SZoneMap Zone(float width, float height) {
    CMiniMap::SZoneMap zone;
    zone.zoneName = "test";
    zone.picture = "battle00";
    zone.width = width;
    zone.height = height;
    return zone;
}

class MiniMapTest : public BattleHudFixture {
protected:
    void ReleaseControls() override { map.reset(); }

    // Replaces the map of an earlier call, which ends the life of every reference to it. Tests
    // that move the camera afterwards call Update before they click or look at the figures.
    CMiniMap& Make(float startZoom, const CMiniMap::SZoneMap& zone, bool hidden = false) {
        map = std::make_unique<CMiniMap>(root, *screen);
        map->Create(startZoom, hidden, zone);
        return *map;
    }

    std::unique_ptr<CMiniMap> map;
};

TEST_F(MiniMapTest, ZoomStaysBetweenOneAndTheZonesMaximumForEveryZoneSize) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct SRow {
        const char* name;
        float width, height, startZoom;
        float size, maxZoom, zoom;
    };
    // The size is the larger side, raised to at least 1, and the largest zoom is 0.05 times that
    // size, again at least 1. So 320 x 64 gives 16, while 10 x 8 would give 0.5 and is lifted to
    // 1. The saved zoom is then held between 1 and that maximum. The row with nan needs its own
    // handling, because comparisons with nan are false and a plain clamp would let it through.
    const SRow rows[] = {
        {"4 x 4 cells, saved zoom kept", 128.0f, 128.0f, 3.0f, 128.0f, 6.4f, 3.0f},
        {"4 x 4 cells, saved zoom above the maximum", 128.0f, 128.0f, 50.0f, 128.0f, 6.4f, 6.4f},
        {"wide zone: the larger side counts", 320.0f, 64.0f, 1.0f, 320.0f, 16.0f, 1.0f},
        {"one cell: the maximum would be 1.6", 32.0f, 32.0f, 2.0f, 32.0f, 1.6f, 1.6f},
        {"small zone: the maximum would fall below 1", 10.0f, 8.0f, 1.0f, 10.0f, 1.0f, 1.0f},
        {"zero-size zone", 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {"negative cells", -64.0f, -64.0f, 5.0f, 1.0f, 1.0f, 1.0f},
        {"saved zoom below 1", 128.0f, 128.0f, 0.25f, 128.0f, 6.4f, 1.0f},
        {"saved zoom not a number", 128.0f, 128.0f, nan, 128.0f, 6.4f, 1.0f},
    };
    for (const SRow& row : rows) {
        CMiniMap& minimap = Make(row.startZoom, Zone(row.width, row.height));
        EXPECT_FLOAT_EQ(minimap.GetSize(), row.size) << row.name;
        EXPECT_FLOAT_EQ(minimap.GetMaxZoom(), row.maxZoom) << row.name;
        EXPECT_FLOAT_EQ(minimap.GetZoom(), row.zoom) << row.name;
        EXPECT_GE(minimap.GetMaxZoom(), 1.0f) << row.name << ": the limits never invert";
    }
}

TEST_F(MiniMapTest, AZoneMissingFromTheListShowsTheHudPictureOverOneCell) {
    // With the list empty the name cannot be found, so ZoneMapOf has to fall back to one cell of
    // 32 units. Its maximum is 0.05 x 32 = 1.6, which also cuts the start zoom of 9.
    GetMapList().Clear();
    const CMiniMap::SZoneMap zone = CMiniMap::ZoneMapOf("gz99x");
    EXPECT_EQ(zone.picture, "battle00");
    EXPECT_FLOAT_EQ(zone.width, 32.0f);
    EXPECT_FLOAT_EQ(zone.height, 32.0f);
    EXPECT_FLOAT_EQ(Make(9.0f, zone).GetMaxZoom(), 1.6f);
}

TEST_F(MiniMapTest, TheWheelZoomsOnlyOverTheToggleAndIsSwallowedOverTheMap) {
    // Starting at 2, the first turn gives 2 x 2.5 = 5 and the second would give 12.5, which is cut
    // to 6.4. The long turn back would end far below 1 and stops there.
    CMiniMap& minimap = Make(2.0f, Zone(128.0f, 128.0f));
    minimap.handled = 0;
    EXPECT_EQ(minimap.OnMouseWheel(0, 1200, 790, 10), 1);
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 5.0f) << "one notch of 1200 multiplies by 2.5";
    EXPECT_EQ(minimap.OnMouseWheel(0, 1200, 790, 10), 1);
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 6.4f) << "capped at the maximum";
    EXPECT_EQ(minimap.OnMouseWheel(0, -6000, 790, 10), 1);
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 1.0f) << "never below 1";

    // The flag is cleared before each part because the return value and the flag are two separate
    // answers: both must say taken over the map, and both must say not taken outside the minimap.
    minimap.handled = 0;
    EXPECT_EQ(minimap.OnMouseWheel(0, 1200, 700, 80), 1);
    EXPECT_EQ(minimap.handled, 1) << "over the map the wheel is swallowed";
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 1.0f) << "without zooming";

    minimap.handled = 0;
    EXPECT_EQ(minimap.OnMouseWheel(0, 1200, 400, 300), 0);
    EXPECT_EQ(minimap.handled, 0) << "outside the minimap the wheel is someone else's";
}

TEST_F(MiniMapTest, ReleasingAHeldZoomButtonOverTheMapOnlyEndsTheZoom) {
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    CCamera& camera = GetCamera();
    camera.focus = {64.0f, 64.0f, 0.0f};
    minimap.Update();

    minimap.OnLButtonDown(0, 790, 110);
    EXPECT_EQ(minimap.GetZoomButton(), 1);
    // Pressing the button captures the mouse, so the release reaches the minimap wherever the
    // pointer has gone by then.
    EXPECT_EQ(root.GetCapturedHandler(), &minimap);
    EXPECT_FLOAT_EQ(minimap.GetMapFigure(CMiniMap::kZoomInButton)->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(minimap.GetMapFigure(CMiniMap::kZoomOutButton)->colour[0], 0.5f);

    // Taken as a map click, this point would move the camera: 50 units left of and 40 above the
    // centre at (700, 80) is world position (24, 96), well inside the zone. The unchanged focus
    // therefore shows that the held button decided what the release meant.
    minimap.OnLButtonUp(0, 650, 40);
    EXPECT_EQ(minimap.GetZoomButton(), 0);
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
    EXPECT_FLOAT_EQ(camera.focus.x, 64.0f) << "the release over the map does not move the camera";
    EXPECT_FLOAT_EQ(camera.focus.y, 64.0f);
    EXPECT_FLOAT_EQ(minimap.GetMapFigure(CMiniMap::kZoomInButton)->colour[0], 0.5f);
}

TEST_F(MiniMapTest, AReleaseWithoutThePressIsIgnored) {
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    GetCamera().focus = {64.0f, 64.0f, 0.0f};
    minimap.Update();
    minimap.handled = 0;
    // The point is 40 units left of the centre, or world x = 32, so a full click here would move
    // the camera.
    minimap.OnLButtonUp(0, 660, 80);
    EXPECT_EQ(minimap.handled, 0);
    EXPECT_FLOAT_EQ(GetCamera().focus.x, 64.0f);
}

TEST_F(MiniMapTest, AClickOnTheMapMovesTheCameraThere) {
    // 128 x 128 units: at zoom 1 one map unit (80 virtual units) spans 64 world units.
    CMiniMap& minimap = Make(2.0f, Zone(128.0f, 128.0f));
    struct SRow {
        const char* name;
        int32_t x, y;
        float targetX, targetY;
    };
    // The map's centre is at (700, 80). At zoom 2 the magnifier shows 32 world units per 80
    // virtual ones, so 40 to the right adds 16 to x = 64. Screen y runs down and world y up, so 40
    // above the centre adds 16 to y. The corner is outside the magnifier and counts at zoom 1: 75
    // units are 60 world units, which leaves 64 - 60 = 4.
    const SRow rows[] = {
        {"magnifier, right of the centre", 740, 80, 80.0f, 64.0f},
        {"magnifier, above the centre", 700, 40, 64.0f, 80.0f},
        {"square map corner, at zoom 1", 625, 155, 4.0f, 4.0f},
    };
    for (const SRow& row : rows) {
        // Each row starts from the middle again, since the click before it moved the camera.
        // Update then lets the minimap take over the new focus before the click is measured from
        // it.
        CCamera& camera = GetCamera();
        camera.focus = {64.0f, 64.0f, 0.0f};
        minimap.Update();
        EXPECT_TRUE(Click(minimap, row.x, row.y)) << row.name;
        EXPECT_NEAR(camera.focus.x, row.targetX, 1e-3f) << row.name;
        EXPECT_NEAR(camera.focus.y, row.targetY, 1e-3f) << row.name;
    }
}

TEST_F(MiniMapTest, AClickAtTheZoneEdgeLeavesTheCamera) {
    // Zoom 1 on a 128-unit zone with the focus at x 32: the click 40 units
    // left of the centre (half a map unit, 32 world units) lands on x = 0.
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    CCamera& camera = GetCamera();
    camera.focus = {32.0f, 64.0f, 0.0f};
    minimap.Update();
    // Makes sure the click hits the edge itself, so the next check shows that x = 0 already counts
    // as outside.
    ASSERT_FLOAT_EQ(minimap.ClickTarget(660, 80, false).x, 0.0f);
    EXPECT_TRUE(Click(minimap, 660, 80));
    EXPECT_FLOAT_EQ(camera.focus.x, 32.0f);
    // No new Update is needed, as the camera has not moved. The click is 39 units left of the
    // centre, 39 / 80 x 64 = 31.2 world units, and 32 - 31.2 = 0.8.
    EXPECT_TRUE(Click(minimap, 661, 80));
    EXPECT_NEAR(camera.focus.x, 0.8f, 1e-4f) << "one virtual unit further in moves it";
}

TEST_F(MiniMapTest, TheMagnifierIsClippedToTheZoneAndVanishesOutsideIt) {
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    CCamera& camera = GetCamera();

    camera.focus = {64.0f, 64.0f, 0.0f};
    minimap.Update();
    EXPECT_EQ(minimap.GetClipPolygon().size(), 16u) << "inside the zone the whole outline stays";

    camera.focus = {0.0f, 0.0f, 0.0f};
    minimap.Update();
    // This refers to the minimap's own polygon, so it is read completely before the next Update
    // builds another one.
    const std::vector<CVector3>& corner = minimap.GetClipPolygon();
    ASSERT_GE(corner.size(), 3u);
    // Each edge adds its cross product, and the sum is twice the signed area. The sign depends on
    // the direction of the outline, which is why the absolute value is taken and halved below.
    float area = 0.0f;
    for (size_t i = 0; i < corner.size(); ++i) {
        const CVector3& a = corner[i];
        // The remainder joins the last point to the first, without which the closing edge would be
        // missing from the sum.
        const CVector3& b = corner[(i + 1) % corner.size()];
        EXPECT_GE(a.x, 0.0f);
        EXPECT_GE(a.y, 0.0f);
        area += a.x * b.y - b.x * a.y;
    }
    // The outline's radius is 0.8 map units = 51.2 world units at zoom 1: a quarter of that disc stays.
    const float quarter = std::numbers::pi_v<float> * 51.2f * 51.2f / 4.0f;
    // A regular outline of 16 points covers about 2.5 percent less than the disc around it, so the
    // tolerance of 5 percent allows for the straight edges but not for a badly clipped corner.
    EXPECT_NEAR(std::fabs(area) / 2.0f, quarter, quarter * 0.05f);
    EXPECT_EQ(minimap.GetMapFigure(CMiniMap::kSquareMap)->visible, 1);

    // Here the zone is more than 300 units away, far beyond the 51.2 units of the outline, so
    // nothing is left to draw. At the corner before, the square map still had to show.
    camera.focus = {500.0f, -300.0f, 0.0f};
    minimap.Update();
    EXPECT_TRUE(minimap.GetClipPolygon().empty());
    EXPECT_EQ(minimap.GetMapFigure(CMiniMap::kCircularMap)->ownIndices.GetSize(), 0) << "draws nothing";
    EXPECT_EQ(minimap.GetMapFigure(CMiniMap::kSquareMap)->visible, 0);
}

TEST_F(MiniMapTest, TheToggleSlidesTheMapOutAndStaysClickableWhileHidden) {
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    // Two frames of 0.15 seconds cover the 180 units, so the whole slide takes 0.3 seconds.
    minimap.SetFrameSeconds([] { return 0.15f; });
    EXPECT_TRUE(Click(minimap, 790, 10));
    EXPECT_GT(minimap.GetSlideDirection(), 0.0f);
    minimap.Update();
    EXPECT_EQ(minimap.GetSlideOffset(), 90) << "half the time, half the way";
    minimap.Update();
    EXPECT_EQ(minimap.GetSlideOffset(), 180);
    EXPECT_EQ(root.GetSavedState().byte3, 1) << "the hidden flag goes to the saved state";
    EXPECT_FALSE(Click(minimap, 700, 80)) << "the map went with the slide";
    EXPECT_TRUE(Click(minimap, 790, 10)) << "the toggle does not slide";
    EXPECT_LT(minimap.GetSlideDirection(), 0.0f);
    // One frame of the way back is enough for the saved flag to be cleared; the test does not wait
    // for the map to arrive.
    minimap.Update();
    EXPECT_EQ(root.GetSavedState().byte3, 0);
}

TEST_F(MiniMapTest, HoldingZoomInGrowsTheZoomWithTime) {
    // A large zone gives room to watch the growth, since its maximum is 16. Each held second
    // multiplies by 2.5, so three give 15.625 and a fourth would give about 39, which is cut.
    CMiniMap& minimap = Make(1.0f, Zone(320.0f, 320.0f));
    minimap.SetFrameSeconds([] { return 1.0f; });
    minimap.OnLButtonDown(0, 790, 110);
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 2.5f);
    minimap.Update();
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 15.625f);
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 16.0f) << "capped at 0.05 x 320";
    minimap.OnLButtonUp(0, 790, 110);
    minimap.OnLButtonDown(0, 790, 140);
    // From 16 the zoom falls to 6.4, 2.56 and 1.024, and the fourth second reaches the lower
    // limit. The fifth checks that it stays there.
    for (int i = 0; i < 5; ++i)
        minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 1.0f);
}

// A player clicks + or - rather than holding it: pressed and let go within a
// frame, holding would move the zoom by next to nothing, so a click zooms as
// far as half a second of holding (the square root of 2.5), within the limits.
TEST_F(MiniMapTest, AClickOnAZoomButtonZoomsAStep) {
    // About 1.58, and two such steps multiply to exactly one held second: 2.5.
    const float step = std::sqrt(2.5f);
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    minimap.SetFrameSeconds([] { return 0.05f; });
    EXPECT_TRUE(Click(minimap, 790, 110));
    EXPECT_FLOAT_EQ(minimap.GetZoom(), step);
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetZoom(), step) << "the click's step is all, once it is let go";
    EXPECT_TRUE(Click(minimap, 790, 110));
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 2.5f);
    EXPECT_TRUE(Click(minimap, 790, 140));
    EXPECT_FLOAT_EQ(minimap.GetZoom(), step);
    // The first of these clicks brings the zoom from one step back to 1, and the second has to
    // leave it there.
    EXPECT_TRUE(Click(minimap, 790, 140));
    EXPECT_TRUE(Click(minimap, 790, 140));
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 1.0f) << "never below 1";
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Click(minimap, 790, 110));
    // Four clicks reach 2.5 x 2.5 = 6.25, and the fifth would pass the maximum.
    EXPECT_FLOAT_EQ(minimap.GetZoom(), 6.4f) << "never above 0.05 x 128";
}

TEST_F(MiniMapTest, TheNorthButtonFlashesForHalfASecond) {
    CMiniMap& minimap = Make(1.0f, Zone(128.0f, 128.0f));
    // With frames of 0.2 seconds the flash has 0.3 and then 0.1 seconds left, and it is over in
    // the third frame, when the button returns to its dim colour.
    minimap.SetFrameSeconds([] { return 0.2f; });
    EXPECT_TRUE(Click(minimap, 790, 85));
    EXPECT_FLOAT_EQ(minimap.GetNorthFlash(), 0.5f);
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetMapFigure(CMiniMap::kNorthButton)->colour[0], 1.0f);
    minimap.Update();
    minimap.Update();
    EXPECT_FLOAT_EQ(minimap.GetMapFigure(CMiniMap::kNorthButton)->colour[0], 0.5f);
}

// Lights show inside the magnifier at the zoom, on the rim at zoom 1 when
// they are far, and not at all in between or past the rim's square.
TEST_F(MiniMapTest, LightMarkersShowInsideTheMagnifierOrOnTheRim) {
    CLightManager* lights = world.GetLights();
    ASSERT_NE(lights, nullptr);
    struct SRow {
        const char* name;
        float dx;
        bool shown;
        float u;
    };
    // Zoom 4 on a 128-unit zone: 16 world units per map unit in the magnifier, 64 at zoom 1.
    const SRow rows[] = {
        {"near: in the magnifier", 5.0f, true, 5.0f / 16.0f},
        {"between the magnifier and the rim", 30.0f, false, 0.0f},
        {"far: on the rim at zoom 1", 58.0f, true, 58.0f / 64.0f},
        {"past the rim's square", 63.0f, false, 0.0f},
    };
    // The lights are registered before Update builds the markers, in the order of the rows, so
    // marker m belongs to row m. All of them lie inside the zone, the last at x = 103, so their
    // distance from the focus decides and not the zone's edge. At 30 units a light is past the
    // magnifier's 12.8 units, yet at zoom 1 it would stand at 0.47, well inside the rim.
    for (const SRow& row : rows) {
        auto* light = dynamic_cast<CLight*>(lights->RegisterInstant(CLight::kPointKind));
        ASSERT_NE(light, nullptr);
        light->SetPointLight({1.0f, 1.0f, 1.0f}, {40.0f + row.dx, 64.0f, 3.0f});
        lights->AddLightKey(light->GetKey());
    }
    GetCamera().focus = {40.0f, 64.0f, 0.0f};
    CMiniMap& minimap = Make(4.0f, Zone(128.0f, 128.0f));
    minimap.Update();

    CI3DFigure* markers = minimap.GetMapFigure(CMiniMap::kMarkers);
    ASSERT_NE(markers, nullptr);
    ASSERT_GE(markers->ownIndices.GetSize(), 6 * 4) << "six indices for every marker, shown or not";
    for (size_t m = 0; m < std::size(rows); ++m) {
        const SRow& row = rows[m];
        const uint16_t* indices = markers->ownIndices.GetData() + 6 * m;
        // A hidden marker keeps its six indices but all of them name the same corner, so its
        // triangles have no area and draw nothing. This keeps every marker at a fixed place in the
        // index list.
        const bool collapsed = std::all_of(indices, indices + 6, [&](uint16_t i) { return i == indices[0]; });
        EXPECT_EQ(!collapsed, row.shown) << row.name;
        if (!row.shown)
            continue;
        const SPositionBlock& corners = markers->ownPositions[static_cast<int32_t>(m)];
        // The mean of the four corners is the marker's centre, in map units from the middle of the
        // map: 5 / 16 = 0.3125 for the near light and 58 / 64 = 0.90625 for the far one.
        const float centreU = (corners.x[0] + corners.x[1] + corners.x[2] + corners.x[3]) / 4.0f;
        EXPECT_NEAR(centreU, row.u, 1e-4f) << row.name;
        EXPECT_NEAR(corners.x[2] - corners.x[0], 0.06f, 1e-5f) << row.name << ": a square of half side 0.03";
        // Four corner records belong to each marker, so its first one is at 4 * m, while the
        // position block at m holds all four corners together.
        EXPECT_EQ(markers->ownCorners[static_cast<int32_t>(4 * m)].texCoord, CMiniMap::kLightColour) << row.name;
    }
}

} // namespace
