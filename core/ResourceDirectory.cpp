/*
 * Turns an archive's raw header, entry records and name table into a directory searchable by
 * hashed name or by mask. LoadDirectory takes the header that ParseHeader read, checks layout,
 * links and ranges, and only then replaces the object's state. Lookups rely on those checks:
 * FindEntry follows the links without testing them again, and GetEntryName cuts views out of the
 * name table, valid only while that table lives.
 */
#include "core/ResourceDirectory.h"

#include "core/AsciiCase.h"
#include "core/ByteReader.h"
#include "core/FormatError.h"

namespace {

struct SPathParts {
    std::string_view drive, folder, fileName, extension;
};

// Drive ("c:"), folder (up to and with the last slash), file name, extension
// (from the last dot of the file part, dot included).
SPathParts SplitPath(std::string_view path) {
    SPathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    // The folder has to come off before the dot is searched: in "v1.2/readme" the last dot belongs
    // to the folder, so the file has no extension.
    if (size_t slash = path.find_last_of("\\/"); slash != std::string_view::npos) {
        parts.folder = path.substr(0, slash + 1);
        path.remove_prefix(slash + 1);
    }
    if (size_t dot = path.rfind('.'); dot != std::string_view::npos) {
        parts.extension = path.substr(dot);
        path = path.substr(0, dot);
    }
    parts.fileName = path;
    return parts;
}

// '?' stands for one character; '*' ends the comparison with a match.
bool PartMatches(std::string_view mask, std::string_view name) {
    size_t i = 0;
    for (; i < mask.size(); ++i) {
        char m = mask[i];
        // The rest of this part of the mask is not looked at, so "*x" accepts the same names as
        // "*".
        if (m == '*')
            return true;
        if (i >= name.size()) {
            // The name ended first: only wildcards may remain in the mask.
            for (size_t j = i; j < mask.size(); ++j)
                if (mask[j] != '?' && mask[j] != '*')
                    return false;
            return true;
        }
        if (m != '?' && LowerAscii(m) != LowerAscii(name[i]))
            return false;
    }
    return i == name.size();
}

} // namespace

// Addition ignores order, so "ab" and "BA" both give 97 + 98 = 195 and, among 10 entries, start at
// slot 5. The unsigned cast keeps bytes from 0x80 up positive where char is signed; otherwise the
// sum would name another slot.
uint32_t CResourceDirectory::HashName(std::string_view name) {
    uint32_t sum = 0;
    for (char c : name)
        sum += static_cast<unsigned char>(LowerAscii(c));
    return sum;
}

bool CResourceDirectory::NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// An empty drive, folder or extension in the mask accepts anything, but an empty file name accepts
// only an empty one. So "*.wav" matches "snd/a.WAV", while "*.*" refuses "readme", because the
// mask's extension ".*" requires a dot.
bool CResourceDirectory::MaskMatches(std::string_view mask, std::string_view name) {
    SPathParts m = SplitPath(mask);
    SPathParts n = SplitPath(name);
    if (!m.drive.empty() && !PartMatches(m.drive, n.drive))
        return false;
    if (!m.folder.empty() && !PartMatches(m.folder, n.folder))
        return false;
    if (m.fileName.empty() ? !n.fileName.empty() : !PartMatches(m.fileName, n.fileName))
        return false;
    if (!m.extension.empty() && !PartMatches(m.extension, n.extension))
        return false;
    return true;
}

std::string_view CResourceDirectory::GetEntryName(int index) const {
    const SResourceEntry& entry = GetEntry(index);
    return nameTable.substr(entry.nameOffset, entry.nameLength);
}

int CResourceDirectory::FindEntry(std::string_view name) const {
    const size_t count = directory.size();
    // Without entries the modulo below would divide by zero.
    if (count == 0)
        return -1;
    int32_t index = static_cast<int32_t>(HashName(name) % count);
    // A chain never needs more than N steps; more means it loops.
    for (size_t steps = 0; steps < count && index >= 0; ++steps) {
        const SResourceEntry& entry = directory[static_cast<size_t>(index)];
        // A chain can mix names with different sums, so the full name decides. Comparing lengths
        // first spares fetching names that cannot match.
        if (entry.nameLength == name.size() && NamesEqual(GetEntryName(index), name))
            return index;
        index = entry.next;
    }
    return -1;
}

void CResourceDirectory::FindFiles(std::vector<std::string>& names, std::optional<std::string_view> mask) const {
    names.clear();
    for (int i = 0; i < GetEntryCount(); ++i) {
        std::string_view name = GetEntryName(i);
        if (!mask || MaskMatches(*mask, name))
            names.emplace_back(name);
    }
}

