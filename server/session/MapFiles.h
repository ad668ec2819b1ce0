#pragma once

// The map files of network play: the ".mq" message files of the map packages
// in the maps folder (work path + "maps\"). The host offers its packages to
// the players; a player stores the files it receives here.
//
// Every name that reaches these functions may come from a peer, so a name is
// taken only when it is one plain component of the maps folder: no folder
// separators, no "..", no drive letter, no control bytes. A received file is
// "<name>.mq", at most kMaxMapFileSize bytes, and never replaces a file that
// is already there: it goes to a temporary file in the maps folder first and
// only a complete file is linked into place. Refusals are one line each on
// the network log (netLogStream) naming the file and the reason.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CMemoryStream;

// The largest map file a player stores or the host offers.
inline constexpr uint64_t kMaxMapFileSize = uint64_t{1} << 20;
// The extension of a map package's message file.
inline constexpr std::string_view kMapFileExtension = ".mq";

// A name that is one plain file-name component: not empty, no '/', '\\' or
// ':', no "..", no control bytes.
bool IsBareName(std::string_view name);
// A bare name ending in ".mq" (compared without case) with a title before it.
bool IsMapFileName(std::string_view fileName);

// The name in double quotes for a log line, control bytes written as \xNN,
// so that a peer's name can neither break the line nor hide in it.
std::string QuoteFileName(std::string_view name);

// True when the maps folder holds the file (its name compared without case).
// A name that is not a map file name is never there.
bool MapFileExists(const std::string& fileName);
// Creates the file in the maps folder with the bytes; false (and a log line)
// when the name is not a map file name, the bytes are too many, a file of
// that name is already there, or the file cannot be written.
bool WriteMapFile(const std::string& fileName, std::span<const std::byte> bytes);
// The same with the whole content of a memory stream.
bool WriteMapFile(const std::string& fileName, const CMemoryStream& stream);
