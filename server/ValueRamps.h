#pragma once

// CValueRamps: keyed float values that the world moves toward targets over a
// number of ticks. Held by value in each world; Clear frees every entry.
// Minimal form: the world server's own code replaces it with the stepping.

#include <cstdint>
#include <vector>

class CValueRamps {
public:
    struct SEntry {
        int32_t key = 0;
        int32_t stepsLeft = 0;
        float value = 0.0f;
        float step = 0.0f;
    };

    void Clear() {
        entries.clear();
        entries.shrink_to_fit();
    }
    bool IsEmpty() const { return entries.empty(); }
    std::vector<SEntry>& GetEntries() { return entries; }

private:
    std::vector<SEntry> entries;
};
