// Object footprints and area updates: the per-tile height intervals that the
// boxes of placed objects' body parts and lasting area effects leave on the
// AI map, walkable tops that replace a tile's ground, and the area update
// that recomputes the passability words around every change (and after a
// load, over the whole map). Units leave proximity stamps instead
// (AIMapProximity.cpp). Footprint records of chained tiles live in the pools
// of the object grid's cells; nothing here allocates per tile otherwise.

#include "ai/AIMap.h"

#include "world/MapObject.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Every change is recomputed this far around it (the widest clearance shape).
constexpr int32_t kChangeMargin = 3;
// Part flags: the footprint kind, the footprint flags, a walkable top, no footprint.
constexpr int32_t kPartKindShift = 3;
// The kind takes bits 3 to 5 of the part flags and the footprint flags bits 6 to 9, just below the
// two single-bit switches. Flags of 0x450 give kind 2, footprint flags 1 and a walkable top.
constexpr int32_t kPartKindMask = 0x7;
constexpr int32_t kPartFlagsShift = 6;
constexpr int32_t kPartFlagsMask = 0xF;
constexpr int32_t kPartWalkableTop = 0x400;
constexpr int32_t kPartNoFootprint = 0x800;
// Samples per world unit along a face's horizontal extent.
constexpr float kSamplesPerUnit = 3.0f;
constexpr int32_t kMinFaceSamples = 2;
// No map is wider than 64 sectors of 32 units: a face longer than that is
// sampled more sparsely rather than without end.
constexpr int32_t kMaxFaceSamples = 2 + 3 * 64 * 32;
// Footprint effects on a class whose body overlaps them (kinds 0 and 1).
constexpr int32_t kSolidCostAdd = 290;
// The speed is multiplied by 0.6 to the power of exponent times overlap. A full overlap thus
// leaves about 0.028 of the speed in a solid footprint and 0.36 in a rough one; half an overlap
// halves the exponent.
constexpr double kSolidSpeedExponent = 7.0;
constexpr int32_t kRoughCostAdd = 20;
constexpr double kRoughSpeedExponent = 2.0;
constexpr double kSpeedBase = 0.6;
// Class value computation.
constexpr int32_t kNormalSpeed = 1024;
// Speeds count in 1/1024 of the normal one, so deep wading keeps about 0.78 of it and shallow
// wading about 0.86.
constexpr int32_t kDeepWadeSpeed = 800;
constexpr int32_t kShallowWadeSpeed = 880;
constexpr int32_t kDeepWadeCost = 30;
// A summed cost above this closes the tile to the class: 70 still goes to the value lookup, 71
// does not.
constexpr int32_t kClosedCost = 70;
constexpr int32_t kFullDepth = 63;
// A platform tile counts as this ground kind.
constexpr uint32_t kPlatformKind = 7;
// The graph is rebuilt in sectors of this many tiles.
constexpr int32_t kGraphSectorTiles = 8;
// The four direct neighbours in the order the slope test visits them.
constexpr CAIMap::SOffset kNeighbours[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
// Classes 5 and 6 are closed on this many tiles near a steep one.
constexpr int32_t kSteepWideTiles = 4;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// Heights of footprints are 10-bit AI height units.
uint32_t Height10(int32_t h) {
    // The clamp keeps a height inside its ten bits, so a value of 1100 becomes 1023 instead of
    // spilling into the neighbouring fields of the info word.
    return static_cast<uint32_t>(std::clamp(h, 0, 0x3FF));
}

// Records keep only the sight class of an item's flags, as single footprints do.
uint8_t SightOf(uint8_t flags) {
    return static_cast<uint8_t>(flags & 0x3);
}

// NaN passes through std::clamp unchanged, and turning it or an infinity into an integer is
// undefined, so corners and edges are tested before they are sampled.
bool IsFinite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One face of a part's box: a corner, two edges spanning it and its outward normal.
struct SFace {
    CVector3 corner;
    CVector3 a;
    CVector3 b;
    CVector3 normal;
};

// Only the horizontal length counts, as it decides how many tiles the edge crosses. An edge of 2
// units gets 2 + 6 = 8 samples, a quarter unit apart on tiles half a unit wide; an upright edge
// gets the minimum of 2.
int32_t FaceSamples(const CVector3& edge) {
    const float length = std::sqrt(edge.x * edge.x + edge.y * edge.y);
    const float samples = std::nearbyint(kSamplesPerUnit * length);
    return kMinFaceSamples + static_cast<int32_t>(std::clamp(samples, 0.0f, static_cast<float>(kMaxFaceSamples)));
}

// The nibbles of the classes whose value in the word is 0.
uint32_t ClosedClasses(uint32_t word) {
    // Folds each nibble's four bits into its lowest one, then turns every lowest bit that stayed
    // clear into a full nibble. Bits shifted down from the next nibble reach at most bit 1 of this
    // one, so they cannot disturb the result. For 0x50 the folded word is 0x7E, and the answer is
    // 0xFFFFFF0F: only the second class is open.
    uint32_t open = word | (word >> 1);
    open |= open >> 2;
    return (~open & 0x11111111u) * 0xFu;
}

} // namespace

