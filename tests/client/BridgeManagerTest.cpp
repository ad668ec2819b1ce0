/*
 * Checks how a bridge manager turns flat faces into surfaces to stand on and answers height
 * queries over them. Faces arrive singly, as a corner, two edge ends and a normal, or as the sides
 * of a box part placed by position and rotation. Every test builds its own manager, so no state
 * passes between them. The queries look over a point in x and y, allow some reach past the edges,
 * respect the surface's sphere, and fall back to the caller's default or to level ground at zero.
 */
#include "client/BridgeManager.h"

#include "models/BoundingVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// A level 4 x 4 surface at height `z` from (0, 0) to (4, 4), its sphere wide
// enough to take every point the tests ask about.
CBridgeManager::SSurface* AddSquare(CBridgeManager& bridges, float z, int32_t owner = 1) {
    CBridgeManager::SSurface* surface = nullptr;
    bridges.AddBridgePlane({0.0f, 0.0f, z}, {4.0f, 0.0f, z}, {0.0f, 4.0f, z}, {0.0f, 0.0f, 1.0f}, &surface);
    // Still null if the plane was refused, which lets the caller assert on the result.
    if (surface) {
        // AddBridgePlane is told neither owner nor sphere, so both are filled in here:
        // RemoveBridges goes by the owner, and GetHeight leaves out points beyond the radius.
        surface->ownerKey = owner;
        surface->centre = {2.0f, 2.0f, z};
        surface->radius = 10.0f;
    }
    return surface;
}

// A box part 4 x 4 x 1 around its centre.
CBoundingVolume DeckVolume() {
    CBoundingVolume volume;
    volume.flags = CBoundingVolume::SphereValid | CBoundingVolume::PartMarkBase;
    // The box corners lie sqrt(4 + 4 + 0.25) = 2.87 from the centre, so a radius of 3 encloses
    // them.
    volume.radius = 3.0f;
    volume.SetBox({-2.0f, -2.0f, -0.5f}, {2.0f, 2.0f, 0.5f});
    return volume;
}

// One face to offer. The first corner and the end of the second edge are fixed in the test; a row
// varies the end of the first edge and the normal. `added` serves as the expected return value and
// as the expected number of surfaces, so it must be 0 or 1.
struct SPlaneCase {
    const char* name;
    CVector3 cornerA;
    CVector3 normal;
    int added;
};

class BridgePlaneTest : public ::testing::TestWithParam<SPlaneCase> {};

