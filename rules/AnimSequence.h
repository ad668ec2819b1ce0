#pragma once

// CAnimSequence: an animation timeline of a unit's server half, the ordered
// entries a unit plays from a start tick. Clients are told only the first
// entry (CUnit::SetActionState); they animate from it.

#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

struct SAnimEntry {
    static constexpr uint8_t kNone = 255;
    static constexpr uint8_t kRelaxedIdle = 254;
    static constexpr int32_t kOpenEnded = -1;

    enum EMode : int32_t { ModePlay = 0, ModeHold = 1, ModeLocomotion = 2 };

    uint8_t animation = kNone;
    uint8_t second = kNone;
    uint8_t parameter = 0;
    uint8_t reserved = 0;
    int32_t duration = 0;
    int32_t mode = ModePlay;

    bool operator==(const SAnimEntry&) const = default;
};

class CAnimSequence {
public:
    static constexpr int32_t kEntryBytes = 12;
    // Guard against damaged saved states.
    static constexpr uint32_t kMaxEntries = 4096;

    // Appends (a, 255, 0, d, play).
    void Append(uint8_t animation, int32_t duration);
    void Append(const SAnimEntry& entry) { entries.push_back(entry); }
    // Sets the second index of the last entry, first appending an empty
    // open-ended entry when there is none or the last has a second already;
    // the entry becomes open-ended.
    void SetLastSecond(uint8_t second);
    // Sum of durations, -1 when any entry is open-ended.
    int32_t TotalDuration() const;
    bool HasOpenEnded() const;
    void SetModes(int32_t mode);
    void Clear() {
        entries.clear();
        startTick = -1;
    }
    bool Empty() const { return entries.empty(); }
    size_t Size() const { return entries.size(); }
    // Same entries (start tick not compared).
    bool operator==(const CAnimSequence& other) const { return entries == other.entries; }

    // Count (4), the 12-byte entries, start tick (4).
    void Write(CStream& stream) const;
    // False (the sequence cleared) for a count beyond kMaxEntries or the data.
    bool Read(CStream& stream);

    std::vector<SAnimEntry> entries;
    int32_t startTick = -1;
};
