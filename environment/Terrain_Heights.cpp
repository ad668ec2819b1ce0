/*
 * Answers point queries about height, water depth, surface kind and border fade on the terrain
 * grid, and feeds a decal clipper with ground triangles. Heights rest on GetVertex, which turns a
 * map-wide vertex index into a sector and a local index and gives null where there is nothing to
 * read. GetHeight gathers the four corners of a quad, picks the triangle that holds the point and
 * lets PlaneHeight evaluate it; layer 1 is the water, other layer values the ground. Depth,
 * surface height and the choice between a tile's two cells compare the two layers, while ClipDecal
 * reads the vertices directly.
 */
#include "environment/Terrain.h"

#include "app/GameSettings.h"
#include "environment/TerrainSector.h"
#include "render/Clipper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

// Where the ground and the water surface lie and what the ground is made of.
// Vertices carry a horizontal jitter, so the height walk may have to move to
// a neighbouring quad before the point lies in one of its triangles.

namespace {

constexpr int32_t kHeightTries = 10;
constexpr float kFlatTriangle = 0.01f;
// The widening of a decal's ground rectangle settles within a few passes on
// any real ground; the cap only bounds a ground that keeps it moving.
constexpr int32_t kDecalPasses = 8;
// A projection axis this close to horizontal is not followed down.
constexpr float kFlatAxis = 1e-6f;

// Positive when b is turned counter-clockwise from a: (1, 0) and (0, 1) give 1, swapped they give
// -1.
float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

} // namespace

const std::array<SSurfaceKind, kSurfaceKindCount>& CTerrain::SurfaceKinds() {
    // Built once on the first call and shared by reference afterwards. Names do not identify an
    // entry: "rock" stands at both index 4 and index 15, and entry 8 has an empty name.
    static const std::array<SSurfaceKind, kSurfaceKindCount> kinds{{
        {"Grass", -1, 1.0f, -1, 30.0f, 6},
        {"Ground", -1, 1.0f, -1, 30.0f, 6},
        {"Stone", -1, 1.0f, -1, 30.0f, 6},
        {"sand", -1, 1.0f, -1, 30.0f, 6},
        {"rock", -1, 1.5f, -1, 100.0f, 4},
        {"field", -1, 1.0f, -1, 30.0f, 6},
        {"water", -1, 3.0f, -1, 100.0f, 6},
        {"road", -1, 3.0f, -1, 30.0f, 6},
        {"", 0, 0.0f, -1, 100.0f, 0},
        {"snow", -1, 1.0f, -1, 30.0f, 6},
        {"Ice", -1, 3.0f, -1, 30.0f, 6},
        {"DryGrass", -1, 1.0f, -1, 30.0f, 6},
        {"SnowBall", -1, 1.0f, -1, 30.0f, 6},
        {"lava", -1, 3.0f, -1, 100.0f, 0},
        {"swamp", -1, 3.0f, -1, 100.0f, 7},
        {"rock", -1, 1.5f, -1, 100.0f, 4},
    }};
    return kinds;
}

const CVector3* CTerrain::GetVertex(int32_t x, int32_t y, int32_t layer) {
    if (!loaded || x < 0 || y < 0 || static_cast<float>(x) > sizeX || static_cast<float>(y) > sizeY)
        return nullptr;
    // A vertex on a sector border is read from the lower sector as its last line: x = 2 *
    // kSectorUnits first gives c = 2, i = 0 and then becomes c = 1, i = kSectorUnits. On a map of
    // whole sectors this keeps x == sizeX from asking for a column past the last one.
    int32_t c = x / kSectorUnits;
    int32_t i = x - kSectorUnits * c;
    if (i == 0 && c > 0) {
        --c;
        i = kSectorUnits;
    }
    int32_t r = y / kSectorUnits;
    int32_t j = y - kSectorUnits * r;
    if (j == 0 && r > 0) {
        --r;
        j = kSectorUnits;
    }
    const CTerrainSector* sector = GetSector(c, r, CTerrainSector::kLoaded, true);
    if (!sector || (layer == 1 && !sector->HasWater()))
        return nullptr;
    return &sector->Position(layer == 1 ? 1 : 0, i, j);
}