// The slope is judged by the normal passed in, not by the corners: the corners are level in all
// rows, yet a sideways normal gets the face refused.
TEST_P(BridgePlaneTest, OnlyFlatEnoughFacesWithAreaAreKept) {
    const SPlaneCase& c = GetParam();
    CBridgeManager bridges;
    CBridgeManager::SSurface* surface = nullptr;
    EXPECT_EQ(bridges.AddBridgePlane({0.0f, 0.0f, 1.0f}, c.cornerA, {0.0f, 2.0f, 1.0f}, c.normal, &surface), c.added);
    EXPECT_EQ(bridges.GetSurfaces().size(), static_cast<size_t>(c.added));
    EXPECT_EQ(surface != nullptr, c.added == 1);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A normal z of 0.8 is kept and 0.79 refused, so the limit lies near 37 degrees from level. A NaN
// fails every ordered comparison, so the slope check has to be phrased so that such a normal ends
// up refused. In the last row the edge end equals the first corner, which leaves no area.
INSTANTIATE_TEST_SUITE_P(Faces, BridgePlaneTest,
                         ::testing::Values(SPlaneCase{"Level", {3.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 1},
                                           SPlaneCase{"SteepestKept", {3.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, 1},
                                           SPlaneCase{"JustTooSteep", {3.0f, 0.0f, 1.0f}, {0.61f, 0.0f, 0.79f}, 0},
                                           SPlaneCase{"Wall", {3.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0},
                                           SPlaneCase{"NaNNormal", {3.0f, 0.0f, 1.0f}, {0.0f, 0.0f, kNaN}, 0},
                                           SPlaneCase{"EdgeWithoutLength", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0}),
                         [](const ::testing::TestParamInfo<SPlaneCase>& row) { return row.param.name; });

TEST(BridgeManagerTest, WithoutBridgesTheDefaultStands) {
    CBridgeManager bridges;
    EXPECT_EQ(bridges.GetHeight({1.0f, 1.0f, 5.0f}, 2.5f), 2.5f);
    EXPECT_FALSE(bridges.IsOnBridge(1.0f, 1.0f));
    CVector3 normal;
    // Preset to a value that is not expected back, so reading 0 proves the call wrote it.
    float height = -1.0f;
    bridges.GetHeightAndNormal(1.0f, 1.0f, normal, height);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(normal.z, 1.0f);
}

struct SEdgeCase {
    const char* name;
    float x;
    bool countsForHeight;
    bool onBridge;
};

class BridgeEdgeTest : public ::testing::TestWithParam<SEdgeCase> {};

// Heights reach half a unit past the edges, the on-bridge test a tenth.
TEST_P(BridgeEdgeTest, ToleranceBeyondTheEdge) {
    const SEdgeCase& c = GetParam();
    CBridgeManager bridges;
    ASSERT_NE(AddSquare(bridges, 3.0f), nullptr);
    EXPECT_EQ(bridges.GetHeight({c.x, 2.0f, 0.0f}, 0.0f), c.countsForHeight ? 3.0f : 0.0f);
    CVector3 normal;
    float height = 0.0f;
    bridges.GetHeightAndNormal(c.x, 2.0f, normal, height);
    EXPECT_EQ(height, c.countsForHeight ? 3.0f : 0.0f);
    EXPECT_EQ(bridges.IsOnBridge(c.x, 2.0f), c.onBridge);
}

// 4.05 is within both tolerances, 4.4 only within the one for heights, and 4.6 within neither. The
// row at -0.4 covers the opposite edge, at x = 0.
INSTANTIATE_TEST_SUITE_P(Points, BridgeEdgeTest,
                         ::testing::Values(SEdgeCase{"Inside", 2.0f, true, true},
                                           SEdgeCase{"JustPastTheEdge", 4.05f, true, true},
                                           SEdgeCase{"FourTenthsPast", 4.4f, true, false},
                                           SEdgeCase{"FourTenthsBefore", -0.4f, true, false},
                                           SEdgeCase{"SixTenthsPast", 4.6f, false, false}),
                         [](const ::testing::TestParamInfo<SEdgeCase>& row) { return row.param.name; });

TEST(BridgeManagerTest, TheHighestSurfaceWinsButNeverLowersTheDefault) {
    CBridgeManager bridges;
    AddSquare(bridges, 2.0f);
    AddSquare(bridges, 5.0f);
    // The reference runs from below both decks to above them. At 3, between the decks, the upper
    // one still wins, so the z of the point does not choose the surface.
    for (float reference : {-10.0f, 0.0f, 3.0f, 100.0f})
        EXPECT_EQ(bridges.GetHeight({1.0f, 1.0f, reference}, 0.0f), 5.0f) << reference;
    EXPECT_EQ(bridges.GetHeight({1.0f, 1.0f, 0.0f}, 7.0f), 7.0f) << "a deck below the ground does not lower it";
}

TEST(BridgeManagerTest, HeightAndNormalIgnoreSurfacesBelowZero) {
    CBridgeManager bridges;
    AddSquare(bridges, -2.0f);
    // Normal and height start with values that differ from the expected ones, so both must be
    // overwritten even though no surface counts.
    CVector3 normal{5.0f, 5.0f, 5.0f};
    float height = 9.0f;
    bridges.GetHeightAndNormal(1.0f, 1.0f, normal, height);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.y, 0.0f);
    EXPECT_EQ(normal.z, 1.0f);
    EXPECT_TRUE(bridges.IsOnBridge(1.0f, 1.0f)) << "it is a bridge all the same";
}

TEST(BridgeManagerTest, SurfacesOutsideTheirSphereDoNotCount) {
    CBridgeManager bridges;
    CBridgeManager::SSurface* surface = AddSquare(bridges, 3.0f);
    // From the centre (2, 2) the first point is 0.71 away and the second 2.12, so a radius of 1
    // parts them. Both points have z 0, three below the deck, which shows the distance is taken in
    // x and y alone.
    surface->radius = 1.0f;
    EXPECT_EQ(bridges.GetHeight({2.5f, 2.5f, 0.0f}, 0.0f), 3.0f);
    EXPECT_EQ(bridges.GetHeight({3.5f, 3.5f, 0.0f}, 0.0f), 0.0f) << "on the face but beyond the part's radius";
}

TEST(BridgeManagerTest, ABoxPartKeepsOnlyItsTopAndFollowsThePlacement) {
    CBridgeManager bridges;
    const CQuaternion turned = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, std::numbers::pi_v<float> / 4.0f);
    // Of the six sides only the top has a normal pointing up; the bottom's points down and the
    // others' are level. The top ends at 2 + 0.5 = 2.5.
    EXPECT_EQ(bridges.AddBridge(7, DeckVolume(), {10.0f, 10.0f, 2.0f}, turned), 1);
    ASSERT_EQ(bridges.GetSurfaces().size(), 1u);
    const CBridgeManager::SSurface& top = bridges.GetSurfaces().front();
    EXPECT_EQ(top.ownerKey, 7);
    EXPECT_NEAR(top.normal.z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(top.lengthU, 4.0f);
    EXPECT_FLOAT_EQ(top.lengthV, 4.0f);
    EXPECT_NEAR(bridges.GetHeight({10.0f, 12.5f, 0.0f}, 0.0f), 2.5f, 1e-5f) << "the turned square reaches 2.83 along y";
    EXPECT_EQ(bridges.GetHeight({12.2f, 12.2f, 0.0f}, 0.0f), 0.0f) << "an unturned corner is off the deck";
}

TEST(BridgeManagerTest, ATiltedDeckIsARampUntilItIsTooSteep) {
    struct SCase {
        float degrees;
        size_t surfaces;
    };
    // Tilting by 30 degrees leaves a normal z of 0.87, which is kept; 40 degrees leaves 0.77,
    // which is too steep.
    for (const SCase c : {SCase{30.0f, 1}, SCase{40.0f, 0}}) {
        CBridgeManager bridges;
        const float angle = c.degrees * std::numbers::pi_v<float> / 180.0f;
        bridges.AddBridge(1, DeckVolume(), {0.0f, 0.0f, 0.0f}, CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, angle));
        ASSERT_EQ(bridges.GetSurfaces().size(), c.surfaces) << c.degrees;
        if (c.surfaces == 0)
            continue;
        // The top plane through the turned top centre, rising with y by tan(angle).
        const float atCentre = bridges.GetHeight({0.0f, 0.0f, 0.0f}, -100.0f);
        // The default of -100 lies far below the ramp; a default of 0 could hide a height under
        // zero.
        const float further = bridges.GetHeight({0.0f, 1.0f, 0.0f}, -100.0f);
        EXPECT_NEAR(further - atCentre, std::tan(angle), 1e-4f);
        EXPECT_NEAR(atCentre, 0.5f / std::cos(angle), 1e-4f);
    }
}

TEST(BridgeManagerTest, AFlatPartAddsNoDegenerateFaces) {
    CBridgeManager bridges;
    CBoundingVolume sliver = DeckVolume();
    // With no width in x, the top and bottom have an edge of length zero. The two faces across x
    // keep their area, but their normals are level, so they are refused as walls.
    sliver.SetBox({0.0f, -2.0f, -0.5f}, {0.0f, 2.0f, 0.5f});
    EXPECT_EQ(bridges.AddBridge(1, sliver, {0.0f, 0.0f, 0.0f}, {}), 0);
    EXPECT_TRUE(bridges.GetSurfaces().empty());
    EXPECT_EQ(bridges.GetHeight({0.0f, 0.0f, 0.0f}, 1.0f), 1.0f);
}

TEST(BridgeManagerTest, RemovingAnOwnerDropsOnlyItsSurfaces) {
    CBridgeManager bridges;
    AddSquare(bridges, 2.0f, 1);
    AddSquare(bridges, 5.0f, 2);
    AddSquare(bridges, 6.0f, 1);
    // Owner 1's decks at 2 and 6 were added before and after owner 2's, so the removal must go
    // through the whole list. The height then falls from 6 to 5.
    bridges.RemoveBridges(1);
    ASSERT_EQ(bridges.GetSurfaces().size(), 1u);
    EXPECT_EQ(bridges.GetHeight({1.0f, 1.0f, 0.0f}, 0.0f), 5.0f);
    bridges.Destroy();
    EXPECT_TRUE(bridges.GetSurfaces().empty());
}

} // namespace
