/*
 * Loads and saves the parties of network play, one party per file. Enumerate rebuilds the list
 * from disk through LoadFile and LoadFrom, and SaveAll writes that list back through SaveFile and
 * then removes whatever is not on it. The list therefore decides what survives: SaveAll with an
 * empty list deletes every file that ListFiles reports.
 */
#include "server/PartyFolder.h"

#include "core/StringUtil.h"
#include "server/SaveBlock.h"

#include "core/AsciiCase.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace {

// The mask of the party files that Enumerate lists.
constexpr const char* kPartyFileMask = "*.mp";

} // namespace

// The last dot counts: "17.mp" has '1' and '7' tested and passes, while "17.a.mp" has "17.a"
// tested and fails.
bool CPartyFile::IsNumberedName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool CPartyFile::LoadFile(const std::string& folder) {
    const std::optional<std::vector<std::byte>> content = platform::ReadWholeFile(folder + fileName);
    // The size limit keeps the cast to int32_t below from overflowing.
    if (!content || content->size() > static_cast<size_t>(INT32_MAX))
        return false;
    CMemoryStream source;
    if (!content->empty())
        source.Write(content->data(), static_cast<int32_t>(content->size()));
    source.Seek(0);
    return LoadFrom(source);
}

bool CPartyFile::LoadFrom(CStream& source) {
    CMemoryStream record;
    if (!ReadSaveBlock(record, kSaveMagicParty, kSaveVersion, kOldestSaveVersion, source))
        return false;
    // Read aside, taken over only when whole.
    CParty loaded;
    if (!loaded.Read(record, true) || !record.good)
        return false;
    party = loaded;
    return true;
}

bool CPartyFile::SaveFile(const std::string& folder) const {
    // This must come before the removal below, since a name with a separator or ".." could reach
    // outside the folder.
    if (!IsBareFileName(fileName))
        return false;
    const std::string path = folder + fileName;
    if (!IsNumberedName(fileName)) {
        (void)platform::RemoveFile(path);
        return false;
    }
    CMemoryStream record;
    party.Write(record, true);
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicParty, kSaveVersion, record);
    std::span<const std::byte> bytes;
    if (block.GetBuffer() != nullptr && block.GetLength() > 0)
        bytes = {reinterpret_cast<const std::byte*>(block.GetBuffer()), static_cast<size_t>(block.GetLength())};
    return platform::WriteWholeFile(path, bytes);
}

void CPartyFolder::Enumerate() {
    files.clear();
    for (const std::string& name : platform::ListFiles(folderPath, kPartyFileMask)) {
        CPartyFile file;
        file.fileName = name;
        if (file.LoadFile(folderPath) && file.party.members.size() == 1)
            files.push_back(file);
    }
}

bool CPartyFolder::SaveAll() {
    if (folderPath.empty())
        return false;
    if (!platform::CreateFolder(folderPath))
        return false;
    // Every file is written before anything goes, so a save cut off half-way
    // still leaves each hero in its new or its old file.
    bool written = true;
    // SaveFile stands first in the expression so that it runs for each file even after one has
    // failed. A name that is not numbered makes it return false, which does not count as a failure
    // here.
    for (const CPartyFile& file : files)
        written = (file.SaveFile(folderPath) || !CPartyFile::IsNumberedName(file.fileName)) && written;

    // Case is ignored, so "17.MP" on disk is kept for a listed "17.mp". A numbered file whose
    // write failed is still listed, so its older file stays.
    for (const std::string& name : platform::ListFiles(folderPath, "*")) {
        const bool listed = std::any_of(files.begin(), files.end(),
                                        [&](const CPartyFile& file) { return EqualsNoCase(file.fileName, name); });
        if (!listed)
            (void)platform::RemoveFile(folderPath + name);
    }
    return written;
}

void CPartyFolder::Select(const CPartyFile& file) {
    current.party = file.party;
    current.fileName = file.fileName;
}

CPartyFolder& GetPartyFolder() {
    static CPartyFolder folder;
    return folder;
}