// ---- Records on tiles --------------------------------------------------------------

bool CAIMap::AddFootprintRecord(const SFootprintItem& item) {
    // A tile holds its footprint in one of three forms: none, a single one packed into the info
    // word, or a chain of pool records whose head index is in the word. Adding moves the tile from
    // one form to the next; the ground kind in the word is kept throughout.
    if (!IsInside(item.x, item.y))
        return false;
    // An empty interval counts as placed but leaves no trace. Removing skips it by the same test,
    // so both directions stay in step.
    if (item.lower >= item.upper)
        return true;
    const uint32_t upper = Height10(item.upper);
    const uint32_t lower = Height10(item.lower);
    const uint32_t kind = item.kind & 0x7u;
    const uint8_t sight = SightOf(item.flags);
    uint32_t& word = Info(item.x, item.y);
    if (word & TileInfo::kNoFootprintBit) {
        word = (word & TileInfo::kKindMask) | (static_cast<uint32_t>(sight) << TileInfo::kSightShift) |
               (kind << TileInfo::kKindShift) | (upper << TileInfo::kUpperShift) | (lower << TileInfo::kLowerShift);
        return true;
    }
    CObjectGridCell* cell = objectGrid.CellOfTile(item.x, item.y);
    if (!cell)
        return false;
    // Kept because the word is rewritten as a chain before the second allocation, which may still
    // fail.
    const uint32_t before = word;
    int32_t moved = -1;
    int32_t head = -1;
    if (word & TileInfo::kChainBit) {
        head = static_cast<int32_t>((word >> TileInfo::kChainShift) & TileInfo::kChainMask);
    } else {
        // The single footprint of the word moves into a record first.
        moved = cell->AllocEntry();
        if (moved < 0)
            return false;
        SFootprintRecord& record = cell->Record(moved);
        record.upper = static_cast<int16_t>((word >> TileInfo::kUpperShift) & 0x3FFu);
        record.lower = static_cast<int16_t>((word >> TileInfo::kLowerShift) & 0x3FFu);
        record.kind = static_cast<uint8_t>((word >> TileInfo::kKindShift) & 0x7u);
        record.flags = static_cast<uint8_t>((word & TileInfo::kSightMask) >> TileInfo::kSightShift);
        record.next = -1;
        head = moved;
        word =
            (word & TileInfo::kKindMask) | TileInfo::kChainBit | (static_cast<uint32_t>(head) << TileInfo::kChainShift);
    }
    const int32_t added = cell->AllocEntry();
    if (added < 0) {
        // A full pool refuses the item and leaves the tile as it was.
        if (moved >= 0)
            cell->FreeEntry(moved);
        word = before;
        return false;
    }
    // The new record goes in front of the chain, so visits run from the newest to the oldest. The
    // second footprint of a tile yields added -> moved -> -1.
    SFootprintRecord& record = cell->Record(added);
    record.upper = static_cast<int16_t>(upper);
    record.lower = static_cast<int16_t>(lower);
    record.kind = static_cast<uint8_t>(kind);
    record.flags = sight;
    record.next = static_cast<int16_t>(head);
    word = (word & TileInfo::kKindMask) | TileInfo::kChainBit | (static_cast<uint32_t>(added) << TileInfo::kChainShift);
    return true;
}

bool CAIMap::RemoveFootprintRecord(const SFootprintItem& item) {
    if (!IsInside(item.x, item.y))
        return false;
    if (item.lower >= item.upper)
        return true;
    uint32_t& word = Info(item.x, item.y);
    if (word & TileInfo::kNoFootprintBit)
        return false;
    if (!(word & TileInfo::kChainBit)) {
        word = (word & TileInfo::kKindMask) | TileInfo::kNoFootprintBit;
        return true;
    }
    CObjectGridCell* cell = objectGrid.CellOfTile(item.x, item.y);
    if (!cell)
        return false;
    // The item is cut to the same height range, kind bits and sight class that adding stored. With
    // a different reduction here a clamped height, say 1100 stored as 1023, would never match its
    // record.
    const int32_t head = static_cast<int32_t>((word >> TileInfo::kChainShift) & TileInfo::kChainMask);
    bool found = false;
    const int32_t newHead =
        cell->UnlinkEntry(head, static_cast<int32_t>(Height10(item.upper)), static_cast<int32_t>(Height10(item.lower)),
                          item.kind & 0x7, SightOf(item.flags), &found);
    // A negative head means that the chain ran empty, so the word goes back to the form without
    // footprint and the chain index is dropped.
    if (newHead < 0) {
        word = (word & TileInfo::kKindMask) | TileInfo::kNoFootprintBit;
        return found;
    }
    // This is a copy, not a reference, because the entry is freed before its values are packed
    // into the word.
    const SFootprintRecord last = cell->Record(newHead);
    if (last.next == -1) {
        // One record left: it goes back into the word.
        cell->FreeEntry(newHead);
        word = (word & TileInfo::kKindMask) | (static_cast<uint32_t>(SightOf(last.flags)) << TileInfo::kSightShift) |
               ((static_cast<uint32_t>(last.kind) & 0x7u) << TileInfo::kKindShift) |
               (Height10(last.upper) << TileInfo::kUpperShift) | (Height10(last.lower) << TileInfo::kLowerShift);
        return found;
    }
    word =
        (word & TileInfo::kKindMask) | TileInfo::kChainBit | (static_cast<uint32_t>(newHead) << TileInfo::kChainShift);
    return found;
}

