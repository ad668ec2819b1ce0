#pragma once

// Writes resource archives (*.res) byte for byte as the game reads them:
// header, entry data, directory, name table. The directory is laid out as a
// hash table with coalesced chaining so that every entry is reachable from the
// slot of its own hash: entries whose home slot is free go there; the rest
// take the highest free slot and are linked at the end of their home slot's
// chain. Tests and the demo data generator build their archives with it.
//
// Broken archives for tests: BuildUnchained places the entries in the order
// they were added with no chains at all, and the static helpers patch single
// fields of a built archive.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CResourceArchiveWriter {
public:
    void Add(std::string name, std::span<const std::byte> data);
    void Add(std::string name, std::string_view text);

    // The archive with hashed slots and chains.
    std::vector<std::byte> Build();
    // The archive with entry i in slot i and every next index -1, so an entry
    // away from its home slot cannot be found.
    std::vector<std::byte> BuildUnchained();

    // The slot that the last Build gave the entry of that name (-1 if none).
    int SlotOf(std::string_view name) const;
    size_t EntryCount() const { return entries.size(); }

    // The byte offset of a slot's 22-byte record in a built archive.
    static size_t SlotRecordOffset(std::span<const std::byte> archive, int slot);
    static int32_t GetNextIndex(std::span<const std::byte> archive, int slot);
    static void SetNextIndex(std::span<std::byte> archive, int slot, int32_t next);

    static constexpr size_t kNextField = 0, kSizeField = 4, kOffsetField = 8, kNameLengthField = 16,
                            kNameOffsetField = 18;

private:
    struct SEntry {
        std::string name;
        std::vector<std::byte> data;
    };
    std::vector<std::byte> Write(const std::vector<int>& slotOfEntry, const std::vector<int32_t>& nextOfSlot);

    std::vector<SEntry> entries;
    std::vector<int> lastSlots;
};
