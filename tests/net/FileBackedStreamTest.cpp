/*
 * Checks CFileBackedStream against real files in a temporary directory that googletest builds anew
 * for each test. Content is written in one stream, closed, then read through a second, so nothing
 * can come from the writer's memory. The other tests cover the error state: the good flag drops on
 * a short read or a failed open, and the stream then yields zeros instead of stopping the caller.
 */
#include "net/FileBackedStream.h"

#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Since 13 is odd, the values 1, 14, 27 and so on repeat only after 256 bytes, so data shifted by
// less than that compares unequal.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

class FileBackedStreamTest : public ::testing::Test {
protected:
    CTempDir dir;
};

// Framing written through the file reads back through it; the data spans
// several file windows, so the stream is more than one buffer's worth.
TEST_F(FileBackedStreamTest, WhatIsWrittenReadsBackThroughTheFile) {
    const std::string path = (dir / "party.dat").string();
    CMemoryStream blob = StreamOf(Pattern(5000));
    {
        CFileBackedStream file;
        ASSERT_TRUE(file.Open(path, CFileBackedStream::EOpenMode::CreateWrite));
        EXPECT_EQ(file.good, 1);
        file.WriteHeader(0x51564C4B, 7);
        file.WriteBlob(blob);
        file.WriteInt32(-5);
        // Header 8, blob length 2, blob 5000 and integer 4 make 5014 bytes.
        EXPECT_EQ(file.GetLength(), 8 + 2 + 5000 + 4);
        EXPECT_EQ(file.GetPosition(), file.GetLength());
        EXPECT_TRUE(file.Close());
    }
    CFileBackedStream file;
    ASSERT_TRUE(file.Open(path, CFileBackedStream::EOpenMode::Read));
    EXPECT_EQ(file.GetLength(), 8 + 2 + 5000 + 4);
    EXPECT_TRUE(file.ReadHeader(0x51564C4B, 7, 7));
    EXPECT_EQ(file.dataVersion, 7);
    CMemoryStream read;
    file.ReadBlob(read);
    EXPECT_EQ(BytesOf(read), Pattern(5000));
    EXPECT_EQ(file.ReadInt32(), -5);
    EXPECT_EQ(file.good, 1);

    file.Seek(8);
    // Offset 8 is just past the header, where the blob's length stands doubled: 2 * 5000 = 10000.
    EXPECT_EQ(file.ReadUInt16(), 10000) << "a seek counts from the start of the file";
}

TEST_F(FileBackedStreamTest, AShortReadGivesZerosAndClearsGoodUntilClear) {
    const std::string path = dir.WriteFile("short.bin", "abc").string();
    CFileBackedStream file;
    ASSERT_TRUE(file.Open(path, CFileBackedStream::EOpenMode::Read));
    // The filler shows that the three bytes past the end are really overwritten with zeros.
    char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(file.Read(out, 6), 3);
    EXPECT_EQ(std::string(out, 6), std::string("abc\0\0\0", 6));
    EXPECT_EQ(file.good, 0);

    file.Clear();
    EXPECT_EQ(file.good, 1);
    EXPECT_EQ(file.GetPosition(), 0);
    EXPECT_EQ(file.GetLength(), 3) << "Clear keeps the content";
    EXPECT_EQ(file.ReadUInt8(), 'a');
}

TEST_F(FileBackedStreamTest, AGamePathFindsTheFileWithoutCase) {
    dir.WriteFile("Saves/Slot1.SAV", "zz");
    CFileBackedStream file;
    ASSERT_TRUE(file.Open((dir.Path().string() + "\\saves\\slot1.sav"), CFileBackedStream::EOpenMode::Read));
    EXPECT_EQ(file.GetLength(), 2);
}

TEST_F(FileBackedStreamTest, WithoutAFileReadsGiveZerosAndWritesAreDropped) {
    CFileBackedStream file;
    EXPECT_FALSE(file.Open((dir / "none.bin").string(), CFileBackedStream::EOpenMode::Read));
    EXPECT_EQ(file.good, 0);
    EXPECT_FALSE(file.IsOpen());
    file.Clear();
    EXPECT_EQ(file.ReadInt32(), 0);
    // Clear does not make a stream without a file usable: good is 0 again after the read.
    EXPECT_EQ(file.good, 0);
    file.WriteInt32(9);
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_TRUE(file.Close());
}

} // namespace
