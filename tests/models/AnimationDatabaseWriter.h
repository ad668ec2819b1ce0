#pragma once

// Writes an animation database (".adb") for tests: the header with the entry
// count and the three size factors, then one 88-byte record per entry. The
// fields the game does not read are filled with marker bytes so a reader that
// takes the wrong offset shows it.

#include "core/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct SAdbEntrySpec {
    std::string name;
    uint32_t code = 0;
    uint32_t probability = 0;
    uint32_t frameCount = 0;
    uint32_t hitFrame = 0;
};

inline std::vector<std::byte> WriteAnimationDatabase(const std::vector<SAdbEntrySpec>& entries, float first = 0,
                                                     float base = 0, float second = 0) {
    CByteWriter out;
    out.U32(0xADB0ADB0u);
    out.U32(static_cast<uint32_t>(entries.size()));
    for (int i = 0; i < 6; ++i)
        out.U32(0x44444444u);
    out.F32(first);
    out.F32(base);
    out.F32(second);
    for (const SAdbEntrySpec& e : entries) {
        std::string name = e.name.substr(0, 20);
        name.resize(20, '\0');
        out.Text(name);
        out.U32(e.code);
        out.U32(0x11111111u);
        out.U32(e.probability);
        out.U32(e.frameCount);
        for (int i = 0; i < 7; ++i)
            out.U32(0x22222222u);
        out.U32(e.hitFrame);
        for (int i = 0; i < 5; ++i)
            out.U32(0x33333333u);
    }
    return out.Buffer();
}
