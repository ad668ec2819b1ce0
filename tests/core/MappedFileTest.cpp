/*
 * Maps real files in a temporary folder with CMappedFile and checks view, size, write-back and the
 * size limit. The fixture gives each test an unopened file object and its own folder. Open answers
 * false for something that is not there, but ends in a fatal report for a file above the limit.
 * View and Size go back to null and 0 when nothing is mapped.
 */
#include "core/MappedFile.h"

#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Copies the bytes, so the string stays valid after the view is closed.
std::string Text(const CMappedFile& file) {
    return std::string(reinterpret_cast<const char*>(file.View()), file.Size());
}

class MappedFileTest : public ::testing::Test {
protected:
    // Declared before file and so destroyed after it.
    CTempDir dir;
    CMappedFile file;
};

TEST_F(MappedFileTest, MapsTheWholeFileForReading) {
    const auto path = dir.WriteFile("data.bin", "registry bytes");
    ASSERT_TRUE(file.Open(path.string(), false));
    EXPECT_EQ(file.Size(), 14u);
    EXPECT_EQ(Text(file), "registry bytes");
}

TEST_F(MappedFileTest, ResolvesAGamePathWithBackslashesAndOtherCase) {
    dir.WriteFile("Config/AI.reg", "rules");
    ASSERT_TRUE(file.Open((dir.Path() / "config\\ai.REG").string(), false));
    EXPECT_EQ(Text(file), "rules");
}

TEST_F(MappedFileTest, MissingFileOrFolderAnswersFalseAndStaysClosed) {
    // "." names the folder itself: it exists but cannot be mapped as a file.
    for (const auto& name : {"missing.bin", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(file.Open((dir.Path() / name).string(), false));
        EXPECT_EQ(file.View(), nullptr);
        EXPECT_EQ(file.Size(), 0u);
    }
}

TEST_F(MappedFileTest, EmptyFileOpensWithoutAView) {
    const auto path = dir.WriteFile("empty.bin", "");
    // An empty file is a success with a null view, so the result of Open tells whether it worked,
    // not View.
    ASSERT_TRUE(file.Open(path.string(), true));
    EXPECT_EQ(file.View(), nullptr);
    EXPECT_EQ(file.Size(), 0u);
    file.Flush();
}

TEST_F(MappedFileTest, WritesThroughTheViewReachTheFileAndFlushStampsTheWriteTime) {
    const auto path = dir.WriteFile("save.bin", "abcdef");
    // The write time is set back a year, so a new stamp is clearly apart from it. It is read
    // before Close, so the stamp cannot come from closing.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(path, old);

    ASSERT_TRUE(file.Open(path.string(), true));
    std::memcpy(file.View() + 2, "XY", 2);
    file.Flush();

    EXPECT_GT(std::filesystem::last_write_time(path), old + std::chrono::hours(24));
    file.Close();
    const auto content = ReadWholeFile(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data()), content.size()), "abXYef");
}

TEST_F(MappedFileTest, CloseForgetsTheViewAndClosedFileIgnoresCloseAndFlush) {
    const auto path = dir.WriteFile("data.bin", "1234");
    ASSERT_TRUE(file.Open(path.string(), false));
    file.Close();
    EXPECT_EQ(file.View(), nullptr);
    EXPECT_EQ(file.Size(), 0u);
    file.Close();
    file.Flush();
}

TEST_F(MappedFileTest, OpeningAgainReleasesTheFirstFile) {
    const auto first = dir.WriteFile("a.bin", "first");
    const auto second = dir.WriteFile("b.bin", "second!");
    ASSERT_TRUE(file.Open(first.string(), false));
    // There is no Close in between: Open itself has to let go of the first file.
    ASSERT_TRUE(file.Open(second.string(), false));
    EXPECT_EQ(Text(file), "second!");
}

// Sparse files, so the limit costs no disk space.
TEST_F(MappedFileTest, MapsExactlyTwoGibibytesAndRefusesOneByteMore) {
    const auto path = dir.WriteFile("big.bin", "");
    std::filesystem::resize_file(path, CMappedFile::kMaxMappedSize);
    ASSERT_TRUE(file.Open(path.string(), false));
    // 2147483648 is 2^31, one more than a signed 32-bit size can hold.
    EXPECT_EQ(file.Size(), 2147483648u);
    EXPECT_NE(file.View(), nullptr);
    // The view is released before the file under it changes its size.
    file.Close();

    std::filesystem::resize_file(path, CMappedFile::kMaxMappedSize + 1);
    const std::string fatal = FatalTextOf([&] { file.Open(path.string(), false); });
    EXPECT_EQ(fatal, "CMappedFile::Open().\nToo large file to map.\n");
}

} // namespace
