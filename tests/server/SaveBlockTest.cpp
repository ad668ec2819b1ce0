/*
 * Exercises the save block format and the folder operations that keep saves on disk. Payload bytes
 * are wrapped in a block, sometimes damaged at a known offset, and handed to ReadSaveBlock, whose
 * destination must then hold the exact payload or be just as it was. WriteSaveBlock is checked by
 * reading its output back. The folder tests point the global WorkPath at a temporary directory and
 * drive naming, clearing, copying, swapping and recovery there. WorkPath, the write failure switch
 * and the folder sync observer are process-wide, so a test that changes one has to put it back.
 */
#include "server/SaveBlock.h"

#include "server/SaveFiles.h"

#include "net/MemoryStream.h"
#include "platform/FileSystem.h"
#include "tests/support/SaveBlockWriter.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// A payload with the look of a saved state: counted records, names, floats
// and repetition, and a length that is not a multiple of four.
std::vector<uint8_t> SamplePayload(size_t records = 60) {
    // A record takes 19 bytes: a 4-byte scrambled index, a 7-byte terminated name and two
    // little-endian floats (1.0 and 10.0). With the closing byte, 60 records give 60 * 19 + 1 =
    // 1141 bytes, one past a multiple of four. Other counts can land on a multiple: a single
    // record gives 20.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < records; ++i) {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<uint8_t>((i * 2654435761u) >> (8 * b)));
        const std::string name = "unit_" + std::to_string(i % 7);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x41});
    }
    out.push_back(0xAB);
    return out;
}

// A destination holding something else, to show a refused block leaves it be.
CMemoryStream Occupied() {
    // Length 3, position 2 and version 42 are three separate marks, so a reader that only rewinds
    // or only changes the version is noticed too. ExpectUntouched repeats these literals, and the
    // two have to change together.
    CMemoryStream stream = StreamOf({9, 8, 7});
    stream.Seek(2);
    stream.dataVersion = 42;
    return stream;
}

void ExpectUntouched(const CMemoryStream& stream) {
    EXPECT_EQ(BytesOf(stream), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.dataVersion, 42);
}

// Reads a whole block with the accepted version range the game uses, from kOldestSaveVersion to
// kSaveVersion. Passes no fault string, which the reader allows.
bool Read(const std::vector<uint8_t>& block, CMemoryStream& destination, uint32_t magic = kSaveMagicZone) {
    CMemoryStream source = StreamOf(block);
    return ReadSaveBlock(destination, magic, kSaveVersion, kOldestSaveVersion, source);
}