// Adding is all or nothing, while removing goes through the whole list even when single items are
// not found.
bool CAIMap::ApplyFootprintList(const CFootprintList& list, bool remove) {
    const std::vector<SFootprintItem>& items = list.Items();
    if (remove) {
        for (const SFootprintItem& item : items)
            RemoveFootprintRecord(item);
        return true;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (AddFootprintRecord(items[i]))
            continue;
        // Item i itself was refused, so the way back starts at i - 1 and takes the items out in
        // reverse order; with i = 0 the loop does not run.
        for (size_t j = i; j-- > 0;)
            RemoveFootprintRecord(items[j]);
        return false;
    }
    return true;
}

bool CAIMap::ApplyPlatformList(const CFootprintList& list, bool remove) {
    // Tops raise and lower the ground.
    NoteTilesChanged();
    const std::vector<SFootprintItem>& items = list.Items();
    // For each tile the order matters: the former ground is saved first, then the record is
    // placed, and only after that are ground, water and kind changed. A refused record therefore
    // leaves its tile untouched.
    for (size_t i = 0; i < items.size(); ++i) {
        SFootprintItem item = items[i];
        if (!IsInside(item.x, item.y) || item.lower >= item.upper)
            continue;
        // The kind is forced, whatever the part's flags said, because GetPlatformHeight recognises
        // tops by it. Removing forces it too, so that the records match.
        item.kind = FootprintPlatform;
        SAITile& tile = Tile(item.x, item.y);
        uint32_t& word = Info(item.x, item.y);
        const uint32_t key = PlatformKey(item.x, item.y);
        if (!remove) {
            bool stored = false;
            // Only the first top on a tile saves the ground. A later one would save the height of
            // the top already there, and the terrain would be lost.
            if (!tile.IsPlatform() && !platformStore.contains(key)) {
                platformStore[key] = {tile.ground, static_cast<uint8_t>(tile.Depth()),
                                      static_cast<uint8_t>(word & TileInfo::kKindMask)};
                stored = true;
            }
            if (!AddFootprintRecord(item)) {
                if (stored)
                    platformStore.erase(key);
                // What this list placed so far comes off again.
                CFootprintList placed;
                for (size_t j = 0; j < i; ++j)
                    placed.Append(items[j]);
                // The recursion goes one level deep, since a call that removes has no failure path
                // of its own.
                ApplyPlatformList(placed, true);
                return false;
            }
            // A covered tile counts as dry: depth and water flag are cleared and return from the
            // store with the last top.
            tile.water = static_cast<uint16_t>((tile.water & ~(SAITile::kDepthMask | SAITile::kWaterBit)) |
                                               SAITile::kPlatformBit);
            // Ground only ever rises here. On terrain of 100, tops of 130 and 120 give 130; taking
            // the 130 away leaves max(120, 100) = 120, and taking the 120 away brings back 100.
            tile.ground = static_cast<uint16_t>(std::max<int32_t>(tile.ground, Height10(item.upper)));
            word = (word & ~TileInfo::kKindMask) | kPlatformKind;
            continue;
        }
        // A top that is not there changes nothing (another object's tops stay).
        if (!RemoveFootprintRecord(item))
            continue;
        int32_t highest = 0;
        if (GetPlatformHeight(item.x, item.y, highest)) {
            const auto former = platformStore.find(key);
            // The terrain takes part in the maximum because a remaining top may lie below it: a
            // top of 90 on terrain of 100 must leave the tile at 100.
            const int32_t below = former == platformStore.end() ? 0 : former->second.ground;
            tile.ground = static_cast<uint16_t>(std::max(highest, below));
        } else if (tile.IsPlatform()) {
            SFormerGround former;
            if (const auto found = platformStore.find(key); found != platformStore.end()) {
                former = found->second;
                platformStore.erase(found);
            }
            // This was the last top, so ground, depth and kind all come back from the store, whose
            // entry has been erased so that the next platform can save afresh. The water flag is
            // set again only for a depth other than 0.
            tile.ground = former.ground;
            tile.water = static_cast<uint16_t>(
                (tile.water & ~(SAITile::kDepthMask | SAITile::kWaterBit | SAITile::kPlatformBit)) |
                (former.depth & SAITile::kDepthMask) | (former.depth != 0 ? SAITile::kWaterBit : 0));
            word = (word & ~TileInfo::kKindMask) | former.kind;
        }
    }
    return true;
}

