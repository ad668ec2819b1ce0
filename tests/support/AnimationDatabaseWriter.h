#pragma once

// Writes an animation database (".adb"): the header with the entry count and
// the three size factors, then one 88-byte record per entry. Tests build
// their fixtures with it and the demo data generator its models' databases.
// The fields the game does not read are filled with marker bytes so a reader
// that takes the wrong offset shows it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the client plays along an entry: sounds at frames, the frames on
// which feet touch the ground (each frame + 1; 0 ends the list), the stride
// that matches the walk's speed to the ground covered (0: no matching).
struct SAdbClientFields {
    uint32_t soundTime = 0;
    std::array<uint8_t, 4> variants{};
    std::array<uint32_t, 4> stepTimes{};
    uint32_t strikeTime = 0;
    uint32_t drawTime = 0;
    uint32_t releaseTime = 0;
    float stride = 0.0f;
    float wideStride = 0.0f;
};

struct SAdbEntrySpec {
    std::string name; // cut to the record's 20 bytes
    uint32_t code = 0;
    uint32_t probability = 0;
    uint32_t frameCount = 0;
    uint32_t hitFrame = 0;
    // The second flag word; bits 22..24 of a death's tell where the body
    // lies (1 ahead, 2 behind, 3 to the left, 4 to the right). The default
    // is a marker.
    uint32_t secondFlags = 0x11111111u;
    // Without them the record's client bytes are markers.
    std::optional<SAdbClientFields> client = std::nullopt;
};

std::vector<std::byte> WriteAnimationDatabase(const std::vector<SAdbEntrySpec>& entries, float first = 0,
                                              float base = 0, float second = 0);