// Solves the plane through a, b and c for z at (x, y), also outside the triangle. With a = (0, 0,
// 0), b = (1, 0, 1), c = (0, 1, 0) the normal is (-1, 0, 1), so x = 0.5 gives 0.5. A normal with
// almost no z belongs to a triangle that is a sliver or upright seen from above; dividing by it
// would blow up, so the mean height stands in.
float CTerrain::PlaneHeight(const CVector3& a, const CVector3& b, const CVector3& c, float x, float y) {
    const CVector3 n = CVector3::Cross(CVector3::Subtract(b, a), CVector3::Subtract(c, a));
    if (std::abs(n.z) < kFlatTriangle)
        return (a.z + b.z + c.z) * 0.33333334f;
    return a.z + (n.x * (a.x - x) + n.y * (a.y - y)) / n.z;
}

float CTerrain::GetHeight(float x, float y, int32_t layer) {
    if (!loaded)
        return 0.0f;
    // The rounded point only names the quad where the walk starts. For x = 3.7 that is quad 4, and
    // the edge tests below step back to 3 if the point lies left of its edge.
    int32_t ix = static_cast<int32_t>(std::nearbyint(x));
    int32_t iy = static_cast<int32_t>(std::nearbyint(y));
    for (int32_t tries = 1;; ++tries) {
        // Copies: a later vertex fetch may load a sector and reuse another.
        const CVector3* q00 = GetVertex(ix, iy, layer);
        const CVector3* q11 = q00 ? GetVertex(ix + 1, iy + 1, layer) : nullptr;
        // Both triangles share the diagonal p00 to p11, so without either end there is no plane.
        // The 0 returned here cannot be told from ground at height 0.
        if (!q00 || !q11)
            return 0.0f;
        const CVector3 p00 = *q00;
        const CVector3 p11 = *q11;
        const CVector3* q10 = GetVertex(ix + 1, iy, layer);
        const std::optional<CVector3> p10 = q10 ? std::optional<CVector3>(*q10) : std::nullopt;
        const CVector3* q01 = GetVertex(ix, iy + 1, layer);
        const std::optional<CVector3> p01 = q01 ? std::optional<CVector3>(*q01) : std::nullopt;
        if (!p10 && !p01)
            return (p00.z + p11.z) / 2.0f;
        // With one corner missing, only one triangle exists. It is used without a walk, so its
        // plane may be extended to a point beyond it.
        if (!p10)
            return PlaneHeight(p00, p11, *p01, x, y);
        if (!p01)
            return PlaneHeight(p00, *p10, p11, x, y);
        const float dx = p11.x - p00.x;
        const float dy = p11.y - p00.y;
        // The side tests below assume that both triangles run counter-clockwise. A folded or
        // collapsed quad would send the walk the wrong way, so it ends here with a mean of two
        // corners.
        if (Cross(p10->x - p00.x, p10->y - p00.y, dx, dy) <= 0.0f ||
            Cross(dx, dy, p01->x - p00.x, p01->y - p00.y) <= 0.0f)
            return (p11.z + p01->z) / 2.0f;
        // The sign tells the side of the diagonal: in a unit quad the point (0.75, 0.25) gives 0.5
        // and belongs to the p10 triangle. A point exactly on the diagonal goes to the p01
        // triangle.
        const float s = (x - p00.x) * dy - (y - p00.y) * dx;
        if (s > 0.0f) {
            const CVector3& e = *p10;
            // Jittered edges could hand a point back and forth between quads; the last try accepts
            // the current triangle and extends its plane.
            if (tries >= kHeightTries)
                return PlaneHeight(p00, e, p11, x, y);
            // Tests the two outer edges that meet in p10. In a unit quad the first expression is
            // -y, positive below the quad, and the second is 1 - x, negative to its right.
            if ((p00.y - e.y) * (e.x - x) - (p00.x - e.x) * (e.y - y) > 0.0f)
                --iy;
            else if ((p11.y - e.y) * (e.x - x) - (p11.x - e.x) * (e.y - y) < 0.0f)
                ++ix;
            else
                return PlaneHeight(p00, e, p11, x, y);
        } else {
            const CVector3& e = *p01;
            if (tries >= kHeightTries)
                return PlaneHeight(p00, p11, e, x, y);
            // The mirrored tests for the edges at p01, with the signs reversed: x < 0 steps left,
            // y > 1 steps up.
            if ((p00.y - e.y) * (e.x - x) - (p00.x - e.x) * (e.y - y) < 0.0f)
                --ix;
            else if ((p11.y - e.y) * (e.x - x) - (p11.x - e.x) * (e.y - y) > 0.0f)
                ++iy;
            else
                return PlaneHeight(p00, p11, e, x, y);
        }
    }
}

