/*
 * Pins down the rules of an animation timeline: adding and looping entries, summing their length,
 * comparing two timelines and saving them as bytes. A second value of 255 marks an entry without
 * one, and a duration of -1 marks an open end. The read tests start from bytes that Write made, so
 * both directions have to agree on one layout.
 */
#include "rules/AnimSequence.h"

#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

SAnimEntry Entry(uint8_t animation, uint8_t second, int32_t duration, int32_t mode = SAnimEntry::ModePlay) {
    SAnimEntry e;
    e.animation = animation;
    e.second = second;
    e.duration = duration;
    e.mode = mode;
    return e;
}

} // namespace

TEST(AnimSequenceTest, SetLastSecondLoopsTheLastEntryOrAppendsAnOpenOne) {
    struct Row {
        const char* name;
        std::vector<SAnimEntry> before;
        std::vector<SAnimEntry> after;
    };
    const Row rows[] = {
        {"empty timeline gets a bare looping entry", {}, {Entry(255, 9, -1)}},
        {"a last entry without second loops after playing", {Entry(3, 255, 12)}, {Entry(3, 9, -1)}},
        {"a last entry that already loops gets a new entry", {Entry(3, 4, -1)}, {Entry(3, 4, -1), Entry(255, 9, -1)}},
    };
    for (const Row& row : rows) {
        CAnimSequence seq;
        seq.entries = row.before;
        // Of the entry (3, 255, 12) only the second and the duration change: 12 becomes -1, since
        // an entry that loops has no end.
        seq.SetLastSecond(9);
        EXPECT_EQ(seq.entries, row.after) << row.name;
    }
}

TEST(AnimSequenceTest, TotalDurationIsTheSumOrOpenEnded) {
    CAnimSequence seq;
    EXPECT_EQ(seq.TotalDuration(), 0);
    seq.Append(1, 7);
    seq.Append(2, 5);
    EXPECT_EQ(seq.TotalDuration(), 12);
    EXPECT_FALSE(seq.HasOpenEnded());
    seq.SetLastSecond(4);
    // The call before turned the entry of duration 5 into an open one. The total is then -1 as a
    // whole, not 7 plus -1.
    EXPECT_EQ(seq.TotalDuration(), -1);
    EXPECT_TRUE(seq.HasOpenEnded());
}

TEST(AnimSequenceTest, AppendMakesAPlainPlayEntryAndGrowsInSteps) {
    CAnimSequence seq;
    seq.Append(17, 30);
    ASSERT_EQ(seq.Size(), 1u);
    EXPECT_EQ(seq.entries[0], Entry(17, 255, 30));
    EXPECT_GE(seq.entries.capacity(), 4u);
}

TEST(AnimSequenceTest, EqualityComparesEveryEntryFieldButNotTheStart) {
    CAnimSequence a;
    a.Append(1, 5);
    a.startTick = 10;
    CAnimSequence b = a;
    b.startTick = 99;
    EXPECT_TRUE(a == b);
    b.entries[0].parameter = 1;
    EXPECT_FALSE(a == b);
    // Copying a again undoes the parameter change, so the modes are the only difference left.
    b = a;
    b.SetModes(SAnimEntry::ModeLocomotion);
    EXPECT_FALSE(a == b);
}

TEST(AnimSequenceTest, SavedFormIsCountEntriesThenStartLittleEndian) {
    CAnimSequence seq;
    SAnimEntry e = Entry(0x11, 0x22, 0x01020304, 2);
    e.parameter = 0x33;
    seq.Append(e);
    seq.startTick = -1;
    CMemoryStream stream;
    seq.Write(stream);
    const std::vector<uint8_t> expected = {
        1,    0,    0,    0,    // count
        0x11, 0x22, 0x33, 0,    // animation, second, parameter, reserved
        4,    3,    2,    1,    // duration
        2,    0,    0,    0,    // mode
        0xFF, 0xFF, 0xFF, 0xFF, // start tick
    };
    EXPECT_EQ(BytesOf(stream), expected);

    CAnimSequence back;
    stream.Seek(0);
    ASSERT_TRUE(back.Read(stream));
    EXPECT_TRUE(back == seq);
    EXPECT_EQ(back.startTick, -1);
}

TEST(AnimSequenceTest, DamagedSavedFormsAreRefusedAndLeaveTheTimelineEmpty) {
    CAnimSequence good;
    good.Append(1, 5);
    good.Append(2, 6);
    good.startTick = 40;
    CMemoryStream written;
    good.Write(written);
    const std::vector<uint8_t> valid = BytesOf(written);

    // Stores the count low byte first over the leading four bytes. Going through uint32_t keeps
    // the shifts of -1 well defined and gives four 0xFF bytes.
    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> bytes = valid;
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
        return bytes;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The valid form has 32 bytes: count 4, two entries of 12, start tick 4. A count of 3 leaves
    // only the 4 tick bytes for the third entry, and cutting 9 bytes leaves 7 of the second
    // entry's 12.
    const Row rows[] = {
        {"no bytes at all", {}},
        {"count cut short", {2, 0}},
        {"negative count", withCount(-1)},
        {"count beyond the limit", withCount(static_cast<int32_t>(CAnimSequence::kMaxEntries) + 1)},
        {"count beyond the data", withCount(3)},
        {"start tick missing", std::vector<uint8_t>(valid.begin(), valid.end() - 4)},
        {"last entry cut short", std::vector<uint8_t>(valid.begin(), valid.end() - 9)},
    };
    for (const Row& row : rows) {
        CMemoryStream stream = StreamOf(row.bytes);
        CAnimSequence seq;
        // Old contents are put in first, so that a refused read has to clear them and not just
        // leave them alone.
        seq.Append(9, 9);
        seq.startTick = 5;
        EXPECT_FALSE(seq.Read(stream)) << row.name;
        EXPECT_TRUE(seq.Empty()) << row.name;
        EXPECT_EQ(seq.startTick, -1) << row.name;
    }
}
