#pragma once

// Writes an animation database (".adb"): the header with the entry count and
// the three size factors, then one 88-byte record per entry. Tests build
// their fixtures with it and the demo data generator its models' databases.
// The fields the game does not read are filled with marker bytes so a reader
// that takes the wrong offset shows it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SAdbEntrySpec {
    std::string name; // cut to the record's 20 bytes
    uint32_t code = 0;
    uint32_t probability = 0;
    uint32_t frameCount = 0;
    uint32_t hitFrame = 0;
};

std::vector<std::byte> WriteAnimationDatabase(const std::vector<SAdbEntrySpec>& entries, float first = 0,
                                              float base = 0, float second = 0);
