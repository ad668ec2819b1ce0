#pragma once

// Writes bit fields and whole bytes interleaved into one byte sequence at a
// cursor buffer's position. Bits go least significant first into a bit byte
// that the writer reserves at the output position when the first bit needing
// it is written; whole bytes written meanwhile follow the reserved byte. A
// pending byte with exactly 8 bits stays pending until a further bit arrives.
// The block compressor and the replication of session objects write through it.
//
// The writer is bound to a buffer only between Init and Finish and never
// writes outside the buffer's storage: when the reserved room runs out it asks
// the buffer for more, and a buffer that cannot grow gets its failed bit set.

#include "core/WriteBuffer.h"

#include <cstdint>
#include <span>

class CBitWriter {
public:
    static constexpr unsigned kMaxFieldBits = 32;

    // Marks the buffer written, makes room for n bytes and binds at its position.
    void Init(CWriteBuffer& buffer, size_t n);
    // Makes n bytes readable at the buffer's position and binds there without
    // marking the buffer written; answers the bytes that are readable (at most n).
    std::span<const std::byte> Attach(CWriteBuffer& buffer, size_t n);

    // Writes the low `width` bits of value, least significant first (width <= 32).
    void WriteBits(uint32_t value, unsigned width) {
        if (width == 0 || width > kMaxFieldBits)
            return;
        const uint64_t v = width == 32 ? value : (value & ((uint32_t{1} << width) - 1));
        if (bitCount == 0) {
            ReserveBitByte();
            accumulator = v;
            bitCount = width;
        } else {
            accumulator += v << bitCount;
            bitCount += width;
        }
        while (bitCount > 8) {
            if (!failed)
                target->start[pending] = static_cast<std::byte>(accumulator & 0xFF);
            ReserveBitByte();
            accumulator >>= 8;
            bitCount -= 8;
        }
    }
    void WriteBit(bool bit) { WriteBits(bit ? 1u : 0u, 1); }
    // Copies whole bytes at the output position.
    void WriteBytes(const void* source, size_t n);
    void WriteByte(uint8_t value) {
        if (cursor < room) {
            target->start[cursor++] = static_cast<std::byte>(value);
            return;
        }
        WriteBytes(&value, 1);
    }
    // Whole little-endian numbers at the output position, whatever the machine.
    void WriteU16(uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        WriteBytes(bytes, sizeof bytes);
    }
    void WriteU32(uint32_t value) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        WriteBytes(bytes, sizeof bytes);
    }

    // Stores a pending bit byte, gives the position back to the buffer and lets it commit.
    void Finish();

    bool Failed() const { return failed; }
    // Storage index of the next whole byte: with a pending bit byte counted,
    // the bytes written so far when the buffer started empty.
    uint64_t GetPosition() const { return cursor; }

private:
    // Makes room for n more bytes at the cursor; false when the buffer cannot give it.
    bool MakeRoom(size_t n);
    // Reserves one byte at the cursor as the pending bit byte.
    void ReserveBitByte() {
        if (cursor >= room && !MakeRoom(1))
            return;
        pending = cursor;
        target->start[cursor++] = std::byte{0};
    }

    CWriteBuffer* target = nullptr;
    uint64_t cursor = 0;  // storage index of the next whole byte
    uint64_t room = 0;    // storage bytes usable for writing
    uint64_t pending = 0; // storage index of the pending bit byte
    uint64_t accumulator = 0;
    unsigned bitCount = 0; // bits in the accumulator
    bool failed = false;
};
