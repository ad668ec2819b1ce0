/*
 * Runs CStdioFileBuffer against real files in a temporary directory and checks that its 1024-byte
 * window does not alter what a caller reads or writes. The writing tests fill a file in an inner
 * scope, close it, and then inspect the result as raw bytes or through a second buffer. Close
 * comes before the final Failed check there, so trouble in writing out pending bytes would be
 * noticed too. Errors surface as a bit on the buffer that a later Open resets.
 */
#include "core/StdioFileBuffer.h"

#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Byte i is (31 * i + seed) mod 256, so seed 1 starts 1, 32, 63, 94, 125. As 31 is odd, all 256
// values occur before the sequence repeats, which makes a small shift in position visible; another
// seed gives different bytes at every index.
std::vector<std::byte> Pattern(size_t n, unsigned seed = 1) {
    std::vector<std::byte> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::byte>((i * 31 + seed) & 0xFF);
    return out;
}

constexpr uint32_t kReadWrite = CWriteBuffer::FlagRead | CWriteBuffer::FlagWrite;

// googletest constructs a new fixture object for each test, so files of one test are not left in
// the CTempDir object of the next.
class StdioFileBufferTest : public ::testing::Test {
protected:
    CTempDir dir;
};

TEST_F(StdioFileBufferTest, ReadsAFileAcrossWindowsAndBypassesForLargeReads) {
    const auto content = Pattern(5000);
    const auto path = dir.WriteFile("data.bin", content);
    CStdioFileBuffer file;
    ASSERT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    EXPECT_EQ(file.GetDataEnd(), 5000u);
    // The window is smaller than the 5000-byte file, so the reads below cannot be served from a
    // single fill.
    EXPECT_EQ(file.GetStorageSize(), 1024u);

    std::vector<std::byte> got(5000);
    size_t at = 0;
    // The chunks add up to 5000. The second one covers bytes 100 to 1099 and so crosses the first
    // window's end at 1024; the 7-byte read before the large one leaves the position at an odd
    // place, 1107.
    for (size_t chunk : {100u, 1000u, 7u, 2000u, 1893u}) { // 2000 passes the window: read straight
        EXPECT_EQ(file.Read(got.data() + at, chunk), chunk);
        at += chunk;
    }
    EXPECT_EQ(got, content);
    EXPECT_FALSE(file.Failed());

    std::byte extra[4];
    // Exactly at the end nothing has failed yet; asking for more delivers 0 bytes and sets the
    // bit.
    EXPECT_EQ(file.Read(extra, 4), 0u);
    EXPECT_TRUE(file.Failed());
}

TEST_F(StdioFileBufferTest, WritesSurviveSeekingBackInsideTheWindow) {
    const auto path = dir / "out.bin";
    {
        CStdioFileBuffer file;
        ASSERT_TRUE(file.Open(path, "w+b", kReadWrite));
        const auto content = Pattern(600);
        file.Write(content.data(), content.size());
        file.Seek(10); // inside the window: only the position moves
        const std::byte mark[2] = {std::byte{0xAB}, std::byte{0xCD}};
        file.Write(mark, 2);
        // All 600 bytes still fit the window, so the close must write them out, with the two marks
        // laid over offsets 10 and 11 and the length unchanged by the seek back.
        file.Close();
        EXPECT_FALSE(file.Failed());
    }
    auto back = ReadWholeFile(path);
    ASSERT_EQ(back.size(), 600u);
    EXPECT_EQ(back[10], std::byte{0xAB});
    EXPECT_EQ(back[11], std::byte{0xCD});
    EXPECT_EQ(back[599], Pattern(600)[599]);
}

TEST_F(StdioFileBufferTest, LargeAndSmallWritesThenReadBack) {
    const auto path = dir / "mixed.bin";
    const auto big = Pattern(3000, 5);
    const auto small = Pattern(900, 9);
    {
        CStdioFileBuffer file;
        ASSERT_TRUE(file.Open(path, "w+b", kReadWrite));
        file.Write(small.data(), small.size());
        file.Write(big.data(), big.size()); // passes the window: straight to the file
        file.Write(small.data(), small.size());
        // The last 900 bytes may still be pending in the window here. Moving to 0 must keep them,
        // which the comparison at offset 3900 proves after the close.
        file.Seek(0);
        std::vector<std::byte> head(900);
        EXPECT_EQ(file.Read(head.data(), head.size()), 900u);
        EXPECT_EQ(head, small);
        file.Close();
        EXPECT_FALSE(file.Failed());
    }
    auto back = ReadWholeFile(path);
    ASSERT_EQ(back.size(), 4800u);
    // 900 small bytes, 3000 big ones and 900 small ones put the big block at 900 and the second
    // small one at 3900, 4800 in all.
    EXPECT_TRUE(std::equal(big.begin(), big.end(), back.begin() + 900));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), back.begin() + 3900));
}

