/*
 * Covers name keys and the table of named float values with its stream form. NameToId folds case
 * and maps a name into a fixed key range that IsNameId recognises, while the table keeps names
 * apart by case. Set treats zero and NaN as removal, which fits with Get returning 0 for an absent
 * name. The stream form is a run of entries, a zero-terminated name followed by four value bytes,
 * closed by an empty name. Read replaces the table's contents and leaves the stream right behind
 * that mark.
 */
#include "core/NamedValues.h"

#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Reads the whole stream from its start whatever the position was, so a caller must seek before
// using the stream again.
std::vector<uint8_t> ContentOf(CStream& stream) {
    std::vector<uint8_t> content(static_cast<size_t>(stream.GetLength()));
    stream.Seek(0);
    if (!content.empty())
        stream.Read(content.data(), static_cast<int32_t>(content.size()));
    return content;
}

// Replaces the stream's content and rewinds, so the next read starts at the first byte.
void Fill(CMemoryStream& stream, const std::vector<uint8_t>& content) {
    stream.Clear();
    if (!content.empty())
        stream.Write(content.data(), static_cast<int32_t>(content.size()));
    stream.Seek(0);
}

// ---------------------------------------------------------------- NameToId

struct SNameKeyRow {
    // Suffix of the test's name. Googletest takes letters, digits and underscores there, which the
    // tested names, such as the empty one, would break.
    const char* label;
    std::string name;
    int32_t key;
};

class NameToIdTest : public testing::TestWithParam<SNameKeyRow> {};

TEST_P(NameToIdTest, GivesTheKeyOfTheName) {
    EXPECT_EQ(NameToId(GetParam().name), GetParam().key);
}

// The keys of the short names fit h = h * 5 + the upper-cased byte, starting from 0 and added to
// 1000000000: "a" is 65, and "ab" is 65 * 5 + 66 = 391. In HighBytes, 0xE9 counts as 233: (233 * 5
// + 84) * 5 + 233 = 6478.
INSTANTIATE_TEST_SUITE_P(Names, NameToIdTest,
                         testing::Values(SNameKeyRow{"Empty", "", 1000000000},
                                         SNameKeyRow{"OneLetter", "a", 1000000065},
                                         SNameKeyRow{"TwoLetters", "ab", 1000000391},
                                         SNameKeyRow{"LowerCase", "merc1", 1000059184},
                                         SNameKeyRow{"UpperCaseSameKey", "MERC1", 1000059184},
                                         // Long enough for h to wrap past 2^32 several times.
                                         SNameKeyRow{"Wrapping", "Hero_of_the_Long_Name_42", 1817999930},
                                         // Bytes above 127 count unsigned and keep their value.
                                         SNameKeyRow{"HighBytes", "\xE9t\xE9", 1000006478}),
                         [](const auto& row) { return row.param.label; });

