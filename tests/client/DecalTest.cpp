/*
 * Checks the mesh the client world makes when it projects a box along a direction onto the terrain
 * and, if asked, onto bridge decks as well. A test passes the direction, a point and a box matrix;
 * the world fills arrays of positions, texture coordinates and indices and returns the vertex
 * count. The results are judged by covered area, height and extent, not by the exact triangles, so
 * the way the surface is cut up may change without breaking the tests. Terrain has to be loaded
 * before a decal is built.
 */
#include "client/WorldClient.h"

#include "tests/client/ShadowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The decal box of a ground rectangle at height z: column 3 the origin,
// column 2 the end of the U edge (along x), column 0 the end of the V edge.
CMatrix4 FlatBox(float x0, float y0, float x1, float y1, float z) {
    CMatrix4 box;
    // The corners go round the rectangle. For x 10 to 14 and y 20 to 22, column 3 is (10, 20),
    // column 2 is (14, 20) and column 0 is (10, 22).
    const std::array<CVector3, 4> corners = {CVector3{x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}};
    for (int32_t i = 0; i < 4; ++i) {
        box.m[0][i] = corners[static_cast<size_t>(i)].x;
        box.m[1][i] = corners[static_cast<size_t>(i)].y;
        box.m[2][i] = corners[static_cast<size_t>(i)].z;
        box.m[3][i] = 1.0f;
    }
    return box;
}

// The output of one build together with the measurements the tests take from it. The count is kept
// apart because positions come in blocks of four, whose last lanes may be unused.
struct SDecal {
    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<STexCoord> texCoords;
    CAlignedArray<uint16_t> indices;
    int32_t vertexCount = 0;

    // Vertex 6, for example, is lane 2 of block 1.
    CVector3 Vertex(int32_t i) const { return positions[i / 4].Get(i % 4); }
    // The ground area the triangles at that height cover (seen from above).
    float AreaAt(float z) const {
        float area = 0.0f;
        for (int32_t t = 0; t + 2 < indices.GetSize(); t += 3) {
            const CVector3 a = Vertex(indices[t]), b = Vertex(indices[t + 1]), c = Vertex(indices[t + 2]);
            // A triangle counts only if its three corners lie at the height, which keeps deck and
            // ground apart.
            if (std::fabs(a.z - z) > 0.01f || std::fabs(b.z - z) > 0.01f || std::fabs(c.z - z) > 0.01f)
                continue;
            // Half the cross product of two edges: (0, 0), (4, 0), (0, 2) gives 0.5 * 8 = 4. The
            // absolute value makes the winding irrelevant. Overlapping triangles would be counted
            // twice, so a match with the footprint also speaks against overlaps.
            area += 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        }
        return area;
    }
    // An empty decal has nothing to check and answers true.
    bool AllFinite() const {
        for (int32_t i = 0; i < vertexCount; ++i) {
            const CVector3 v = Vertex(i);
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(texCoords[i].u) ||
                !std::isfinite(texCoords[i].v))
                return false;
        }
        return true;
    }
};

class DecalTest : public ShadowFixture {
protected:
    void SetUp() override {
        ShadowFixture::SetUp();
        LoadFlatTerrain();
    }
    // The arrays belong to the returned decal, so one build cannot see what another left behind.
    SDecal Build(const CVector3& direction, const CVector3& point, const CMatrix4& box, bool onBridges = true) {
        SDecal decal;
        decal.vertexCount =
            world.BuildDecal(direction, point, 1.0f, box, decal.positions, decal.texCoords, decal.indices, onBridges);
        return decal;
    }
    // A building at (12, 21) carrying a level deck 8 x 6 units at height 2.
    void AddDeck() {
        CMapObject* building = MakeObject(CMapObjectManager::kBuildingKind, 30, {12.0f, 21.0f, 0.0f});
        // Around the building's position the deck spans x 8 to 16 and y 18 to 24, so the 10 to 14
        // by 20 to 22 box used below lies wholly on it.
        AddBox(building, "BASEdeck", {-4.0f, -3.0f, 2.0f}, {4.0f, 3.0f, 2.0f}, true);
        world.AddObject(building);
        // A failed assertion here leaves only this helper, not the calling test.
        ASSERT_FALSE(world.GetBridges().GetSurfaces().empty());
    }
};

