#pragma once

// CFootprintList: the per-tile height intervals of one footprint while it is
// being built or applied: one item per tile, found again through 16 hash
// chains so that the many samples of an object's faces merge quickly. The AI
// map keeps two of them (solid and platform parts) and reuses them for every
// object; area effects build theirs with MakeDisc and MakeHalfDisc.

#include "core/Math.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

class CAIMap;

// Footprint kinds, as the class values read them.
enum EFootprintKind : uint8_t {
    // Cost + 290 x overlap, speed x 0.6^(7 x overlap).
    FootprintSolid = 0,
    // Cost + 20 x overlap, speed x 0.6^(2 x overlap).
    FootprintRough = 1,
    // No effect on passability (sight only).
    FootprintNone = 2,
    // An area effect: costs doubled, whatever the height.
    FootprintDanger = 3,
    // A walkable top that replaced the tile's ground.
    FootprintPlatform = 4,
};

struct SFootprintItem {
    int32_t x = 0;
    int32_t y = 0;
    // AI height units; lower >= upper is no footprint at all.
    int32_t lower = INT32_MAX;
    int32_t upper = 0;
    uint8_t kind = 0;
    // The low two bits are the sight class.
    uint8_t flags = 0;
    // The next item of the same hash chain; -1 ends it.
    int32_t next = -1;
};

class CFootprintList {
public:
    CFootprintList() { Clear(); }

    void Clear();
    // A sample whose face looks up: a new item starts with lower at int32 max;
    // an existing one keeps the larger upper and the smaller kind and flags.
    void RaiseUpper(int32_t x, int32_t y, int32_t height, int32_t kind, int32_t flags);
    // A sample whose face looks down or sideways: a new item starts with upper
    // 0; an existing one keeps the smaller lower.
    void LowerLower(int32_t x, int32_t y, int32_t height, int32_t kind, int32_t flags);
    // Appends an item for a tile that has none yet (tests and makers).
    void Append(const SFootprintItem& item);

    struct SBounds {
        int32_t minX = 100000;
        int32_t maxX = 0;
        int32_t minY = 100000;
        int32_t maxY = 0;
    };
    SBounds GetBounds() const;

    // The tiles of the map within 2r + 1 tiles of the centre, as danger items.
    void MakeDisc(const CAIMap& map, const CVector3& centre, float radius);
    // As MakeDisc with 2|d| + 1 tiles, keeping only the tiles on the near
    // side of the band 2w + 1 tiles wide along the direction's ground part.
    // A direction without ground part gives an empty list.
    void MakeHalfDisc(const CAIMap& map, const CVector3& centre, float halfWidth, const CVector3& direction);

    const std::vector<SFootprintItem>& Items() const { return items; }
    std::vector<SFootprintItem>& Items() { return items; }
    bool Empty() const { return items.empty(); }
    // The item of a tile, or null.
    const SFootprintItem* Find(int32_t x, int32_t y) const;

private:
    static std::size_t Bucket(int32_t x, int32_t y) {
        return static_cast<std::size_t>(static_cast<uint32_t>(x + y) & 15u);
    }
    SFootprintItem* FindItem(int32_t x, int32_t y);
    template <typename Keep> void MakeRound(const CAIMap& map, float cx, float cy, float reach, Keep&& keep);

    std::vector<SFootprintItem> items;
    std::array<int32_t, 16> heads{};
};