// The key must stay in range whatever the hash: nothing hashed, one letter, a long name that
// wraps, and bytes of the highest value.
TEST(NameToId, StaysInTheNameKeyRange) {
    for (const char* name : {"", "z", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"})
        EXPECT_TRUE(IsNameId(NameToId(name))) << name;
}

struct SKeyRow {
    int32_t key;
    bool nameId;
};

class IsNameIdTest : public testing::TestWithParam<SKeyRow> {};

TEST_P(IsNameIdTest, TellsTheNameKeyRange) {
    EXPECT_EQ(IsNameId(GetParam().key), GetParam().nameId);
}

// The range is half open: 1000000000 belongs to it, 2000000000 does not.
INSTANTIATE_TEST_SUITE_P(Bounds, IsNameIdTest,
                         testing::Values(SKeyRow{999999999, false}, SKeyRow{1000000000, true},
                                         SKeyRow{1999999999, true}, SKeyRow{2000000000, false}, SKeyRow{-1, false},
                                         SKeyRow{0, false}, SKeyRow{std::numeric_limits<int32_t>::min(), false}));

// ---------------------------------------------------------------- the table

TEST(NamedValues, AbsentNameReadsZero) {
    CNamedValues values;
    EXPECT_EQ(values.Get("x"), 0.0f);
    values.Set("x", 2.5f);
    EXPECT_EQ(values.Get("x"), 2.5f);
    EXPECT_EQ(values.Get("y"), 0.0f);
}

TEST(NamedValues, StoringZeroOrNaNRemovesTheName) {
    // NaN compares unequal to everything, so a comparison with zero alone would let it be stored;
    // -0.0f does equal zero.
    for (float removal : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        CNamedValues values;
        values.Set("x", 2.5f);
        values.Set("x", removal);
        EXPECT_TRUE(values.Empty()) << removal;
        EXPECT_EQ(values.Get("x"), 0.0f);
    }
}

TEST(NamedValues, EmptyNameIsNeverStored) {
    CNamedValues values;
    values.Set("", 3.0f);
    EXPECT_TRUE(values.Empty());
    values.Set("k", 1.0f);
    // Removal under the empty name must not touch other entries either.
    values.Set("", 0.0f);
    EXPECT_EQ(values.Size(), 1u);
}

TEST(NamedValues, NamesDifferingInCaseAreTwoNames) {
    CNamedValues values;
    values.Set("q.gate", 1.0f);
    values.Set("Q.GATE", 2.0f);
    EXPECT_EQ(values.Size(), 2u);
    EXPECT_EQ(values.Get("q.gate"), 1.0f);
    EXPECT_EQ(values.Get("Q.GATE"), 2.0f);
}

TEST(NamedValues, SetReplacesAndEraseRemoves) {
    CNamedValues values;
    values.Set("gtime", 1.0f);
    values.Set("gtime", -4.0f);
    EXPECT_EQ(values.Get("gtime"), -4.0f);
    EXPECT_EQ(values.Size(), 1u);
    values.Erase("gtime");
    values.Erase("never there");
    EXPECT_TRUE(values.Empty());
    values.Set("a", 1.0f);
    values.Set("b", 2.0f);
    values.Clear();
    EXPECT_TRUE(values.Empty());
}

TEST(NamedValues, CopyByPrefixMatchesTheLeadingBytesWithCase) {
    CNamedValues source;
    source.Set("b.smith", 3.0f);
    source.Set("B.smith", 4.0f);
    // Contains the prefix, but not at the start, so it must stay behind.
    source.Set("xb.smith", 5.0f);
    source.Set("b.", 6.0f);
    CNamedValues target;
    target.Set("stale", 9.0f);

    source.CopyByPrefix("b.", target);

    EXPECT_EQ(target.Size(), 2u);
    EXPECT_EQ(target.Get("b.smith"), 3.0f);
    EXPECT_EQ(target.Get("b."), 6.0f);
    EXPECT_EQ(target.Get("stale"), 0.0f) << "the target is cleared first";
    EXPECT_EQ(source.Size(), 4u);
}

TEST(NamedValues, CopyByEmptyPrefixCopiesAll) {
    CNamedValues source;
    source.Set("a", 1.0f);
    source.Set("b", 2.0f);
    CNamedValues target;
    source.CopyByPrefix("", target);
    EXPECT_EQ(target.Size(), 2u);
    EXPECT_EQ(target.Get("b"), 2.0f);
}

TEST(NamedValues, CopyByPrefixIntoItselfKeepsTheMatches) {
    CNamedValues values;
    values.Set("q.one", 1.0f);
    values.Set("z.two", 2.0f);
    // Source and target are one table here: clearing the target before collecting the matches
    // would lose them.
    values.CopyByPrefix("q.", values);
    EXPECT_EQ(values.Size(), 1u);
    EXPECT_EQ(values.Get("q.one"), 1.0f);
}

TEST(NamedValues, CopyAssignmentIsIndependent) {
    CNamedValues a;
    a.Set("k", 1.0f);
    CNamedValues b;
    b = a;
    a.Set("k", 2.0f);
    EXPECT_EQ(b.Get("k"), 1.0f);
}

// ---------------------------------------------------------------- the stream form

TEST(NamedValuesStream, OneEntryHasItsKnownBytes) {
    CNamedValues values;
    values.Set("a", 1.0f);
    CMemoryStream stream;
    values.Write(stream);
    // 0x61 and a zero byte are the name, 00 00 80 3F is 1.0f (0x3F800000) with the low byte first,
    // and the last zero is the end mark. An empty name would look just like that mark, so a stored
    // one would cut the list short.
    EXPECT_EQ(ContentOf(stream), (std::vector<uint8_t>{0x61, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00}));

    CNamedValues back;
    stream.Seek(0);
    back.Read(stream);
    EXPECT_EQ(back.Size(), 1u);
    EXPECT_EQ(back.Get("a"), 1.0f);
}

TEST(NamedValuesStream, EmptyTableIsOneZeroByte) {
    CMemoryStream stream;
    CNamedValues().Write(stream);
    EXPECT_EQ(ContentOf(stream), (std::vector<uint8_t>{0x00}));
}

TEST(NamedValuesStream, WritesAtThePositionAndReadsUpToTheEndMark) {
    CNamedValues values;
    values.Set("q.first", 1.5f);
    values.Set("zt.Harbour", -2.0f);
    values.Set("gtime", 123456.0f);
    CMemoryStream stream;
    const uint8_t before = 0x7E;
    // The table's bytes lie between two guard bytes, so the test notices a Write that starts at 0
    // or a Read that runs too far.
    stream.Write(&before, 1);
    values.Write(stream);
    const uint8_t after = 0x5A;
    stream.Write(&after, 1);

    stream.Seek(1);
    CNamedValues back;
    back.Set("old", 1.0f);
    back.Read(stream);
    EXPECT_EQ(back.Size(), 3u);
    EXPECT_EQ(back.Get("q.first"), 1.5f);
    EXPECT_EQ(back.Get("zt.Harbour"), -2.0f);
    EXPECT_EQ(back.Get("gtime"), 123456.0f);
    EXPECT_EQ(back.Get("old"), 0.0f);
    uint8_t next = 0;
    stream.Read(&next, 1);
    EXPECT_EQ(next, after) << "Read stops right after the end mark";
}

TEST(NamedValuesStream, ReadKeepsZeroValuesAndTheLastOfARepeatedName) {
    // "z" = 0.0, "r" = 1.0, "r" = 2.0, end
    CMemoryStream stream;
    Fill(stream, {'z', 0, 0, 0, 0, 0, 'r', 0, 0, 0, 0x80, 0x3F, 'r', 0, 0, 0, 0, 0x40, 0});
    CNamedValues values;
    values.Read(stream);
    EXPECT_EQ(values.Size(), 2u);
    EXPECT_EQ(values.Get("r"), 2.0f);
    EXPECT_EQ(values.begin() != values.end(), true);
    // Get returns 0 for an absent name too, so the kept zero shows up only by walking the entries.
    // Read does not apply the removal rule of Set.
    bool zeroKept = false;
    for (const auto& [name, value] : values)
        zeroKept |= (name == "z" && value == 0.0f);
    EXPECT_TRUE(zeroKept);
}

// Damaged or cut-off lists: reading stops cleanly and keeps the complete entries.
struct SDamageRow {
    const char* label;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, float>> expected;
};

class NamedValuesDamageTest : public testing::TestWithParam<SDamageRow> {};

TEST_P(NamedValuesDamageTest, ReadsTheCompleteEntriesOnly) {
    CMemoryStream stream;
    Fill(stream, GetParam().bytes);
    CNamedValues values;
    // An entry from before must vanish even when the stream is empty; the size comparison catches
    // it if it stays.
    values.Set("left over", 1.0f);
    values.Read(stream);
    EXPECT_EQ(values.Size(), GetParam().expected.size());
    for (const auto& [name, value] : GetParam().expected)
        EXPECT_EQ(values.Get(name), value) << name;
}

// An entry counts once its four value bytes are there, so NoEndMark keeps "a", while three value
// bytes or a name without its terminator add nothing. EndMarkFirst ends at its first byte, and the
// well-formed entry behind it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, NamedValuesDamageTest,
    testing::Values(SDamageRow{"EmptyStream", {}, {}},
                    SDamageRow{"NoEndMark", {'a', 0, 0, 0, 0x80, 0x3F}, {{"a", 1.0f}}},
                    SDamageRow{"CutInsideSecondValue", {'a', 0, 0, 0, 0x80, 0x3F, 'b', 0, 0, 0}, {{"a", 1.0f}}},
                    SDamageRow{"CutInsideName", {'a', 0, 0, 0, 0x80, 0x3F, 'b', 'c'}, {{"a", 1.0f}}},
                    SDamageRow{"NameWithoutAnyValue", {'n', 'a', 'm', 'e', 0}, {}},
                    SDamageRow{"EndMarkFirst", {0, 'a', 0, 0, 0, 0x80, 0x3F, 0}, {}}),
    [](const auto& row) { return row.param.label; });

} // namespace
