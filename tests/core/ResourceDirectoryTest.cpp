/*
 * Checks name hashing, directory lookup, mask matching and listing on archive images built in
 * memory. CResourceArchiveWriter collects entries and lays them out as bytes, SImage attaches
 * those bytes to a CMappedResource, and the tests query that archive by name, slot or mask. An
 * entry's home slot is its hash modulo the entry count, and colliding entries are reached through
 * next-slot links; two tests break those links on purpose. The closing test compares the writer's
 * output with a hand-made image, which is what lets the other tests lean on its layout.
 */
#include "core/ResourceDirectory.h"

#include "core/ByteReader.h"
#include "core/MappedResource.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// An archive image attached from memory; the image outlives the archive.
struct SImage {
    // Must stay ahead of archive: members are destroyed in reverse order, so the attached bytes
    // are freed only after the archive is gone.
    std::vector<std::byte> bytes;
    CMappedResource archive;

    explicit SImage(std::vector<std::byte> image) : bytes(std::move(image)) { archive.AttachMemory(bytes); }
};

// Starts from a vector holding "stale" so that a FindFiles that appends instead of replacing shows
// up as an extra name, even when nothing matches.
std::vector<std::string> Names(const CResourceDirectory& directory, std::optional<std::string_view> mask) {
    std::vector<std::string> names{"stale"};
    directory.FindFiles(names, mask);
    return names;
}

} // namespace

TEST(ResourceDirectoryTest, HashSumsLowerCasedUnsignedBytes) {
    EXPECT_EQ(CResourceDirectory::HashName("abc"), 97u + 98u + 99u);
    EXPECT_EQ(CResourceDirectory::HashName("ABC"), CResourceDirectory::HashName("abc"));
    // Bytes above 127 count unsigned and are not case-folded.
    EXPECT_EQ(CResourceDirectory::HashName("\xC9\xE9"), 0xC9u + 0xE9u);
    EXPECT_EQ(CResourceDirectory::HashName(""), 0u);
}

TEST(ResourceDirectoryTest, EmptyArchiveFindsAndListsNothing) {
    CResourceArchiveWriter writer;
    SImage image(writer.Build());
    EXPECT_EQ(image.archive.GetEntryCount(), 0);
    // With no entries there is no slot count to divide the hash by, so this must be answered
    // before any modulo.
    EXPECT_EQ(image.archive.FindEntry("anything"), -1);
    EXPECT_TRUE(Names(image.archive, std::nullopt).empty());
    EXPECT_EQ(image.archive.OpenFile("anything"), nullptr);
}

TEST(ResourceDirectoryTest, LookupIgnoresCaseOfAsciiLetters) {
    CResourceArchiveWriter writer;
    writer.Add("a\\b.txt", "one");
    writer.Add("c.dat", "two");
    SImage image(writer.Build());
    const int index = image.archive.FindEntry("A\\B.TXT");
    ASSERT_GE(index, 0);
    EXPECT_EQ(image.archive.GetEntryName(index), "a\\b.txt");
    EXPECT_EQ(image.archive.FindEntry("a\\b.tx"), -1);
    EXPECT_EQ(image.archive.FindEntry("a/b.txt"), -1);
}

// Many names with few distinct hashes force long, merging chains; every
// entry must still be reachable from its own home slot.
TEST(ResourceDirectoryTest, EveryEntryOfACrowdedArchiveIsFound) {
    CResourceArchiveWriter writer;
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        // Anagrams share a hash: "ab3", "ba3"... collide on purpose.
        std::string name = (i % 2 ? "ba" : "ab") + std::to_string(i / 2) + ".bin";
        names.push_back(name);
        writer.Add(name, name);
    }
    SImage image(writer.Build());
    ASSERT_EQ(image.archive.GetEntryCount(), 2000);
    for (const std::string& name : names) {
        const int index = image.archive.FindEntry(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(image.archive.GetEntryName(index), name);
        uint32_t size = 0;
        const std::byte* data = image.archive.OpenFile(name, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), name);
    }
    // The absent name hashes to 603, the same as "ab1.bin", so the miss is decided by comparing
    // names along a populated chain.
    EXPECT_EQ(image.archive.FindEntry("zz.bin"), -1);
}

TEST(ResourceDirectoryTest, EntryOffItsChainIsNotFound) {
    // Both names hash to slot 0 of two; unchained, the second lands in slot 1
    // where no chain leads.
    CResourceArchiveWriter writer;
    writer.Add("aa", "first");  // 194 % 2 = 0
    writer.Add("bb", "second"); // 196 % 2 = 0
    SImage image(writer.BuildUnchained());
    EXPECT_EQ(image.archive.FindEntry("aa"), 0);
    // The entry is in the directory, but a lookup follows links alone and does not fall back to
    // scanning the slots.
    EXPECT_EQ(image.archive.FindEntry("bb"), -1);

    CResourceArchiveWriter chained;
    chained.Add("aa", "first");
    chained.Add("bb", "second");
    SImage good(chained.Build());
    EXPECT_GE(good.archive.FindEntry("bb"), 0);
}

TEST(ResourceDirectoryTest, LoopingChainEndsTheSearch) {
    CResourceArchiveWriter writer;
    // Home slots are 194 % 3 = 2, 198 % 3 = 0 and 98 % 3 = 2, so "aa" and "b" compete for slot 2.
    writer.Add("aa", "x");
    writer.Add("cc", "y");
    writer.Add("b", "z");
    auto bytes = writer.Build();
    // Point every slot at the next one in a ring: a walk for an absent name
    // with home slot 0 would go on forever without its bound.
    for (int slot = 0; slot < 3; ++slot)
        CResourceArchiveWriter::SetNextIndex(bytes, slot, (slot + 1) % 3);
    SImage image(std::move(bytes));
    EXPECT_EQ(image.archive.FindEntry("ff"), -1); // 204 % 3 = 0
    // The ring passes through every slot, so an entry that is present is met wherever the writer
    // put it.
    EXPECT_GE(image.archive.FindEntry("cc"), 0);
}