// Overwrites four bytes in little-endian order, as the block's header words are stored. There is
// no bounds check: at + 4 must not exceed the size of bytes.
void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Pins the checksum to fixed values, because a change in its arithmetic would make stored blocks
// fail their check. One to three bytes left over after the last whole word add nothing, so three
// bytes alone give 0, the same as an empty payload.
TEST(SaveChecksum, CoversWholeWordsOnlyModulo32Bits) {
    struct SRow {
        const char* what;
        std::vector<uint8_t> payload;
        uint32_t expected;
    };
    const SRow rows[] = {
        {"empty", {}, 0},
        {"one word", {0x01, 0x00, 0x00, 0x00}, 3},
        {"trailing bytes ignored", {0x01, 0x00, 0x00, 0x00, 0xEE, 0xFF}, 3},
        {"three trailing bytes alone", {0x01, 0x02, 0x03}, 0},
        {"product wraps", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFF01u},
        {"second word folds in", {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, 3},
        {"little-endian words", {0x00, 0x00, 0x00, 0x01}, 0x03000000u},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(SaveChecksum(row.payload.data(), row.payload.size()), row.expected) << row.what;
}

TEST(ReadSaveBlock, EveryVersionLayoutReadsItsPayload) {
    const std::vector<uint8_t> payload = SamplePayload();
    // The versions sit on both sides of the layout changes: 100 is still raw and 101 packed, and
    // the others bracket later steps in the header. 66 is the lowest accepted here; 65 is refused
    // in the corruption table.
    for (int32_t version : {66, 99, 100, 101, 107, 108, 113, 114, 115}) {
        CMemoryStream destination = Occupied();
        // Cleared first so that the check on good below proves the reader sets it, rather than
        // finding it already set.
        destination.good = 0;
        ASSERT_TRUE(Read(BuildSaveBlock(kSaveMagicZone, version, payload), destination)) << version;
        EXPECT_EQ(BytesOf(destination), payload) << version;
        EXPECT_EQ(destination.GetPosition(), 0) << version;
        EXPECT_EQ(destination.dataVersion, version);
        EXPECT_TRUE(destination.good);
    }
}

// With the flag at 0 the bytes after the header are the payload as they stand, and the stored
// checksum is not compared: a matching value and an arbitrary one both have to be accepted.
TEST(ReadSaveBlock, FlagZeroIsTakenRawWhateverItsChecksum) {
    const std::vector<uint8_t> payload = SamplePayload();
    for (uint32_t checksum : {ComputeSaveChecksum(payload), 0x12345678u}) {
        CMemoryStream destination;
        ASSERT_TRUE(Read(BuildSaveBlock(kSaveMagicZone, 114, payload, {checksum, false}), destination));
        EXPECT_EQ(BytesOf(destination), payload);
    }
}

TEST(ReadSaveBlock, AStretchOfBytesAfterTheHeaderIsThePayloadUpToTheVersionThatPacks) {
    // A version 100 block whose payload looks like a packed one stays raw.
    const std::vector<uint8_t> packedLooking = BuildSaveBlock(kSaveMagicZone, 101, SamplePayload());
    std::vector<uint8_t> block = packedLooking;
    // Byte 4 holds the version, after the 4-byte magic. Only this word changes, so the packed
    // bytes stay in place but are now read under the raw layout, and the payload is all that
    // follows the 8-byte header.
    PutU32At(block, 4, 100);
    CMemoryStream destination;
    ASSERT_TRUE(Read(block, destination));
    EXPECT_EQ(BytesOf(destination), std::vector<uint8_t>(packedLooking.begin() + 8, packedLooking.end()));
}

TEST(ReadSaveBlock, ReadsFromTheSourcePositionToItsEnd) {
    const std::vector<uint8_t> payload = SamplePayload(3);
    CMemoryStream source;
    // Four foreign bytes ahead of the block make its start differ from the start of the stream. A
    // reader that rewound the source would take 0xCAFE for the magic and refuse.
    source.WriteUInt32(0xCAFE);
    WriteVersionedSaveBlock(source, kSaveMagicScenario, 108, payload);
    source.Seek(4);
    CMemoryStream destination;
    ASSERT_TRUE(ReadSaveBlock(destination, kSaveMagicScenario, kSaveVersion, kOldestSaveVersion, source));
    EXPECT_EQ(BytesOf(destination), payload);
}

// One corruption per row, each refused with the destination as it was.
TEST(ReadSaveBlock, EverySingleCorruptionIsRefusedLeavingTheDestination) {
    const std::vector<uint8_t> payload = SamplePayload();
    struct SRow {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
        // A word of the fault the reader names.
        const char* fault;
        uint32_t magic = kSaveMagicZone;
    };
    const auto packed = [&](int32_t version) { return BuildSaveBlock(kSaveMagicZone, version, payload); };
    // Takes the block by value, so shortening it never affects the caller's copy.
    const auto cut = [](std::vector<uint8_t> block, size_t length) {
        block.resize(length);
        return block;
    };
    // The cut lengths follow the header of version 115: magic at 0, version at 4, checksum at 8,
    // flag at 12, packed length at 13. A cut at 10 therefore splits the checksum and one at 12
    // drops just the flag. Versions 65 and 116 lie one step outside the range that
    // EveryVersionLayoutReadsItsPayload accepts.
    const SRow rows[] = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, "header"},
        {"header cut", [&] { return cut(packed(114), 6); }, "header"},
        {"other magic", [&] { return packed(114); }, "magic", kSaveMagicParty},
        {"version 65", [&] { return BuildSaveBlock(kSaveMagicZone, 65, payload); }, "version 65"},
        {"version 116", [&] { return BuildSaveBlock(kSaveMagicZone, 116, payload); }, "version 116"},
        {"negative version", [&] { return BuildSaveBlock(kSaveMagicZone, -114, payload); }, "version -114"},
        {"checksum altered (114)",
         [&] {
             // Flipping the lowest bit keeps the block well formed and its packed data intact, so
             // only the comparison of checksums can refuse it.
             return BuildSaveBlock(kSaveMagicZone, 114, payload, {ComputeSaveChecksum(payload) ^ 1, true});
         },
         "checksum"},
        {"checksum altered (108)",
         [&] {
             return BuildSaveBlock(kSaveMagicZone, 108, payload, {ComputeSaveChecksum(payload) + 1, true});
         },
         "checksum"},
        {"checksum cut (115)", [&] { return cut(packed(115), 10); }, "header"},
        {"flag missing (115)", [&] { return cut(packed(115), 12); }, "header"},
        {"packed data cut (115)", [&] { return cut(packed(115), packed(115).size() / 2); }, "damaged"},
        {"packed data cut (101)", [&] { return cut(packed(101), packed(101).size() - 5); }, "damaged"},
        {"packed length beyond the cap",
         [&] {
             std::vector<uint8_t> block = packed(115);
             // Offset 13 is 4 bytes of magic, 4 of version, 4 of checksum and 1 of flag. The value
             // is the smallest one over the cap, which tests the limit itself.
             PutU32At(block, 13, kMaxSavePayload + 1);
             return block;
         },
         "damaged"},
        {"packed length of 4 GiB (101)",
         [&] {
             std::vector<uint8_t> block = packed(101);
             // Version 101 has neither checksum nor flag, so its packed length directly follows
             // the 8-byte header.
             PutU32At(block, 8, 0xFFFFFFFFu);
             return block;
         },
         "damaged"},
        {"packed bits changed (114)",
         [&] {
             std::vector<uint8_t> block = packed(114);
             // One flipped bit in the middle may break the unpacking or may unpack to other bytes
             // that fail the checksum. Either is a valid refusal, so the row's fault word is
             // empty, which matches any text; the loop still demands that some fault is named.
             block[block.size() / 2] ^= 0x10;
             return block;
         },
         ""},
    };
    for (const SRow& row : rows) {
        CMemoryStream destination = Occupied();
        // A fresh source for each row, since reading moves its position.
        CMemoryStream source = StreamOf(row.make());
        std::string fault;
        EXPECT_FALSE(ReadSaveBlock(destination, row.magic, kSaveVersion, kOldestSaveVersion, source, &fault))
            << row.what;
        EXPECT_FALSE(fault.empty()) << row.what;
        EXPECT_NE(fault.find(row.fault), std::string::npos) << row.what << ": " << fault;
        ExpectUntouched(destination);
    }
}

