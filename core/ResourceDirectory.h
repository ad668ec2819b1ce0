#pragma once

// The directory of a resource archive (*.res): the common base of the three
// archive readers. It holds the 16-byte header, the parsed directory and the
// name table, looks entries up by name and lists names by a mask.
//
// Archive layout (all numbers little-endian):
//   header  0: u32 magic 0x019CE23C
//           4: i32 entry count N
//           8: u32 file offset of the directory
//          12: u32 size of the name table in bytes
//   directory (at its offset): N entries of 22 bytes
//           0: i32 next index in the same hash chain, -1 ends the chain
//           4: u32 size of the entry's data
//           8: u32 file offset of the entry's data
//          12: u32 reserved
//          16: u16 length of the entry's name
//          18: u32 offset of the name inside the name table
//   name table: right behind the directory, names without terminator.
// The directory doubles as a hash table of N slots with coalesced chaining:
// a search starts at slot (sum of the lower-cased name bytes) mod N.
//
// Everything in the directory comes from a file, so it is checked once, when
// it is loaded: every offset, length and next index must lie inside the file,
// in 64-bit arithmetic. A damaged directory is refused as a whole (CFormatError);
// no half-filled directory is ever kept. Chain walks are still bounded by N
// steps, so a chain that loops ends the search instead of hanging it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SResourceHeader {
    uint32_t magic = 0;
    int32_t entryCount = 0;
    uint32_t directoryOffset = 0;
    uint32_t nameTableSize = 0;
};

struct SResourceEntry {
    int32_t next = -1;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t reserved = 0;
    uint16_t nameLength = 0;
    uint32_t nameOffset = 0;
};

class CResourceDirectory {
public:
    static constexpr uint32_t kMagic = 0x019CE23C;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 22;

    CResourceDirectory() = default;
    virtual ~CResourceDirectory() = default;
    CResourceDirectory(const CResourceDirectory&) = delete;
    CResourceDirectory& operator=(const CResourceDirectory&) = delete;

    // The index of the entry of that name (compared without case), or -1.
    int FindEntry(std::string_view name) const;

    // Empties `names`, then appends, in directory order, every entry name that
    // matches the mask (see MaskMatches); no mask takes every name.
    void FindFiles(std::vector<std::string>& names, std::optional<std::string_view> mask = std::nullopt) const;

    bool HasDirectory() const { return loaded; }
    const SResourceHeader& GetHeader() const { return header; }
    int32_t GetEntryCount() const { return static_cast<int32_t>(directory.size()); }
    const SResourceEntry& GetEntry(int index) const { return directory.at(static_cast<size_t>(index)); }
    std::string_view GetEntryName(int index) const;

    // Sum of the lower-cased name bytes, unsigned, wrapping at 32 bits.
    static uint32_t HashName(std::string_view name);
    // Equal length and equal without regard to ASCII case.
    static bool NamesEqual(std::string_view a, std::string_view b);
    // A mask such as "*.wav" or "a?c.*" against a name, split as paths into
    // drive, folder, file name and extension.
    static bool MaskMatches(std::string_view mask, std::string_view name);

    // Reads the 16-byte header; a shorter input throws.
    static SResourceHeader ParseHeader(std::span<const std::byte> bytes, const std::string& source);
    // Checks that the directory and the name table of a header lie inside a
    // file of `fileSize` bytes and that the entry count is not negative.
    static void CheckLayout(const SResourceHeader& header, uint64_t fileSize, const std::string& source);

protected:
    // Parses and checks the directory (22·N bytes) against the name table and
    // the file size, then takes both over. `names` must stay alive as long as
    // the directory (it is owned by the caller: a memory image or ownedNames).
    void LoadDirectory(const SResourceHeader& fileHeader, std::span<const std::byte> directoryBytes,
                       std::string_view names, uint64_t fileSize, const std::string& source);
    void ClearDirectory();

    SResourceHeader header;
    std::vector<SResourceEntry> directory;
    std::vector<char> ownedNames; // the name table when it was read from a file
    std::string_view nameTable;
    bool loaded = false;
};
