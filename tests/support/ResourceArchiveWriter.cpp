/*
 * Collects named blocks of bytes and lays them out as one archive image. Build gives each entry a
 * slot in two passes and BuildUnchained uses the order of adding; both hand the slots and next
 * links to Write, which emits data and names in the order of adding but the directory in slot
 * order. Write also keeps the slots in lastSlots, from which SlotOf answers, so ask it after a
 * build. The static helpers work on a finished image alone.
 */
#include "tests/support/ResourceArchiveWriter.h"

#include "core/ByteReader.h"
#include "core/ResourceDirectory.h"

#include <stdexcept>

void CResourceArchiveWriter::Add(std::string name, std::span<const std::byte> data) {
    entries.push_back({std::move(name), std::vector<std::byte>(data.begin(), data.end())});
}

void CResourceArchiveWriter::Add(std::string name, std::string_view text) {
    Add(std::move(name), bytes::AsBytes(text));
}

std::vector<std::byte> CResourceArchiveWriter::Build() {
    const size_t n = entries.size();
    std::vector<int> slotOfEntry(n, -1);
    std::vector<int> entryInSlot(n, -1);
    std::vector<int32_t> nextOfSlot(n, -1);

    // Entries whose home slot is still free take it.
    for (size_t e = 0; e < n; ++e) {
        // With no entries the loop body never runs, so the modulo never divides by zero.
        const size_t home = CResourceDirectory::HashName(entries[e].name) % n;
        if (entryInSlot[home] < 0) {
            entryInSlot[home] = static_cast<int>(e);
            slotOfEntry[e] = static_cast<int>(home);
        }
    }
    // The rest take the highest free slot, linked at the end of the home chain.
    int freeSlot = static_cast<int>(n) - 1;
    for (size_t e = 0; e < n; ++e) {
        if (slotOfEntry[e] >= 0)
            continue;
        // freeSlot only moves down, since everything above it is taken. It cannot run below 0:
        // there are as many slots as entries, and this entry has none yet.
        while (entryInSlot[static_cast<size_t>(freeSlot)] >= 0)
            --freeSlot;
        // The first pass filled every slot that is some entry's home, so chains of different homes
        // never merge. With three entries that all hash to slot 1, the first sits in 1, the second
        // goes to 2 and the third to 0, giving the chain 1, 2, 0.
        int tail = static_cast<int>(CResourceDirectory::HashName(entries[e].name) % n);
        while (nextOfSlot[static_cast<size_t>(tail)] >= 0)
            tail = nextOfSlot[static_cast<size_t>(tail)];
        nextOfSlot[static_cast<size_t>(tail)] = freeSlot;
        entryInSlot[static_cast<size_t>(freeSlot)] = static_cast<int>(e);
        slotOfEntry[e] = freeSlot;
    }
    return Write(slotOfEntry, nextOfSlot);
}

std::vector<std::byte> CResourceArchiveWriter::BuildUnchained() {
    std::vector<int> slotOfEntry(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
        slotOfEntry[e] = static_cast<int>(e);
    return Write(slotOfEntry, std::vector<int32_t>(entries.size(), -1));
}

std::vector<std::byte> CResourceArchiveWriter::Write(const std::vector<int>& slotOfEntry,
                                                     const std::vector<int32_t>& nextOfSlot) {
    const size_t n = entries.size();
    CByteWriter out;
    out.U32(CResourceDirectory::kMagic);
    out.I32(static_cast<int32_t>(n));
    out.U32(0); // directory offset, patched below
    out.U32(0); // name-table size, patched below

    std::vector<uint32_t> dataOffset(n);
    for (size_t e = 0; e < n; ++e) {
        // Counted from the start of the image, so the first entry's data begins at 16, right after
        // the four header words.
        dataOffset[e] = static_cast<uint32_t>(out.Size());
        out.Bytes(entries[e].data);
    }

    // Turns the mapping round, because records are written by slot. It needs every slot to be used
    // exactly once.
    std::vector<int> entryInSlot(n);
    for (size_t e = 0; e < n; ++e)
        entryInSlot[static_cast<size_t>(slotOfEntry[e])] = static_cast<int>(e);
    std::vector<uint32_t> nameOffset(n);
    uint32_t names = 0;
    for (size_t e = 0; e < n; ++e) {
        // Names are stored back to back with no terminator, and offsets count from the start of
        // the name table: "ab" and "cde" get 0 and 2.
        nameOffset[e] = names;
        names += static_cast<uint32_t>(entries[e].name.size());
    }

    out.PatchU32(8, static_cast<uint32_t>(out.Size()));
    out.PatchU32(12, names);
    for (size_t slot = 0; slot < n; ++slot) {
        const size_t e = static_cast<size_t>(entryInSlot[slot]);
        if (entries[e].name.size() > 0xFFFF)
            throw std::length_error("archive entry name longer than 65535 bytes");
        out.I32(nextOfSlot[slot]);
        out.U32(static_cast<uint32_t>(entries[e].data.size()));
        out.U32(dataOffset[e]);
        out.U32(0);
        out.U16(static_cast<uint16_t>(entries[e].name.size()));
        out.U32(nameOffset[e]);
    }
    for (const SEntry& entry : entries)
        out.Text(entry.name);

    lastSlots = slotOfEntry;
    return std::move(out.Buffer());
}

int CResourceArchiveWriter::SlotOf(std::string_view name) const {
    // Entries added since the last build have no slot yet and give -1; of equal names the first
    // added wins.
    for (size_t e = 0; e < entries.size() && e < lastSlots.size(); ++e)
        if (entries[e].name == name)
            return lastSlots[e];
    return -1;
}

size_t CResourceArchiveWriter::SlotRecordOffset(std::span<const std::byte> archive, int slot) {
    return bytes::LoadU32(archive.data() + 8) + CResourceDirectory::kEntrySize * static_cast<size_t>(slot);
}

int32_t CResourceArchiveWriter::GetNextIndex(std::span<const std::byte> archive, int slot) {
    return bytes::LoadI32(archive.data() + SlotRecordOffset(archive, slot));
}

void CResourceArchiveWriter::SetNextIndex(std::span<std::byte> archive, int slot, int32_t next) {
    // The cast keeps the bit pattern, so -1, the end of a chain, is stored as 0xFFFFFFFF.
    bytes::StoreU32(archive.data() + SlotRecordOffset(archive, slot), static_cast<uint32_t>(next));
}
