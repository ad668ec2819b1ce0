#pragma once

// CValueRamps: keyed float values that the world moves toward targets over a
// number of ticks (water levels, by level index). Held by value in each world:
// the server steps the values once per tick and sends the whole set to the
// players; a client only reads the set and hands each value to its terrain.
//
// Saved and sent form: int32 count, then per entry key (int32), steps left
// (int32), value (float32), step (float32), little-endian. Read checks the
// count against the bytes left before anything changes, so a damaged set is
// refused whole and the previous entries stay.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CStream;

class CValueRamps {
public:
    // Bytes of one entry in the saved form.
    static constexpr int32_t kEntrySize = 16;

    struct SEntry {
        int32_t key = 0;
        int32_t stepsLeft = 0;
        float value = 0.0f;
        float step = 0.0f;
    };

    // Where the values of a read set go: the terrain's water level of the key.
    using ApplyValue = std::function<void(int32_t key, float value)>;

    // Ramps the key's value to the target over `steps` ticks (at least one).
    // A key already ramping starts again from where it stands now.
    void Set(int32_t key, float target, int32_t steps);
    // One tick: true when any value moved. A ramp that has arrived at 0 is dropped.
    bool Advance();

    void Write(CStream& stream) const;
    // False (stream's good flag down, entries unchanged) when the count is
    // negative or promises more entries than the stream holds.
    bool Read(CStream& stream);
    // Read, then every entry's key and value to `apply` in order; nothing is
    // applied when the read fails.
    bool ReadAndApply(CStream& stream, const ApplyValue& apply);

    void Clear() {
        entries.clear();
        entries.shrink_to_fit();
    }
    bool IsEmpty() const { return entries.empty(); }
    std::vector<SEntry>& GetEntries() { return entries; }
    const std::vector<SEntry>& GetEntries() const { return entries; }
    // Why the last Read failed ("" when it did not).
    const std::string& GetReadError() const { return readError; }

private:
    std::vector<SEntry> entries;
    std::string readError;
};
