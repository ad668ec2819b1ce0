#pragma once

// Little-endian byte access for every binary format of the game.
//
// CByteReader reads a span of bytes in one of two modes:
//  - strict (files, archive entries): every read is checked against the bytes
//    left, in 64-bit arithmetic, and a short read throws CFormatError naming
//    the source, the offset and what was wanted;
//  - sticky (packets from a peer): a short read yields zeros and sets the
//    failed flag, which stays set; the dispatcher checks it once per packet.
// CByteWriter appends the same encodings to a growing byte vector; every
// format's writer uses it so that readers and writers agree byte for byte.

#include "core/FormatError.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bytes {

inline uint16_t LoadU16(const std::byte* p) {
    return static_cast<uint16_t>(std::to_integer<uint16_t>(p[0]) | (std::to_integer<uint16_t>(p[1]) << 8));
}
inline uint32_t LoadU32(const std::byte* p) {
    return std::to_integer<uint32_t>(p[0]) | (std::to_integer<uint32_t>(p[1]) << 8) |
           (std::to_integer<uint32_t>(p[2]) << 16) | (std::to_integer<uint32_t>(p[3]) << 24);
}
inline int32_t LoadI32(const std::byte* p) {
    return static_cast<int32_t>(LoadU32(p));
}
inline float LoadF32(const std::byte* p) {
    return std::bit_cast<float>(LoadU32(p));
}

inline void StoreU16(std::byte* p, uint16_t v) {
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>(v >> 8);
}
inline void StoreU32(std::byte* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

inline std::span<const std::byte> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

} // namespace bytes

class CByteReader {
public:
    enum class EMode { Strict, Sticky };

    CByteReader(std::span<const std::byte> content, std::string sourceName, EMode readMode = EMode::Strict)
        : data(content), source(std::move(sourceName)), mode(readMode) {}

    size_t Size() const { return data.size(); }
    size_t Position() const { return pos; }
    size_t Remaining() const { return pos < data.size() ? data.size() - pos : 0; }
    bool Failed() const { return failed; }
    const std::string& Source() const { return source; }
    std::span<const std::byte> Data() const { return data; }

    // Throws CFormatError at the current position (or the given one).
    [[noreturn]] void Fail(const std::string& problem) const { throw CFormatError(source, pos, problem); }
    [[noreturn]] void FailAt(uint64_t offset, const std::string& problem) const {
        throw CFormatError(source, offset, problem);
    }

    // True when n more bytes are there; in strict mode a shortfall throws with `what`.
    bool Require(uint64_t n, std::string_view what) {
        if (n <= Remaining())
            return true;
        if (mode == EMode::Strict)
            Fail("expected " + std::string(what) + " (" + std::to_string(n) + " bytes), found " +
                 std::to_string(Remaining()) + " bytes left");
        failed = true;
        return false;
    }

    void Seek(uint64_t offset) {
        if (offset > data.size()) {
            if (mode == EMode::Strict)
                FailAt(offset, "offset lies beyond the end (" + std::to_string(data.size()) + " bytes)");
            failed = true;
            pos = data.size();
            return;
        }
        pos = static_cast<size_t>(offset);
    }
    void Skip(uint64_t n, std::string_view what = "bytes to skip") {
        if (Require(n, what))
            pos += static_cast<size_t>(n);
        else
            pos = data.size();
    }

    // A view of the next n bytes; an empty view (after failing) when they are not there.
    std::span<const std::byte> Take(uint64_t n, std::string_view what = "data") {
        if (!Require(n, what)) {
            pos = data.size();
            return {};
        }
        auto view = data.subspan(pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        return view;
    }

    void Bytes(std::span<std::byte> out, std::string_view what = "data") {
        auto view = Take(out.size(), what);
        if (view.empty() && !out.empty()) {
            std::memset(out.data(), 0, out.size());
            return;
        }
        std::memcpy(out.data(), view.data(), view.size());
    }

    uint8_t U8(std::string_view what = "a byte") {
        auto v = Take(1, what);
        return v.empty() ? 0 : std::to_integer<uint8_t>(v[0]);
    }
    uint16_t U16(std::string_view what = "a 16-bit number") {
        auto v = Take(2, what);
        return v.empty() ? 0 : bytes::LoadU16(v.data());
    }
    uint32_t U32(std::string_view what = "a 32-bit number") {
        auto v = Take(4, what);
        return v.empty() ? 0 : bytes::LoadU32(v.data());
    }
    int32_t I32(std::string_view what = "a 32-bit number") { return static_cast<int32_t>(U32(what)); }
    int16_t I16(std::string_view what = "a 16-bit number") { return static_cast<int16_t>(U16(what)); }
    float F32(std::string_view what = "a 32-bit real") { return std::bit_cast<float>(U32(what)); }

    // n bytes as text, cut at the first zero byte.
    std::string Text(uint64_t n, std::string_view what = "text") {
        auto v = Take(n, what);
        std::string s(reinterpret_cast<const char*>(v.data()), v.size());
        if (auto z = s.find('\0'); z != std::string::npos)
            s.resize(z);
        return s;
    }

private:
    std::span<const std::byte> data;
    std::string source;
    EMode mode;
    size_t pos = 0;
    bool failed = false;
};

class CByteWriter {
public:
    std::vector<std::byte>& Buffer() { return out; }
    const std::vector<std::byte>& Buffer() const { return out; }
    size_t Size() const { return out.size(); }

    void U8(uint8_t v) { out.push_back(static_cast<std::byte>(v)); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xFF));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void Bytes(std::span<const std::byte> b) { out.insert(out.end(), b.begin(), b.end()); }
    void Text(std::string_view s) { Bytes(bytes::AsBytes(s)); }
    void Zeros(size_t n) { out.insert(out.end(), n, std::byte{0}); }

    void PatchU16(size_t at, uint16_t v) { bytes::StoreU16(out.data() + at, v); }
    void PatchU32(size_t at, uint32_t v) { bytes::StoreU32(out.data() + at, v); }

private:
    std::vector<std::byte> out;
};
