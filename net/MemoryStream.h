#pragma once

// CMemoryStream: the growable in-memory stream every save, packet and zone
// record is built in. It owns its byte block (freed by Clear and the
// destructor) and can pack single bits into bytes it reserves in the byte
// sequence, so flags cost one byte per eight. Sizes stay signed 32-bit as the
// data formats have them; growth is computed in 64 bits and a request that
// cannot fit in 32 bits is refused (the stream's good flag drops) rather than
// wrapping. A Seek is never checked, but neither Read nor Write touches memory
// outside the block because of it.
//
// Bits: the first WriteBit of a group of eight reserves a zero byte at the
// current position; its value reaches the buffer only when the bit byte is
// closed (FlushBits, the next group, Seek, a growing SetSize). A writer that
// hands the buffer on directly must call FlushBits first.

#include "net/Stream.h"

#include <cstdint>
#include <memory>

class CMemoryStream : public CStream {
public:
    CMemoryStream() = default;
    CMemoryStream(const CMemoryStream& other);
    CMemoryStream& operator=(const CMemoryStream& other);
    CMemoryStream(CMemoryStream&& other) noexcept;
    CMemoryStream& operator=(CMemoryStream&& other) noexcept;
    ~CMemoryStream() override = default;

    int32_t Read(void* destination, int32_t count) override;
    void Write(const void* source, int32_t count) override;
    void Seek(int32_t newPosition) override;
    int32_t GetLength() const override { return size; }
    int32_t GetPosition() const override { return position; }
    void Clear() override;
    // Makes this stream a copy of the source's whole content, rewound.
    void CopyFrom(CStream& source) override;

    // Puts the fields in their cleared state; a block still held is released.
    void Reset();
    // Sets the logical length and rewinds; keeps the block when it is big enough.
    void SetSize(int32_t newSize);
    // Prepares the block to be filled directly with newSize bytes (old content is not kept).
    void Allocate(int32_t newSize);

    void WriteBit(int32_t bit);
    int32_t ReadBit();
    void OpenBitByte();
    void FlushBits();

    // Direct access for code that fills or squeezes the block in place.
    uint8_t* GetBuffer() { return buffer.get(); }
    const uint8_t* GetBuffer() const { return buffer.get(); }
    int32_t GetCapacity() const { return capacity; }

private:
    // Moves the content (size bytes) into a new block of newCapacity bytes.
    void Reallocate(int32_t newCapacity);

    uint8_t bitByte = 0;
    int32_t bitMask = 128;
    int32_t bitBytePosition = -1;
    std::unique_ptr<uint8_t[]> buffer;
    int32_t capacity = 0;
    int32_t position = 0;
    int32_t size = 0;
};

// A memory stream that carries one game packet payload, a link's compressed
// packet buffer, or a delta encoder's output. Distinct type, same behaviour.
class CPacketStream : public CMemoryStream {
public:
    using CMemoryStream::CMemoryStream;
};
