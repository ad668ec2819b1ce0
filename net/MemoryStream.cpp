/*
 * Keeps one byte block with a capacity, a logical size and a position that reads and writes share.
 * Bit packing works in the same byte sequence: bitByte collects the bits, bitBytePosition
 * remembers the place reserved for them, and bitMask marks the bit last used, with 128 meaning
 * that the next bit needs a new byte. WriteBit and ReadBit share bitByte and bitMask, so a Seek
 * has to come between writing bits and reading them.
 */
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

} // namespace

CMemoryStream::CMemoryStream(const CMemoryStream& other)
    : CStream(other), bitByte(other.bitByte), bitMask(other.bitMask), bitBytePosition(other.bitBytePosition),
      capacity(other.capacity), position(other.position), size(other.size) {
    // The whole capacity is copied along with the open bit state, so the copy can carry on a
    // half-filled group by itself.
    if (other.buffer) {
        buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
        std::memcpy(buffer.get(), other.buffer.get(), static_cast<size_t>(capacity));
    }
}

CMemoryStream& CMemoryStream::operator=(const CMemoryStream& other) {
    if (this != &other) {
        // The copy is made first: if its allocation throws, this stream is unchanged.
        CMemoryStream copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CMemoryStream::CMemoryStream(CMemoryStream&& other) noexcept
    : CStream(other), bitByte(other.bitByte), bitMask(other.bitMask), bitBytePosition(other.bitBytePosition),
      buffer(std::move(other.buffer)), capacity(other.capacity), position(other.position), size(other.size) {
    // The block has moved away, so the source's capacity and size must drop to 0; it is then an
    // empty stream that can be used again.
    other.Reset();
}

CMemoryStream& CMemoryStream::operator=(CMemoryStream&& other) noexcept {
    if (this != &other) {
        CStream::operator=(other);
        bitByte = other.bitByte;
        bitMask = other.bitMask;
        bitBytePosition = other.bitBytePosition;
        buffer = std::move(other.buffer);
        capacity = other.capacity;
        position = other.position;
        size = other.size;
        other.Reset();
    }
    return *this;
}

int32_t CMemoryStream::Read(void* destination, int32_t count) {
    if (count < 0 || (count > 0 && destination == nullptr))
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    // Added in 64 bits, as a position near the 32-bit limit plus count would overflow. A read that
    // ends exactly at size still succeeds.
    if (position >= 0 && static_cast<int64_t>(position) + count <= size) {
        if (count > 0)
            std::memcpy(out, buffer.get() + position, static_cast<size_t>(count));
        position += count;
        return count;
    }
    // Past the end: the caller sees zeros for what is missing.
    good = 0;
    if (count > 0)
        std::memset(out, 0, static_cast<size_t>(count));
    if (position < 0 || position >= size)
        return 0;
    // With size 10, position 8 and count 4, two bytes are copied, two stay zero, the position
    // becomes 10 and the answer is 2.
    const int32_t available = size - position;
    std::memcpy(out, buffer.get() + position, static_cast<size_t>(available));
    position += available;
    return available;
}

void CMemoryStream::Reallocate(int32_t newCapacity) {
    // make_unique zeroes the block, so what lies beyond the kept content starts as zeros.
    auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(newCapacity));
    const int32_t keep = std::min(size, std::min(capacity, newCapacity));
    if (keep > 0)
        std::memcpy(block.get(), buffer.get(), static_cast<size_t>(keep));
    buffer = std::move(block);
    capacity = newCapacity;
}

void CMemoryStream::Write(const void* source, int32_t count) {
    if (count <= 0 || source == nullptr)
        return;
    const int64_t end = static_cast<int64_t>(position) + count;
    if (position < 0 || end > kMaxSize) {
        // Nowhere to put the bytes: refuse rather than wrap or write out of the block.
        good = 0;
        return;
    }
    if (end > capacity) {
        // Doubling keeps repeated writes cheap; the position may lie beyond the old
        // capacity after a Seek, so the new block must also cover position + count.
        const int64_t grown = std::max<int64_t>((static_cast<int64_t>(capacity) + count) * 2, end);
        // Capacity 10, position 8 and count 4 give max(28, 12) = 28; with position 100 they give
        // max(28, 104) = 104. The cap still covers end, which was checked against kMaxSize above.
        Reallocate(static_cast<int32_t>(std::min(grown, kMaxSize)));
    }
    if (position > size) {
        // Bytes skipped by a Seek past the end read as zeros, never as stale content.
        std::memset(buffer.get() + size, 0, static_cast<size_t>(position - size));
    }
    std::memmove(buffer.get() + position, source, static_cast<size_t>(count));
    position = static_cast<int32_t>(end);
    // Overwriting in the middle leaves the length alone.
    size = std::max(size, position);
}

void CMemoryStream::Seek(int32_t newPosition) {
    position = newPosition;
    // The open bit byte goes to its own reserved place, not to the new position; the next bit then
    // starts a fresh byte.
    FlushBits();
}

void CMemoryStream::Clear() {
    // Bits still pending are dropped with the block, not stored.
    buffer.reset();
    capacity = 0;
    position = 0;
    size = 0;
    good = 1;
    bitMask = 128;
    bitBytePosition = -1;
}

void CMemoryStream::Reset() {
    Clear();
    bitByte = 0;
}

void CMemoryStream::CopyFrom(CStream& source) {
    if (&source == this) {
        Seek(0);
        return;
    }
    // For a memory stream this also stores its pending bit byte, so the copy sees the final bits.
    source.Seek(0);
    // Close a pending bit byte now: later it would land inside the copied content.
    FlushBits();
    SetSize(source.GetLength());
    if (size > 0)
        source.Read(buffer.get(), size);
    Seek(0);
}

void CMemoryStream::SetSize(int32_t newSize) {
    newSize = std::max(newSize, 0);
    if (newSize > capacity) {
        // A request for 100 bytes reserves 100 + 50 + 16 = 166.
        const int64_t grown = static_cast<int64_t>(newSize) + newSize / 2 + 16;
        Reallocate(static_cast<int32_t>(std::min(grown, kMaxSize)));
        // The new block gets the open bit byte's value and the group is closed.
        FlushBits();
    }
    size = newSize;
    position = 0;
}

void CMemoryStream::Allocate(int32_t newSize) {
    newSize = std::max(newSize, 0);
    // A block that is big enough is reused with its old bytes in it.
    if (newSize > capacity) {
        buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(newSize));
        capacity = newSize;
        bitMask = 128;
        // The reserved bit byte lived in the old block.
        bitBytePosition = -1;
    }
    size = newSize;
    position = 0;
}

