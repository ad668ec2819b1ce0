// The interface's saved-game chunk, the shown tutorial sections' text, the
// interface command words and the multiplayer event texts.

#include "ui/Interface3D_Data.h"

#include "net/MemoryStream.h"
#include "tests/support/InterfaceChunkWriter.h"
#include "tests/support/StreamBytes.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

namespace {

// Each field gets a value of its own, so a field read from the wrong place or left out shows up in
// the comparison with Expected(). The pairs stay empty here, and a test that wants some adds them
// itself.
SInterfaceChunkFields FullFields() {
    SInterfaceChunkFields fields;
    fields.bytes[0] = 1;
    fields.bytes[1] = 2;
    fields.bytes[2] = 3;
    fields.values[0] = -5;
    fields.values[1] = 70000;
    fields.values[2] = 9;
    fields.queuedTutorial = "camp_2";
    fields.queuedTutorialPage = 4;
    fields.lastQuestPart = "part3";
    return fields;
}

// What a reader should leave after a chunk of that version, starting from `before`.
SInterfaceSavedState Expected(const SInterfaceSavedState& before, int32_t version) {
    // Copying `before` first is what lets a field that the version lacks keep the caller's value
    // instead of a default.
    SInterfaceSavedState state = before;
    state.byte1 = 1;
    state.byte2 = 2;
    state.byte3 = 3;
    state.value1 = -5;
    state.value2 = 70000;
    // Each later field came with its own version, and the limits are inclusive. Version 92, for
    // example, takes value3 and queuedTutorial from the chunk but keeps the old page and quest
    // part.
    if (version >= 71)
        state.value3 = 9;
    if (version >= 86)
        state.queuedTutorial = "camp_2";
    if (version >= 93)
        state.queuedTutorialPage = 4;
    if (version >= 95)
        state.lastQuestPart = "part3";
    return state;
}

TEST(InterfaceChunkTest, EachVersionReadsItsFieldsAndLeavesTheRest) {
    SInterfaceSavedState before;
    // These differ from the values in FullFields(), so a field that should be left alone can be
    // told from one that was read.
    before.value3 = 77;
    before.queuedTutorial = "old";
    before.queuedTutorialPage = 8;
    before.lastQuestPart = "oldpart";
    SInterfaceChunkFields fields = FullFields();
    // Expected() sets nothing for the pairs, so the reader only has to step over them, the one
    // with an empty name included. Losing count here would shift every field behind them.
    fields.pairs = {{"a", 1}, {"", 2}};
    // Each limit is tried together with the version just below it. The huge last number shows that
    // a version above the newest limit is read in the newest layout.
    for (const int32_t version : {70, 71, 85, 86, 92, 93, 94, 95, 2000000000}) {
        SCOPED_TRACE(version);
        CMemoryStream stream = StreamOf(InterfaceChunkBytes(fields, version));
        // The chunk's layout is chosen by the version on the stream, as ReadInterfaceChunk gets no
        // version argument.
        stream.dataVersion = version;
        SInterfaceSavedState state = before;
        ASSERT_TRUE(ReadInterfaceChunk(stream, state));
        EXPECT_EQ(state, Expected(before, version));
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    }
}

TEST(InterfaceChunkTest, TheRootsChunkRoundTripsInTheNewestLayout) {
    CInterface3D root;
    SInterfaceSavedState& state = root.GetSavedState();
    // `state` refers to the root's own saved state, so this assignment fills what WriteSaveChunk
    // is about to write.
    state = Expected(state, 95);
    CMemoryStream stream;
    root.WriteSaveChunk(stream);
    EXPECT_EQ(BytesOf(stream), InterfaceChunkBytes(FullFields(), 95));

    CInterface3D loaded;
    // Writing left the position at the end. dataVersion keeps its default, which has to select the
    // newest layout for the comparison below to hold.
    stream.Seek(0);
    ASSERT_TRUE(loaded.ReadSaveChunk(stream));
    EXPECT_EQ(loaded.GetSavedState(), state);

    loaded.ClearSavedPanelState();
    EXPECT_EQ(loaded.GetSavedState().value3, 0);
    EXPECT_EQ(loaded.GetSavedState().queuedTutorial, "camp_2");
}

TEST(InterfaceChunkTest, DamagedChunksFailAndChangeNothing) {
    struct SRow {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Three bytes and three 4-byte values put the pair count at offset 15, lowest byte first. FF
    // FF FF 7F therefore reads as 2147483647, far more pairs than the chunk can hold.
    std::vector<uint8_t> hugeCount = InterfaceChunkBytes(FullFields(), 95);
    // The count after the three bytes and three values.
    hugeCount[15] = 0xFF;
    hugeCount[16] = 0xFF;
    hugeCount[17] = 0xFF;
    hugeCount[18] = 0x7F;
    // With FF as the top byte too, the count becomes -1, which a check against an upper limit
    // alone would let through.
    std::vector<uint8_t> negativeCount = hugeCount;
    negativeCount[18] = 0xFF;
    // The quest part is the last field in version 95, so dropping one byte removes just its
    // closing zero.
    std::vector<uint8_t> cut = InterfaceChunkBytes(FullFields(), 95);
    cut.pop_back();
    // In version 86 the tutorial name comes last, as the page number only follows from version 93.
    std::vector<uint8_t> unterminatedName = InterfaceChunkBytes(FullFields(), 86);
    unterminatedName.pop_back();
    const SRow rows[] = {
        {"empty", {}},
        {"cut in the values", {1, 2, 3, 4}},
        {"pair count beyond the bytes left", hugeCount},
        {"negative pair count", negativeCount},
        {"quest part without its zero", cut},
        {"tutorial name without its zero", unterminatedName},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream = StreamOf(row.bytes);
        SInterfaceSavedState state;
        state.lastQuestPart = "kept";
        const SInterfaceSavedState before = state;
        EXPECT_FALSE(ReadInterfaceChunk(stream, state));
        // Some rows fail on a late field, after the earlier ones were read well. The reader must
        // therefore not touch the caller's state until the whole chunk has been read.
        EXPECT_EQ(state, before);
    }
}

TEST(TutorialPagesTest, LinesOfTwoWordsOrMoreCountAndALaterLineWins) {
    // Spaces and tabs both separate words, and a third word is ignored. "lonely" has no page and
    // is dropped, "camp 4" replaces "camp 3", and "x" is not a number and becomes page 0.
    EXPECT_EQ(ParseTutorialPages("camp 3\nlonely\n\n  battle\t2 extra\r\ncamp 4\nmap x\n"),
              (TutorialPages{{"battle", 2}, {"camp", 4}, {"map", 0}}));
    // Lines come out ordered by name, whatever order the pages were given in.
    EXPECT_EQ(FormatTutorialPages({{"b", -1}, {"a", 2}}), "a 2\nb -1\n");
    EXPECT_EQ(ParseTutorialPages(FormatTutorialPages({{"x", 99999}})), (TutorialPages{{"x", 99999}}));
}

TEST(InterfaceCommandTest, TheFirstWordIsLowerCasedAndTheRestKept) {
    // Runs of spaces at the start, middle and end must not produce empty arguments.
    const SInterfaceCommand command = ParseInterfaceCommand("  SaY  Key_A  Bob ");
    EXPECT_EQ(command.word, "say");
    EXPECT_EQ(command.args, (std::vector<std::string>{"Key_A", "Bob"}));
    EXPECT_TRUE(ParseInterfaceCommand("   ").word.empty());
}

TEST(MultiplayerEventTextTest, KeysByTypeAndOnlyTheNameIsSubstituted) {
    EXPECT_EQ(MultiplayerEventKey(0), "kwd_player_connected");
    EXPECT_EQ(MultiplayerEventKey(12), "reserved_02");
    EXPECT_EQ(MultiplayerEventKey(13), "");
    EXPECT_EQ(MultiplayerEventKey(-1), "");
    // Without a text archive the key itself is the text.
    EXPECT_EQ(CInterface3D::MultiplayerEventText(13, nullptr), "");
    EXPECT_EQ(CInterface3D::MultiplayerEventText(1, nullptr), "kwd_player_disconnected");

    struct SRow {
        const char* format;
        const char* expected;
    };
    // The text is not run through printf. The first %s becomes the name and %% becomes a single
    // percent sign, while a second %s, other specifiers and a lone % at the end are copied as they
    // stand.
    const SRow rows[] = {
        {"%s joined", "Ann joined"},          {"%s%s", "Ann%s"},      {"%n%s %d %x", "%nAnn %d %x"},
        {"100%% sure, %s", "100% sure, Ann"}, {"no name", "no name"}, {"trailing %", "trailing %"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(FormatEventText(row.format, "Ann"), row.expected);
    }
}

} // namespace