bool CAIMap::GetPlatformHeight(int32_t x, int32_t y, int32_t& top) const {
    if (!IsInside(x, y))
        return false;
    // `top` is written only when a platform was found, so callers keep their own value otherwise.
    bool any = false;
    int32_t highest = 0;
    ForEachFootprint(x, y, [&](const SFootprintRecord& record) {
        if (record.kind == FootprintPlatform && (!any || record.upper > highest)) {
            highest = record.upper;
            any = true;
        }
    });
    if (any)
        top = highest;
    return any;
}

bool CAIMap::IsDangerTile(int32_t x, int32_t y) const {
    if (!IsInside(x, y))
        return false;
    bool danger = false;
    ForEachFootprint(x, y, [&](const SFootprintRecord& record) { danger = danger || record.kind == FootprintDanger; });
    return danger;
}

bool CAIMap::IsDangerArea(const CVector3& point) const {
    return IsDangerTile(WorldToTile(point.x), WorldToTile(point.y));
}

// ---- Object footprints -----------------------------------------------------------

void CAIMap::CollectPartFootprints(CMapObject& object) {
    // Turns each body part's box into height intervals per tile. The six faces are sampled as
    // points: those facing up raise the upper end of the interval on the tile below the point, the
    // others lower its lower end. The lists are rebuilt from the object's present position and
    // orientation at each call, so an object must be removed before it is moved or turned, or
    // other tiles would be cleared than those it fills.
    const CVector3 position = object.localPosition;
    const int32_t tx = WorldToTile(position.x);
    const int32_t ty = WorldToTile(position.y);
    // The object stands on the ground its tile had before any platform.
    float base = 0.0f;
    if (IsInside(tx, ty)) {
        const SAITile& tile = Tile(tx, ty);
        const auto former = platformStore.find(PlatformKey(tx, ty));
        // Taking the stored ground also keeps placing and removing alike: once the object's own
        // top has raised this tile, its present ground would lift all the rebuilt intervals, and
        // they would no longer match the records.
        const uint16_t ground =
            tile.IsPlatform() && former != platformStore.end() ? former->second.ground : tile.ground;
        base = static_cast<float>(ground) / heightScale;
    }
    const CVector3 reference{position.x, position.y, base + position.z};
    const CQuaternion& rotation = object.localOrientation;

    for (const std::string& partName : object.partNames) {
        const CBoundingVolume& part = object.GetBodyPart(partName);
        if (part.flags & kPartNoFootprint)
            continue;
        const int32_t kind = (part.flags >> kPartKindShift) & kPartKindMask;
        const int32_t partFlags = (part.flags >> kPartFlagsShift) & kPartFlagsMask;
        CFootprintList& list = (part.flags & kPartWalkableTop) ? platformList : solidList;

        const CVector3 shift = CVector3::Add(part.centre, part.offset);
        const CVector3 lo = CVector3::Add(part.boxMin, shift);
        const CVector3 hi = CVector3::Add(part.boxMax, shift);
        if (!IsFinite(lo) || !IsFinite(hi))
            continue;
        const float u = lo.x, v = lo.y, w = lo.z;
        const float A = hi.x, B = hi.y, C = hi.z;
        // Each face is one corner plus two edges. Three start at corners on the low side and three
        // at the high side, with edges running backwards, so a point at shares fa and fb of the
        // edges covers the face either way.
        const SFace faces[6] = {
            {{u, v, w}, {A - u, 0, 0}, {0, B - v, 0}, {0, 0, -1}},
            {{u, v, w}, {0, B - v, 0}, {0, 0, C - w}, {-1, 0, 0}},
            {{u, B, w}, {A - u, 0, 0}, {0, 0, C - w}, {0, 1, 0}},
            {{A, B, C}, {u - A, 0, 0}, {0, v - B, 0}, {0, 0, 1}},
            {{A, B, C}, {0, v - B, 0}, {0, 0, w - C}, {1, 0, 0}},
            {{A, v, C}, {u - A, 0, 0}, {0, 0, w - C}, {0, -1, 0}},
        };
        for (const SFace& face : faces) {
            const CVector3 p = CVector3::Add(reference, rotation.RotateVector(face.corner));
            const CVector3 a = rotation.RotateVector(face.a);
            const CVector3 b = rotation.RotateVector(face.b);
            // The normal is turned with the object, so a tipped box has its upper faces chosen by
            // where they point now. An upright face, with a normal of z = 0, counts among the
            // lower ones.
            const bool up = rotation.RotateVector(face.normal).z > 0.0f;
            if (!IsFinite(p) || !IsFinite(a) || !IsFinite(b))
                continue;
            const int32_t n = FaceSamples(a);
            const int32_t m = FaceSamples(b);
            for (int32_t i = 0; i < n; ++i) {
                // Samples lie in the middle of equal strips: for n = 2 at 0.25 and 0.75 of the
                // edge. None falls exactly on the edge of the box, so a face ending on a tile
                // border does not reach into the next tile through rounding alone.
                const float fa = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
                for (int32_t j = 0; j < m; ++j) {
                    const float fb = (static_cast<float>(j) + 0.5f) / static_cast<float>(m);
                    const CVector3 sample =
                        CVector3::Add(p, CVector3::Add(CVector3::Scale(a, fa), CVector3::Scale(b, fb)));
                    const int32_t x = WorldToTile(sample.x);
                    const int32_t y = WorldToTile(sample.y);
                    if (!IsInside(x, y))
                        continue;
                    const float units =
                        std::clamp(std::nearbyint(sample.z * heightScale), 0.0f, static_cast<float>(kMaxAIHeight));
                    const int32_t sampleHeight = static_cast<int32_t>(units);
                    if (up)
                        list.RaiseUpper(x, y, sampleHeight, kind, partFlags);
                    else
                        list.LowerLower(x, y, sampleHeight, kind, partFlags);
                }
            }
        }
    }
}