// Ground 2 and water 5 give depth 3; water at or below the ground gives 0, so the depth is not
// negative.
void CTerrain::GetHeightAndDepth(float x, float y, float& ground, float& depth) {
    const float water = GetHeight(x, y, 1);
    ground = GetHeight(x, y, 0);
    depth = water > ground ? water - ground : 0.0f;
}

float CTerrain::GetSurfaceHeight(float x, float y) {
    return std::max(GetHeight(x, y, 0), GetHeight(x, y, 1));
}

int32_t CTerrain::GetSurfaceKind(float x, float y) {
    const int32_t ix = static_cast<int32_t>(std::nearbyint(x));
    const int32_t iy = static_cast<int32_t>(std::nearbyint(y));
    // The size itself is already outside here, unlike in GetVertex, because a tile needs room
    // beyond its lower corner.
    if (!loaded || ix < 0 || iy < 0 || static_cast<float>(ix) >= sizeX || static_cast<float>(iy) >= sizeY)
        return kOutsideKind;
    const CTerrainSector* sector = GetSector(ix / kSectorUnits, iy / kSectorUnits, CTerrainSector::kBuilt, true);
    if (!sector)
        return kOutsideKind;
    // A tile spans two units each way: local x = 5, y = 2 is column 2 of row 1, hence
    // kSectorTileSide + 2.
    const int32_t tile = ((iy % kSectorUnits) / 2) * kSectorTileSide + (ix % kSectorUnits) / 2;
    const bool hasWater = sector->HasWater() && sector->WaterTable(tile) >= 0;
    // The cells are read out before the height queries, which may load sectors, and the sector is
    // not touched after them.
    const int32_t firstCell = sector->TileCell(tile);
    const int32_t secondCell = sector->SecondTileCell(tile);
    if (hasWater && secondCell >= 0 && GetHeight(x, y, 1) > GetHeight(x, y, 0))
        return cellKinds[static_cast<size_t>(secondCell)];
    return cellKinds[static_cast<size_t>(firstCell)];
}

// Gives 255 inside the map and falls to 0 across the fog band. With a band of 10 and x = 5, far
// from the other borders, a is -6, f is 153 and the answer is 102. Near a corner two distances
// combine as a hypotenuse, which rounds the fade there; the cap at d keeps the result from going
// below 0.
int32_t CTerrain::BorderFade(float x, float y, bool truncate) const {
    if (!(options & kBorderFade))
        return 255;
    const float d = GetGameSettings().BorderFogDistance;
    // No fog band at all: nothing fades.
    if (!(d > 0.0f))
        return 255;
    const float a = x - d - 1.0f;
    const float b = y - d - 1.0f;
    const float c = sizeX - d - x - 1.0f;
    const float e = sizeY - d - y - 1.0f;
    if (a >= 0.0f && b >= 0.0f && c >= 0.0f && e >= 0.0f)
        return 255;
    const auto negative = [](float v) { return v < 0.0f ? v * v : 0.0f; };
    const float v = std::sqrt(negative(a) + negative(b) + negative(c) + negative(e));
    const float f = std::min(v, d) / d * 255.0f;
    return 255 - (truncate ? static_cast<int32_t>(f) : static_cast<int32_t>(std::nearbyint(f)));
}