TEST(WriteSaveBlock, WritesAPackedBlockWithTheChecksumThatReadsBack) {
    // 400 records make 7601 bytes, repetitive enough for the size comparison below to hold.
    const std::vector<uint8_t> payload = SamplePayload(400);
    for (int32_t version : {114, kSaveVersion}) {
        CMemoryStream source = StreamOf(payload);
        source.Seek(17); // the position does not limit what is written
        CMemoryStream block;
        WriteSaveBlock(block, kSaveMagicScenario, version, source);
        const std::vector<uint8_t> bytes = BytesOf(block);
        // Guards the fixed indexing below: the header with its flag takes bytes 0 to 12, and
        // packed data has to follow.
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
                  (std::vector<uint8_t>{0xAD, 0xDE, 0, 0, static_cast<uint8_t>(version), 0, 0, 0}));
        // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
        // moved up by 24 bits would not fit a signed int.
        const uint32_t stored = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (uint32_t{bytes[11]} << 24);
        EXPECT_EQ(stored, ComputeSaveChecksum(payload));
        EXPECT_EQ(bytes[12], 1);
        EXPECT_LT(bytes.size(), payload.size()) << "the repetitive payload packs";

        CMemoryStream back;
        // ReadSaveBlock starts at the source's position, so the stream just written has to be
        // rewound first.
        block.Seek(0);
        ASSERT_TRUE(ReadSaveBlock(back, kSaveMagicScenario, kSaveVersion, kOldestSaveVersion, block));
        EXPECT_EQ(BytesOf(back), payload);
        EXPECT_EQ(back.dataVersion, version);
    }
}

