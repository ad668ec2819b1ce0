#pragma once

// The network log as the session's fuzz targets read it: the peer addresses
// a line names, written a.b.c.d:port.

#include <cctype>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace netloglines {

// Digits at `at` (at most `most`), moving past them; false when none.
inline bool Digits(std::string_view line, size_t& at, size_t most) {
    size_t count = 0;
    while (at < line.size() && count < most && std::isdigit(static_cast<unsigned char>(line[at]))) {
        ++at;
        ++count;
    }
    return count > 0;
}

// An address a.b.c.d:port that starts at `at`; its length, 0 when there is none.
inline size_t AddressAt(std::string_view line, size_t at) {
    size_t end = at;
    for (int part = 0; part < 4; ++part) {
        if (!Digits(line, end, 3))
            return 0;
        const char separator = part < 3 ? '.' : ':';
        if (end >= line.size() || line[end] != separator)
            return 0;
        ++end;
    }
    if (!Digits(line, end, 5))
        return 0;
    return end - at;
}

// Every address the line names, each starting after a space.
inline std::vector<std::string> AddressesIn(std::string_view line) {
    std::vector<std::string> found;
    for (size_t at = 1; at < line.size(); ++at) {
        if (line[at - 1] != ' ')
            continue;
        if (const size_t length = AddressAt(line, at)) {
            found.emplace_back(line.substr(at, length));
            at += length;
        }
    }
    return found;
}

// Whether the line ends with an address after a space.
inline bool EndsWithAddress(std::string_view line) {
    const size_t space = line.rfind(' ');
    return space != std::string_view::npos && AddressAt(line, space + 1) == line.size() - space - 1;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace netloglines