TEST_F(DecalTest, CoversItsFootprintOnFlatGroundAtTheGroundHeight) {
    const SDecal decal = Build({0.0f, 0.0f, -1.0f}, {12.0f, 21.0f, 1.0f}, FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 0.0f));
    ASSERT_GT(decal.vertexCount, 0);
    EXPECT_EQ(decal.indices.GetSize(), decal.vertexCount);
    EXPECT_EQ(DecalHeights(decal.positions, decal.vertexCount), std::vector<float>{0.0f});
    // The footprint is 4 by 2 units, hence 8.
    EXPECT_NEAR(decal.AreaAt(0.0f), 8.0f, 1e-3f);
    for (int32_t i = 0; i < decal.vertexCount; ++i) {
        const CVector3 v = decal.Vertex(i);
        // Texture coordinates run from 0 to 1 across the box: x = 12 gives u = 0.5, and y = 21
        // gives v = 0.5.
        EXPECT_NEAR(decal.texCoords[i].u, (v.x - 10.0f) / 4.0f, 1e-4f);
        EXPECT_NEAR(decal.texCoords[i].v, (v.y - 20.0f) / 2.0f, 1e-4f);
    }
}

using DecalGroundTest = ShadowFixture;

TEST_F(DecalGroundTest, FollowsTheGroundQuadsSplitAlongTheirRisingDiagonal) {
    // Vertices with x + y even stand 1 high, the others at 0: a unit quad is
    // a saddle, and only its split from (i, j) to (i + 1, j + 1) puts the
    // middle of that diagonal at height 1.
    LoadFlatTerrain([](int32_t x, int32_t y) { return (x + y) % 2 == 0 ? 1.0f : 0.0f; });
    SDecal decal;
    decal.vertexCount =
        world.BuildDecal({0.0f, 0.0f, -1.0f}, {10.5f, 10.5f, 3.0f}, 1.0f, FlatBox(10.25f, 10.25f, 10.75f, 10.75f, 3.0f),
                         decal.positions, decal.texCoords, decal.indices, false);
    ASSERT_GT(decal.vertexCount, 0);
    // At (10.5, 10.5) this gives 1 - 0.5 + 0.5 = 1, and at (10.75, 10.25) it gives 0.5. A split
    // along the other diagonal would put the middle at 0.
    const auto heightAt = [](float x, float y) {
        // The two triangles of the quad at (10, 10).
        return y <= x ? 1.0f - (x - 10.0f) + (y - 10.0f) : 1.0f - (y - 10.0f) + (x - 10.0f);
    };
    for (int32_t i = 0; i < decal.vertexCount; ++i) {
        const CVector3 v = decal.Vertex(i);
        EXPECT_NEAR(v.z, heightAt(v.x, v.y), 1e-3f) << v.x << ", " << v.y;
    }
}

TEST_F(DecalTest, FollowsASlantedProjectionDownToTheGround) {
    // High above the ground the rectangle under the box first guessed is
    // wrong; the ground search must settle where the slant lands.
    const SDecal decal = Build({1.0f, 0.0f, -1.0f}, {11.0f, 11.0f, 10.0f}, FlatBox(10.0f, 10.0f, 12.0f, 12.0f, 10.0f));
    ASSERT_GT(decal.vertexCount, 0);
    EXPECT_NEAR(decal.AreaAt(0.0f), 4.0f, 1e-3f);
    for (int32_t i = 0; i < decal.vertexCount; ++i) {
        EXPECT_GE(decal.Vertex(i).x, 20.0f - 1e-3f);
        EXPECT_LE(decal.Vertex(i).x, 22.0f + 1e-3f);
    }
}