struct SMaskRow {
    // Becomes the test's name, so it must be unique and made of letters, digits or underscores.
    const char* label;
    const char* mask;
    const char* name;
    bool matches;
};

class MaskTest : public ::testing::TestWithParam<SMaskRow> {};

TEST_P(MaskTest, Matches) {
    const SMaskRow& row = GetParam();
    EXPECT_EQ(CResourceDirectory::MaskMatches(row.mask, row.name), row.matches) << row.mask << " vs " << row.name;
}

// A mask is split into folder, name and extension, and a folder or extension it omits matches
// anything. A star ends the comparison of its part, so "a*z.txt" accepts "abcdef.txt" although no
// z follows; surplus question marks may match nothing. Splitting happens at the last dot:
// "a.tar.gz" has the extension "gz", which a split at the first dot would miss.
INSTANTIATE_TEST_SUITE_P(ResourceDirectoryTest, MaskTest,
                         ::testing::Values(SMaskRow{"StarExtension", "*.wav", "music\\Theme.WAV", true},
                                           SMaskRow{"StarExtensionOther", "*.wav", "theme.mp3", false},
                                           SMaskRow{"NoExtensionMatchesAny", "foo", "foo.bar", true},
                                           SMaskRow{"NoExtensionPlain", "foo", "foo", true},
                                           SMaskRow{"NoExtensionOtherName", "foo", "food", false},
                                           SMaskRow{"QuestionMark", "a?c.*", "abc.txt", true},
                                           SMaskRow{"QuestionMarkTooLong", "a?c.*", "abcd.txt", false},
                                           SMaskRow{"TrailingQuestionMarksOnShortName", "ab??.txt", "ab.txt", true},
                                           SMaskRow{"MaskEndsFirst", "ab.txt", "abc.txt", false},
                                           SMaskRow{"StarEndsComparison", "a*z.txt", "abcdef.txt", true},
                                           SMaskRow{"FolderMustMatch", "sounds\\*.mp", "music\\a.mp", false},
                                           SMaskRow{"FolderMatchesWithoutCase", "SOUNDS\\*.mp", "sounds\\a.MP", true},
                                           SMaskRow{"NoFolderMatchesAnyFolder", "*.mp", "deep\\er\\a.mp", true},
                                           SMaskRow{"DriveMustMatch", "c:*.txt", "d:a.txt", false},
                                           SMaskRow{"EmptyFileNameMatchesOnlyEmpty", ".cfg", "a.cfg", false},
                                           SMaskRow{"EmptyFileNameMatchesEmpty", ".cfg", ".cfg", true},
                                           SMaskRow{"LastDotSplits", "*.gz", "a.tar.gz", true}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.label); });

TEST(ResourceDirectoryTest, FindFilesListsInDirectoryOrder) {
    CResourceArchiveWriter writer;
    for (const char* name : {"one.WAV", "two.mp", "three.wav", "foo", "foo.bar", "abc.txt", "abcd.txt"})
        writer.Add(name, "x");
    SImage image(writer.Build());

    std::vector<std::string> expected;
    // Slots follow the hashes, not the order of Add, so the expected list is read off the
    // directory itself.
    for (int slot = 0; slot < image.archive.GetEntryCount(); ++slot) {
        std::string name(image.archive.GetEntryName(slot));
        if (name.ends_with(".WAV") || name.ends_with(".wav"))
            expected.push_back(name);
    }
    EXPECT_EQ(Names(image.archive, "*.wav"), expected);
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(Names(image.archive, std::nullopt).size(), 7u);
    auto foo = Names(image.archive, "foo");
    std::sort(foo.begin(), foo.end());
    EXPECT_EQ(foo, (std::vector<std::string>{"foo", "foo.bar"}));
    EXPECT_EQ(Names(image.archive, "a?c.*"), (std::vector<std::string>{"abc.txt"}));
}

TEST(ResourceDirectoryTest, WriterLaysOutTheArchiveByteForByte) {
    CResourceArchiveWriter writer;
    writer.Add("aa", "x");  // hash 194: home slot 0 of 2
    writer.Add("bb", "yz"); // hash 196: home slot 0 too, chained into slot 1
    CByteWriter expected;
    expected.U32(0x019CE23C);
    expected.I32(2);
    expected.U32(19); // directory right after the three data bytes
    expected.U32(4);
    expected.Text("xyz");
    // Data offsets count from the start of the image, where the header takes 16 bytes, so "x" is
    // at 16 and "yz" at 17; name offsets count from the start of the name block. The first entry's
    // link leads to slot 1 and -1 ends the chain.
    for (auto [next, size, offset, nameOffset] : {std::array<int32_t, 4>{1, 1, 16, 0}, {-1, 2, 17, 2}}) {
        expected.I32(next);
        expected.U32(static_cast<uint32_t>(size));
        expected.U32(static_cast<uint32_t>(offset));
        expected.U32(0);
        expected.U16(2);
        expected.U32(static_cast<uint32_t>(nameOffset));
    }
    expected.Text("aabb");
    EXPECT_EQ(writer.Build(), expected.Buffer());
    EXPECT_EQ(writer.SlotOf("bb"), 1);
}
