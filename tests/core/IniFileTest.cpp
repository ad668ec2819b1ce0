/*
 * Checks an INI reader in two layers: CIniDocument parses text once and answers from it, while
 * CIniFile keeps a path and reads the file again for each question. The getters share the lookup
 * of section and key, where case is ignored and the first match wins, but differ in how they treat
 * the target. GetKeys replaces it, GetList appends to it, and GetNumbers replaces it only when
 * there is a value. Tables of rows cover trimming, quotes, separators, number conversion and
 * malformed text.
 */
#include "core/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Lines end in CRLF, so a carriage return left on a value would fail the comparisons. The second
// [start] equals [Start] apart from case, which hides its "late" key.
const char* const kMovieIni = "; movies by event\r\n"
                              "[Start]\r\n"
                              "  intro = logo.bik , intro.bik \r\n"
                              "flag\r\n"
                              "quoted = \"  spaced out  \"\r\n"
                              "single='x'\r\n"
                              "mixed = \"x'\r\n"
                              "empty =\r\n"
                              "dup = first\r\n"
                              "DUP = second\r\n"
                              "[start]\r\n"
                              "late = hidden by the first section of that name\r\n"
                              "[Lists]\r\n"
                              "gaps = a, b,,c\r\n"
                              "trailing = a,\r\n"
                              "commas = ,\r\n"
                              "numbers = 12, 7x, z\r\n"
                              "signed = -5,+3,  42 , 99999999999, -99999999999\r\n"
                              "[Nothing]\r\n";

// Parses the shared text anew for each test, so no test depends on another's calls.
class IniDocumentTest : public ::testing::Test {
protected:
    CIniDocument ini = CIniDocument::Parse(kMovieIni);
};

// One GetString question and its expected answer; a row expecting "<def>" means that nothing was
// found, as no value in the text reads so. An empty expected string means the key exists without a
// value.
struct SStringCase {
    const char* name;
    const char* section;
    const char* key;
    const char* expected;
};

class IniStringTest : public IniDocumentTest, public ::testing::WithParamInterface<SStringCase> {};