// No payload is still a full block: 4 bytes of magic, 4 of version, 4 of zero checksum, the flag 1
// and a packed length of 0 make 17 bytes. More may follow, as the packer can emit bytes even for
// empty input, hence the lower bound on the size.
TEST(WriteSaveBlock, AnEmptySourceGivesACompleteBlock) {
    CMemoryStream source;
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, source);
    const std::vector<uint8_t> bytes = BytesOf(block);
    ASSERT_GE(bytes.size(), 17u);
    // The byte list accepts kSaveVersion only while it is a constant that fits in one byte; a
    // value over 255 would not compile here.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17),
              (std::vector<uint8_t>{0x02, 0x01, 0, 0, kSaveVersion, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));

    // Starts out occupied to show that reading an empty payload clears the old content instead of
    // leaving it.
    CMemoryStream back = Occupied();
    block.Seek(0);
    ASSERT_TRUE(ReadSaveBlock(back, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, block));
    EXPECT_EQ(back.GetLength(), 0);
    EXPECT_EQ(back.dataVersion, kSaveVersion);
}

TEST(WriteSaveBlock, IncompressibleDataStillRoundTrips) {
    std::vector<uint8_t> noise(5000);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        // A fixed seed gives the same bytes on every run. Bits 16 to 23 are taken because the low
        // bits of such a generator repeat after short periods and could be packed.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    CMemoryStream source = StreamOf(noise);
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, source);
    CMemoryStream back;
    block.Seek(0);
    ASSERT_TRUE(ReadSaveBlock(back, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, block));
    EXPECT_EQ(BytesOf(back), noise);
}

// ---- Save names and folders

TEST(IsBareSaveName, RefusesWhatCouldLeaveOrEmptyTheSavesFolder) {
    struct SRow {
        // A std::string rather than a C string, so that the row built with an explicit length of 5
        // keeps its embedded zero byte.
        std::string name;
        bool bare;
    };
    const SRow rows[] = {
        {"Before the bridge", true},
        {"save.01", true},
        {std::string(64, 'x'), true},
        {"", false},
        {std::string(65, 'x'), false},
        {"a/b", false},
        {"a\\b", false},
        {"..", false},
        {"x..y", false},
        {".", false},
        {"C:save", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"del\x7f", false},
        {"current", false},
        {"CURRENT", false},
        {"currently", true},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(IsBareSaveName(row.name), row.bare) << '"' << row.name << '"';
}

// Runs each test with WorkPath inside its own temporary directory. Paths are made by appending to
// WorkPath, so it must end in a separator.
class SaveFilesTest : public ::testing::Test {
protected:
    SaveFilesTest() { WorkPath = dir.Path().string() + "\\"; }
    ~SaveFilesTest() override { WorkPath = savedWorkPath; }

    // Initialised before the constructor body overwrites WorkPath, so it holds the earlier value.
    // The destructor body restores that value before dir is destroyed.
    std::string savedWorkPath = WorkPath;
    CTempDir dir;
};

TEST_F(SaveFilesTest, FoldersLieUnderTheWorkPath) {
    EXPECT_EQ(WorkingFolder(), WorkPath + "saves\\current\\");
    EXPECT_EQ(SaveFolder("Mill"), WorkPath + "saves\\Mill\\");
    EXPECT_NE(SaveBuildFolder("Mill"), SaveFolder("Mill"));
}

TEST_F(SaveFilesTest, ClearSaveFolderMakesTheFolderAndEmptiesIt) {
    EXPECT_TRUE(ClearSaveFolder(SaveFolder("one")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "saves/one"));

    dir.WriteFile("saves/two/scenario.sav", "a");
    dir.WriteFile("saves/two/Zone1.SAV", "b");
    dir.WriteFile("saves/other.sav", "kept");
    EXPECT_TRUE(ClearSaveFolder(SaveFolder("two")));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "saves/two"));
    EXPECT_TRUE(std::filesystem::exists(dir / "saves/other.sav"));
}

