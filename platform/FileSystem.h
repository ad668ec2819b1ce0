#pragma once

// The game's data speaks Windows paths (".\res\sysmsg.txt", "config\ai.reg")
// and compares file names without case. These helpers map such a path onto the
// Linux file system: backslashes become slashes and every component is looked
// up without case, one at a time, so data made on a case-blind system opens.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The existing file or folder that the path names, compared without case; when
// some component does not exist, the path with that component and the rest as
// written (so that creating a new file there works and errors name it).
std::filesystem::path ResolveDataPath(std::string_view path);

// The size of an existing regular file, or nothing.
std::optional<uint64_t> FileSize(const std::filesystem::path& path);

} // namespace platform