TEST_P(IniStringTest, GetStringFollowsTheProfileRules) {
    const SStringCase& c = GetParam();
    EXPECT_EQ(ini.GetString(c.section, c.key, "<def>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniStringTest,
                         ::testing::Values(SStringCase{"TrimmedBothSides", "Start", "intro", "logo.bik , intro.bik"},
                                           SStringCase{"NamesIgnoreCase", "START", "INTRO", "logo.bik , intro.bik"},
                                           SStringCase{"DoubleQuotesGo", "Start", "quoted", "  spaced out  "},
                                           SStringCase{"SingleQuotesGo", "Start", "single", "x"},
                                           SStringCase{"UnmatchedQuotesStay", "Start", "mixed", "\"x'"},
                                           SStringCase{"EmptyValue", "Start", "empty", ""},
                                           SStringCase{"EntryWithoutEqualsIsEmpty", "Start", "flag", ""},
                                           SStringCase{"FirstOfEqualKeysWins", "Start", "dup", "first"},
                                           SStringCase{"FirstOfEqualSectionsWins", "Start", "late", "<def>"},
                                           SStringCase{"MissingKey", "Start", "outro", "<def>"},
                                           SStringCase{"MissingSection", "Credits", "intro", "<def>"},
                                           SStringCase{"CommentIsNoKey", "Start", "; movies by event", "<def>"}),
                         [](const auto& row) { return std::string(row.param.name); });

// 1023 characters and a terminator make 1024 bytes. The limit holds for stored values and for the
// caller's default alike, and a value of exactly 1023 comes through whole.
TEST(IniDocumentLimitTest, GetStringCutsValuesAndDefaultsAt1023Characters) {
    const std::string longValue(1500, 'v');
    const CIniDocument ini = CIniDocument::Parse("[S]\nk=" + longValue + "\n");
    EXPECT_EQ(ini.GetString("S", "k", ""), longValue.substr(0, 1023));
    EXPECT_EQ(ini.GetString("S", "missing", std::string(1024, 'd')), std::string(1023, 'd'));
    const CIniDocument fits = CIniDocument::Parse("[S]\nk=" + longValue.substr(0, 1023) + "\n");
    EXPECT_EQ(fits.GetString("S", "k", "").size(), 1023u);
}

// answer is the getter's return value, 1 when a value was found and 0 when not; expected lists
// just the pieces added by the call.
struct SListCase {
    const char* name;
    const char* key;
    int answer;
    Strings expected;
};

class IniListTest : public IniDocumentTest, public ::testing::WithParamInterface<SListCase> {};

TEST_P(IniListTest, GetListKeepsEveryPieceTrimmedAndAppends) {
    const SListCase& c = GetParam();
    // The element already present must stay in front, which shows that GetList appends.
    Strings list{"kept"};
    EXPECT_EQ(ini.GetList("Lists", c.key, list, ','), c.answer);
    Strings expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected);
}

// Each separator opens another piece, so n separators give n + 1 pieces: "a," yields "a" and an
// empty one, and a lone comma two empty ones. A missing value adds none.
INSTANTIATE_TEST_SUITE_P(Rows, IniListTest,
                         ::testing::Values(SListCase{"EmptyPiecesCount", "gaps", 1, {"a", "b", "", "c"}},
                                           SListCase{"TrailingSeparator", "trailing", 1, {"a", ""}},
                                           SListCase{"OnlyASeparator", "commas", 1, {"", ""}},
                                           SListCase{"MissingValue", "none", 0, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

// With a space as separator the comma is ordinary text: "logo.bik , intro.bik" has two spaces and
// so three pieces.
TEST_F(IniDocumentTest, GetListUsesTheGivenSeparator) {
    Strings list;
    EXPECT_EQ(ini.GetList("Start", "intro", list, ' '), 1);
    EXPECT_EQ(list, (Strings{"logo.bik", ",", "intro.bik"}));
}

// Keys keep their spelling and file order, and a repeated key is listed each time, though
// GetString sees just the first. "flag" has no equals sign and is given whole; "late" is absent
// because it belongs to the second section of that name.
TEST_F(IniDocumentTest, GetKeysGivesKeysAndWholeEntries) {
    Strings keys{"stale"};
    EXPECT_EQ(ini.GetKeys("start", keys), 1);
    EXPECT_EQ(keys, (Strings{"intro", "flag", "quoted", "single", "mixed", "empty", "dup", "DUP"}));

    // A section without entries and a missing one look the same to the caller: 0 and a cleared
    // vector.
    EXPECT_EQ(ini.GetKeys("Nothing", keys), 0);
    EXPECT_TRUE(keys.empty());
    keys = {"stale"};
    EXPECT_EQ(ini.GetKeys("Missing", keys), 0);
    EXPECT_TRUE(keys.empty());
}

TEST(IniDocumentLimitTest, GetKeysSeesOnlyWhatFitsTheSectionBuffer) {
    // Each entry "kNNNNN=value" takes 13 bytes with its terminator; 20479
    // bytes hold 1575 of them and 3 characters of the next.
    std::string text = "[Big]\n";
    for (int i = 0; i < 3000; ++i) {
        char line[32];
        // The blanks around the equals sign are written here but do not count towards the limit:
        // the 14 characters of "k00000 = value" shrink to 12, plus a terminator.
        std::snprintf(line, sizeof line, "k%05d = value\n", i);
        text += line;
    }
    Strings keys;
    ASSERT_EQ(CIniDocument::Parse(text).GetKeys("Big", keys), 1);
    // 1575 entries use 20475 bytes. The 4 left hold "k01" and its terminator, and this stump of
    // "k01575=value" is reported as a key of its own.
    ASSERT_EQ(keys.size(), 1576u);
    EXPECT_EQ(keys[0], "k00000");
    EXPECT_EQ(keys[1574], "k01574");
    EXPECT_EQ(keys[1575], "k01");
}

// Digits are taken up to the first other character, so "7x" gives 7 and "z" gives 0 without
// dropping the element. Eleven-digit numbers stop at the int32_t limits instead of wrapping.
TEST_F(IniDocumentTest, GetNumbersConvertsLikeAtoi) {
    CAlignedArray<int32_t> numbers;
    ASSERT_EQ(ini.GetNumbers("Lists", "numbers", numbers), 1);
    ASSERT_EQ(numbers.GetSize(), 3);
    EXPECT_EQ(numbers.GetCapacity(), 3);
    EXPECT_EQ(numbers[0], 12);
    EXPECT_EQ(numbers[1], 7);
    EXPECT_EQ(numbers[2], 0);

    ASSERT_EQ(ini.GetNumbers("Lists", "signed", numbers), 1);
    ASSERT_EQ(numbers.GetSize(), 5);
    EXPECT_EQ(numbers[0], -5);
    EXPECT_EQ(numbers[1], 3);
    EXPECT_EQ(numbers[2], 42);
    EXPECT_EQ(numbers[3], INT32_MAX);
    EXPECT_EQ(numbers[4], INT32_MIN);
}

// Unlike GetKeys, a result of 0 leaves size and elements as they were, so a caller can fill in
// defaults beforehand. An empty value counts as no value here.
TEST_F(IniDocumentTest, GetNumbersLeavesTheTargetAloneWithoutAValue) {
    CAlignedArray<int32_t> numbers;
    numbers.SetSize(2);
    numbers[0] = 8;
    EXPECT_EQ(ini.GetNumbers("Start", "empty", numbers), 0);
    EXPECT_EQ(ini.GetNumbers("Lists", "missing", numbers), 0);
    EXPECT_EQ(numbers.GetSize(), 2);
    EXPECT_EQ(numbers[0], 8);
}

// A sign must stand directly before the digits, so "- 8" is 0. Clamping goes by value and not by
// digit count: 2147483648 is one too many and becomes INT32_MAX, while 26 digits that are mostly
// leading zeros still give 12.
TEST(ParseDecimalIntTest, FollowsAtoi) {
    const struct {
        const char* text;
        int32_t value;
    } rows[] = {{"", 0},
                {"  \t42", 42},
                {"-17abc", -17},
                {"+8", 8},
                {"- 8", 0},
                {"x12", 0},
                {"2147483647", INT32_MAX},
                {"2147483648", INT32_MAX},
                {"-2147483648", INT32_MIN},
                {"00000000000000000000000012", 12}};
    for (const auto& row : rows)
        EXPECT_EQ(ParseDecimalInt(row.text), row.value) << '"' << row.text << '"';
}

// Odd text never fails: the parser takes what it can and the rest reads as missing.
TEST(IniDocumentOddTextTest, OddTextReadsAsWellAsItCan) {
    // The explicit lengths 10 and 3 keep the zero byte inside the strings; built from a plain
    // literal they would stop in front of it. With bare carriage returns the whole text is one
    // line, so "k=1" is just text behind the header and the key is missing.
    const struct {
        const char* name;
        std::string text;
        std::string expected; // GetString("S", "k", "<def>")
    } rows[] = {
        {"unclosed section header", "[S\nk=1\n", "1"},
        {"text after the header", "[S] trailing\nk=1\n", "1"},
        {"key before any section", "k=0\n[S]\n", "<def>"},
        {"empty section name", "[]\nk=1\n[S]\nk=2\n", "2"},
        {"empty key name", "[S]\n=1\nk=2\n", "2"},
        {"zero bytes", std::string("[S]\nk=a\0b\n", 10), std::string("a\0b", 3)},
        {"bare carriage returns", "[S]\rk=1\r", "<def>"},
        {"lone bracket", "[\nk=1\n", "<def>"},
        {"binary bytes", "\xFF\xFE\n[S]\n\x80k=1\nk=\xC3\x28\n", "\xC3\x28"},
        {"no final line end", "[S]\nk=last", "last"},
    };
    for (const auto& row : rows) {
        const CIniDocument ini = CIniDocument::Parse(row.text);
        EXPECT_EQ(ini.GetString("S", "k", "<def>"), row.expected) << row.name;
        Strings keys;
        // The keys are not compared; the call shows that listing them copes with the same odd
        // text.
        ini.GetKeys("S", keys);
    }
}

TEST(IniFileTest, ReadsTheFileAnewForEveryQuestion) {
    CTempDir dir;
    dir.WriteFile("Config/Movie.ini", "[Start]\nintro=a.bik\n");
    CIniFile ini;
    EXPECT_EQ(ini.SetFile((dir.Path() / "config\\movie.ini").string()), 1);
    EXPECT_EQ(ini.GetString("Start", "intro", ""), "a.bik");

    // The file changes under the same CIniFile without another SetFile; a cached document would
    // still answer "a.bik" and not know "end".
    dir.WriteFile("Config/Movie.ini", "[Start]\nintro=b.bik\nend=c.bik\n");
    EXPECT_EQ(ini.GetString("Start", "intro", ""), "b.bik");
    Strings keys;
    EXPECT_EQ(ini.GetKeys("Start", keys), 1);
    EXPECT_EQ(keys, (Strings{"intro", "end"}));
    CAlignedArray<int32_t> numbers;
    // "b.bik" has no digits, yet the answer is 1: the return value reports that a value exists,
    // not that it is a number.
    EXPECT_EQ(ini.GetNumbers("Start", "intro", numbers), 1);
}

// A file that cannot be found behaves like an empty document: defaults, 0 and cleared keys. The
// same goes for an object that was never given a path.
TEST(IniFileTest, MissingFileReadsAsEmpty) {
    CTempDir dir;
    CIniFile ini;
    ini.SetFile((dir.Path() / "missing.ini").string());
    EXPECT_EQ(ini.GetString("Start", "intro", "def"), "def");
    Strings keys{"stale"};
    EXPECT_EQ(ini.GetKeys("Start", keys), 0);
    EXPECT_TRUE(keys.empty());
    Strings list;
    EXPECT_EQ(ini.GetList("Start", "intro", list, ','), 0);

    CIniFile unset;
    EXPECT_EQ(unset.GetString("Start", "intro", "def"), "def");
}

} // namespace