// A missing working folder counts as empty and gives the bare 1000000. With files of 1500 and 5
// bytes the result is 1000000 + 1500 + 5 = 1001505; the file in another save's folder adds
// nothing.
TEST_F(SaveFilesTest, EstimateIsAMillionAboveTheWorkingCopy) {
    EXPECT_EQ(EstimateSaveSize(), 1000000);
    dir.WriteFile("saves/current/a.sav", std::string(1500, 'a'));
    dir.WriteFile("saves/current/b.sav", "12345");
    dir.WriteFile("saves/kept/c.sav", "not counted");
    EXPECT_EQ(EstimateSaveSize(), 1001505);
}

TEST_F(SaveFilesTest, WholeFilesGoInAndOutThroughStreams) {
    CMemoryStream data = StreamOf(SamplePayload());
    // WriteFileReplacing does not create the folder, so callers have to do that first.
    EXPECT_FALSE(WriteFileReplacing(WorkPath + "saves\\current\\z.sav", data)) << "no folder yet";
    ASSERT_TRUE(platform::CreateFolder(WorkingFolder()));
    ASSERT_TRUE(WriteFileReplacing(WorkPath + "saves\\current\\z.sav", data));
    CMemoryStream back = Occupied();
    // The path differs in case from the one written, so the lookup must ignore case even where the
    // file system does not. The occupied stream shows that old content is replaced and the
    // position reset from 2 to 0.
    ASSERT_TRUE(ReadWholeFile(WorkPath + "SAVES\\Current\\Z.SAV", back));
    EXPECT_EQ(BytesOf(back), SamplePayload());
    EXPECT_EQ(back.GetPosition(), 0);
    EXPECT_FALSE(ReadWholeFile(WorkPath + "saves\\none.sav", back));
}

TEST_F(SaveFilesTest, ACopyCutOffLeavesTheOldFile) {
    dir.WriteFile("saves/current/z.sav", "new state");
    dir.WriteFile("saves/game/z.sav", "old state");
    // 0 makes the very first write fail, and -1 turns the failure off again. The switch is global,
    // so it is reset before the second copy, which has to succeed.
    platform::SetWriteFailureAfter(0);
    EXPECT_FALSE(CopyFileOver(WorkingFolder() + "z.sav", SaveFolder("game") + "z.sav"));
    platform::SetWriteFailureAfter(-1);
    EXPECT_EQ(ReadWholeFile(dir / "saves/game/z.sav").size(), 9u);
    // Listing everything shows that the failed copy left no partial or temporary file beside the
    // old one.
    EXPECT_EQ(platform::ListFiles(SaveFolder("game"), "*"), std::vector<std::string>{"z.sav"});

    EXPECT_TRUE(CopyFileOver(WorkingFolder() + "z.sav", SaveFolder("game") + "z.sav"));
    const auto copied = ReadWholeFile(dir / "saves/game/z.sav");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied.data()), copied.size()), "new state");
}

