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
#include <cstdint>
#include <filesystem>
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

// Test hook: the given number of further writes (WriteWholeFile, CopyFile)
// succeed and every one after them is cut off half-way and fails, as on a
// full disk or a lost power supply. A negative number turns the hook off.
void SetWriteFailureAfter(int writes);

} // namespace platform
