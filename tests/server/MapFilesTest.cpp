/*
 * Checks writing, finding and naming files in the maps folder under the fixture's work directory.
 * A write succeeds when the name is a plain .mq name, the size is within the cap and no file
 * already has that name in another case; the refusals tested here return false, log one line and
 * leave the folder as it was. The tests compare the folder's listing, the stored bytes and the
 * captured log, so a leftover partial file would show.
 */
#include "server/session/MapFiles.h"

#include "net/MemoryStream.h"
#include "platform/FileSystem.h"
#include "tests/server/MapPackagesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class MapFilesTest : public MapPackagesFixture {
protected:
    // The write-failure setting belongs to the platform layer, not to the fixture, so it would
    // outlast a test that stops early; -1 turns it off.
    ~MapFilesTest() override { platform::SetWriteFailureAfter(-1); }

    std::vector<std::string> MapsFolderNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code passed, a missing maps folder yields an empty range instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(work / "maps", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

std::vector<std::byte> Bytes(std::string_view text) {
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    return {data, data + text.size()};
}

TEST_F(MapFilesTest, WrittenFileIsFoundWithoutCaseAndLeavesNothingElse) {
    ASSERT_TRUE(WriteMapFile("Wolfden.mq", Bytes("package")));
    EXPECT_EQ(ReadWholeFile(work / "maps" / "Wolfden.mq"), Bytes("package"));
    EXPECT_TRUE(MapFileExists("Wolfden.mq"));
    EXPECT_TRUE(MapFileExists("WOLFDEN.MQ"));
    EXPECT_FALSE(MapFileExists("other.mq"));
    EXPECT_EQ(MapsFolderNames(), std::vector<std::string>{"Wolfden.mq"});
    EXPECT_TRUE(log.str().empty());
}

TEST_F(MapFilesTest, NeverWritesOverAFileOfTheSameName) {
    WriteMapsFile("wolfden.mq", Bytes("first"));
    EXPECT_FALSE(WriteMapFile("WolfDen.mq", Bytes("second")));
    EXPECT_EQ(ReadWholeFile(work / "maps" / "wolfden.mq"), Bytes("first"));
    EXPECT_EQ(MapsFolderNames(), std::vector<std::string>{"wolfden.mq"});
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("\"WolfDen.mq\""), std::string::npos);
    EXPECT_NE(LogLines()[0].find("already there"), std::string::npos);
}

TEST_F(MapFilesTest, RefusesNamesThatAreNotPlainMessageFiles) {
    // The name with a zero byte is built with its length of 6, since otherwise the string would
    // end at that byte and become just "x".
    const std::string names[] = {"../up.mq",
                                 "..\\up.mq",
                                 "sub/x.mq",
                                 "sub\\x.mq",
                                 "c:x.mq",
                                 "a..b.mq",
                                 ".mq",
                                 "x.txt",
                                 "x.mq.txt",
                                 std::string("x\ny.mq"),
                                 std::string("x\0y.mq", 6),
                                 "",
                                 "x\x7f.mq"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Emptied for each name, so the count below covers one name: of the three calls, only one
        // logs.
        log.str("");
        EXPECT_FALSE(IsMapFileName(name));
        EXPECT_FALSE(WriteMapFile(name, Bytes("data")));
        EXPECT_FALSE(MapFileExists(name));
        EXPECT_EQ(LogLines().size(), 1u);
    }
    // This is where "../up.mq" would land from the maps folder.
    EXPECT_FALSE(std::filesystem::exists(work / "up.mq"));
    EXPECT_TRUE(MapsFolderNames().empty());
}

TEST_F(MapFilesTest, SizeIsCapped) {
    // The cap is inclusive: exactly kMaxMapFileSize bytes are accepted and one more is refused.
    const std::vector<std::byte> largest(kMaxMapFileSize, std::byte{7});
    EXPECT_TRUE(WriteMapFile("largest.mq", largest));
    const std::vector<std::byte> tooLarge(kMaxMapFileSize + 1, std::byte{7});
    EXPECT_FALSE(WriteMapFile("toolarge.mq", tooLarge));
    EXPECT_FALSE(MapFileExists("toolarge.mq"));
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("toolarge.mq"), std::string::npos);
}

TEST_F(MapFilesTest, FailedWriteLeavesNoFile) {
    platform::SetWriteFailureAfter(0);
    EXPECT_FALSE(WriteMapFile("cut.mq", Bytes("cut off")));
    platform::SetWriteFailureAfter(-1);
    EXPECT_TRUE(MapsFolderNames().empty());
    EXPECT_EQ(LogLines().size(), 1u);
    // The same name is free for a later, complete copy.
    EXPECT_TRUE(WriteMapFile("cut.mq", Bytes("whole")));
    EXPECT_EQ(ReadWholeFile(work / "maps" / "cut.mq"), Bytes("whole"));
}

TEST_F(MapFilesTest, WritesAMemoryStreamWhole) {
    CMemoryStream stream;
    stream.Write("abcdef", 6);
    // Moves the position off the start: a copy taken from there would hold "cdef" instead of all
    // six bytes.
    stream.Seek(2);
    ASSERT_TRUE(WriteMapFile("stream.mq", stream));
    EXPECT_EQ(ReadWholeFile(work / "maps" / "stream.mq"), Bytes("abcdef"));
}

} // namespace
