#pragma once

// What a raw text key looks like on the screen, where words belong: a
// tooltip number ("tip 10100") or lower-case words joined by underscores
// ("leave_zone_msg").

#include <regex>
#include <string>

inline bool LooksLikeAKey(const std::string& text) {
    static const std::regex key(R"re((^|\s)tip \d+|(^|\s)[a-z]+(_[a-z0-9]+)+(\s|$))re");
    return std::regex_search(text, key);
}
