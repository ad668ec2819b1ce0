#pragma once

// The folders and files of saved games under the work path:
//   saves\current\          the working copy of the running game (one
//                            "<zone>.sav" per zone left since the start or load)
//   saves\<name>\           one saved game: "scenario.sav", "mission.sav" and
//                            a copy of each kept zone's ".sav"
// Every write goes through a flushed temporary file renamed over the target,
// so a save cut off half-way never leaves a damaged file.

#include <cstdint>
#include <string>
#include <string_view>

class CMemoryStream;

// Work path + "saves\current\".
std::string WorkingFolder();
// Work path + "saves\" + name + "\".
std::string SaveFolder(const std::string& name);
// Work path + "saves\" + name + "..new\": where a saved game is built
// before ReplaceFolder puts it in place of SaveFolder(name).
std::string SaveBuildFolder(const std::string& name);
// A name that can stand as one folder name: not empty, at most 64 bytes, no
// separators, "..", ':' or control characters, and neither "." nor the
// working folder's name "current" (in any case).
bool IsBareSaveName(std::string_view name);
// Creates the folder when absent and deletes every file in it; false when
// the folder cannot be made or a file cannot be deleted.
bool ClearSaveFolder(const std::string& folder);
// 1000000 plus the sizes of the files in the working folder.
int64_t EstimateSaveSize();
// The whole file into the stream (rewound); false when it cannot be read.
bool ReadWholeFile(const std::string& path, CMemoryStream& out);
// The stream's bytes as the file's new content, through a temporary file.
bool WriteFileReplacing(const std::string& path, CMemoryStream& data);
// Copies a file over another (through a temporary file).
bool CopyFileOver(const std::string& from, const std::string& to);
// Replaces the target folder by the built one: the old folder is renamed
// aside, the built one renamed into place, the renames synced to the disk,
// and only then the old one removed (put back when the swap fails). False
// leaves the target as it was.
bool ReplaceFolder(const std::string& built, const std::string& target);
// Finishes a replacement that a crash broke off: a save left set aside
// without a save of its name is put back; one beside its replacement is removed.
void RecoverSetAsideSave(const std::string& name);
// The same for every save set aside in the saves folder.
void RecoverSetAsideSaves();