void CMemoryStream::WriteBit(int32_t bit) {
    // Bits fill a byte from the lowest up: writing 1, 0, 1 uses the masks 1, 2, 4 and leaves 5 in
    // bitByte.
    bitMask *= 2;
    if (bitMask >= 256)
        OpenBitByte();
    if (bit != 0)
        bitByte = static_cast<uint8_t>(bitByte | bitMask);
}

void CMemoryStream::OpenBitByte() {
    FlushBits();
    // Noted before Write moves on. Ordinary bytes written between two bits land after this place,
    // while the bits still share the reserved byte.
    bitBytePosition = position;
    bitByte = 0;
    const uint8_t placeholder = 0;
    Write(&placeholder, 1);
    bitMask = 1;
}

void CMemoryStream::FlushBits() {
    // A place outside the block, such as one where Write refused the placeholder, is skipped.
    if (bitBytePosition >= 0 && bitBytePosition < capacity)
        buffer[static_cast<size_t>(bitBytePosition)] = bitByte;
    bitBytePosition = -1;
    bitMask = 128;
}

int32_t CMemoryStream::ReadBit() {
    bitMask *= 2;
    if (bitMask > 128) {
        bitMask = 1;
        // Past the end Read delivers a zero byte, so the bits come back as 0 and `good` drops.
        Read(&bitByte, 1);
    }
    return (bitByte & bitMask) != 0 ? 1 : 0;
}
