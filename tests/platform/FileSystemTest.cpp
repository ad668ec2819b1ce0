/*
 * Runs the file layer against real temporary folders, with game-style paths whose backslashes and
 * letter case differ from the names on disk. Plain tests cover path resolving, file sizes and
 * masks; the fixture's tests create, list, rename, copy and remove through the same kind of path
 * and read the result back. A process-wide hook makes writes fail on purpose, to show that the old
 * content survives a write that is cut off.
 */
#include "platform/FileSystem.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

TEST(ResolveDataPath, FindsFilesWithoutCaseThroughBackslashPaths) {
    CTempDir dir;
    dir.WriteFile("Res/SysMsg.TXT", "x");
    // Each component after the backslashes is looked up on disk without case, and the result
    // carries the spelling found there, so it can be opened on a case-sensitive file system.
    auto resolved = platform::ResolveDataPath((dir.Path().string() + "\\res\\sysmsg.txt"));
    EXPECT_EQ(resolved, dir.Path() / "Res" / "SysMsg.TXT");
    EXPECT_TRUE(std::filesystem::exists(resolved));
}

TEST(ResolveDataPath, KeepsMissingComponentsAsWritten) {
    CTempDir dir;
    dir.WriteFile("Config/a.reg", "x");
    // "config" meets the existing "Config" and takes its spelling; nothing matches "New", so from
    // there on the path stays as given and can serve to create the file.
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
    // A folder and a missing file give no value rather than 0, which would read as an empty file.
    EXPECT_FALSE(platform::FileSize(dir.Path()).has_value());
    EXPECT_FALSE(platform::FileSize(dir / "missing").has_value());
}

namespace {

std::string Text(const std::optional<std::vector<std::byte>>& bytes) {
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "<none>";
}

// The span only borrows the text, which must outlive the call it is passed to; the string literals
// used here do.
std::span<const std::byte> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Turns the write hook off whatever a test ends with.
class FileWriteTest : public ::testing::Test {
protected:
    // The hook's setting would otherwise carry over into the next test, even when an ASSERT leaves
    // this one early.
    ~FileWriteTest() override { platform::SetWriteFailureAfter(-1); }
    // Joins with a backslash on purpose, so the calls under test must translate the separator
    // themselves.
    std::string GamePath(std::string_view rest) const { return dir.Path().string() + "\\" + std::string(rest); }
    CTempDir dir;
};

} // namespace

TEST(MatchesMask, WildcardsCompareWithoutCase) {
    struct SRow {
        const char* name;
        const char* mask;
        bool matches;
    };
    // "?" takes exactly one character, so "a?c.*" refuses "abcd.txt". "*" may take none, which
    // lets it match the empty name, but the mask must cover the whole name: "a.mpx" fails "*.mp"
    // on its last letter.
    const SRow rows[] = {
        {"12.mp", "*.mp", true},    {"HERO.MP", "*.mp", true},    {"a.mpx", "*.mp", false}, {"mp", "*.mp", false},
        {"abc.txt", "a?c.*", true}, {"abcd.txt", "a?c.*", false}, {"x.sav", "*", true},     {"", "*", true},
        {"a.b.c", "*.c", true},     {"aXbXc", "a*b*c", true},     {"aXbX", "a*b*c", false}, {"foo", "foo", true},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(platform::MatchesMask(row.name, row.mask), row.matches) << row.name << " ~ " << row.mask;
}

TEST_F(FileWriteTest, FoldersAreMadeListedAndRemoved) {
    EXPECT_FALSE(platform::FolderExists(GamePath("saves\\game")));
    // Neither "saves" nor "game" exists yet, so one call has to make both levels, and the trailing
    // backslash must not matter. Repeating the call on a folder that is there succeeds too.
    ASSERT_TRUE(platform::CreateFolder(GamePath("saves\\game\\")));
    EXPECT_TRUE(platform::FolderExists(GamePath("SAVES\\Game")));
    EXPECT_TRUE(platform::CreateFolder(GamePath("saves\\game")));

    dir.WriteFile("saves/game/b.SAV", "b");
    dir.WriteFile("saves/game/a.sav", "a");
    dir.WriteFile("saves/game/notes.txt", "n");
    dir.WriteFile("saves/game/inner.sav/x", "a folder is not listed");
    // The names come back sorted and spelled as on disk, although b.SAV was written first; the
    // folder inner.sav fits the mask but is left out.
    EXPECT_EQ(platform::ListFiles(GamePath("saves\\GAME\\"), "*.sav"), (std::vector<std::string>{"a.sav", "b.SAV"}));
    EXPECT_TRUE(platform::ListFiles(GamePath("saves\\none\\"), "*").empty());

    EXPECT_TRUE(platform::RemoveFile(GamePath("saves\\game\\A.SAV")));
    EXPECT_TRUE(platform::RemoveFile(GamePath("saves\\game\\a.sav"))) << "an absent file counts as deleted";
    EXPECT_FALSE(platform::RemoveFile(GamePath("saves\\game\\inner.sav")));
    EXPECT_TRUE(platform::Rename(GamePath("saves\\game\\notes.txt"), GamePath("saves\\game\\b.sav")));
    // The target name met the existing file without case, so that one was replaced.
    EXPECT_EQ(platform::ListFiles(GamePath("saves\\game"), "*"), (std::vector<std::string>{"b.SAV"}));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("saves\\game\\B.sav"))), "n");

    // The folder still holds b.SAV and inner.sav with a file in it, so removal takes the contents
    // along.
    EXPECT_TRUE(platform::RemoveFolder(GamePath("saves\\game")));
    EXPECT_FALSE(std::filesystem::exists(dir / "saves/game"));
}