TEST_F(DecalTest, LiesOnABridgeDeckAsWellAsOnTheGroundBelow) {
    AddDeck();
    const CMatrix4 box = FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 3.0f);
    const SDecal decal = Build({0.0f, 0.0f, -1.0f}, {12.0f, 21.0f, 3.0f}, box);
    EXPECT_EQ(DecalHeights(decal.positions, decal.vertexCount), (std::vector<float>{0.0f, 2.0f}));
    EXPECT_NEAR(decal.AreaAt(2.0f), 8.0f, 1e-3f);
    // The deck does not shade the ground: both surfaces receive the full footprint.
    EXPECT_NEAR(decal.AreaAt(0.0f), 8.0f, 1e-3f);

    const SDecal groundOnly = Build({0.0f, 0.0f, -1.0f}, {12.0f, 21.0f, 3.0f}, box, false);
    EXPECT_EQ(DecalHeights(groundOnly.positions, groundOnly.vertexCount), std::vector<float>{0.0f});
}

TEST_F(DecalTest, BesideTheMapOrDegenerateGivesNothing) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The rows cover boxes off the terrain, boxes or directions that enclose no volume, and NaN.
    // Comparisons such as "less than or equal to zero" are false for NaN, so a plain size check
    // would let it through.
    const struct {
        const char* name;
        CVector3 direction;
        CMatrix4 box;
    } rows[] = {
        {"west of the map", {0.0f, 0.0f, -1.0f}, FlatBox(-60.0f, 10.0f, -50.0f, 20.0f, 0.0f)},
        {"north-east of the map", {0.0f, 0.0f, -1.0f}, FlatBox(200.0f, 200.0f, 210.0f, 210.0f, 0.0f)},
        {"zero width", {0.0f, 0.0f, -1.0f}, FlatBox(12.0f, 20.0f, 12.0f, 22.0f, 0.0f)},
        {"zero depth", {0.0f, 0.0f, -1.0f}, FlatBox(10.0f, 21.0f, 14.0f, 21.0f, 0.0f)},
        {"edge along the projection", {1.0f, 0.0f, 0.0f}, FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 0.0f)},
        {"no direction", {0.0f, 0.0f, 0.0f}, FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 0.0f)},
        {"NaN direction", {kNaN, 0.0f, -1.0f}, FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 0.0f)},
        {"NaN corner", {0.0f, 0.0f, -1.0f}, FlatBox(kNaN, 20.0f, 14.0f, 22.0f, 0.0f)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SDecal decal = Build(row.direction, {12.0f, 21.0f, 1.0f}, row.box);
        EXPECT_EQ(decal.vertexCount, 0);
        EXPECT_EQ(decal.indices.GetSize(), 0);
        EXPECT_TRUE(decal.AllFinite());
    }
}

TEST_F(DecalTest, AFreshDecalReplacesWhatTheArraysHeld) {
    SDecal decal = Build({0.0f, 0.0f, -1.0f}, {12.0f, 21.0f, 1.0f}, FlatBox(10.0f, 20.0f, 14.0f, 22.0f, 0.0f));
    ASSERT_GT(decal.vertexCount, 0);
    // The same arrays are passed again with a box west of the map. An early way out must still
    // empty them, or the old triangles would remain for the caller.
    decal.vertexCount =
        world.BuildDecal({0.0f, 0.0f, -1.0f}, {12.0f, 21.0f, 1.0f}, 1.0f, FlatBox(-60.0f, 10.0f, -50.0f, 20.0f, 0.0f),
                         decal.positions, decal.texCoords, decal.indices, true);
    EXPECT_EQ(decal.vertexCount, 0);
    EXPECT_EQ(decal.positions.GetSize(), 0);
    EXPECT_EQ(decal.indices.GetSize(), 0);
}

} // namespace
