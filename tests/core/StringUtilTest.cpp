/*
 * Checks the string helpers against tables of inputs: splitting, console line parsing, joining,
 * length-prefixed reads, tokenizing and the bare file name test. Many outputs start with a
 * leftover such as "stale" or "kept", so a row also proves whether a call replaces, empties or
 * leaves its target. The length-prefixed tests build their bytes with Prefixed and read them
 * through a CByteReader, whose mode decides whether bad data throws or only marks the cursor as
 * failed.
 */
#include "core/StringUtil.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

struct SSplitRow {
    const char* name;
    std::string text;
    char separator;
    Words split; // SplitString
    Words words; // SplitWords
};

class Split : public testing::TestWithParam<SSplitRow> {};

TEST_P(Split, StringKeepsEmptyPiecesAndWordsDropThem) {
    const auto& row = GetParam();
    Words out = {"stale"};
    EXPECT_EQ(SplitString(row.text, out, row.separator), 1);
    EXPECT_EQ(out, row.split);
    out = {"stale"};
    EXPECT_EQ(SplitWords(row.text, out, row.separator), 1);
    EXPECT_EQ(out, row.words);
}

// Both splitters trim their pieces, but SplitWords drops a piece only if it was empty before
// trimming. So ",,a,, b ,," has six separators and seven pieces, of which two are words, while the
// blanks in "a,  ,b" survive as an empty word.
INSTANTIATE_TEST_SUITE_P(
    Rows, Split,
    testing::Values(SSplitRow{"InnerEmptyPiece", "a, b,,c", ',', {"a", "b", "", "c"}, {"a", "b", "c"}},
                    SSplitRow{"LeadingSeparator", ",x", ',', {"", "x"}, {"x"}},
                    SSplitRow{"TrailingSeparator", "x,", ',', {"x", ""}, {"x"}},
                    SSplitRow{"EmptyText", "", ',', {""}, {}},
                    SSplitRow{"BlanksOnlyPiece", ",,a,, b ,,", ',', {"", "", "a", "", "b", "", ""}, {"a", "b"}},
                    SSplitRow{"BlankPieceStaysAsEmptyWord", "a,  ,b", ',', {"a", "", "b"}, {"a", "", "b"}},
                    SSplitRow{"TrimsTabsAndLineBreaks", "\t one \r\n|two\n", '|', {"one", "two"}, {"one", "two"}},
                    SSplitRow{"NoSeparator", " solo ", ';', {"solo"}, {"solo"}}),
    [](const auto& row) { return std::string(row.param.name); });

struct SConsoleRow {
    const char* name;
    std::string line;
    // Decides which bytes are lead bytes: 0x81 is a character of its own with 0, and takes the
    // next byte along with 932.
    uint32_t codePage;
    Words words;
};

class ConsoleLine : public testing::TestWithParam<SConsoleRow> {};

TEST_P(ConsoleLine, SplitsIntoWords) {
    Words out = {"stale"};
    EXPECT_EQ(ParseConsoleLine(GetParam().line, out, GetParam().codePage), 1);
    EXPECT_EQ(out, GetParam().words);
}

