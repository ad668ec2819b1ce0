#pragma once

// Proximity stamps keep units apart without footprints: each unit stamps a
// small cone of values around its tile into a proximity layer of the AI map,
// and a unit may enter a tile only while the value there is low enough for
// its own size.
//
// CProximityStamp is one cone (shared by every unit of the same quantised
// radius through CStampCache); CStampLayer keeps the stamps of one layer as
// 4 x 4 tile blocks per owner, so that a stamp comes off again exactly and the
// remaining owners' values are restored. Main thread only.

#include "net/RefCounted.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CProximityStamp : public CClonable {
public:
    static constexpr int32_t kSize = 16;
    // The owner's tile within the pattern (row and column).
    static constexpr int32_t kCentre = 8;
    // Pattern values stay signed bytes for the readers that take them so.
    static constexpr int32_t kMaxValue = 127;

    CProximityStamp() = default;
    // The cone of a radius: round((r + 2 - d / 2) x 16) at d tiles from the
    // centre, where that is above 0.
    explicit CProximityStamp(float stampRadius);

    void DestroyInPlace() override;
    CClonable* Clone() const override;

    float GetRadius() const { return radius; }
    uint8_t At(int32_t row, int32_t column) const {
        return pattern[static_cast<size_t>(row)][static_cast<size_t>(column)];
    }
    uint8_t& At(int32_t row, int32_t column) { return pattern[static_cast<size_t>(row)][static_cast<size_t>(column)]; }
    void Fill(uint8_t value);

private:
    float radius = -1.0f;
    std::array<std::array<uint8_t, kSize>, kSize> pattern{};
};

// The program's shared stamps, one per quantised radius.
class CStampCache {
public:
    static CStampCache& Get();

    // The stamp of that radius, made on first use.
    CProximityStamp* Find(float stampRadius);
    // The stamp radius of a unit radius: none (-1) up to 0.2, else
    // round(10r + 1) tenths.
    static float QuantiseRadius(float unitRadius);
    size_t Size() const { return stamps.size(); }

private:
    CStampCache();
    static CRefPtr<CProximityStamp> Make(float stampRadius);

    std::unordered_map<float, CRefPtr<CProximityStamp>> stamps;
};

// Where a layer writes: a grid of bytes, `stride` bytes apart within a row of
// `width` elements.
struct SStampTarget {
    uint8_t* base = nullptr;
    size_t stride = 1;
    int32_t width = 0;
    int32_t height = 0;

    uint8_t& At(int32_t x, int32_t y) const {
        return base[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * stride];
    }
};

class CStampLayer {
public:
    static constexpr int32_t kBuckets = 1024;
    static constexpr int32_t kBlockTiles = 4;

    CStampLayer() { Clear(); }

    // The byte grid the layer writes; blocks outside it are kept, not written.
    void SetTarget(const SStampTarget& newTarget) { target = newTarget; }
    // Drops every stamp (the target is left as it is).
    void Clear();

    // Places the stamp with its row 0, column 0 on tile (x0, y0): every
    // non-zero 4 x 4 block becomes an entry of `owner`, merged into the target
    // (the larger value stays).
    void AddStamp(int64_t owner, const CProximityStamp& stamp, int32_t x0, int32_t y0);
    // Takes the owner's entries of the stamp placed at (x0, y0) out and sets
    // the touched blocks to the largest values of the other owners there.
    void RemoveStamp(int64_t owner, int32_t x0, int32_t y0);

    size_t EntryCount() const { return used; }

private:
    struct SEntry {
        int32_t next = -1;
        int32_t blockX = 0;
        int32_t blockY = 0;
        int64_t owner = 0;
        std::array<uint8_t, kBlockTiles * kBlockTiles> values{};
    };
    static size_t Bucket(int32_t bx, int32_t by) {
        const uint32_t hash = 17u * static_cast<uint32_t>(bx) + static_cast<uint32_t>(by);
        return static_cast<size_t>(hash & static_cast<uint32_t>(kBuckets - 1));
    }
    int32_t TakeEntry();
    // Writes a block into the target: merge keeps the larger value, set copies.
    void WriteBlock(int32_t bx, int32_t by, const std::array<uint8_t, kBlockTiles * kBlockTiles>& values, bool merge);

    std::vector<SEntry> entries;
    std::array<int32_t, kBuckets> buckets{};
    int32_t freeList = -1;
    size_t used = 0;
    SStampTarget target;
};
