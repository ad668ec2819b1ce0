/*
 * Turns unit radii into cone-shaped byte patterns and overlays them on a tile map, where
 * overlapping stamps combine by maximum. Rounded radii serve as cache keys, so units of nearly
 * equal size share one pattern. A layer cuts each stamp into map-aligned blocks and files the
 * non-empty ones, with their owner, in hashed chains linked by index. Those entries are what makes
 * removal possible: a maximum cannot be undone from the cell alone, so it is recomputed from the
 * entries that remain. Removal must therefore be given the owner and corner the stamp was added
 * with.
 */
#include "ai/ProximityStamp.h"

#include <algorithm>
#include <cmath>

namespace {

// Units this small leave no stamp.
constexpr float kSmallestStampedRadius = 0.2f;
// The cone: (r + kConeHeight - d) x kValueScale at d world units from the owner.
constexpr double kConeHeight = 2.0;
constexpr double kValueScale = 16.0;
// The cache keeps at least this many buckets.
constexpr size_t kCacheBuckets = 128;
// Entries are made in runs of this many.
constexpr size_t kEntryRun = 1024;
// A stamp spans 16 tiles from a corner anywhere in a block: 5 x 5 blocks.
constexpr int32_t kStampBlocks = 5;
constexpr int32_t kFrame = kStampBlocks * CStampLayer::kBlockTiles;

} // namespace

// ---- Stamps ------------------------------------------------------------------

CProximityStamp::CProximityStamp(float stampRadius) : radius(stampRadius) {
    for (int32_t i = 0; i < kSize; ++i)
        for (int32_t j = 0; j < kSize; ++j) {
            // Neighbouring tiles are half a world unit apart, hence the factor 0.5.
            const double d =
                0.5 * std::sqrt(static_cast<double>((i - kCentre) * (i - kCentre) + (j - kCentre) * (j - kCentre)));
            // With radius 1.1 the centre gets 3.1 x 16 = 49.6, stored as 50; six tiles away d is 3
            // and 1.6 becomes 2; at seven tiles the value is negative and stored as 0. Clamping
            // comes before the cast, since a large radius would not fit a byte.
            const double value = std::nearbyint((static_cast<double>(stampRadius) + kConeHeight - d) * kValueScale);
            At(i, j) = value > 0.0 ? static_cast<uint8_t>(std::min(value, static_cast<double>(kMaxValue))) : 0;
        }
}

void CProximityStamp::DestroyInPlace() {
    radius = -1.0f;
    Fill(0);
}

CClonable* CProximityStamp::Clone() const {
    auto* copy = new CProximityStamp;
    copy->radius = radius;
    copy->pattern = pattern;
    return copy;
}

void CProximityStamp::Fill(uint8_t value) {
    for (auto& row : pattern)
        row.fill(value);
}

// ---- The cache -----------------------------------------------------------------

CStampCache::CStampCache() {
    stamps.reserve(kCacheBuckets);
}

CStampCache& CStampCache::Get() {
    static CStampCache cache;
    return cache;
}

// Answers -1 for a radius that gets no stamp, including NaN and infinity, which would be useless
// as cache keys.
float CStampCache::QuantiseRadius(float unitRadius) {
    if (!std::isfinite(unitRadius) || unitRadius <= kSmallestStampedRadius)
        return -1.0f;
    // Adds a tenth of a unit and rounds to whole tenths: 0.52 gives 6.2, then 6, so a stamp radius
    // of 0.6. Equal tenths yield the identical float, which the exact key comparison in the cache
    // relies on.
    const float tenths = std::nearbyint(10.0f * unitRadius + 1.0f);
    return tenths * 0.1f;
}

CRefPtr<CProximityStamp> CStampCache::Make(float stampRadius) {
    return CRefPtr<CProximityStamp>(new CProximityStamp(stampRadius));
}

// Builds the pattern on the first request for a radius. The cache keeps its own reference, and the
// caller gets a plain pointer.
CProximityStamp* CStampCache::Find(float stampRadius) {
    auto found = stamps.find(stampRadius);
    if (found == stamps.end())
        found = stamps.emplace(stampRadius, Make(stampRadius)).first;
    return found->second.Get();
}

// ---- Layers --------------------------------------------------------------------

void CStampLayer::Clear() {
    // Only the bookkeeping is reset; the target's cells keep their values. The free list must go
    // too, as its indices point into the dropped entries.
    entries.clear();
    buckets.fill(-1);
    freeList = -1;
    used = 0;
}

// A recycled entry still holds its old contents, so the caller has to set every field. Growth may
// move the array, which invalidates references to entries but not indices.
int32_t CStampLayer::TakeEntry() {
    ++used;
    if (freeList != -1) {
        const int32_t index = freeList;
        freeList = entries[static_cast<size_t>(index)].next;
        return index;
    }
    if (entries.size() == entries.capacity())
        entries.reserve(entries.size() + kEntryRun);
    entries.emplace_back();
    return static_cast<int32_t>(entries.size() - 1);
}