// The swap replaces the folder as a whole and does not merge: a.sav exists only in the old save
// and must be gone afterwards. The built folder is the save's name with "..new" appended.
TEST_F(SaveFilesTest, ReplaceFolderSwapsInTheBuiltSaveWhole) {
    dir.WriteFile("saves/game/scenario.sav", "old");
    dir.WriteFile("saves/game/a.sav", "old zone");
    dir.WriteFile("saves/game..new/scenario.sav", "new");
    ASSERT_TRUE(ReplaceFolder(SaveBuildFolder("game"), SaveFolder("game")));
    EXPECT_EQ(platform::ListFiles(SaveFolder("game"), "*"), std::vector<std::string>{"scenario.sav"});
    EXPECT_EQ(ReadWholeFile(dir / "saves/game/scenario.sav").size(), 3u);
    // Only the save itself is left in the saves folder.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "saves"))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"game"});

    // A first save has nothing to replace; a missing built folder changes nothing.
    dir.WriteFile("saves/fresh..new/scenario.sav", "first");
    EXPECT_TRUE(ReplaceFolder(SaveBuildFolder("fresh"), SaveFolder("fresh")));
    EXPECT_TRUE(std::filesystem::exists(dir / "saves/fresh/scenario.sav"));
    // The first swap already consumed the built folder of "game", so this call has no source. It
    // must fail before moving the standing save out of the way.
    EXPECT_FALSE(ReplaceFolder(SaveBuildFolder("game"), SaveFolder("game")));
    EXPECT_TRUE(std::filesystem::exists(dir / "saves/game/scenario.sav"));
}

TEST_F(SaveFilesTest, ReplaceFolderSyncsTheSavesFolderOnceTheNewSaveStandsInPlace) {
    // Resolved to the platform's form of the path, so that it can be compared with the folders the
    // observer is given.
    const std::filesystem::path saves = platform::ResolveDataPath(WorkPath + "saves");
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "over an old save" : "a first save");
        const std::string name = replacing ? "game" : "fresh";
        if (replacing)
            dir.WriteFile("saves/game/scenario.sav", "old");
        dir.WriteFile("saves/" + name + "..new/scenario.sav", "new");
        // What the saves folder held each time it was synced.
        std::vector<std::string> seen;
        platform::SetFolderSyncObserver([&](const std::filesystem::path& folder) {
            if (folder != saves)
                return;
            // Reads the save at the moment of the sync. A sync made between the two renames would
            // find no new save in place and record something other than "new".
            const auto content = ReadWholeFile(dir / ("saves/" + name + "/scenario.sav"));
            seen.emplace_back(reinterpret_cast<const char*>(content.data()), content.size());
        });
        const bool replaced = ReplaceFolder(SaveBuildFolder(name), SaveFolder(name));
        // The observer refers to locals of this round, so it is removed before a failing assertion
        // can leave the scope.
        platform::SetFolderSyncObserver({});
        ASSERT_TRUE(replaced);
        ASSERT_FALSE(seen.empty()) << "the renames were never synced";
        EXPECT_EQ(seen.front(), "new") << "the first sync follows the renames";
        EXPECT_FALSE(std::filesystem::exists(dir / ("saves/" + name + "..old")));
    }
}

// A crash between the swap's two renames leaves the old save set aside and
// no save of its name; the next listing or load finishes the swap.
TEST_F(SaveFilesTest, ASaveLeftSetAsideIsPutBackAndOneBesideItsReplacementGoes) {
    // Covers both recovery calls against both states a swap can leave. Without a replacement the
    // old save gets its name back; with one, the replacement wins and the copy set aside is
    // deleted.
    const struct {
        const char* name;
        bool replacementStands;
        bool listing; // the whole folder (a listing) or the one save (a load)
        const char* left;
    } rows[] = {
        {"lone, by a listing", false, true, "old"},
        {"lone, by a load", false, false, "old"},
        {"beside its replacement, by a listing", true, true, "new"},
        {"beside its replacement, by a load", true, false, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round starts from an empty saves folder, as the round before has already recovered
        // "slot".
        std::filesystem::remove_all(dir / "saves");
        dir.WriteFile("saves/slot..old/scenario.sav", "old");
        if (row.replacementStands)
            dir.WriteFile("saves/slot/scenario.sav", "new");
        dir.WriteFile("saves/other/scenario.sav", "other");
        if (row.listing)
            RecoverSetAsideSaves();
        else
            RecoverSetAsideSave("slot");
        const auto content = ReadWholeFile(dir / "saves/slot/scenario.sav");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.data()), content.size()), row.left);
        EXPECT_FALSE(std::filesystem::exists(dir / "saves/slot..old"));
        EXPECT_TRUE(std::filesystem::exists(dir / "saves/other/scenario.sav")) << "other saves stay as they are";
    }
}
