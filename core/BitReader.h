#pragma once

// The reading twin of CBitWriter: bit fields and whole bytes interleaved in one
// byte sequence. When a bit is needed and none is left, the next byte at the
// cursor is taken as eight new bits (least significant first); whole bytes are
// read at the cursor in between. The block decompressor and the replication of
// session objects read through it.
//
// It reads only inside the span it was given: past the end it delivers zeros
// and sets its failed flag, which stays set; the caller checks it once per unit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class CBitReader {
public:
    static constexpr unsigned kMaxFieldBits = 32;

    CBitReader() = default;
    explicit CBitReader(std::span<const std::byte> source) { Init(source); }

    // Starts reading at the first byte of source with no bits pending.
    void Init(std::span<const std::byte> source) {
        data = source;
        cursor = 0;
        accumulator = 0;
        bitCount = 0;
        failed = false;
    }

    uint32_t ReadBit() {
        if (bitCount == 0) {
            accumulator = NextByte();
            bitCount = 8;
        }
        const auto bit = static_cast<uint32_t>(accumulator & 1);
        accumulator >>= 1;
        --bitCount;
        return bit;
    }

    // A field of `width` bits (<= 32), least significant first.
    uint32_t ReadBits(unsigned width) {
        if (width == 0 || width > kMaxFieldBits)
            return 0;
        while (bitCount < width) {
            accumulator += uint64_t{NextByte()} << bitCount;
            bitCount += 8;
        }
        const auto value = static_cast<uint32_t>(accumulator & ((uint64_t{1} << width) - 1));
        accumulator >>= width;
        bitCount -= width;
        return value;
    }

    uint8_t ReadByte() { return static_cast<uint8_t>(NextByte()); }
    // Whole little-endian numbers at the cursor; missing bytes read as zeros.
    uint16_t ReadU16() {
        uint8_t bytes[2] = {};
        ReadBytes(bytes, sizeof bytes);
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    uint32_t ReadU32() {
        uint8_t bytes[4] = {};
        ReadBytes(bytes, sizeof bytes);
        return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    }

    // Copies n whole bytes from the cursor; missing bytes read as zeros.
    void ReadBytes(void* destination, size_t n) {
        const size_t left = data.size() - cursor;
        const size_t count = n <= left ? n : left;
        if (count != 0)
            std::memcpy(destination, data.data() + cursor, count);
        if (count < n) {
            std::memset(static_cast<std::byte*>(destination) + count, 0, n - count);
            failed = true;
        }
        cursor += count;
    }

    // Offset of the next whole byte from the start of the source: the bytes used so far.
    size_t GetPosition() const { return cursor; }
    bool Failed() const { return failed; }

private:
    uint32_t NextByte() {
        if (cursor < data.size())
            return std::to_integer<uint32_t>(data[cursor++]);
        failed = true;
        return 0;
    }

    std::span<const std::byte> data;
    size_t cursor = 0;
    uint64_t accumulator = 0;
    unsigned bitCount = 0;
    bool failed = false;
};
