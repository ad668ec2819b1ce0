#include "platform/DiskSpace.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DiskSpaceTest, ExistingFolderHasFreeSpaceInWholeBytes) {
    CTempDir dir;
    const double free = platform::GetFreeDiskSpace(dir.Path());
    EXPECT_GT(free, 0.0);
    EXPECT_EQ(free, std::floor(free));
}

TEST(DiskSpaceTest, FolderStillToBeMadeCountsOnItsParentsFileSystem) {
    CTempDir dir;
    const double parent = platform::GetFreeDiskSpace(dir.Path());
    const double missing = platform::GetFreeDiskSpace(dir / "saves" / "deeper");
    EXPECT_GT(missing, 0.0);
    // Other tests write meanwhile; the two readings are of the same file system.
    EXPECT_NEAR(missing, parent, 64.0 * 1024 * 1024);
}

} // namespace