bool CAIMap::UpdateObjectFootprint(CMapObject& object, bool remove) {
    solidList.Clear();
    platformList.Clear();
    // A unit leaves no height intervals, so neither the passability words nor the graph are
    // recomputed for it, and the answer is true.
    if (CUnit* unit = ToUnit(&object)) {
        UpdateUnitStamp(*unit, remove);
        return true;
    }
    CollectPartFootprints(object);

    bool result = true;
    // When placing, the tops go first, so that a refusal of the solid parts can take them back;
    // ApplyFootprintList has then already undone its own part.
    if (remove) {
        ApplyPlatformList(platformList, true);
        ApplyFootprintList(solidList, true);
    } else if (!ApplyPlatformList(platformList, false)) {
        result = false;
    } else if (!ApplyFootprintList(solidList, false)) {
        // The object is refused whole: its tops come off again.
        ApplyPlatformList(platformList, true);
        result = false;
    }
    if (!result)
        return false;

    const CFootprintList::SBounds solid = solidList.GetBounds();
    const CFootprintList::SBounds tops = platformList.GetBounds();
    // A changed tile can open or close others up to three tiles away through the clearance shapes,
    // so the rectangle is widened by that much: a change at tile 20 recomputes 17 to 23.
    const SArea changed{
        std::min(solid.minX, tops.minX) - kChangeMargin, std::max(solid.maxX, tops.maxX) + kChangeMargin,
        std::min(solid.minY, tops.minY) - kChangeMargin, std::max(solid.maxY, tops.maxY) + kChangeMargin};
    if (solidList.Empty() && platformList.Empty())
        return true;
    // The graph is rebuilt only for objects with option B, and only if the map allows it now. The
    // flag is lowered for this one call and then restored; while an area update is open the call
    // merely widens the pending rectangle, and the flag at its closing decides.
    const bool saved = graphUpdate;
    graphUpdate = saved && object.GetOptionB();
    ChangeArea(changed);
    graphUpdate = saved;
    return true;
}

void CAIMap::SetObjectOrientation(CMapObject& object, const CQuaternion& orientation) {
    // The footprint has to leave with the old orientation and return with the new one, because
    // both are computed from the object at that moment. An object outside the grid is only turned
    // and does not enter it.
    const bool entered = objectGrid.Contains(&object);
    if (entered)
        objectGrid.Remove(&object);
    object.localOrientation = orientation;
    object.worldOrientation = orientation;
    if (entered)
        objectGrid.Add(&object);
}

// ---- Area footprints ---------------------------------------------------------------

bool CAIMap::AddAreaFootprint(int32_t tick, const CFootprintList& list) {
    // The passability words change with the effect, but the sector graph is left as it is; the
    // former flag is put back at the end.
    const bool saved = graphUpdate;
    graphUpdate = false;
    const bool result = ApplyFootprintList(list, false);
    const CFootprintList::SBounds bounds = list.GetBounds();
    if (!list.Empty())
        ChangeArea({bounds.minX - kChangeMargin, bounds.maxX + kChangeMargin, bounds.minY - kChangeMargin,
                    bounds.maxY + kChangeMargin});
    latestAreaTick = tick;
    graphUpdate = saved;
    return result;
}

bool CAIMap::RemoveAreaFootprint(const CFootprintList& list) {
    const bool saved = graphUpdate;
    graphUpdate = false;
    const bool result = ApplyFootprintList(list, true);
    const CFootprintList::SBounds bounds = list.GetBounds();
    if (!list.Empty())
        ChangeArea({bounds.minX - kChangeMargin, bounds.maxX + kChangeMargin, bounds.minY - kChangeMargin,
                    bounds.maxY + kChangeMargin});
    graphUpdate = saved;
    return result;
}

// ---- The area update -----------------------------------------------------------------

void CAIMap::WidenPending(const SArea& area) {
    pending.x0 = std::min(pending.x0, area.x0);
    pending.x1 = std::max(pending.x1, area.x1);
    pending.y0 = std::min(pending.y0, area.y0);
    pending.y1 = std::max(pending.y1, area.y1);
}