// Quotes stay in the word and protect blanks up to the closing quote or the end of the line. A
// lead byte claims its successor before blanks and quotes are looked at: the quote after 0x81
// under 949 opens nothing, so the next blank still splits. With no successor it stands alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleLine,
    testing::Values(
        SConsoleRow{"QuotedPhraseKeepsItsQuotes", "say \"hello there\" 42", 0, {"say", "\"hello there\"", "42"}},
        SConsoleRow{"RunsOfBlanksGiveNoEmptyWords", "  a   b  ", 0, {"a", "b"}}, SConsoleRow{"EmptyLine", "", 0, {}},
        SConsoleRow{"UnclosedQuoteRunsToTheEnd", "exec \"my file.cfg", 0, {"exec", "\"my file.cfg"}},
        SConsoleRow{"EmptyQuotesAreAWord", "set \"\"", 0, {"set", "\"\""}},
        SConsoleRow{"SingleByteCodePageSplitsAfterHighByte", "\x81 b", 0, {"\x81", "b"}},
        SConsoleRow{"LeadByteTakesTheNextByteAlong", "\x81 b", 932, {"\x81 b"}},
        SConsoleRow{"LeadByteAtTheEndStandsAlone", "a \x81", 936, {"a", "\x81"}},
        SConsoleRow{"TrailByteLikeAQuoteDoesNotQuote", "\x81\" b", 949, {"\x81\"", "b"}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

TEST(StringUtil, JoinStringsPutsSeparatorsOnlyBetween) {
    std::string out = "stale";
    EXPECT_EQ(JoinStrings(out, {}, ','), 1);
    EXPECT_EQ(out, "");
    JoinStrings(out, {"only"}, ',');
    EXPECT_EQ(out, "only");
    JoinStrings(out, {"a", "", "c"}, ';');
    EXPECT_EQ(out, "a;;c");
}

TEST(StringUtil, ReplaceCharAndRemoveCarriageReturns) {
    std::string name = "Old_Town_Gate";
    EXPECT_EQ(ReplaceChar(name, '_', ' '), 1);
    EXPECT_EQ(name, "Old Town Gate");
    std::string text = "line\r\n\rnext\r";
    RemoveCarriageReturns(text);
    EXPECT_EQ(text, "line\nnext");
}

namespace {

// The length is written as given, not taken from the text, so a row can claim more bytes than
// follow, as {10, "abc"} does.
std::vector<std::byte> Prefixed(std::initializer_list<std::pair<uint32_t, std::string>> texts) {
    CByteWriter w;
    for (const auto& [length, chars] : texts) {
        w.U32(length);
        w.Text(chars);
    }
    return w.Buffer();
}

} // namespace

TEST(StringUtil, ReadPrefixedStringStopsAtZeroAndAdvancesByTheLength) {
    // The explicit size keeps the zero and the bytes behind it; the bare literal would end at
    // "ab".
    auto data = Prefixed({{6, std::string("ab\0cde", 6)}, {0, ""}, {3, "xyz"}});
    CByteReader cursor(data, "model.fig");
    std::string target = "kept";
    ReadPrefixedString(target, cursor);
    EXPECT_EQ(target, "ab");
    // Four length bytes plus six text bytes. The bytes after the zero are passed as well, or the
    // next length would be read out of "cde".
    EXPECT_EQ(cursor.Position(), 10u);
    ReadPrefixedString(target, cursor);
    EXPECT_EQ(target, "ab") << "a zero length leaves the target";
    ReadPrefixedString(target, cursor);
    EXPECT_EQ(target, "xyz");
    EXPECT_EQ(cursor.Remaining(), 0u);
}

TEST(StringUtil, ReadPrefixedCStringEmptiesOnZeroLength) {
    auto data = Prefixed({{0, ""}});
    CByteReader cursor(data, "model.fig");
    std::string target = "old";
    ReadPrefixedCString(target, cursor);
    EXPECT_EQ(target, "");
}

TEST(StringUtil, ReadPrefixedStringReadsLongTextsWhole) {
    const std::string longText(5000, 'q');
    auto data = Prefixed({{5000, longText}});
    CByteReader cursor(data, "model.fig");
    std::string target;
    ReadPrefixedString(target, cursor);
    EXPECT_EQ(target, longText);
}

struct SPrefixedCorruption {
    const char* name;
    std::vector<std::byte> data;
    // Start of the read that fails: 0 for the length itself, 4 for the text behind it.
    uint64_t offset;
};

class PrefixedCorruption : public testing::TestWithParam<SPrefixedCorruption> {};

// Both readers share one signature, so one loop holds them to the same rule: the error names
// source and offset, and the target keeps its old text.
TEST_P(PrefixedCorruption, IsRefusedWithoutReadingPastTheData) {
    for (auto* read : {&ReadPrefixedString, &ReadPrefixedCString}) {
        CByteReader cursor(GetParam().data, "model.fig");
        std::string target = "kept";
        try {
            read(target, cursor);
            FAIL() << "no error";
        } catch (const CFormatError& e) {
            EXPECT_EQ(e.Source(), "model.fig");
            EXPECT_EQ(e.Offset(), GetParam().offset);
            EXPECT_EQ(target, "kept");
        }
    }
}

// Three bytes cannot hold the four-byte length. 0xFFFFFFFF probes the bounds check: added to
// position 4 in 32 bits it would wrap to 3 and seem to fit.
INSTANTIATE_TEST_SUITE_P(Rows, PrefixedCorruption,
                         testing::Values(SPrefixedCorruption{"LengthCutShort", std::vector<std::byte>(3), 0},
                                         SPrefixedCorruption{"LengthBeyondTheData", Prefixed({{10, "abc"}}), 4},
                                         SPrefixedCorruption{"HugeLength", Prefixed({{0xFFFFFFFFu, "abc"}}), 4}),
                         [](const auto& row) { return std::string(row.param.name); });

// The same bad length raises no exception in sticky mode. The caller has to ask Failed, and the
// target ends up empty instead of keeping its text.
TEST(StringUtil, StickyCursorYieldsNothingAndFails) {
    auto data = Prefixed({{10, "abc"}});
    CByteReader cursor(data, "packet", CByteReader::EMode::Sticky);
    std::string target = "kept";
    ReadPrefixedCString(target, cursor);
    EXPECT_TRUE(cursor.Failed());
    EXPECT_EQ(target, "");
}

struct STokenRow {
    const char* name;
    std::string text;
    std::string separator;
    Words tokens;
};

class Tokenizer : public testing::TestWithParam<STokenRow> {};

TEST_P(Tokenizer, GivesTokensThenNull) {
    const std::string text = GetParam().text;
    CTokenizer tokenizer(text, GetParam().separator);
    Words got;
    // First delivers a token as well as starting the walk. The pointer ends the loop, not the
    // text, because an empty token is a valid result.
    for (const std::string* t = tokenizer.First(); t; t = tokenizer.Next())
        got.push_back(*t);
    EXPECT_EQ(got, GetParam().tokens);
    EXPECT_EQ(tokenizer.Next(), nullptr) << "stays at the end";
    const std::string* again = tokenizer.First();
    EXPECT_EQ(again == nullptr, GetParam().tokens.empty()) << "First restarts";
}

// A separator at the very end starts no further token: "a\n" gives one token, where SplitString
// makes two pieces of "x,". At the start it does give an empty one.
INSTANTIATE_TEST_SUITE_P(Rows, Tokenizer,
                         testing::Values(STokenRow{"EmptyLineGivesEmptyToken", "a\n\nb", "\n", {"a", "", "b"}},
                                         STokenRow{"EmptyTextHasNoTokens", "", "\n", {}},
                                         STokenRow{"TrailingSeparatorGivesNoEmptyToken", "a\n", "\n", {"a"}},
                                         STokenRow{"LeadingSeparatorGivesEmptyToken", "\na", "\n", {"", "a"}},
                                         STokenRow{"MultiCharacterSeparator", "one\r\ntwo\r\n", "\r\n", {"one", "two"}},
                                         STokenRow{"EmptySeparatorGivesTheWholeText", "abc", "", {"abc"}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StringUtil, BareFileNamesStayInTheirFolder) {
    struct SRow {
        const char* name;
        bool bare;
    };
    // Two dots are refused inside a name too, not just as the whole name. An extension is not
    // required.
    const SRow rows[] = {{"demo.mpr", true}, {"Sky00", true},        {"", false},           {".", false},
                         {"..", false},      {"a..b", false},        {"maps\\demo", false}, {"maps/demo", false},
                         {"C:demo", false},  {"line\nbreak", false}, {"tab\tname", false}};
    for (const SRow& row : rows)
        EXPECT_EQ(IsBareFileName(row.name), row.bare) << row.name;
}
