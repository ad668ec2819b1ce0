#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

#include <system_error>

namespace platform {

double GetFreeDiskSpace(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path probe = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
    if (ec)
        return 0.0;
    // A folder that is still to be made lies on the file system of its nearest existing parent.
    while (!std::filesystem::exists(probe, ec)) {
        if (!probe.has_relative_path())
            return 0.0;
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (statvfs(probe.c_str(), &info) != 0)
        return 0.0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

} // namespace platform
