/*
 * Keeps the vertex light of cached sectors in step with one sun and a keyed table of dynamic
 * lights. A sun change derives the ray values and then clears the sectors' lit state, at once or
 * staggered by countdowns. Adding, removing or moving a light computes a vertex rectangle, updates
 * the links inside it and only then relights it, since the relighting works from those links. The
 * table holds one counted reference for each light, and LinkLightsInto gives a single sector the
 * lights already recorded there.
 */
#include "environment/Terrain.h"

#include "environment/TerrainSector.h"
#include "render/Light.h"

#include <algorithm>
#include <cmath>

// The terrain's side of the vertex lighting: the sun's derived values, the
// spreading of a sun change over the relight interval, and the table of
// dynamic lights with the vertex lists they are linked into. The per-vertex
// work is the sector's (CTerrainSector::Light).

namespace {

constexpr float kSmallestComponent = 0.01f;
constexpr float kRayLength = 95.0f;

// Keeps the sign and forces a minimum size, so the slopes in DeriveSun do not divide by zero:
// -0.003 becomes -0.01 and 0 becomes 0.01.
float AwayFromZero(float v) {
    if (std::abs(v) >= kSmallestComponent)
        return v;
    return v < 0.0f ? -kSmallestComponent : kSmallestComponent;
}

} // namespace

// Answers null for an uncached sector, so changing a light skips it.
CTerrainSector* CTerrain::CachedSector(int32_t column, int32_t row) {
    if (!IsCached(column, row))
        return nullptr;
    return grid[static_cast<size_t>(row * sectorsX + column)]->sector.get();
}

// Turns the light's direction round to point at the sun. The slopes are the rise in z per unit of
// x or y along that ray, and rayX and rayY are its ground extent in whole units. A sun straight
// overhead becomes about (0.01, 0.01, 1), with slopes of 100 and a ray of 1 by 1.
void CTerrain::DeriveSun() {
    if (!sunLight)
        return;
    CVector3 d{AwayFromZero(-sunLight->record.direction[0]), AwayFromZero(-sunLight->record.direction[1]),
               AwayFromZero(-sunLight->record.direction[2])};
    d = CVector3::Divide(d, d.Length());
    toSun = d;
    slopeX = d.z / d.x;
    slopeY = d.z / d.y;
    rayX = static_cast<int32_t>(std::nearbyint(kRayLength * d.x));
    rayY = static_cast<int32_t>(std::nearbyint(kRayLength * d.y));
}

