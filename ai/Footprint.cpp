/*
 * Gathers the height intervals of one footprint, one item per tile, and merges repeated samples of
 * a tile into its item. Items lie in a vector in the order they were added; sixteen chain heads
 * hold indices into it, and each item links to the next of its chain, so a lookup walks one chain
 * only. Object footprints grow sample by sample through RaiseUpper and LowerLower, while area
 * effects start from a cleared list and test each tile of a clipped square.
 */
#include "ai/Footprint.h"

#include "ai/AIMap.h"

#include <algorithm>
#include <cmath>

namespace {

// Area effects mark their tiles as a thin danger interval of sight class 3.
constexpr int32_t kAreaLower = 0;
constexpr int32_t kAreaUpper = 1;
constexpr uint8_t kAreaFlags = 3;

// A coordinate rounded into the int range (callers clamp to the map next).
int32_t RoundClamped(float v) {
    // Clamping comes before the cast because converting a float outside the int range is
    // undefined; 1e9 also leaves room for the margin of one tile added by MakeRound.
    return static_cast<int32_t>(std::clamp(std::nearbyint(v), -1.0e9f, 1.0e9f));
}

} // namespace

void CFootprintList::Clear() {
    items.clear();
    heads.fill(-1);
}

SFootprintItem* CFootprintList::FindItem(int32_t x, int32_t y) {
    for (int32_t at = heads[Bucket(x, y)]; at != -1; at = items[static_cast<size_t>(at)].next) {
        SFootprintItem& item = items[static_cast<size_t>(at)];
        if (item.x == x && item.y == y)
            return &item;
    }
    return nullptr;
}

const SFootprintItem* CFootprintList::Find(int32_t x, int32_t y) const {
    return const_cast<CFootprintList*>(this)->FindItem(x, y);
}

void CFootprintList::Append(const SFootprintItem& item) {
    SFootprintItem added = item;
    int32_t& head = heads[Bucket(item.x, item.y)];
    added.next = head;
    // The index is taken before push_back, so it is the place the new item will get.
    head = static_cast<int32_t>(items.size());
    items.push_back(added);
}

void CFootprintList::RaiseUpper(int32_t x, int32_t y, int32_t height, int32_t kind, int32_t flags) {
    if (SFootprintItem* item = FindItem(x, y)) {
        item->upper = std::max(item->upper, height);
        item->kind = static_cast<uint8_t>(std::min<int32_t>(item->kind, kind));
        item->flags = static_cast<uint8_t>(std::min<int32_t>(item->flags, flags));
        return;
    }
    // Until LowerLower finds this tile, lower stays at int32 max and the interval counts as no
    // footprint.
    Append({x, y, INT32_MAX, height, static_cast<uint8_t>(kind), static_cast<uint8_t>(flags), -1});
}

void CFootprintList::LowerLower(int32_t x, int32_t y, int32_t height, int32_t kind, int32_t flags) {
    if (SFootprintItem* item = FindItem(x, y)) {
        item->lower = std::min(item->lower, height);
        return;
    }
    Append({x, y, height, 0, static_cast<uint8_t>(kind), static_cast<uint8_t>(flags), -1});
}

CFootprintList::SBounds CFootprintList::GetBounds() const {
    // An empty list gives minimum 100000 and maximum 0, so a loop from minimum to maximum does
    // nothing.
    SBounds bounds;
    for (const SFootprintItem& item : items) {
        bounds.minX = std::min(bounds.minX, item.x);
        bounds.maxX = std::max(bounds.maxX, item.x);
        bounds.minY = std::min(bounds.minY, item.y);
        bounds.maxY = std::max(bounds.maxY, item.y);
    }
    return bounds;
}

template <typename Keep>
void CFootprintList::MakeRound(const CAIMap& map, float cx, float cy, float reach, Keep&& keep) {
    Clear();
    // Tiles are half a world unit wide, hence the doubling.
    const float X = 2.0f * cx;
    const float Y = 2.0f * cy;
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(reach))
        return;
    const int32_t x0 = std::max(RoundClamped(X - reach) - 1, 0);
    const int32_t x1 = std::min(RoundClamped(X + reach) + 1, map.GetWidth() - 1);
    const int32_t y0 = std::max(RoundClamped(Y - reach) - 1, 0);
    const int32_t y1 = std::min(RoundClamped(Y + reach) + 1, map.GetHeight() - 1);
    for (int32_t j = y0; j <= y1; ++j)
        for (int32_t i = x0; i <= x1; ++i) {
            const float dx = X - static_cast<float>(i);
            const float dy = Y - static_cast<float>(j);
            if (dx * dx + dy * dy < reach * reach && keep(dx, dy))
                Append({i, j, kAreaLower, kAreaUpper, FootprintDanger, kAreaFlags, -1});
        }
}

void CFootprintList::MakeDisc(const CAIMap& map, const CVector3& centre, float radius) {
    // Radius 1.5 at (10, 10) gives reach 4 around tile (20, 20): tile (23, 20) is in, (24, 20) is
    // out because the test is strict.
    MakeRound(map, centre.x, centre.y, 2.0f * radius + 1.0f, [](float, float) { return true; });
}

void CFootprintList::MakeHalfDisc(const CAIMap& map, const CVector3& centre, float halfWidth,
                                  const CVector3& direction) {
    const float ground = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (!(ground > 0.0f)) {
        Clear();
        return;
    }
    const float band = 2.0f * halfWidth + 1.0f;
    // The cross product over the ground length is a signed sideways distance, so only one side is
    // cut. With direction (1, 0) and half width 1, dy must stay below 3.
    MakeRound(map, centre.x, centre.y, 2.0f * direction.Length() + 1.0f,
              [&](float dx, float dy) { return (dx * -direction.y + dy * direction.x) / ground < band; });
}
