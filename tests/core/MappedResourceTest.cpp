/*
 * Exercises CMappedResource on a small archive, first as a file and then as an image in memory.
 * From a file, OpenFile hands out a counted block per name and CloseFile gives one reference back;
 * in a writable archive the last release writes the block to the file. From an image the pointers
 * lead into the caller's bytes and nothing is counted. The second half damages a good archive in
 * one place per row and expects both ways of opening to refuse it with a fatal report.
 */
#include "core/MappedResource.h"

#include "core/ByteReader.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Four entries, so valid entry indexes are 0 to 3; the corruption rows rely on that. One entry is
// empty and one has a backslash in its name.
std::vector<std::byte> SmallArchive() {
    CResourceArchiveWriter writer;
    writer.Add("a\\b.txt", "hello");
    writer.Add("a.txt", "alpha");
    writer.Add("empty.bin", "");
    writer.Add("c.dat", "charlie");
    return writer.Build();
}

std::string Text(const std::byte* data, uint32_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

class MappedResourceTest : public ::testing::Test {
protected:
    // The archive is written anew before each test, so a test may change the file.
    void SetUp() override { path = dir.WriteFile("data/texts.res", SmallArchive()).string(); }

    CTempDir dir;
    std::string path;
    CMappedResource archive;
};

} // namespace

TEST_F(MappedResourceTest, OpensEntriesOnceAndSharesThemByCount) {
    ASSERT_TRUE(archive.OpenResource(path));
    uint32_t size = 0;
    std::byte* first = archive.OpenFile("A\\B.TXT", &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first, size), "hello");
    uint32_t again = 0;
    // The same name gives the same block and adds a reference, so two releases are needed below.
    EXPECT_EQ(archive.OpenFile("A\\B.TXT", &again), first);
    EXPECT_EQ(again, 5u);

    EXPECT_TRUE(archive.CloseFile(first));
    EXPECT_EQ(archive.GetOpenEntryCount(), 1u); // one reference left
    EXPECT_TRUE(archive.CloseFile(first));
    EXPECT_EQ(archive.GetOpenEntryCount(), 0u);
    // The block is gone: a third release is refused and changes nothing.
    EXPECT_FALSE(archive.CloseFile(first));
}

TEST_F(MappedResourceTest, CacheIsKeyedByTheNameAsWritten) {
    ASSERT_TRUE(archive.OpenResource(path));
    std::byte* lower = archive.OpenFile("a.txt");
    std::byte* upper = archive.OpenFile("A.TXT");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    // Both spellings find the same entry, but each gets a block of its own. A change made through
    // one is not seen through the other.
    EXPECT_NE(lower, upper);
    EXPECT_EQ(archive.GetOpenEntryCount(), 2u);
    EXPECT_EQ(std::memcmp(lower, upper, 5), 0);
}

TEST_F(MappedResourceTest, ReleaseOfUnknownAddressesFails) {
    ASSERT_TRUE(archive.OpenResource(path));
    std::byte* data = archive.OpenFile("c.dat");
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(archive.CloseFile(nullptr));
    // Only the address that OpenFile returned counts as a block; one inside it is refused and the
    // reference stays.
    EXPECT_FALSE(archive.CloseFile(data + 1));
    EXPECT_EQ(archive.GetOpenEntryCount(), 1u);
}

