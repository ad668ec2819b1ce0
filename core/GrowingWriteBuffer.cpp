/*
 * Backs the cursor of CWriteBuffer with one owned heap block, which Resize replaces when a write,
 * reservation or seek needs more room. GrowFor measures the need from the cursor's offset in the
 * block, and WriteOverflow calls it before storing. Sizes above kLargestNeed set FlagFailed and
 * leave the block as it was. The inherited start pointer must be renewed whenever storage is
 * replaced.
 */
#include "core/GrowingWriteBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
// Above this a size cannot be doubled without overflowing; no real buffer gets near it.
constexpr uint64_t kLargestNeed = uint64_t{1} << 60;
} // namespace

CGrowingWriteBuffer::CGrowingWriteBuffer() {
    Resize(kInitialSize);
    flags = FlagRead | FlagWrite;
}

// The whole storage is copied, not just up to dataEnd, because dataEnd can lag behind the position
// until UpdateLimit runs.
CGrowingWriteBuffer::CGrowingWriteBuffer(const CGrowingWriteBuffer& other) : CWriteBuffer() {
    storage = std::make_unique<std::byte[]>(other.storageSize);
    if (other.storageSize != 0)
        std::memcpy(storage.get(), other.start, other.storageSize);
    start = storage.get();
    storageSize = other.storageSize;
    position = other.position;
    dataEnd = other.dataEnd;
    base = other.base;
    flags = other.flags;
}

CGrowingWriteBuffer& CGrowingWriteBuffer::operator=(const CGrowingWriteBuffer& other) {
    if (this != &other) {
        // Allocating before any member changes leaves this buffer intact if the allocation throws.
        auto copy = std::make_unique<std::byte[]>(other.storageSize);
        if (other.storageSize != 0)
            std::memcpy(copy.get(), other.start, other.storageSize);
        storage = std::move(copy);
        start = storage.get();
        storageSize = other.storageSize;
        position = other.position;
        dataEnd = other.dataEnd;
        base = other.base;
        flags = other.flags;
    }
    return *this;
}

// make_unique zeroes the new block, so bytes past the kept ones start as zero. Spans from GetData
// dangle afterwards.
void CGrowingWriteBuffer::Resize(uint64_t newSize) {
    auto grown = std::make_unique<std::byte[]>(static_cast<size_t>(newSize));
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(storageSize, newSize));
    if (kept != 0)
        std::memcpy(grown.get(), start, kept);
    storage = std::move(grown);
    start = storage.get();
    storageSize = static_cast<size_t>(newSize);
}

void CGrowingWriteBuffer::GrowFor(size_t n) {
    const uint64_t need = position - base + n;
    if (need <= storageSize)
        return;
    if (need > kLargestNeed || n > kLargestNeed) {
        flags |= FlagFailed;
        return;
    }
    // With 32 bytes of storage and a need of 33, the block becomes 130 bytes.
    Resize(need * 2 + 64);
}

size_t CGrowingWriteBuffer::ReadOverflow(std::byte* destination, size_t n) {
    // The data of a memory buffer always lies in its storage; nothing is there to read.
    if (n != 0)
        std::memset(destination, 0, n);
    flags |= FlagFailed;
    return 0;
}

size_t CGrowingWriteBuffer::WriteOverflow(const std::byte* source, size_t n) {
    GrowFor(n);
    // Still too small when GrowFor refused: nothing is stored and the position stays.
    if (position - base + n > storageSize)
        return 0;
    if (n != 0)
        std::memcpy(start + (position - base), source, n);
    position += n;
    flags |= FlagWritten;
    return n;
}

void CGrowingWriteBuffer::SetPosition(uint64_t offset) {
    // Must run before the position moves, or bytes written up to the old position could be left
    // out of the data end.
    UpdateLimit();
    if (offset > kLargestNeed) {
        flags |= FlagFailed;
        return;
    }
    position = offset;
    if (offset > storageSize)
        Resize(offset * 2 + 64);
}

void CGrowingWriteBuffer::Reserve(size_t n) {
    if (n > kLargestNeed) {
        flags |= FlagFailed;
        return;
    }
    // A small n may shrink the block, so dataEnd and position are lower bounds: n 10 with dataEnd
    // 200 gives 200 bytes, not 84.
    Resize(std::max<uint64_t>({uint64_t{n} * 2 + 64, dataEnd, position}));
}

std::span<const std::byte> CGrowingWriteBuffer::GetData() {
    UpdateLimit();
    return {start, static_cast<size_t>(std::min<uint64_t>(dataEnd, storageSize))};
}

void CGrowingWriteBuffer::Assign(std::span<const std::byte> bytes) {
    if (bytes.size() > kLargestNeed) {
        flags |= FlagFailed;
        return;
    }
    if (bytes.size() > storageSize)
        Resize(uint64_t{bytes.size()} * 2 + 64);
    if (!bytes.empty())
        std::memcpy(start, bytes.data(), bytes.size());
    base = 0;
    position = 0;
    dataEnd = bytes.size();
    flags = FlagRead | FlagWrite;
}