void CTerrain::SetSunLight(CLight* sun, const std::array<float, 4>& colour) {
    sunLight = sun;
    sunColour = colour;
    DeriveSun();
    if (relightInterval < 1) {
        for (SCached& cached : cache)
            cached.sector->state &= ~CTerrainSector::kLit;
        return;
    }
    std::vector<CTerrainSector*> lit;
    for (SCached& cached : cache)
        if (cached.sector->state & CTerrainSector::kLit)
            lit.push_back(cached.sector.get());
    // Sorting by row, then column, lets the change run across the map in a fixed order, whatever
    // the order of the cache.
    std::sort(lit.begin(), lit.end(), [](const CTerrainSector* a, const CTerrainSector* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    const float n = static_cast<float>(lit.size());
    for (size_t k = 0; k < lit.size(); ++k) {
        // Spreads the sectors over the interval: four lit sectors and an interval of 9 get 0, 2, 4
        // and 6 ticks. An empty list does not reach the division by n.
        const int32_t ticks =
            static_cast<int32_t>(std::nearbyint(static_cast<float>(k) * static_cast<float>(relightInterval - 1) / n));
        if (ticks <= 0) {
            lit[k]->relightCountdown = -1;
            lit[k]->state &= ~CTerrainSector::kLit;
        } else {
            // The sector keeps its lit state, and so its old light, while the countdown is
            // pending.
            lit[k]->relightCountdown = ticks;
        }
    }
}

// A running countdown is raised but not shortened: with 5 ticks, 3 becomes 5 and 8 stays 8. A
// negative interval sets it to -1.
void CTerrain::SetRelightInterval(int32_t ticks) {
    relightInterval = ticks;
    if (ticks < 0)
        relightCountdown = -1;
    else if (relightCountdown < ticks)
        relightCountdown = ticks;
}

// The offset stretches only the side the light moves towards, so the rectangle covers both places:
// x = 50, range 10 and offset -4 give 36 to 60.
void CTerrain::LightRectangle(const CVector3& position, float range, const CVector3& offset, SLightRange& out) const {
    float minX = position.x - range;
    float maxX = position.x + range;
    float minY = position.y - range;
    float maxY = position.y + range;
    (offset.x < 0.0f ? minX : maxX) += offset.x;
    (offset.y < 0.0f ? minY : maxY) += offset.y;
    const auto corner = [](float v, bool maximum, float size, int32_t& sector, int32_t& local) {
        const float snapped = maximum ? std::floor(v + 0.5f) : std::trunc(v);
        const int32_t c = static_cast<int32_t>(std::clamp(snapped, 0.0f, size));
        sector = c / kSectorUnits;
        local = c % kSectorUnits;
        if (local == 0 && sector > 0) {
            --sector;
            local = kSectorUnits;
        }
    };
    corner(minX, false, sizeX, out.c0, out.i0);
    corner(maxX, true, sizeX, out.c1, out.i1);
    corner(minY, false, sizeY, out.r0, out.j0);
    corner(maxY, true, sizeY, out.r1, out.j1);
}

void CTerrain::LinkLightRange(const SLightRange& range, bool removing) {
    for (int32_t r = range.r0; r <= range.r1; ++r)
        for (int32_t c = range.c0; c <= range.c1; ++c) {
            CTerrainSector* sector = CachedSector(c, r);
            if (!sector || !(sector->state & CTerrainSector::kBuilt))
                continue;
            // Only the outermost sectors are cut to the local limits; those between them are
            // covered whole.
            sector->LinkLight(range.light, removing, c == range.c0 ? range.i0 : 0,
                              c == range.c1 ? range.i1 : kSectorUnits, r == range.r0 ? range.j0 : 0,
                              r == range.r1 ? range.j1 : kSectorUnits);
        }
}

void CTerrain::RelightRange(const SLightRange& range) {
    for (int32_t r = range.r0; r <= range.r1; ++r)
        for (int32_t c = range.c0; c <= range.c1; ++c) {
            CTerrainSector* sector = CachedSector(c, r);
            // A sector that is not lit has no light to patch, so only its links were updated.
            if (!sector || !(sector->state & CTerrainSector::kLit))
                continue;
            sector->Light(sunLight, *this, true, c == range.c0 ? range.i0 : 0, c == range.c1 ? range.i1 : kSectorUnits,
                          r == range.r0 ? range.j0 : 0, r == range.r1 ? range.j1 : kSectorUnits);
        }
}

void CTerrain::LinkLightsInto(CTerrainSector& sector) {
    for (auto& [lightKey, range] : lights) {
        if (sector.column < range.c0 || sector.column > range.c1 || sector.row < range.r0 || sector.row > range.r1)
            continue;
        // Must cut the range just as LinkLightRange does, or a later removal would miss some of
        // the vertices linked here.
        sector.LinkLight(range.light, false, sector.column == range.c0 ? range.i0 : 0,
                         sector.column == range.c1 ? range.i1 : kSectorUnits, sector.row == range.r0 ? range.j0 : 0,
                         sector.row == range.r1 ? range.j1 : kSectorUnits);
    }
}

void CTerrain::AddLight(CLight* light) {
    if (!loaded || !light)
        return;
    // Taken before the old entry is released, so that adding the same light again cannot drop its
    // last reference.
    ++light->refCount;
    const int32_t lightKey = light->GetKey();
    if (auto it = lights.find(lightKey); it != lights.end()) {
        SLightRange old = it->second;
        lights.erase(it);
        // The old light must stay alive until its links are gone and its vertices relit; its
        // reference is given up last.
        LinkLightRange(old, true);
        RelightRange(old);
        old.light->Release();
    }
    SLightRange range;
    range.light = light;
    LightRectangle(light->localPosition, light->record.range, {}, range);
    lights[lightKey] = range;
    largestLightKey = std::max(largestLightKey, lightKey);
    LinkLightRange(range, false);
    RelightRange(range);
}

void CTerrain::RemoveLight(CLight* light) {
    if (!loaded || !light)
        return;
    const auto it = lights.find(light->GetKey());
    if (it == lights.end())
        return;
    // Copied because erasing the entry ends the iterator, while the range and its light are still
    // needed.
    const SLightRange range = it->second;
    lights.erase(it);
    LinkLightRange(range, true);
    RelightRange(range);
    range.light->Release();
}

void CTerrain::MoveLight(CLight* light, const CVector3& offset) {
    if (!loaded || !light)
        return;
    const auto it = lights.find(light->GetKey());
    if (it == lights.end()) {
        // A light outside the table has no links, so moving it is only a change of position.
        light->localPosition.AddAssign(offset);
        return;
    }
    SLightRange swept;
    swept.light = light;
    // Has to come before the position changes, since the sweep starts from the old place.
    LightRectangle(light->localPosition, light->record.range, offset, swept);
    light->localPosition.AddAssign(offset);
    // Vertices of the old place drop the light, those of the new one take it.
    LinkLightRange(swept, false);
    RelightRange(swept);
    SLightRange now;
    now.light = light;
    LightRectangle(light->localPosition, light->record.range, {}, now);
    // Only the new rectangle is kept for later removal; the table's reference carries over, so the
    // count does not change.
    it->second = now;
}
