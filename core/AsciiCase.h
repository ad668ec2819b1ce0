#pragma once

// Names in archives, registry and ini files compare without case, and only
// 'A'..'Z' fold: bytes of other code pages stay as they are, whatever the locale.

#include <algorithm>
#include <string_view>

inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}
