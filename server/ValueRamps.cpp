/*
 * Moves keyed floats toward targets by a fixed step per tick and carries the whole set through a
 * stream. Set stores a step and a tick count instead of the target, Advance spends one tick of
 * each running ramp, and Write and Read carry both, so a reader receives ramps still in progress.
 * Read fills a separate list and moves it in only after success, which ReadAndApply relies on.
 */
#include "server/ValueRamps.h"

#include "net/Stream.h"

#include <cstddef>
#include <string>
#include <utility>

void CValueRamps::Set(int32_t key, float target, int32_t steps) {
    const int32_t n = steps < 1 ? 1 : steps;
    for (SEntry& entry : entries) {
        if (entry.key != key)
            continue;
        // Starts from the current value, so a redirected ramp does not jump: at 2 with target 5
        // and 3 steps, the step is 1.
        entry.step = (target - entry.value) / static_cast<float>(n);
        entry.stepsLeft = n;
        return;
    }
    entries.push_back(SEntry{key, n, 0.0f, target / static_cast<float>(n)});
}

bool CValueRamps::Advance() {
    bool changed = false;
    // A ramp ending at exactly 0 is erased one call after its last step, so that 0 can still be
    // written in between. Erasing leaves i on the next entry and does not count as a change.
    for (size_t i = 0; i < entries.size();) {
        SEntry& entry = entries[i];
        if (entry.stepsLeft > 0) {
            --entry.stepsLeft;
            entry.value += entry.step;
            changed = true;
            ++i;
        } else if (entry.value == 0.0f) {
            // A ramp that went back to 0 has nothing left to say.
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return changed;
}

void CValueRamps::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(entries.size()));
    for (const SEntry& entry : entries) {
        stream.WriteInt32(entry.key);
        stream.WriteInt32(entry.stepsLeft);
        stream.WriteFloat(entry.value);
        stream.WriteFloat(entry.step);
    }
}

bool CValueRamps::Read(CStream& stream) {
    readError.clear();
    const int64_t at = stream.GetPosition();
    const int32_t count = stream.ReadInt32();
    if (!stream.good) {
        readError = "value ramps at byte " + std::to_string(at) + ": the count is cut short";
        return false;
    }
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    // The product is 64-bit because a count of 134217728 times 16 already overflows int32_t.
    if (count < 0 || int64_t{count} * kEntrySize > left) {
        stream.good = 0;
        readError = "value ramps at byte " + std::to_string(at) + ": count " + std::to_string(count) + " needs " +
                    std::to_string(int64_t{count} * kEntrySize) + " bytes, " + std::to_string(left < 0 ? 0 : left) +
                    " left";
        return false;
    }
    std::vector<SEntry> read(static_cast<size_t>(count));
    for (SEntry& entry : read) {
        entry.key = stream.ReadInt32();
        entry.stepsLeft = stream.ReadInt32();
        entry.value = stream.ReadFloat();
        entry.step = stream.ReadFloat();
    }
    if (!stream.good) {
        readError = "value ramps at byte " + std::to_string(at) + ": the entries are cut short";
        return false;
    }
    entries = std::move(read);
    if (entries.empty())
        entries.shrink_to_fit();
    return true;
}

bool CValueRamps::ReadAndApply(CStream& stream, const ApplyValue& apply) {
    if (!Read(stream))
        return false;
    // Calling an empty std::function would throw.
    if (apply)
        for (const SEntry& entry : entries)
            apply(entry.key, entry.value);
    return true;
}
