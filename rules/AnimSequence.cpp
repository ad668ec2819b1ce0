/*
 * Builds, measures and stores a list of timed animation entries together with its start tick.
 * Append and SetLastSecond work at the end of the list, the duration queries scan it, and SetModes
 * overwrites the mode throughout. Write and Read must agree on field order and sizes. Read empties
 * the sequence first and fills it again only once the whole record has been read.
 */
#include "rules/AnimSequence.h"

#include "net/Stream.h"

#include <algorithm>
#include <limits>

namespace {

// Timelines are short; growing them a few entries at a time keeps a unit's
// per-tick rebuilds from reallocating on every append.
constexpr size_t kGrowthStep = 4;

// A full list with capacity 4 is given room for at least 8.
void Reserve(std::vector<SAnimEntry>& entries, size_t wanted) {
    if (wanted > entries.capacity())
        entries.reserve(std::max(wanted, entries.capacity() + kGrowthStep));
}

} // namespace

void CAnimSequence::Append(uint8_t animation, int32_t duration) {
    Reserve(entries, entries.size() + 1);
    SAnimEntry entry;
    entry.animation = animation;
    entry.duration = duration;
    entries.push_back(entry);
}

void CAnimSequence::SetLastSecond(uint8_t second) {
    // A new entry has no second index yet, so it can take this one without overwriting an earlier
    // value.
    if (entries.empty() || entries.back().second != SAnimEntry::kNone) {
        Reserve(entries, entries.size() + 1);
        entries.push_back(SAnimEntry{});
    }
    SAnimEntry& last = entries.back();
    last.second = second;
    last.duration = SAnimEntry::kOpenEnded;
}

int32_t CAnimSequence::TotalDuration() const {
    // Summed in 64 bits, so long durations cannot overflow before the clamp below.
    int64_t total = 0;
    for (const SAnimEntry& entry : entries) {
        // One open-ended entry decides the answer, whatever was summed before it: 10, -1, 20 gives
        // -1.
        if (entry.duration == SAnimEntry::kOpenEnded)
            return SAnimEntry::kOpenEnded;
        total += entry.duration;
    }
    return static_cast<int32_t>(
        std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool CAnimSequence::HasOpenEnded() const {
    return std::any_of(entries.begin(), entries.end(),
                       [](const SAnimEntry& entry) { return entry.duration == SAnimEntry::kOpenEnded; });
}

void CAnimSequence::SetModes(int32_t mode) {
    for (SAnimEntry& entry : entries)
        entry.mode = mode;
}

void CAnimSequence::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(entries.size()));
    // Four single bytes and two 32-bit values make the 12 bytes that Read counts on in its length
    // check.
    for (const SAnimEntry& entry : entries) {
        stream.WriteUInt8(entry.animation);
        stream.WriteUInt8(entry.second);
        stream.WriteUInt8(entry.parameter);
        stream.WriteUInt8(entry.reserved);
        stream.WriteInt32(entry.duration);
        stream.WriteInt32(entry.mode);
    }
    stream.WriteInt32(startTick);
}

bool CAnimSequence::Read(CStream& stream) {
    Clear();
    const int32_t count = stream.ReadInt32();
    if (!stream.good || count < 0 || static_cast<uint32_t>(count) > kMaxEntries)
        return false;
    // The entries and the start tick must all be there before anything is kept.
    const int64_t remaining = int64_t{stream.GetLength()} - stream.GetPosition();
    // Three entries need 3 * 12 + 4 = 40 bytes.
    if (remaining < int64_t{count} * kEntryBytes + 4)
        return false;
    // Entries collect in a local list, so a failure halfway leaves the sequence empty and not
    // partly filled.
    std::vector<SAnimEntry> read;
    read.reserve(std::max<size_t>(static_cast<size_t>(count), kGrowthStep));
    for (int32_t i = 0; i < count; ++i) {
        SAnimEntry entry;
        entry.animation = stream.ReadUInt8();
        entry.second = stream.ReadUInt8();
        entry.parameter = stream.ReadUInt8();
        entry.reserved = stream.ReadUInt8();
        entry.duration = stream.ReadInt32();
        entry.mode = stream.ReadInt32();
        read.push_back(entry);
    }
    const int32_t start = stream.ReadInt32();
    if (!stream.good)
        return false;
    entries = std::move(read);
    startTick = start;
    return true;
}