TEST_F(MappedResourceTest, MissingEntryAndEmptyEntry) {
    ASSERT_TRUE(archive.OpenResource(path));
    EXPECT_EQ(archive.OpenFile("nothing.here"), nullptr);
    // Starts at 99 to show that OpenFile writes the 0. An empty entry still gives a non-null
    // pointer, which sets it apart from a missing one.
    uint32_t size = 99;
    EXPECT_NE(archive.OpenFile("empty.bin", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(MappedResourceTest, NoArchiveOpenGivesNothing) {
    EXPECT_EQ(archive.OpenFile("a.txt"), nullptr);
    EXPECT_EQ(archive.FindEntry("a.txt"), -1);
    ASSERT_TRUE(archive.OpenResource(path));
    archive.CloseResource();
    EXPECT_EQ(archive.OpenFile("a.txt"), nullptr);
    EXPECT_EQ(archive.GetEntryCount(), 0);
    // Closed archives open again.
    ASSERT_TRUE(archive.OpenResource(path));
    EXPECT_NE(archive.OpenFile("a.txt"), nullptr);
}

TEST_F(MappedResourceTest, WritableArchiveWritesTheLastReleaseBack) {
    ASSERT_TRUE(archive.OpenResource(path, true));
    uint32_t size = 0;
    std::byte* data = archive.OpenFile("c.dat", &size);
    ASSERT_EQ(size, 7u);
    // The replacement has the entry's own 7 bytes. Write-back puts them in the old place, so the
    // file size checked below does not change.
    std::memcpy(data, "CHARLIE", 7);
    EXPECT_TRUE(archive.CloseFile(data));
    // The file is closed before a second object reads it.
    archive.CloseResource();

    CMappedResource reread;
    reread.OpenResource(path);
    const std::byte* changed = reread.OpenFile("c.dat", &size);
    EXPECT_EQ(Text(changed, size), "CHARLIE");
    const std::byte* untouched = reread.OpenFile("a.txt", &size);
    EXPECT_EQ(Text(untouched, size), "alpha");
    EXPECT_EQ(ReadWholeFile(path).size(), SmallArchive().size());
}

TEST_F(MappedResourceTest, FreeFilesWritesNothingBack) {
    ASSERT_TRUE(archive.OpenResource(path, true));
    std::byte* data = archive.OpenFile("c.dat");
    std::memcpy(data, "XXXXXXX", 7);
    // Drops the blocks whatever their counts and without write-back. The old address is then
    // unknown, so releasing it fails.
    archive.FreeFiles();
    EXPECT_EQ(archive.GetOpenEntryCount(), 0u);
    EXPECT_FALSE(archive.CloseFile(data));
    EXPECT_EQ(ReadWholeFile(path), SmallArchive());
}

TEST_F(MappedResourceTest, MemoryImageHandsOutPointersIntoTheImage) {
    auto image = SmallArchive();
    // The pointers handed out lie inside image, so the vector must outlive their use and must not
    // be resized.
    ASSERT_TRUE(archive.AttachMemory(image));
    uint32_t size = 0;
    std::byte* data = archive.OpenFile("c.dat", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(data, image.data());
    EXPECT_LT(data, image.data() + image.size());
    EXPECT_EQ(Text(data, size), "charlie");
    EXPECT_TRUE(archive.CloseFile(data));
    EXPECT_TRUE(archive.CloseFile(nullptr)); // nothing is counted in an image
    EXPECT_EQ(archive.GetOpenEntryCount(), 0u);
}

TEST_F(MappedResourceTest, MissingFileIsFatal) {
    const std::string missing = (dir / "absent.res").string();
    EXPECT_EQ(FatalTextOf([&] { archive.OpenResource(missing); }),
              "CMappedResource::OpenResource()\nUnable to open file \"" + missing + "\"\n");
}

TEST_F(MappedResourceTest, OpensByGamePathWithoutCase) {
    // The file was written as data/texts.res, so both the separator and the case have to be
    // resolved.
    const std::string gamePath = (dir.Path() / "DATA\\TEXTS.RES").string();
    ASSERT_TRUE(archive.OpenResource(gamePath));
    EXPECT_GE(archive.FindEntry("a.txt"), 0);
}

// One corruption of a good archive per row: opening must end with a fatal
// report that names the file and what is wrong, without reading out of bounds.
struct SCorruption {
    const char* label;
    std::function<void(std::vector<std::byte>&)> apply;
    const char* fileMessage; // the text that OpenResource reports
    const char* detail;      // a piece of what is wrong
};

// Overwrites four bytes without a range check, so at + 4 must not exceed the size.
void PutU32(std::vector<std::byte>& bytes, size_t at, uint32_t value) {
    bytes::StoreU32(bytes.data() + at, value);
}
// Start of the record for slot 0. The rows use its next index at 0, data size at 4, data offset at
// 8 and name offset at 18.
size_t Slot0(const std::vector<std::byte>& bytes) {
    return CResourceArchiveWriter::SlotRecordOffset(bytes, 0);
}

// Large values such as 0xFFFFFFF0 also catch a range check done in 32 bits: adding 0x10 to it
// wraps to 0, which would look as if it fitted. The next index rows lie just outside -1 to 3: 4
// equals the entry count and 0xFFFFFFFE reads as -2. Cutting the last byte hits the name table
// because it ends the file.
const SCorruption kCorruptions[] = {
    {"ShortHeader", [](auto& b) { b.resize(10); }, "CMappedResource::OpenResource()\nUnable to read file ",
     "archive header"},
    {"WrongMagic", [](auto& b) { PutU32(b, 0, 0x019CE23D); }, "Wrong format resource file ", "0x019CE23D"},
    {"NegativeCount", [](auto& b) { PutU32(b, 4, 0xFFFFFFFF); },
     "CMappedResource::OpenResource()\nUnable to read file ", "negative"},
    {"HugeCount", [](auto& b) { PutU32(b, 4, 0x7FFFFFFF); }, "CMappedResource::OpenResource()\nUnable to read file ",
     "directory of 2147483647 entries"},
    {"DirectoryBeyondFile", [](auto& b) { PutU32(b, 8, 0xFFFFFFF0); },
     "CMappedResource::OpenResource()\nUnable to read file ", "directory of"},
    {"NameTableBeyondFile", [](auto& b) { PutU32(b, 12, 0xFFFFFFFF); },
     "CMappedResource::OpenResource()\nUnable to read file ", "name table"},
    {"NameOutsideTable", [](auto& b) { PutU32(b, Slot0(b) + 18, 0x7FFFFFFF); },
     "CMappedResource::OpenResource()\nUnable to read file ", "outside the name table"},
    {"DataBeyondFile", [](auto& b) { PutU32(b, Slot0(b) + 8, 0xFFFFFFFF); },
     "CMappedResource::OpenResource()\nUnable to read file ", "beyond the end of the file"},
    {"SizeBeyondFile", [](auto& b) { PutU32(b, Slot0(b) + 4, static_cast<uint32_t>(b.size())); },
     "CMappedResource::OpenResource()\nUnable to read file ", "beyond the end of the file"},
    {"NextIndexTooLarge", [](auto& b) { PutU32(b, Slot0(b), 4); },
     "CMappedResource::OpenResource()\nUnable to read file ", "next index 4"},
    {"NextIndexBelowMinusOne", [](auto& b) { PutU32(b, Slot0(b), 0xFFFFFFFE); },
     "CMappedResource::OpenResource()\nUnable to read file ", "next index -2"},
    {"TruncatedNameTable", [](auto& b) { b.resize(b.size() - 1); },
     "CMappedResource::OpenResource()\nUnable to read file ", "name table"},
};

// Carries one row as its parameter; both tests below run for each row.
class MappedResourceCorruptionTest : public ::testing::TestWithParam<SCorruption> {};

TEST_P(MappedResourceCorruptionTest, FileIsRefusedWithAClearFatalReport) {
    CTempDir dir;
    auto bytes = SmallArchive();
    GetParam().apply(bytes);
    const std::string path = dir.WriteFile("bad.res", bytes).string();

    CMappedResource archive;
    // The call ends in the fatal report, but the archive object lives on outside the lambda and
    // can be inspected afterwards.
    const std::string text = FatalTextOf([&] { archive.OpenResource(path); });
    // A match at position 0 means that the report starts with this text. The inner parentheses
    // make a std::string first, as two character pointers cannot be added.
    EXPECT_EQ(text.rfind(GetParam().fileMessage + ("\"" + path + "\""), 0), 0u) << text;
    EXPECT_NE(text.find(GetParam().detail), std::string::npos) << text;
    // Nothing of the bad archive is kept.
    EXPECT_FALSE(archive.HasDirectory());
    EXPECT_EQ(archive.OpenFile("a.txt"), nullptr);
}

TEST_P(MappedResourceCorruptionTest, ImageIsRefusedWithAClearFatalReport) {
    auto bytes = SmallArchive();
    GetParam().apply(bytes);
    CMappedResource archive;
    const std::string text = FatalTextOf([&] { archive.AttachMemory(bytes, "figures.res"); });
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\"figures.res\""), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().detail), std::string::npos) << text;
    // An image too short for the 16-byte header counts as a wrong format, while a short file is
    // reported as unreadable. The 10 bytes of ShortHeader therefore expect a different opening
    // here than in the file test.
    const bool badFormat = std::string(GetParam().fileMessage).starts_with("Wrong") || bytes.size() < 16;
    EXPECT_EQ(text.starts_with("Wrong format resource\n"), badFormat) << text;
    EXPECT_FALSE(archive.HasDirectory());
}

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Corruptions, MappedResourceCorruptionTest, ::testing::ValuesIn(kCorruptions),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.label); });
