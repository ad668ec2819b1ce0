/*
 * Turns text bytes of a Windows code page into Unicode code points. The constructor fills a
 * 256-entry table for single bytes and, for double-byte pages, keeps an iconv converter open.
 * Decode walks the text, asks CharLength for one or two bytes at each step, and takes the code
 * from the table or from DecodePair, which converts a pair once and remembers it.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The characters of 0x80..0x9F in code page 1252; the five bytes it leaves
// free stand for the control characters of the same number.
constexpr char16_t kWestern80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

iconv_t OpenConverter(uint32_t codePage) {
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    return iconv_open("UTF-32LE", name);
}

// One character's bytes through a converter; the replacement when they do not convert.
char32_t Convert(iconv_t converter, const char* bytes, size_t count) {
    // Puts the converter back in its initial state, so that a failed or incomplete conversion
    // before this one cannot affect the next character.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {};
    std::memcpy(in, bytes, count);
    char* inPointer = in;
    size_t inLeft = count;
    uint8_t out[8] = {};
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Exactly one UTF-32 unit must come out: a result of two code points (8 bytes) counts as
    // unconvertible too.
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4)
        return CCodePage::kReplacement;
    // Little-endian bytes AC 20 00 00 give 0x20AC.
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24));
}

} // namespace

CCodePage::CCodePage(uint32_t page) : codePage(page == 0 ? kWestern : page) {
    for (uint32_t i = 0; i < 256; ++i)
        singleBytes[i] = static_cast<char32_t>(i);
    if (codePage == kWestern) {
        for (uint32_t i = 0; i < 32; ++i)
            singleBytes[0x80 + i] = kWestern80To9F[i];
        return;
    }
    if (codePage == 28591)
        return;
    iconv_t opened = OpenConverter(codePage);
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        // An unknown page reads as Latin-1 and has no double-byte characters.
        codePage = 28591;
        return;
    }
    // Bytes below 0x80 keep the identity mapping set above. A lead byte gets the replacement,
    // which is what Decode yields when one ends the text.
    for (uint32_t i = 0x80; i < 256; ++i) {
        const char byte = static_cast<char>(i);
        singleBytes[i] = IsLeadByte(static_cast<uint8_t>(i)) ? kReplacement : Convert(opened, &byte, 1);
    }
    // DecodePair needs the converter later, so it stays open until the destructor; a single-byte
    // page is complete in the table.
    if (IsDoubleByte())
        converter = opened;
    else
        iconv_close(opened);
}

CCodePage::~CCodePage() {
    if (converter != nullptr)
        iconv_close(static_cast<iconv_t>(converter));
}

bool CCodePage::IsDoubleByte() const {
    // Every double-byte page takes 0x81 as a lead byte.
    return IsDoubleByteLead(0x81, codePage);
}

bool IsDoubleByteLead(uint8_t byte, uint32_t page) {
    switch (page) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

bool CCodePage::IsLeadByte(uint8_t byte) const {
    return IsDoubleByteLead(byte, codePage);
}

uint32_t CCodePage::CharLength(std::string_view text, size_t offset) const {
    // Only the lead byte is checked. In page 932 the bytes 82 A0 are one character of length 2,
    // while a final 82 has length 1. A pair with an invalid trail byte still takes both bytes.
    if (offset + 1 < text.size() && IsLeadByte(static_cast<uint8_t>(text[offset])))
        return 2;
    return 1;
}

char32_t CCodePage::DecodePair(uint8_t lead, uint8_t trail) const {
    const auto key = static_cast<uint16_t>((lead << 8) | trail);
    if (const auto found = pairs.find(key); found != pairs.end())
        return found->second;
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const char32_t code = converter != nullptr ? Convert(static_cast<iconv_t>(converter), bytes, 2) : kReplacement;
    // Failed pairs are remembered as well. This const method changes the map and the converter's
    // state, so threads sharing one object need their own locking.
    pairs.emplace(key, code);
    return code;
}

std::vector<STextChar> CCodePage::Decode(std::string_view text) const {
    std::vector<STextChar> chars;
    chars.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint32_t length = CharLength(text, i);
        const auto first = static_cast<uint8_t>(text[i]);
        const char32_t code = length == 2 ? DecodePair(first, static_cast<uint8_t>(text[i + 1])) : singleBytes[first];
        chars.push_back({code, static_cast<uint32_t>(i), length});
        i += length;
    }
    return chars;
}

} // namespace platform
