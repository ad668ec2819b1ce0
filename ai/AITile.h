#pragma once

// The pieces of the AI's view of a zone that every part of the AI shares:
// the tile record, the kind record, the step parameters of a search, the
// direction codes and the conversion of world coordinates to tiles.
//
// A tile is half a world unit square. World coordinate c lies on tile
// round(2c - 0.5), ties to even (the floating-point unit's default rounding);
// tile t has its centre at (t + 0.5) / 2. Heights are kept in AI height units:
// world height h is round(h x S) with S = 511 / (the terrain's height range).

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

// The largest zone: 64 terrain sectors a side, each 64 tiles (32 world units) a side.
inline constexpr int32_t kMaxZoneSectors = 64;
inline constexpr int32_t kAITilesPerTerrainSector = 64;

// Eight passability classes of units; a class value is 4 bits (0 closed, 1..15 how good).
inline constexpr int32_t kPassClassCount = 8;
inline constexpr int32_t kKindCount = 16;
// The largest AI height: terrain heights stay within 0..511, platforms reach 1020.
inline constexpr int32_t kMaxAIHeight = 1020;
// A step cost above this marks hard ground (no running, costly-step mark).
inline constexpr int32_t kHardGroundCost = 12000;

// One tile, packed: a zone of 1024 x 1024 tiles is kept whole.
#pragma pack(push, 1)
struct SAITile {
    // Eight 4-bit class values, class n in bits 4n..4n+3.
    uint32_t passability = 0;
    // Ground height in AI height units.
    uint16_t ground = 0;
    // Bits 0..5 water depth above the ground, bit 6 platform, bit 7 water.
    uint16_t water = 0;
    // The largest proximity stamp value of nearby units.
    uint8_t proximity = 0;

    static constexpr uint16_t kDepthMask = 0x3F;
    static constexpr uint16_t kPlatformBit = 0x40;
    static constexpr uint16_t kWaterBit = 0x80;

    int32_t ClassValue(int32_t passClass) const {
        return static_cast<int32_t>((passability >> (4 * passClass)) & 0xFu);
    }
    void SetClassValue(int32_t passClass, int32_t value) {
        const uint32_t shift = static_cast<uint32_t>(4 * passClass);
        passability = (passability & ~(0xFu << shift)) | ((static_cast<uint32_t>(value) & 0xFu) << shift);
    }
    int32_t Depth() const { return water & kDepthMask; }
    bool IsPlatform() const { return (water & kPlatformBit) != 0; }
    bool IsWater() const { return (water & kWaterBit) != 0; }
};
#pragma pack(pop)
static_assert(sizeof(SAITile) == 9, "tiles are packed");

// Bits of a tile's info word (kept beside the tiles).
namespace TileInfo {
inline constexpr uint32_t kKindMask = 0x1F;      // bits 0..4: the tile kind
inline constexpr uint32_t kSightShift = 5;       // bits 5..6: sight class of a single footprint
inline constexpr uint32_t kSightMask = 0x3u << 5;
inline constexpr uint32_t kChainBit = 0x80;      // bit 7: a chain of footprint records
inline constexpr uint32_t kNoFootprintBit = 0x100; // bit 8: no footprint
inline constexpr uint32_t kChainShift = 9;       // chain: bits 9..28 first record index
inline constexpr uint32_t kChainMask = 0xFFFFFu;
inline constexpr uint32_t kKindShift = 9;        // single: bits 9..11 footprint kind
inline constexpr uint32_t kUpperShift = 12;      // bits 12..21 upper height
inline constexpr uint32_t kLowerShift = 22;      // bits 22..31 lower height
} // namespace TileInfo

// A ground kind of "tileDesc.reg".
struct STileKind {
    std::string name;
    int32_t speed = -1;
    int32_t costMul = 1;
    float stepLook = 1.0f;
    float stepSmell = 1.0f;
    float stepSound = 1.0f;
    // The passability word of a dry tile of this kind without footprints.
    uint32_t defaultPassability = 0;
};

// What a tile search needs to price steps for one unit or class.
struct SAIStepParams {
    // The per-value cost table in use (step cost, or uniform cost for units
    // that ignore ground costs): 16 entries, -1 closed, 1024 normal.
    const int32_t* valueCost = nullptr;
    // The centre entry (difference 0) of the class's slope table; entries
    // run from -511 to +511 around it, -1 closed.
    const int32_t* slopeCentre = nullptr;
    // Shift of the class's value in a passability word (4 x class).
    int32_t classShift = 0;
    // The unit's two motion rates (0.1 for a bare class) and the turn factor.
    float rateA = 0.1f;
    float turnFactor = 10.0f;
    float rateB = 0.1f;
};

// The smallest open (non-negative) entry of a cost table; -1 when every
// entry is closed. No step priced from the table costs less.
inline int32_t LowestOpenCost(std::span<const int32_t> table) {
    int32_t lowest = -1;
    for (const int32_t entry : table)
        if (entry >= 0 && (lowest < 0 || entry < lowest))
            lowest = entry;
    return lowest;
}

// Direction codes of steps between neighbouring tiles, counter-clockwise from
// (0, -1): 0 none, 1 (0,-1), 2 (-1,-1), 3 (-1,0), 4 (-1,+1), 5 (0,+1),
// 6 (+1,+1), 7 (+1,0), 8 (+1,-1). Odd codes are straight, even ones diagonal.
namespace Direction {
inline constexpr int32_t kDx[9] = {0, 0, -1, -1, -1, 0, 1, 1, 1};
inline constexpr int32_t kDy[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
// The code of a step (dx, dy), indexed by (dy + 1) x 3 + (dx + 1).
inline constexpr int32_t kCodeOf[9] = {2, 1, 8, 3, 0, 7, 4, 5, 6};
inline int32_t CodeOf(int32_t dx, int32_t dy) {
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
        return 0;
    return kCodeOf[(dy + 1) * 3 + (dx + 1)];
}
// The opposite code: 1<->5, 2<->6, 3<->7, 4<->8 (0 stays 0).
inline int32_t Opposite(int32_t code) {
    return code <= 0 || code > 8 ? 0 : ((code + 3) % 8) + 1;
}
inline bool IsDiagonal(int32_t code) {
    return code >= 2 && code <= 8 && code % 2 == 0;
}
// Turn between two codes in 45-degree units, 0..4.
inline int32_t AngularDistance(int32_t a, int32_t b) {
    const int32_t d = a > b ? a - b : b - a;
    return d <= 4 ? d : 8 - d;
}
} // namespace Direction

// The tile of a world coordinate: round(2c - 0.5), ties to even. Points far
// off any map (or not numbers) give a tile far outside it, never undefined.
inline int32_t WorldToTile(float c) {
    const float t = std::nearbyint(2.0f * c - 0.5f);
    if (!(t > -1.0e9f))
        return -1000000000;
    if (t > 1.0e9f)
        return 1000000000;
    return static_cast<int32_t>(t);
}
// The world coordinate of a tile's centre.
inline float TileCentre(int32_t t) {
    return (static_cast<float>(t) + 0.5f) * 0.5f;
}