TEST_F(FileWriteTest, FoldersAreListedWithoutFilesOrLinksAndSynced) {
    dir.WriteFile("saves/slot..old/scenario.sav", "s");
    dir.WriteFile("saves/Game..OLD/scenario.sav", "s");
    dir.WriteFile("saves/current/a.sav", "a");
    dir.WriteFile("saves/file..old", "a file is not listed");
    // The link's name fits the mask and it leads to a real folder, so only its being a link keeps
    // it out of the list.
    std::filesystem::create_directory_symlink(dir / "saves/current", dir / "saves/link..old");
    EXPECT_EQ(platform::ListFolders(GamePath("SAVES"), "*..old"), (std::vector<std::string>{"Game..OLD", "slot..old"}));
    EXPECT_TRUE(platform::ListFolders(GamePath(R"(saves\none)"), "*").empty());

    EXPECT_TRUE(platform::SyncFolder(GamePath(R"(Saves\)")));
    EXPECT_FALSE(platform::SyncFolder(GamePath(R"(saves\none)")));
    EXPECT_FALSE(platform::SyncFolder(GamePath(R"(saves\current\a.sav)"))) << "a file is no folder";
}

TEST_F(FileWriteTest, AWholeFileReplacesTheOldOneAndLeavesNothingBeside) {
    dir.WriteFile("Saves/z.sav", "old content, longer than the new");
    // The path differs from the existing name in case only. The listing below shows one file,
    // still spelled z.sav, so the old file was replaced and no second one was left next to it.
    ASSERT_TRUE(platform::WriteWholeFile(GamePath("saves\\Z.SAV"), AsBytes("new")));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("saves\\z.sav"))), "new");
    EXPECT_EQ(platform::ListFiles(GamePath("saves"), "*"), std::vector<std::string>{"z.sav"});

    ASSERT_TRUE(platform::WriteWholeFile(GamePath("saves\\empty.sav"), {}));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("saves\\empty.sav"))), "");
    EXPECT_FALSE(platform::ReadWholeFile(GamePath("saves\\missing.sav")).has_value());
    EXPECT_FALSE(platform::ReadWholeFile(GamePath("saves")).has_value());
    // Unlike CreateFolder, a write does not make the missing folder.
    EXPECT_FALSE(platform::WriteWholeFile(GamePath("nowhere\\z.sav"), AsBytes("x")));
}

TEST_F(FileWriteTest, AWriteCutOffLeavesTheOldFileIntact) {
    dir.WriteFile("z.sav", "version 1");
    // One write may still succeed; those after it fail until the hook is reset. Version 2
    // therefore gets through, while version 3 and the copy are refused and leave neither a changed
    // z.sav nor a partial copy.sav.
    platform::SetWriteFailureAfter(1);
    EXPECT_TRUE(platform::WriteWholeFile(GamePath("z.sav"), AsBytes("version 2")));
    EXPECT_FALSE(platform::WriteWholeFile(GamePath("z.sav"), AsBytes("version 3, cut off half-way")));
    EXPECT_FALSE(platform::CopyFile(GamePath("z.sav"), GamePath("copy.sav")));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("z.sav"))), "version 2");
    EXPECT_EQ(platform::ListFiles(GamePath(""), "*"), std::vector<std::string>{"z.sav"});

    platform::SetWriteFailureAfter(-1);
    EXPECT_TRUE(platform::WriteWholeFile(GamePath("z.sav"), AsBytes("version 4")));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("z.sav"))), "version 4");
}

TEST_F(FileWriteTest, ACopyReplacesTheTargetOnlyFromAReadableSource) {
    dir.WriteFile("a.sav", "zone a");
    dir.WriteFile("b.sav", "zone b");
    EXPECT_TRUE(platform::CopyFile(GamePath("A.SAV"), GamePath("b.sav")));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("b.sav"))), "zone a");
    // The source is missing, so the copy must fail before it touches the target, which keeps what
    // the first copy put there.
    EXPECT_FALSE(platform::CopyFile(GamePath("missing.sav"), GamePath("b.sav")));
    EXPECT_EQ(Text(platform::ReadWholeFile(GamePath("b.sav"))), "zone a");
}
