#pragma once

// Free space of the file system that holds a folder.

#include <filesystem>

namespace platform {

// Bytes the calling user may still write on the file system of the folder (or,
// when the folder does not exist yet, of its nearest existing parent), as a
// double; 0 when the query fails.
double GetFreeDiskSpace(const std::filesystem::path& folder);

} // namespace platform
