/*
 * Exercises the reader against files written to a temporary directory. A reader holds at most one
 * open file: Open replaces the previous one, and a failed Open leaves the reader closed. Read
 * returns the byte count, which is 0 at the end of the file and -1 with nothing open; Seek returns
 * the new position or -1.
 */
#include "core/MmioResource.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

TEST(MmioResourceTest, ReadsAndSeeksALooseFile) {
    CTempDir dir;
    dir.WriteFile("sounds/theme.mp", "0123456789");
    CMmioResource reader;
    uint32_t size = 0;
    // Differs from the written path in case and separator, and must still find the file.
    ASSERT_TRUE(reader.Open((dir.Path() / "SOUNDS\\Theme.MP").string(), &size));
    EXPECT_EQ(size, 10u);

    char buffer[16] = {};
    EXPECT_EQ(reader.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(reader.Seek(7, 0), 7);
    EXPECT_EQ(reader.Read(buffer, 8), 3); // short at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    // Reading on after the end: nothing, and the stream still seeks.
    EXPECT_EQ(reader.Read(buffer, 4), 0);
    EXPECT_EQ(reader.Seek(0, 0), 0);
    EXPECT_EQ(reader.Read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "01");
}

TEST(MmioResourceTest, NothingOpenOrUnknownOriginGivesMinusOne) {
    CTempDir dir;
    CMmioResource reader;
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer, 4), -1);
    EXPECT_EQ(reader.Seek(0, 0), -1);
    EXPECT_FALSE(reader.Open((dir / "missing.mp").string()));
    EXPECT_EQ(reader.Read(buffer, 4), -1);

    dir.WriteFile("a.mp", "abc");
    ASSERT_TRUE(reader.Open((dir / "a.mp").string()));
    // Origin 1 is refused, and so is an offset before the start of the file with origin 0.
    EXPECT_EQ(reader.Seek(1, 1), -1);
    EXPECT_EQ(reader.Seek(-1, 0), -1);
}

TEST(MmioResourceTest, OpenClosesThePreviousFile) {
    CTempDir dir;
    dir.WriteFile("a.mp", "aaaa");
    dir.WriteFile("b.mp", "bb");
    CMmioResource reader;
    ASSERT_TRUE(reader.Open((dir / "a.mp").string()));
    uint32_t size = 0;
    ASSERT_TRUE(reader.Open((dir / "b.mp").string(), &size));
    EXPECT_EQ(size, 2u);
    char buffer[4] = {};
    EXPECT_EQ(reader.Read(buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "bb");
    // A failed open leaves nothing open.
    EXPECT_FALSE(reader.Open((dir / "c.mp").string()));
    EXPECT_FALSE(reader.IsOpen());
}
