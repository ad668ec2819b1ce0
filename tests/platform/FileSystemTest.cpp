#include "platform/FileSystem.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(ResolveDataPath, FindsFilesWithoutCaseThroughBackslashPaths) {
    CTempDir dir;
    dir.WriteFile("Res/SysMsg.TXT", "x");
    auto resolved = platform::ResolveDataPath((dir.Path().string() + "\\res\\sysmsg.txt"));
    EXPECT_EQ(resolved, dir.Path() / "Res" / "SysMsg.TXT");
    EXPECT_TRUE(std::filesystem::exists(resolved));
}

TEST(ResolveDataPath, KeepsMissingComponentsAsWritten) {
    CTempDir dir;
    dir.WriteFile("Config/a.reg", "x");
    auto resolved = platform::ResolveDataPath(dir.Path().string() + "/config/New/file.ini");
    EXPECT_EQ(resolved, dir.Path() / "Config" / "New" / "file.ini");
}

TEST(ResolveDataPath, DropsTheDotPrefixOfRelativeGamePaths) {
    EXPECT_EQ(platform::ResolveDataPath(".\\no-such-folder\\f.txt"), std::filesystem::path("no-such-folder/f.txt"));
}

TEST(FileSize, AnswersOnlyForRegularFiles) {
    CTempDir dir;
    auto file = dir.WriteFile("a.bin", "12345");
    EXPECT_EQ(platform::FileSize(file), 5u);
    EXPECT_FALSE(platform::FileSize(dir.Path()).has_value());
    EXPECT_FALSE(platform::FileSize(dir / "missing").has_value());
}
