#include "server/SaveFiles.h"

#include "server/WorldAccess.h"

#include "core/AsciiCase.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

// Longest save name: one folder name, well inside every file system's limit.
constexpr size_t kMaxSaveNameLength = 64;
// Added to the working copy's size for the two files of a saved game.
constexpr int64_t kSaveSizeAllowance = 1000000;
// The working copy's folder under "saves\".
constexpr const char* kWorkingFolderName = "current";
// Suffixes of the folders that stand beside a save folder while it is
// replaced. Both hold "..", which no bare save name can, so they never meet a
// save of the player's.
constexpr const char* kBuildSuffix = "..new";
constexpr const char* kSetAsideSuffix = "..old";

// The folder path without its trailing separators.
std::string WithoutTrailingSeparators(const std::string& folder) {
    std::string path = folder;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

// The folder that holds the path's last component.
std::string ParentFolder(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

// Work path + "saves".
std::string SavesFolder() {
    return CWorldAccess::GetWorkPath() + "saves";
}

} // namespace

std::string WorkingFolder() {
    return CWorldAccess::GetWorkPath() + "saves\\" + kWorkingFolderName + "\\";
}

std::string SaveFolder(const std::string& name) {
    return CWorldAccess::GetWorkPath() + "saves\\" + name + "\\";
}

std::string SaveBuildFolder(const std::string& name) {
    return CWorldAccess::GetWorkPath() + "saves\\" + name + kBuildSuffix + "\\";
}

bool IsBareSaveName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSaveNameLength || name.find("..") != std::string_view::npos)
        return false;
    // A save of either name would be the saves folder or the working folder itself.
    if (name == "." || EqualsNoCase(name, kWorkingFolderName))
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

bool ClearSaveFolder(const std::string& folder) {
    if (!platform::CreateFolder(folder))
        return false;
    bool cleared = true;
    for (const std::string& name : platform::ListFiles(folder, "*"))
        cleared = platform::RemoveFile(WithoutTrailingSeparators(folder) + "\\" + name) && cleared;
    return cleared;
}

int64_t EstimateSaveSize() {
    const std::string folder = WorkingFolder();
    int64_t total = kSaveSizeAllowance;
    for (const std::string& name : platform::ListFiles(folder, "*")) {
        const std::optional<uint64_t> size = platform::FileSize(platform::ResolveDataPath(folder + name));
        if (size)
            total += static_cast<int64_t>(*size);
    }
    return total;
}

bool ReadWholeFile(const std::string& path, CMemoryStream& out) {
    out.Clear();
    const std::optional<std::vector<std::byte>> content = platform::ReadWholeFile(path);
    if (!content || content->size() > static_cast<size_t>(INT32_MAX))
        return false;
    if (!content->empty())
        out.Write(content->data(), static_cast<int32_t>(content->size()));
    out.Seek(0);
    return true;
}

bool WriteFileReplacing(const std::string& path, CMemoryStream& data) {
    data.FlushBits();
    std::span<const std::byte> content;
    if (data.GetBuffer() != nullptr && data.GetLength() > 0)
        content = {reinterpret_cast<const std::byte*>(data.GetBuffer()), static_cast<size_t>(data.GetLength())};
    return platform::WriteWholeFile(path, content);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
    return platform::CopyFile(from, to);
}

bool ReplaceFolder(const std::string& built, const std::string& target) {
    const std::string source = WithoutTrailingSeparators(built);
    const std::string destination = WithoutTrailingSeparators(target);
    if (source.empty() || destination.empty() || !platform::FolderExists(source))
        return false;
    const std::string parent = ParentFolder(destination);
    if (!platform::FolderExists(destination)) {
        if (!platform::Rename(source, destination))
            return false;
        (void)platform::SyncFolder(parent);
        return true;
    }

    // The old folder steps aside first and goes only once the new one stands
    // in its place; a failed swap puts it back. A crash between the renames
    // leaves the old one set aside, which RecoverSetAsideSave puts back.
    const std::string old = destination + kSetAsideSuffix;
    if (!platform::RemoveFolder(old) || !platform::Rename(destination, old))
        return false;
    if (!platform::Rename(source, destination)) {
        (void)platform::Rename(old, destination);
        (void)platform::SyncFolder(parent);
        return false;
    }
    // Both renames reach the disk before the old save is removed.
    (void)platform::SyncFolder(parent);
    (void)platform::RemoveFolder(old);
    (void)platform::SyncFolder(parent);
    return true;
}

void RecoverSetAsideSave(const std::string& name) {
    const std::string destination = WithoutTrailingSeparators(SaveFolder(name));
    const std::string old = destination + kSetAsideSuffix;
    if (!platform::FolderExists(old))
        return;
    // Beside a save of its name the swap was done: the new save stands and
    // the old one only waited to be removed.
    if (platform::FolderExists(destination))
        (void)platform::RemoveFolder(old);
    else
        (void)platform::Rename(old, destination);
    (void)platform::SyncFolder(ParentFolder(destination));
}

void RecoverSetAsideSaves() {
    const std::string suffix = kSetAsideSuffix;
    for (const std::string& folder : platform::ListFolders(SavesFolder(), "*" + suffix)) {
        const std::string name = folder.substr(0, folder.size() - suffix.size());
        if (IsBareSaveName(name))
            RecoverSetAsideSave(name);
    }
}