void CTerrain::ClipDecal(CDecalClipper& clipper, const CVector3& centre, const std::array<CVector3, 3>& halfAxes,
                         float referenceHeight) {
    if (!loaded)
        return;
    const auto finite = [](const CVector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    // A box of NaN or infinite corners has no rectangle on the ground.
    if (!finite(centre) || !finite(halfAxes[0]) || !finite(halfAxes[1]) || !finite(halfAxes[2]) ||
        !std::isfinite(referenceHeight))
        return;
    // The rectangle under the box depends on how low the ground lies, and the
    // lowest ground on the rectangle: widen until the two agree.
    float assumed = referenceHeight;
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int32_t pass = 0; pass < kDecalPasses; ++pass) {
        float minX = std::numeric_limits<float>::max(), maxX = -std::numeric_limits<float>::max();
        float minY = minX, maxY = maxX;
        // Bits 0 and 1 of k choose the signs of the first two half axes, which gives the four
        // corners.
        for (int32_t k = 0; k < 4; ++k) {
            CVector3 p = CVector3::Add(centre, CVector3::Scale(halfAxes[0], (k & 1) ? 1.0f : -1.0f));
            p = CVector3::Add(p, CVector3::Scale(halfAxes[1], (k & 2) ? 1.0f : -1.0f));
            // Along the projection axis down to the assumed lowest ground.
            if (std::abs(halfAxes[2].z) > kFlatAxis)
                p = CVector3::Add(p, CVector3::Scale(halfAxes[2], (assumed - p.z) / halfAxes[2].z));
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        // Rounding to whole vertices could otherwise drop a touched quad: a minimum of 3.7 would
        // become 4, but 2.7 becomes 3.
        minX -= 1.0f;
        minY -= 1.0f;
        maxX += 1.0f;
        maxY += 1.0f;
        // Wholly beside the map: no ground to lay it on.
        if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
            maxX < 0.0f || maxY < 0.0f || minX > sizeX || minY > sizeY)
            return;
        const auto whole = [](float v, float size) {
            return static_cast<int32_t>(std::clamp(std::nearbyint(v), 0.0f, std::max(size - 1.0f, 0.0f)));
        };
        x0 = whole(minX, sizeX);
        x1 = whole(maxX, sizeX);
        y0 = whole(minY, sizeY);
        y1 = whole(maxY, sizeY);
        float lowest = std::numeric_limits<float>::infinity();
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (const CVector3* v = GetVertex(x, y, 0))
                    lowest = std::min(lowest, v->z);
        if (!std::isfinite(lowest))
            return;
        // Exact comparison works because an unchanged rectangle yields the very same stored vertex
        // height. Starting from 10 over ground at 4, the first pass finds 4 and the second
        // confirms it.
        if (lowest == assumed)
            break;
        assumed = lowest;
    }
    clipper.Reserve(2 * (x1 - x0 + 1) * (y1 - y0 + 1));
    // Each vertex is copied at once: a later fetch may load another sector.
    const auto vertexAt = [this](int32_t x, int32_t y) -> std::optional<CVector3> {
        const CVector3* v = GetVertex(x, y, 0);
        return v ? std::optional<CVector3>(*v) : std::nullopt;
    };
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const std::optional<CVector3> p00 = vertexAt(x, y);
            const std::optional<CVector3> p10 = vertexAt(x + 1, y);
            const std::optional<CVector3> p11 = vertexAt(x + 1, y + 1);
            const std::optional<CVector3> p01 = vertexAt(x, y + 1);
            if (!p00 || !p10 || !p11 || !p01)
                continue;
            // Split along the same diagonal as in GetHeight, so the decal lies on the surface that
            // height queries report.
            clipper.AddTriangle(*p00, *p10, *p11);
            clipper.AddTriangle(*p00, *p11, *p01);
        }
}