SResourceHeader CResourceDirectory::ParseHeader(std::span<const std::byte> bytes, const std::string& source) {
    CByteReader reader(bytes, source);
    SResourceHeader h;
    reader.Require(kHeaderSize, "the archive header");
    h.magic = reader.U32();
    h.entryCount = reader.I32();
    h.directoryOffset = reader.U32();
    h.nameTableSize = reader.U32();
    return h;
}

void CResourceDirectory::CheckLayout(const SResourceHeader& h, uint64_t fileSize, const std::string& source) {
    if (h.entryCount < 0)
        throw CFormatError(source, 4, "entry count " + std::to_string(h.entryCount) + " is negative");
    // Widened before multiplying: 200,000,000 entries take 4,400,000,000 bytes, which would wrap
    // in 32 bits and seem to fit. A negative count must already be refused, as the cast would make
    // it huge. Three entries at offset 100 end at 166.
    const uint64_t directoryEnd = uint64_t{h.directoryOffset} + uint64_t{kEntrySize} * uint64_t(h.entryCount);
    if (directoryEnd > fileSize)
        throw CFormatError(source, 8,
                           "directory of " + std::to_string(h.entryCount) + " entries at offset " +
                               std::to_string(h.directoryOffset) + " ends at byte " + std::to_string(directoryEnd) +
                               ", beyond the end of the file (" + std::to_string(fileSize) + " bytes)");
    const uint64_t namesEnd = directoryEnd + h.nameTableSize;
    if (namesEnd > fileSize)
        throw CFormatError(source, 12,
                           "name table of " + std::to_string(h.nameTableSize) + " bytes ends at byte " +
                               std::to_string(namesEnd) + ", beyond the end of the file (" + std::to_string(fileSize) +
                               " bytes)");
}

void CResourceDirectory::LoadDirectory(const SResourceHeader& fileHeader, std::span<const std::byte> directoryBytes,
                                       std::string_view names, uint64_t fileSize, const std::string& source) {
    // Must run first: it rules out a negative count and bounds the allocation below by the file's
    // size.
    CheckLayout(fileHeader, fileSize, source);
    const size_t count = static_cast<size_t>(fileHeader.entryCount);
    CByteReader reader(directoryBytes, source);
    reader.Require(uint64_t{kEntrySize} * count, "the directory");
    if (names.size() < fileHeader.nameTableSize)
        throw CFormatError(source, uint64_t{fileHeader.directoryOffset} + uint64_t{kEntrySize} * count,
                           "expected a name table of " + std::to_string(fileHeader.nameTableSize) + " bytes, found " +
                               std::to_string(names.size()));

    // Filled locally, so an exception at a bad entry leaves the directory held before untouched.
    std::vector<SResourceEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        // File position of this record, used in errors: with the directory at 100, entry 2 starts
        // at 144, its size field at 148 and its name length at 160.
        const uint64_t at = uint64_t{fileHeader.directoryOffset} + uint64_t{kEntrySize} * i;
        SResourceEntry& e = entries[i];
        // The reads must keep the file's field order. Records are packed, so copying one whole
        // onto SResourceEntry would misplace nameOffset wherever the compiler aligns it.
        e.next = reader.I32();
        e.size = reader.U32();
        e.offset = reader.U32();
        e.reserved = reader.U32();
        e.nameLength = reader.U16();
        e.nameOffset = reader.U32();
        const std::string which = "entry " + std::to_string(i);
        // This check lets FindEntry use next as an index without a range test.
        if (e.next < -1 || (e.next >= 0 && static_cast<size_t>(e.next) >= count))
            throw CFormatError(source, at,
                               which + ": next index " + std::to_string(e.next) + " lies outside -1.." +
                                   std::to_string(count) + "-1");
        if (uint64_t{e.nameOffset} + e.nameLength > fileHeader.nameTableSize)
            throw CFormatError(source, at + 16,
                               which + ": name of " + std::to_string(e.nameLength) + " bytes at " +
                                   std::to_string(e.nameOffset) + " lies outside the name table (" +
                                   std::to_string(fileHeader.nameTableSize) + " bytes)");
        if (uint64_t{e.offset} + e.size > fileSize)
            throw CFormatError(source, at + 4,
                               which + ": data of " + std::to_string(e.size) + " bytes at offset " +
                                   std::to_string(e.offset) + " lies beyond the end of the file (" +
                                   std::to_string(fileSize) + " bytes)");
    }
    header = fileHeader;
    directory = std::move(entries);
    nameTable = names.substr(0, fileHeader.nameTableSize);
    loaded = true;
}

void CResourceDirectory::ClearDirectory() {
    // nameTable may view ownedNames, so both are emptied in the same call.
    header = {};
    directory.clear();
    ownedNames.clear();
    nameTable = {};
    loaded = false;
}
