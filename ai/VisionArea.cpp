/*
 * Keeps a growable grid of bytes laid over tile coordinates. Extend has to make room first, since
 * Mark drops a tile outside the current bounds. Mark and IsMarked find their byte through IndexOf,
 * and Extend and the stream methods keep to the same row-by-row layout. Origin, size and bytes
 * must change together, because an index depends on them all.
 */
#include "ai/VisionArea.h"

#include "core/Trace.h"
#include "net/Stream.h"

#include <algorithm>

void CVisionArea::Reset() {
    originX = kEmptyOrigin;
    originY = kEmptyOrigin;
    width = 1;
    height = 1;
    bytes.assign(1, 0);
}

// Works in 64 bits because x or y plus or minus the half size can leave the int32 range. The
// radius is cut to 0..2048, so one request spans at most 2 * 2048 + 1 = 4097 tiles.
void CVisionArea::Extend(int32_t x, int32_t y, int32_t r) {
    const int64_t half = std::clamp<int64_t>(r, 0, kMaxSide / 2);
    const int64_t left = int64_t{x} - half;
    const int64_t top = int64_t{y} - half;
    const int64_t side = 2 * half + 1;
    if (IsEmpty()) {
        // The upper clamp keeps the origin below INT_MAX, the value that would make the new area
        // read as empty.
        originX = static_cast<int32_t>(std::clamp<int64_t>(left, INT_MIN, INT_MAX - side));
        originY = static_cast<int32_t>(std::clamp<int64_t>(top, INT_MIN, INT_MAX - side));
        width = static_cast<int32_t>(side);
        height = static_cast<int32_t>(side);
        bytes.assign(static_cast<size_t>(side * side), 0);
        return;
    }
    const int64_t minX = std::min<int64_t>(originX, left);
    const int64_t minY = std::min<int64_t>(originY, top);
    const int64_t maxX = std::max<int64_t>(int64_t{originX} + width, left + side);
    const int64_t maxY = std::max<int64_t>(int64_t{originY} + height, top + side);
    // The longer span sets both sides, and the surplus falls to the right or below. A 3 x 3 area
    // at (0, 0) extended by (5, 1, 1) needs columns 0..6 and rows 0..2, so it becomes 7 x 7.
    const int64_t newSide = std::max(maxX - minX, maxY - minY);
    if (minX == originX && minY == originY && newSide == width && newSide == height)
        return;
    // Too far apart to share a square: the area keeps what it holds.
    if (newSide > kMaxSide)
        return;
    std::vector<uint8_t> grown(static_cast<size_t>(newSide * newSide), 0);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column) {
            // The row length changes, so bytes move to new indices: in that example column 2 of
            // row 1 goes from 5 to 9.
            const int64_t gx = int64_t{originX} + column - minX;
            const int64_t gy = int64_t{originY} + row - minY;
            grown[static_cast<size_t>(gy * newSide + gx)] =
                bytes[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
        }
    originX = static_cast<int32_t>(minX);
    originY = static_cast<int32_t>(minY);
    width = static_cast<int32_t>(newSide);
    height = static_cast<int32_t>(newSide);
    bytes.swap(grown);
}

bool CVisionArea::IndexOf(int32_t x, int32_t y, size_t& index) const {
    if (IsEmpty())
        return false;
    const int64_t column = int64_t{x} - originX;
    const int64_t row = int64_t{y} - originY;
    if (column < 0 || row < 0 || column >= width || row >= height)
        return false;
    index = static_cast<size_t>(row * width + column);
    return true;
}

void CVisionArea::Mark(int32_t x, int32_t y) {
    size_t index = 0;
    if (IndexOf(x, y, index))
        bytes[index] = 1;
}

bool CVisionArea::IsMarked(int32_t x, int32_t y) const {
    size_t index = 0;
    return IndexOf(x, y, index) && bytes[index] != 0;
}

void CVisionArea::Write(CStream& stream) const {
    stream.WriteInt32(originX);
    stream.WriteInt32(originY);
    stream.WriteInt32(width);
    stream.WriteInt32(height);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool CVisionArea::Read(CStream& stream) {
    const int32_t readX = stream.ReadInt32();
    const int32_t readY = stream.ReadInt32();
    const int32_t readWidth = stream.ReadInt32();
    const int32_t readHeight = stream.ReadInt32();
    const int64_t left = int64_t{stream.GetLength()} - stream.GetPosition();
    // Tested before the buffer is allocated, with a 64-bit product so that two large sides cannot
    // wrap to a small count.
    if (!stream.good || readWidth < 1 || readHeight < 1 || int64_t{readWidth} * readHeight > left) {
        Trace("CVisionArea::Read: damaged area (%d x %d)\n", readWidth, readHeight);
        stream.good = 0;
        return false;
    }
    std::vector<uint8_t> readBytes(static_cast<size_t>(int64_t{readWidth} * readHeight));
    if (stream.Read(readBytes.data(), static_cast<int32_t>(readBytes.size())) != static_cast<int32_t>(readBytes.size()) ||
        !stream.good) {
        stream.good = 0;
        return false;
    }
    originX = readX;
    originY = readY;
    width = readWidth;
    height = readHeight;
    bytes.swap(readBytes);
    return true;
}
