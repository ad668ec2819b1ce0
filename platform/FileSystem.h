#pragma once

// The game's data speaks Windows paths (".\res\sysmsg.txt", "config\ai.reg")
// and compares file names without case. These helpers map such a path onto the
// Linux file system: backslashes become slashes and every component is looked
// up without case, one at a time, so data made on a case-blind system opens.
//
// The file operations below take the game's own paths and resolve them the
// same way. They serve the saved games and party files: a file is never
// rewritten in place but replaced by a complete, flushed temporary file in
// the same folder renamed over it, so a write cut off half-way leaves the old
// file as it was.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The existing file or folder that the path names, compared without case; when
// some component does not exist, the path with that component and the rest as
// written (so that creating a new file there works and errors name it).
std::filesystem::path ResolveDataPath(std::string_view path);

// The size of an existing regular file, or nothing.
std::optional<uint64_t> FileSize(const std::filesystem::path& path);

// True when the path names an existing folder.
bool FolderExists(std::string_view path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool CreateFolder(std::string_view path);
// Removes the folder with everything in it; true when it is gone afterwards.
bool RemoveFolder(std::string_view path);

// The names (without folder) of the regular files of the folder whose names
// match the mask ('*' any run, '?' one character, compared without case),
// sorted by name. An absent folder lists nothing.
std::vector<std::string> ListFiles(std::string_view folder, std::string_view mask);
// True when the name matches the mask as ListFiles compares them.
bool MatchesMask(std::string_view name, std::string_view mask);

// The same for the folders of the folder (links to folders are left out).
std::vector<std::string> ListFolders(std::string_view folder, std::string_view mask);

// Flushes the folder's entries to the disk, so that the renames and removals
// made in it survive a crash; false when that cannot be done.
bool SyncFolder(std::string_view path);

// Deletes a regular file; false when it could not be deleted (an absent file
// counts as deleted).
bool RemoveFile(std::string_view path);
// Renames a file or folder, replacing a file of the target name.
bool Rename(std::string_view from, std::string_view to);

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::vector<std::byte>> ReadWholeFile(std::string_view path);
// Makes the bytes the file's content: they go to a temporary file in the
// target's folder, which is flushed to the disk and renamed over the target.
// On failure the target keeps its old content and no temporary file is left.
bool WriteWholeFile(std::string_view path, std::span<const std::byte> content);
// Copies a file over another (through WriteWholeFile).
bool CopyFile(std::string_view from, std::string_view to);

// What became of an attempt to open or read a file of the game folder.
enum class EFileStatus {
    Ok,
    Missing,    // absent, or the system refused to open it
    NotRegular, // a folder, a pipe, a device or a socket (also behind a link)
    TooLarge,   // a regular file beyond the reader's cap
    ReadFailed, // opened, but reading it failed
};

// A short English phrase for a status ("is not a regular file"), to follow a
// file name in messages.
const char* DescribeFileStatus(EFileStatus status);

// An open descriptor of a regular file, closed with the object.
class CRegularFile {
public:
    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(CRegularFile&& other) noexcept;
    CRegularFile& operator=(CRegularFile&& other) noexcept;
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    bool IsOpen() const { return handle >= 0; }
    int Handle() const { return handle; }
    // Reads into `into` at the offset, as much as the file holds there; the
    // number of bytes read (short at the end of the file or on a failure).
    size_t ReadAt(uint64_t offset, std::span<std::byte> into) const;
    // Writes all the bytes at the offset; false when that fails.
    bool WriteAt(uint64_t offset, std::span<const std::byte> bytes) const;
    // The descriptor passes to the caller, who closes it.
    int Release();

    EFileStatus status = EFileStatus::Missing;
    // The size when it was opened.
    uint64_t size = 0;

private:
    friend CRegularFile OpenWithFlags(const std::filesystem::path& path, int flags);
    int handle = -1;
};

// Opens an existing file for reading (and writing when asked) and keeps it
// only when it is a regular file. The open never waits: a pipe without a
// writer or a device would block it, so it is made non-blocking and the open
// descriptor is checked before anything is read; a kept descriptor comes back
// in blocking mode. Every reader of the game's files opens through here.
CRegularFile OpenRegularFile(const std::filesystem::path& path, bool writable);

// The same for the C library's streams: `mode` as for fopen ("rb", "w+b",
// "ab"...); "w" and "a" create the file when it is absent. Null (and the
// reason in *status when given) when the file is not a regular one or cannot
// be opened.
std::FILE* OpenRegularStream(const std::filesystem::path& path, const char* mode, EFileStatus* status = nullptr);

// The whole content of a regular file of at most maxSize bytes, with the
// status that tells why there is none.
struct SFileContent {
    EFileStatus status = EFileStatus::Missing;
    // The file's size as the system gave it (also when it was too large).
    uint64_t size = 0;
    std::vector<std::byte> bytes;
};
SFileContent ReadRegularFile(const std::filesystem::path& path, uint64_t maxSize = UINT64_MAX);

// Test hook: the given number of further writes (WriteWholeFile, CopyFile)
// succeed and every one after them is cut off half-way and fails, as on a
// full disk or a lost power supply. A negative number turns the hook off.
void SetWriteFailureAfter(int writes);

// Test hook: told the path of every folder about to be synced (SyncFolder,
// WriteWholeFile); an empty function turns it off.
void SetFolderSyncObserver(std::function<void(const std::filesystem::path&)> observer);

} // namespace platform
