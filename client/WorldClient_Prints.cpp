// Ground prints of the client world: blood pools, footprints and burn marks
// made where units bleed, walk and burn, with the prints database's row of
// the ground's surface kind; their fading, relighting and drawing; and the
// reveal of footprints by the units that see them. Nothing here decides the
// game: a print that cannot be made is simply not shown.

#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "core/BaseManager.h"
#include "environment/PrintsDatabase.h"
#include "environment/Terrain.h"
#include "render/Light.h"
#include "render/LightManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The set of a row for the weather: the wet one while rain or snow falls.
template <typename T> const SPrintSet* SetFor(const T* row, const CWeather& weather) {
    // A null row passes through as a null set, which Usable then rejects, so callers need no check
    // of their own.
    if (!row)
        return nullptr;
    return &row->sets[weather.GetMode() != CWeather::ModeNone ? 1 : 0];
}

// Alpha is not tested here because a burn mark takes its alpha from the caller, not from the row.
bool Usable(const SPrintSet* set) {
    return set && set->lifetime > 0 && set->fadeTicks > 0;
}

// Clamping comes before the cast because converting an out-of-range float to a byte is undefined;
// NaN and infinity become 0. In the default rounding mode 0.5 gives 127.5 and then 128.
uint8_t ColourByte(float level) {
    const float scaled = std::isfinite(level) ? std::clamp(level * 255.0f, 0.0f, 255.0f) : 0.0f;
    return static_cast<uint8_t>(std::nearbyint(scaled));
}

} // namespace

void CWorldClient::AddBloodprint(float x, float y, float startSize, float finalSize, int32_t textureCode, uint8_t tag) {
    if (GetGameSettings().EnableBloodprints == 0 || !terrain)
        return;
    const SPrintSet* set = SetFor(GetPrintsDatabase().GetBloodKind(terrain->GetSurfaceKind(x, y)), weather);
    // Written as a negated comparison so that a NaN alpha is refused along with zero and negative
    // ones.
    if (!Usable(set) || !(set->alpha > 0.0f))
        return;
    // Packs an opaque colour with red above green above blue: a sun of (1, 0.5, 0) gives
    // 0xFFFF8000.
    const uint32_t sun = 0xFF000000u | (uint32_t{ColourByte(sunColour[0])} << 16) |
                         (uint32_t{ColourByte(sunColour[1])} << 8) | uint32_t{ColourByte(sunColour[2])};
    CBloodPrint& print = bloodPrints.emplace_back();
    print.CreateBloodprint(terrain.get(), x, y, startSize, finalSize, set->alpha, set->lifetime, set->fadeTicks,
                           textureCode, sun, tag);
}

// Returns the quadrant of the blood pool stepped in, or -1 when none is in reach or footprints are
// switched off. The result does not tell whether a print was made.
int32_t CWorldClient::AddFootprint(float x, float y, float width, float length, float angle, int32_t textureCode,
                                   float revealRadius, bool enabled, int32_t trail) {
    if (GetGameSettings().EnableFootprints == 0)
        return -1;
    // Half the sum of the foot's sides widens each pool: a foot of 0.4 by 0.8 adds 0.6, so a pool
    // of width 1 counts up to a distance of 1.6.
    const float reach = (width + length) * 0.5f;
    int32_t found = -1;
    // The oldest pool within reach gives the track.
    for (const CBloodPrint& pool : bloodPrints) {
        // Pools with a nonzero tag never bloody a foot.
        if (pool.tag != 0)
            continue;
        if (std::hypot(pool.x - x, pool.y - y) <= pool.width + reach) {
            found = pool.quadrant;
            trail = found;
            break;
        }
    }
    // Tested only after the pool search, so the caller still learns its track without a terrain.
    if (!terrain)
        return found;
    const int32_t surface = terrain->GetSurfaceKind(x, y);
    const CPrintsDatabase& database = GetPrintsDatabase();
    // A trail handed in by the caller selects the blood row too, even when no pool was found; the
    // return value is then still -1.
    const SPrintSet* set =
        trail != -1 ? SetFor(database.GetBloodKind(surface), weather) : SetFor(database.GetFootKind(surface), weather);
    if (Usable(set) && set->alpha > 0.0f) {
        CFootprint& print = footPrints.emplace_back();
        print.CreateFootprint(terrain.get(), x, y, width, length, angle, set->alpha, set->lifetime, set->fadeTicks,
                              textureCode, revealRadius, enabled, trail);
    }
    return found;
}

