/*
 * Opens small archives through CMappedFileResource, which maps the file and hands out pointers
 * into the view. Entries are therefore not counted, and a write to one goes to the file itself.
 * Each test writes its archive into its own temporary folder, and FatalTextOf collects the text of
 * a fatal report so that the test can go on and compare it.
 */
#include "core/MappedFileResource.h"

#include "core/ByteReader.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<std::byte> FigureArchive() {
    CResourceArchiveWriter writer;
    writer.Add("knight.fig", "knight figure");
    writer.Add("horse.fig", "horse");
    return writer.Build();
}

} // namespace

TEST(MappedFileResourceTest, EntriesPointIntoTheMappingAndNeedNoRelease) {
    CTempDir dir;
    const std::string path = dir.WriteFile("figures.res", FigureArchive()).string();
    CMappedFileResource archive;
    ASSERT_TRUE(archive.OpenResource(path));
    EXPECT_TRUE(archive.IsMemoryImage());

    uint32_t size = 0;
    // The entry is stored as "knight.fig", so the lookup ignores case.
    std::byte* first = archive.OpenFile("KNIGHT.FIG", &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), size), "knight figure");
    EXPECT_EQ(archive.OpenFile("knight.fig"), first); // the same bytes of the view
    EXPECT_TRUE(archive.CloseFile(first));
    // Releasing the same address twice succeeds because there is no count to run down.
    EXPECT_TRUE(archive.CloseFile(first));
    EXPECT_EQ(archive.GetOpenEntryCount(), 0u);
    EXPECT_EQ(archive.OpenFile("rider.fig"), nullptr);

    archive.CloseResource();
    EXPECT_EQ(archive.OpenFile("knight.fig"), nullptr);
    EXPECT_FALSE(archive.HasDirectory());
}

TEST(MappedFileResourceTest, MissingFileAnswersFalseWithoutReport) {
    CTempDir dir;
    CMappedFileResource archive;
    // A missing file is an ordinary false here, while CMappedResource reports it as fatal.
    std::string text = FatalTextOf([&] { EXPECT_FALSE(archive.OpenResource((dir / "none.res").string())); });
    EXPECT_EQ(text, "");
    EXPECT_FALSE(archive.HasDirectory());
}

TEST(MappedFileResourceTest, WritableMappingReachesTheFile) {
    CTempDir dir;
    const std::string path = dir.WriteFile("figures.res", FigureArchive()).string();
    {
        // The inner scope ends the writable mapping before the file is opened again. The new text
        // has the same 5 bytes as the old one, since the write goes straight over the entry's
        // data.
        CMappedFileResource archive;
        ASSERT_TRUE(archive.OpenResource(path, true));
        std::memcpy(archive.OpenFile("horse.fig"), "HORSE", 5);
        archive.Flush();
    }
    CMappedFileResource again;
    ASSERT_TRUE(again.OpenResource(path));
    EXPECT_EQ(std::memcmp(again.OpenFile("horse.fig"), "HORSE", 5), 0);
}

TEST(MappedFileResourceTest, DamagedDirectoryNamesTheFile) {
    CTempDir dir;
    auto bytes = FigureArchive();
    // Overwrites the data offset in the record of slot 1 with a value far beyond the file, which
    // is why the report speaks of entry 1.
    bytes::StoreU32(bytes.data() + CResourceArchiveWriter::SlotRecordOffset(bytes, 1) + 8, 0xFFFFFF00);
    const std::string path = dir.WriteFile("figures.res", bytes).string();
    CMappedFileResource archive;
    const std::string text = FatalTextOf([&] { archive.OpenResource(path); });
    EXPECT_NE(text.find("Unable to read file \"" + path + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("entry 1: data"), std::string::npos) << text;
}

TEST(MappedFileResourceTest, EmptyFileIsAWrongFormat) {
    CTempDir dir;
    const std::string path = dir.WriteFile("empty.res", std::string_view()).string();
    CMappedFileResource archive;
    const std::string text = FatalTextOf([&] { archive.OpenResource(path); });
    EXPECT_TRUE(text.starts_with("Wrong format resource\n")) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
}
