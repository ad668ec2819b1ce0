#pragma once

// Windows code pages: which bytes start a two-byte character, and texts in a
// page turned into characters. Plain C library code with no font behind it, so
// the string helpers of the foundation can split texts by character without
// pulling in the text drawing (TextContext.h), which draws what this decodes.
//
// Text bytes come from the game's archives and from players: every byte
// sequence gives defined characters (an unknown one decodes to the replacement
// character).

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// True when the byte starts a two-byte character in the code page (932, 936,
// 949 or 950); never in a single-byte page.
bool IsDoubleByteLead(uint8_t byte, uint32_t codePage);

// One character of a text: its code point and the bytes it came from.
struct STextChar {
    char32_t code = 0;
    uint32_t offset = 0;
    uint32_t length = 1;
};

// A Windows code page: 1252 and Latin-1 built in, the other single-byte pages
// and the double-byte pages 932, 936, 949 and 950 through the C library's
// converters. In a double-byte page a lead byte and the byte after it are one
// character; a lead byte at the end of the text stands alone.
class CCodePage {
public:
    static constexpr uint32_t kWestern = 1252;
    static constexpr char32_t kReplacement = 0xFFFD;

    explicit CCodePage(uint32_t codePage = kWestern);
    ~CCodePage();
    CCodePage(const CCodePage&) = delete;
    CCodePage& operator=(const CCodePage&) = delete;

    uint32_t Get() const { return codePage; }
    bool IsDoubleByte() const;
    bool IsLeadByte(uint8_t byte) const;
    // The bytes of the character starting at `offset`: 1 or 2.
    uint32_t CharLength(std::string_view text, size_t offset) const;
    std::vector<STextChar> Decode(std::string_view text) const;

private:
    char32_t DecodePair(uint8_t lead, uint8_t trail) const;

    uint32_t codePage;
    char32_t singleBytes[256];
    void* converter = nullptr; // the C library's converter of a double-byte page
    mutable std::unordered_map<uint16_t, char32_t> pairs;
};

} // namespace platform
