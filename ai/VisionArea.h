#pragma once

// CVisionArea: a square of AI tiles with one byte per tile, 1 where the tile
// is in view. The AI map's MarkVisibleTiles fills it; perception and the
// effects that show a unit's view read it. An empty area has its origin at
// INT_MAX and one cleared byte. The area grows to hold what is marked into
// it but never beyond kMaxSide tiles a side (a square that covers the
// largest map from any tile on it), so no request can make it huge.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

class CVisionArea {
public:
    static constexpr int32_t kEmptyOrigin = INT_MAX;
    static constexpr int32_t kMaxSide = 4097;

    CVisionArea() { Reset(); }

    // Empty: origin INT_MAX, 1 x 1, the byte cleared.
    void Reset();
    bool IsEmpty() const { return originX == kEmptyOrigin; }
    // Makes room for the square of half size r around tile (x, y): an empty
    // area becomes that square, cleared; otherwise the area grows to the
    // smallest square holding both, keeping its marks.
    void Extend(int32_t x, int32_t y, int32_t r);
    // Marks a tile as in view; tiles outside the area are left alone.
    void Mark(int32_t x, int32_t y);
    bool IsMarked(int32_t x, int32_t y) const;

    int32_t GetOriginX() const { return originX; }
    int32_t GetOriginY() const { return originY; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // Saved form: int32 origin x, origin y, width, height, then the bytes
    // row by row. Read refuses (false, the stream's good flag cleared, the
    // area unchanged) a size below 1 x 1 or more bytes than the stream holds.
    void Write(CStream& stream) const;
    bool Read(CStream& stream);

    // Row by row, width x height.
    const std::vector<uint8_t>& GetBytes() const { return bytes; }

private:
    bool IndexOf(int32_t x, int32_t y, size_t& index) const;

    int32_t originX = kEmptyOrigin;
    int32_t originY = kEmptyOrigin;
    int32_t width = 1;
    int32_t height = 1;
    std::vector<uint8_t> bytes;
};