// All footprint changes pass through here, which lets a batch of them pay for one recomputation
// instead of one each. Until the batch is closed the passability words still show the old state.
void CAIMap::ChangeArea(const SArea& area) {
    if (pendingOpen)
        WidenPending(area);
    else
        UpdateArea(area.x0, area.x1, area.y0, area.y1);
}

void CAIMap::BeginAreaUpdate() {
    // Updates do not nest. A second opening first works off the rectangle gathered so far, which
    // would otherwise be forgotten, and a single EndAreaUpdate closes both.
    if (pendingOpen)
        UpdateArea(pending.x0, pending.x1, pending.y0, pending.y1);
    pending = SArea{};
    pendingOpen = true;
}

void CAIMap::EndAreaUpdate() {
    // The update is marked closed before it runs, so changes made meanwhile take effect directly.
    // If nothing was widened the rectangle is still 10000..0, and UpdateArea returns without
    // touching a tile.
    const SArea area = pending;
    pending = SArea{};
    pendingOpen = false;
    UpdateArea(area.x0, area.x1, area.y0, area.y1);
}

// Starts from normal speed and the cost of the ground kind, lowers the speed or raises the cost
// for water and for each footprint the body overlaps, and looks the value up from the two. A speed
// of -1 stands for water too deep for the class.
int32_t CAIMap::ComputeClassValue(int32_t passClass, int32_t classHeight, int32_t x, int32_t y, int32_t* cost) const {
    const SAITile& tile = Tile(x, y);
    const uint32_t word = Info(x, y);
    const STileKind& kind = GetKind(static_cast<int32_t>(word & TileInfo::kKindMask));
    const int32_t depth = tile.Depth();
    // Dry ground without footprint needs no arithmetic: the value is the class's nibble of the
    // kind's default word, class 3 for instance at bits 12 to 15.
    if ((word & TileInfo::kNoFootprintBit) && depth == 0) {
        if (cost)
            *cost = passClass == 0 ? 1 : kind.costMul;
        return static_cast<int32_t>((kind.defaultPassability >> (4 * passClass)) & 0xFu);
    }

    int32_t speed = kNormalSpeed;
    int32_t total = 1;
    bool doubled = false;
    int32_t g = tile.ground;
    // Class 0 stands on the water surface, so depth raises its ground instead of slowing it, and
    // the ground kind costs it nothing extra.
    if (passClass == 0) {
        g += depth;
    } else {
        total = kind.costMul;
        // Class 1 gets a limit of 0, so any water closes the tile to it. For another class with a
        // height of 20, depths 1 to 10 give shallow wading, 11 to 18 deep wading with 30 more
        // cost, and 19 upwards closes the tile.
        const int32_t limit = passClass == 1 ? 0 : classHeight;
        if (depth > 0) {
            if (depth == kFullDepth || depth >= limit - 1) {
                speed = -1;
            } else if (limit < kNormalSpeed) {
                if (depth > limit / 2) {
                    speed = kDeepWadeSpeed;
                    total += kDeepWadeCost;
                } else {
                    speed = kShallowWadeSpeed;
                }
            }
        }
    }
    // The body fills the heights g to t, and only footprints that reach into this span count: one
    // high overhead or buried below the feet has no effect.
    const int32_t t = g + classHeight;
    ForEachFootprint(x, y, [&](const SFootprintRecord& record) {
        int32_t add = 0;
        double exponent = 0.0;
        switch (record.kind) {
        case FootprintSolid:
            add = kSolidCostAdd;
            exponent = kSolidSpeedExponent;
            break;
        case FootprintRough:
            add = kRoughCostAdd;
            exponent = kRoughSpeedExponent;
            break;
        case FootprintDanger:
            // Danger is noted before the height test, so it holds at any height. It doubles the
            // cost once, however many danger footprints lie on the tile.
            doubled = true;
            return;
        default:
            // Sight-only parts, walkable tops and the kinds without an effect.
            return;
        }
        // Overlap is the share of the body's height inside the footprint. A body from 100 to 120
        // and a solid footprint from 110 to 130 overlap by 0.5, which adds 145 and closes the
        // tile; a fully overlapping rough one adds 20 and brings 1024 down to 369.
        if (speed < 0 || record.lower > t || record.upper < g)
            return;
        // A body without height overlaps whatever it touches completely.
        const double overlap =
            classHeight > 0
                ? static_cast<double>(std::min<int32_t>(record.upper, t) - std::max<int32_t>(record.lower, g)) /
                      static_cast<double>(classHeight)
                : 1.0;
        total += Round(add * overlap);
        speed = Round(speed * std::pow(kSpeedBase, exponent * overlap));
    });
    if (cost)
        *cost = doubled ? total * 2 : total;
    // The limit is tested on the cost before doubling, so danger makes a tile dearer without
    // closing it by this test: a total of 40 passes and is looked up as 80.
    if (speed < 0 || total > kClosedCost)
        return 0;
    return LookUpClassValue(speed, doubled ? total * 2 : total);
}