TEST_F(StdioFileBufferTest, ByteStringsThroughAFile) {
    const auto path = dir / "strings.bin";
    const auto longText = Pattern(3000, 3);
    {
        CStdioFileBuffer file;
        ASSERT_TRUE(file.Open(path, "w+b", kReadWrite));
        file.WriteByteString(Pattern(5));
        // At 3000 bytes this string exceeds the window, unlike the 5-byte one before it, so both
        // sizes must come back in the order written.
        file.WriteByteString(longText);
        file.Close();
    }
    CStdioFileBuffer file;
    ASSERT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    std::vector<std::byte> a, b;
    EXPECT_TRUE(file.ReadByteString(a, 0));
    EXPECT_TRUE(file.ReadByteString(b, 0));
    EXPECT_EQ(a, Pattern(5));
    EXPECT_EQ(b, longText);
    EXPECT_FALSE(file.Failed());
}

TEST_F(StdioFileBufferTest, ACorruptLengthInAFileFailsWithoutAllocating) {
    // Taken as a little-endian 32-bit length, the first four bytes give 0x40000001, over a
    // billion, while one byte follows.
    const std::vector<std::byte> bytes = {std::byte{0x01}, std::byte{0x00}, std::byte{0x00}, std::byte{0x40},
                                          std::byte{'x'}};
    const auto path = dir.WriteFile("bad.bin", bytes);
    CStdioFileBuffer file;
    ASSERT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    std::vector<std::byte> target;
    EXPECT_FALSE(file.ReadByteString(target, 0));
    EXPECT_TRUE(file.Failed());
    // Zero capacity shows that the length was refused before the target was grown.
    EXPECT_EQ(target.capacity(), 0u);
}

TEST_F(StdioFileBufferTest, AFileThatShrankGivesZerosAndTheFailedBit) {
    const auto content = Pattern(20000);
    const auto path = dir.WriteFile("shrinks.bin", content);
    CStdioFileBuffer file;
    ASSERT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    // The file shrinks after the open, so the buffer still holds the old end of 20000 until it
    // next reads from the file.
    std::filesystem::resize_file(path, 9000);
    EXPECT_FALSE(file.Failed());
    file.Seek(8000); // outside the first window: refilled from the file, which now ends early
    EXPECT_TRUE(file.Failed());
    // The 0xEE fill makes the zeros below meaningful: they must have been written by Read. From
    // 8000 the file still has 1000 bytes, so indices 0 to 999 are real data and 1000 to 1023 are
    // zeros.
    std::vector<std::byte> got(1024, std::byte{0xEE});
    file.Read(got.data(), got.size());
    EXPECT_EQ(got[999], content[8999]);
    EXPECT_EQ(got[1000], std::byte{0}) << "never stale window bytes";
    EXPECT_EQ(got[1023], std::byte{0});
}

// A saved game: a header, then a compressed block larger than the window,
// written into the file's window and read back from it.
TEST_F(StdioFileBufferTest, CompressedBlockThroughAFile) {
    const auto path = dir / "save.bin";
    std::vector<std::byte> state(50000);
    // Runs of seven equal bytes repeat every 91 bytes, which compresses well, while every 1000th
    // byte is raised by 100 to break the pattern.
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::byte>((i / 7) % 13 + (i % 1000 == 0 ? 100 : 0));
    {
        CStdioFileBuffer file;
        ASSERT_TRUE(file.Open(path, "w+b", kReadWrite));
        const std::byte magic[4] = {std::byte{'S'}, std::byte{'A'}, std::byte{'V'}, std::byte{'1'}};
        file.Write(magic, 4);
        CFixedWriteBuffer source{std::span<const std::byte>(state)};
        CLzCompressor lz;
        ASSERT_TRUE(lz.Compress(source, file));
        file.Close();
        EXPECT_FALSE(file.Failed());
    }
    CStdioFileBuffer file;
    ASSERT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    std::byte magic[4];
    file.Read(magic, 4);
    EXPECT_EQ(magic[3], std::byte{'1'});
    CGrowingWriteBuffer out;
    CLzCompressor lz;
    ASSERT_TRUE(lz.Decompress(file, out, 1u << 20));
    auto data = out.GetData();
    // The four-iterator form of equal also compares the lengths, so short or surplus output fails
    // as well.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), state.begin(), state.end()));
    EXPECT_EQ(file.GetPosition(), file.GetDataEnd()) << "the block is the rest of the file";
}

TEST_F(StdioFileBufferTest, OpenFailureSetsTheFailedBitAndReopeningClearsIt) {
    CStdioFileBuffer file;
    // The same object is used throughout, to show that a failed open leaves it usable for the next
    // one.
    EXPECT_FALSE(file.Open(dir / "missing.bin", "rb", CWriteBuffer::FlagRead));
    EXPECT_TRUE(file.Failed());
    std::byte b[2];
    EXPECT_EQ(file.Read(b, 2), 0u);

    const auto path = dir.WriteFile("present.bin", Pattern(3));
    EXPECT_TRUE(file.Open(path, "rb", CWriteBuffer::FlagRead));
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(file.Read(b, 2), 2u);
}

} // namespace