void CWorldClient::AddFireprint(float x, float y, float width, float length, float angle, float alpha) {
    if (GetGameSettings().EnableFireprints == 0 || !terrain)
        return;
    const SPrintSet* set = SetFor(GetPrintsDatabase().GetFireKind(terrain->GetSurfaceKind(x, y)), weather);
    if (!Usable(set) || !(alpha > 0.0f))
        return;
    // Added only after every check has passed, so a refused mark leaves no empty entry in the
    // list.
    CFirePrint& print = firePrints.emplace_back();
    print.CreateFireprint(terrain.get(), x, y, width, length, angle, alpha, set->lifetime, set->fadeTicks);
}

// The factor scales each print's own radius: radius 10 with factor 1.5 reveals up to a distance of
// 15. Prints out of reach keep their state, so calls for several units add up.
void CWorldClient::RevealFootprints(const CVector3& point, float factor) {
    for (CFootprint& print : footPrints)
        if (std::hypot(print.x - point.x, print.y - point.y) <= factor * print.radius)
            print.enabled = 1;
}

// Counts footprints not yet revealed and kinds whose drawing is switched off as well.
int32_t CWorldClient::GetPrintCount() const {
    return static_cast<int32_t>(bloodPrints.size() + footPrints.size() + firePrints.size());
}

void CWorldClient::FadePrints() {
    // A print whose count is already spent (or was never positive) goes too.
    const auto spent = [](CTerrainPrint& print) { return print.Fade() <= 0; };
    std::erase_if(bloodPrints, spent);
    std::erase_if(footPrints, spent);
    std::erase_if(firePrints, spent);
}

void CWorldClient::RelightBloodPrints() {
    if (bloodPrints.empty() || !lightManager)
        return;
    // The held light is the global one. Its intensity is taken once, at the origin, and serves as
    // the floor for every pool; without it the floor is 0.
    const auto* global = dynamic_cast<const CLight*>(lightManager->GetHeldObject());
    const float base = global ? global->GetIntensityAt(CVector3{}) : 0.0f;
    CManagerIterator walk;
    // Gathered once, so the manager is not walked again for each pool. The global light stays out
    // because the base already counts it.
    std::vector<const CLight*> lights;
    for (CBaseObject* object = walk.First(lightManager.get()); object; object = walk.Next()) {
        const auto* light = dynamic_cast<const CLight*>(object);
        if (light && light != global && (light->flags & CLight::kSwitchedOffFlag) == 0)
            lights.push_back(light);
    }
    for (CBloodPrint& print : bloodPrints) {
        float level = base;
        const CVector3 ground{print.x, print.y, GetTerrainHeight(print.x, print.y)};
        for (const CLight* light : lights) {
            const float dx = light->localPosition.x - print.x;
            const float dy = light->localPosition.y - print.y;
            // Compares squares on the ground plane and ignores height: offsets of 3 and 4 give 25,
            // which a squared range of 25 still includes.
            if (dx * dx + dy * dy <= light->squaredRange)
                level = std::max(level, light->GetIntensityAt(ground));
        }
        // The strongest light wins and lights do not add up: levels 0.3 and 0.6 give 0.6, byte
        // 153, colour 0xFF999999.
        const uint32_t grey = ColourByte(std::clamp(level, 0.0f, 1.0f));
        print.colour = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    }
}

// The settings are read at each draw, so switching a kind off hides its existing prints without
// removing them.
void CWorldClient::DrawPrints(CVisualizator3D& /*renderer*/) {
    const CGameSettings& settings = GetGameSettings();
    if (settings.EnableBloodprints != 0)
        for (CBloodPrint& print : bloodPrints)
            print.Draw(*this);
    if (settings.EnableFootprints != 0)
        for (CFootprint& print : footPrints)
            print.Draw(*this);
    if (settings.EnableFireprints != 0)
        for (CFirePrint& print : firePrints)
            print.Draw(*this);
}