// Works in passes that build on each other: class values of the outer rectangle, clearance into
// the tiles' words, slopes, map border, and last the graph. The first clearance write replaces the
// whole word, so the later passes may only close classes and must come after it.
void CAIMap::UpdateArea(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    NoteTilesChanged();
    if (x1 < x0 || y1 < y0)
        return;
    const int32_t cx0 = std::max(x0, 0);
    const int32_t cx1 = std::min(x1, width - 1);
    const int32_t cy0 = std::max(y0, 0);
    const int32_t cy1 = std::min(y1, height - 1);
    if (cx1 < cx0 || cy1 < cy0)
        return;
    // Clearance of a tile on the rim looks three tiles further, so values are computed for a
    // rectangle that much larger: to write 17 to 23 it reads 14 to 26, cut at the map's edge.
    const int32_t ox0 = std::max(cx0 - kChangeMargin, 0);
    const int32_t ox1 = std::min(cx1 + kChangeMargin, width - 1);
    const int32_t oy0 = std::max(cy0 - kChangeMargin, 0);
    const int32_t oy1 = std::min(cy1 + kChangeMargin, height - 1);
    const int32_t outerWidth = ox1 - ox0 + 1;
    // The values before clearance stay apart from the tiles' words. If the walk read words it had
    // already narrowed, a closed class would spread from tile to tile across the whole rectangle.
    scratch.assign(static_cast<size_t>(outerWidth) * static_cast<size_t>(oy1 - oy0 + 1), 0);
    const auto scratchAt = [&](int32_t x, int32_t y) -> uint32_t& {
        return scratch[static_cast<size_t>(y - oy0) * static_cast<size_t>(outerWidth) + static_cast<size_t>(x - ox0)];
    };

    // The class values of every class at once, as passability words.
    std::array<int32_t, kPassClassCount> classHeights{};
    for (int32_t n = 0; n < kPassClassCount; ++n)
        classHeights[static_cast<size_t>(n)] = Round(static_cast<double>(GetClassHeight(n)) * heightScale);
    for (int32_t y = oy0; y <= oy1; ++y)
        for (int32_t x = ox0; x <= ox1; ++x) {
            const uint32_t word = Info(x, y);
            if ((word & TileInfo::kNoFootprintBit) && Tile(x, y).Depth() == 0) {
                scratchAt(x, y) = GetKind(static_cast<int32_t>(word & TileInfo::kKindMask)).defaultPassability;
                continue;
            }
            uint32_t values = 0;
            for (int32_t n = 0; n < kPassClassCount; ++n)
                values |= static_cast<uint32_t>(ComputeClassValue(n, classHeights[static_cast<size_t>(n)], x, y))
                          << (4 * n);
            scratchAt(x, y) = values;
        }

    // A class is closed where its clearance shape reaches a tile it cannot
    // stand on. The shapes nest (cross in diamond in disc), so one walk over
    // the widest shape closes each class by the offsets of its own.
    const std::vector<SOffset>& widest = GetShape(ShapeDisc29);
    // For each offset of the disc, the nibbles of the classes whose own shape contains it. The
    // centre lies in all three shapes and gives 0xFFFFFFFF; an offset of (3, 0) lies only in the
    // disc and gives 0xF0000000, class 7.
    std::vector<uint32_t> reach(widest.size());
    for (size_t k = 0; k < widest.size(); ++k)
        for (int32_t n = 0; n < kPassClassCount; ++n) {
            const std::vector<SOffset>& shape = GetShape(GetClearanceShape(n));
            const bool inShape = std::any_of(shape.begin(), shape.end(), [&](const SOffset& o) {
                return o.dx == widest[k].dx && o.dy == widest[k].dy;
            });
            if (inShape)
                reach[k] |= 0xFu << (4 * n);
        }
    // Rows of the outer rectangle without any closed class need no walk.
    std::vector<uint32_t> rowClosed(static_cast<size_t>(oy1 - oy0 + 1), 0);
    for (int32_t y = oy0; y <= oy1; ++y)
        for (int32_t x = ox0; x <= ox1; ++x)
            rowClosed[static_cast<size_t>(y - oy0)] |= ClosedClasses(scratchAt(x, y));
    for (int32_t y = cy0; y <= cy1; ++y) {
        // If no row within reach holds a closed class, clearance cannot change anything and the
        // values are copied as they are.
        uint32_t nearby = 0;
        for (int32_t r = std::max(y - kChangeMargin, oy0); r <= std::min(y + kChangeMargin, oy1); ++r)
            nearby |= rowClosed[static_cast<size_t>(r - oy0)];
        for (int32_t x = cx0; x <= cx1; ++x) {
            uint32_t word = scratchAt(x, y);
            if (nearby == 0) {
                Tile(x, y).passability = word;
                continue;
            }
            for (size_t k = 0; k < widest.size(); ++k) {
                // A neighbour outside the map closes nothing here; the border pass deals with the
                // edge. One inside is also inside the outer rectangle, which reaches as far as the
                // disc, so the scratch access stays within bounds.
                const int32_t nx = x + widest[k].dx;
                const int32_t ny = y + widest[k].dy;
                if (IsInside(nx, ny))
                    word &= ~(ClosedClasses(scratchAt(nx, ny)) & reach[k]);
            }
            Tile(x, y).passability = word;
        }
    }

    // Slopes: too steep for everyone, or for everyone but class 0; the wide
    // classes are closed around such tiles too.
    std::vector<SOffset> around(std::begin(kNeighbours), std::end(kNeighbours));
    const std::vector<SOffset>& diamond = GetShape(ShapeDiamond13);
    around.insert(around.end(), diamond.begin(), diamond.end());
    // `first` is an index into `around`, from 0 to 4, so the last entry read is number 7. The
    // tiles written may lie up to two outside the rectangle being recomputed, and there is no
    // bounds check here: the loop below has to keep its distance from the edge.
    const auto closeWide = [&](int32_t x, int32_t y, size_t first) {
        for (size_t k = first; k < first + kSteepWideTiles; ++k)
            for (int32_t n : {5, 6})
                Tile(x + around[k].dx, y + around[k].dy).SetClassValue(n, 0);
        for (const SOffset& offset : diamond)
            Tile(x + offset.dx, y + offset.dy).SetClassValue(7, 0);
    };
    // Starting at 2 and ending at size - 3 keeps the neighbours and the diamond's offsets inside
    // the map. The rows and columns left out belong to the border that is closed anyway.
    for (int32_t y = std::max(cy0, 2); y <= std::min(cy1, height - 3); ++y)
        for (int32_t x = std::max(cx0, 2); x <= std::min(cx1, width - 3); ++x) {
            const int32_t ground = Tile(x, y).ground;
            int32_t steepest = 0;
            int32_t stopped = -1;
            for (int32_t k = 0; k < 4; ++k) {
                // Steps up and down count alike, and the ground compared includes platform tops,
                // so the rim of a raised top can be a steep tile itself.
                const int32_t d = std::abs(Tile(x + kNeighbours[k].dx, y + kNeighbours[k].dy).ground - ground);
                if (d > slope60Limit) {
                    stopped = k;
                    break;
                }
                steepest = std::max(steepest, d);
            }
            if (stopped >= 0) {
                Tile(x, y).passability = 0;
                closeWide(x, y, static_cast<size_t>(stopped));
            } else if (steepest > slope40Limit) {
                // The lowest nibble is class 0, which keeps its value up to the 60-degree limit;
                // the other seven classes are closed.
                Tile(x, y).passability &= 0xFu;
                closeWide(x, y, 4);
            }
        }

    // Nobody stands on the three outermost rows and columns.
    const auto closeTile = [&](int32_t x, int32_t y) {
        // On maps under three tiles wide or high the counted rows run past the opposite edge,
        // hence the test.
        if (IsInside(x, y))
            Tile(x, y).passability = 0;
    };
    for (int32_t x = ox0; x <= ox1; ++x)
        for (int32_t k = 0; k < kChangeMargin; ++k) {
            closeTile(x, k);
            closeTile(x, height - 1 - k);
        }
    for (int32_t y = oy0; y <= oy1; ++y)
        for (int32_t k = 0; k < kChangeMargin; ++k) {
            closeTile(k, y);
            closeTile(width - 1 - k, y);
        }

    if (!graphUpdate)
        return;
    // The graph is rebuilt with the units around lifted, so their stamps do not count.
    const float radius = 0.5f * std::sqrt(std::pow(static_cast<float>(ox1 - ox0) / 2.0f + 1.0f, 2.0f) +
                                          std::pow(static_cast<float>(oy1 - oy0) / 2.0f + 1.0f, 2.0f));
    // Tiles are half a unit wide, so the middle in world units is the sum of both ends divided by
    // 4: tiles 10 to 20 give 7.5. The radius is half the diagonal in tiles, with one tile added to
    // each half side.
    const CVector3 centre{static_cast<float>(ox0 + ox1) / 4.0f, static_cast<float>(oy0 + oy1) / 4.0f, 0.0f};
    std::vector<CMapObject*> near;
    objectGrid.FindInRadius(centre, near, radius);
    // Only what the grid confirms as taken out is remembered, so nothing enters the grid
    // afterwards that was not in it before.
    std::vector<CMapObject*> lifted;
    for (CMapObject* unit : near)
        if (objectGrid.Remove(unit))
            lifted.push_back(unit);
    RebuildGraph(ox0 / kGraphSectorTiles - 1, ox1 / kGraphSectorTiles, oy0 / kGraphSectorTiles - 1,
                 oy1 / kGraphSectorTiles);
    // Putting them back comes after the rebuild and restores their stamps; without it they would
    // be missing from the object grid from then on.
    for (CMapObject* unit : lifted)
        objectGrid.Add(unit);
}