void CStampLayer::WriteBlock(int32_t bx, int32_t by, const std::array<uint8_t, kBlockTiles * kBlockTiles>& values,
                             bool merge) {
    // Maps are whole multiples of a block: a block lies wholly inside or outside.
    const int64_t x0 = static_cast<int64_t>(bx) * kBlockTiles;
    const int64_t y0 = static_cast<int64_t>(by) * kBlockTiles;
    if (!target.base || x0 < 0 || y0 < 0 || x0 + kBlockTiles > target.width || y0 + kBlockTiles > target.height)
        return;
    for (int32_t ty = 0; ty < kBlockTiles; ++ty)
        for (int32_t tx = 0; tx < kBlockTiles; ++tx) {
            uint8_t& cell = target.At(static_cast<int32_t>(x0) + tx, static_cast<int32_t>(y0) + ty);
            const uint8_t value = values[static_cast<size_t>(ty * kBlockTiles + tx)];
            // Adding can only raise a cell; removal overwrites it, because the value may have to
            // fall.
            cell = merge ? std::max(cell, value) : value;
        }
}

void CStampLayer::AddStamp(int64_t owner, const CProximityStamp& stamp, int32_t x0, int32_t y0) {
    std::array<std::array<uint8_t, kFrame>, kFrame> frame{};
    // The mask and the shift below agree for negative corners too: x0 = -3 gives offset 1 in block
    // -1, and -4 + 1 is -3 again.
    const int32_t ox = x0 & 3;
    const int32_t oy = y0 & 3;
    for (int32_t row = 0; row < CProximityStamp::kSize; ++row)
        for (int32_t column = 0; column < CProximityStamp::kSize; ++column)
            frame[static_cast<size_t>(oy + row)][static_cast<size_t>(ox + column)] = stamp.At(row, column);
    for (int32_t row = 0; row < kStampBlocks; ++row)
        for (int32_t column = 0; column < kStampBlocks; ++column) {
            std::array<uint8_t, kBlockTiles * kBlockTiles> values{};
            bool any = false;
            for (int32_t ty = 0; ty < kBlockTiles; ++ty)
                for (int32_t tx = 0; tx < kBlockTiles; ++tx) {
                    const uint8_t value = frame[static_cast<size_t>(row * kBlockTiles + ty)]
                                               [static_cast<size_t>(column * kBlockTiles + tx)];
                    values[static_cast<size_t>(ty * kBlockTiles + tx)] = value;
                    any = any || value != 0;
                }
            // An all-zero block cannot change a maximum, so it takes no entry. This is usual for
            // the fifth row or column when the corner lies on a block boundary.
            if (!any)
                continue;
            const int32_t index = TakeEntry();
            SEntry& entry = entries[static_cast<size_t>(index)];
            entry.blockX = (x0 >> 2) + column;
            entry.blockY = (y0 >> 2) + row;
            entry.owner = owner;
            entry.values = values;
            int32_t& head = buckets[Bucket(entry.blockX, entry.blockY)];
            entry.next = head;
            head = index;
            // Blocks off the map are filed as well, but nothing is drawn for them.
            WriteBlock(entry.blockX, entry.blockY, values, true);
        }
}

void CStampLayer::RemoveStamp(int64_t owner, int32_t x0, int32_t y0) {
    for (int32_t row = 0; row < kStampBlocks; ++row)
        for (int32_t column = 0; column < kStampBlocks; ++column) {
            const int32_t bx = (x0 >> 2) + column;
            const int32_t by = (y0 >> 2) + row;
            std::array<uint8_t, kBlockTiles * kBlockTiles> combined{};
            bool removed = false;
            // Points at the index that leads to the current entry, be it the bucket head or a
            // predecessor's next, so unlinking needs no special case for the head.
            int32_t* link = &buckets[Bucket(bx, by)];
            while (*link != -1) {
                const int32_t index = *link;
                SEntry& entry = entries[static_cast<size_t>(index)];
                // Different blocks can share a bucket, so the coordinates decide.
                if (entry.blockX != bx || entry.blockY != by) {
                    link = &entry.next;
                    continue;
                }
                if (entry.owner == owner) {
                    *link = entry.next;
                    // The link already holds the following entry, so the loop goes on without
                    // advancing it.
                    entry.next = freeList;
                    freeList = index;
                    --used;
                    removed = true;
                    continue;
                }
                // If the removed stamp had 50 in a cell and another has 30, the cell drops to 30;
                // with no other stamp it becomes 0.
                for (size_t i = 0; i < combined.size(); ++i)
                    combined[i] = std::max(combined[i], entry.values[i]);
                link = &entry.next;
            }
            if (removed)
                WriteBlock(bx, by, combined, false);
        }
}
