/*
 * Exercises a settings store that holds named values under backslash-separated key paths and turns
 * them into text and back. The tests build values with small helpers, pass them through Set,
 * Serialize and Parse, and look at the outcome with Find, Keys and UnreadLines. A table of
 * malformed lines shows that reading carries on past damage without losing it. The last groups
 * cover where settings files live, which depends on process-wide environment variables that a
 * fixture saves and restores, and how Load and Save behave on a real disk, failures included.
 */
#include "platform/SettingsStore.h"

#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using platform::CSettingsStore;
using platform::ESettingsType;
using platform::SSettingsValue;

SSettingsValue Text(std::string name, std::string text) {
    SSettingsValue v;
    v.name = std::move(name);
    v.type = ESettingsType::Text;
    v.text = std::move(text);
    return v;
}

SSettingsValue Number(std::string name, uint32_t number) {
    SSettingsValue v;
    v.name = std::move(name);
    v.type = ESettingsType::Number;
    v.number = number;
    return v;
}

// The array type fixes the length at four bytes, the same length that the BinaryTooShort and
// BinaryTooLong rows miss by one.
SSettingsValue Binary(std::string name, std::array<uint8_t, 4> bytes) {
    SSettingsValue v;
    v.name = std::move(name);
    v.type = ESettingsType::Binary;
    v.binary = bytes;
    return v;
}

// Compares the payload that the type selects and ignores the other two, since the helpers above
// fill in just one. Names must match exactly here, case included, although Find ignores case; this
// lets a test check that the original spelling was kept.
bool SameValue(const SSettingsValue& a, const SSettingsValue& b) {
    if (a.name != b.name || a.type != b.type)
        return false;
    switch (a.type) {
    case ESettingsType::Text:
        return a.text == b.text;
    case ESettingsType::Number:
        return a.number == b.number;
    case ESettingsType::Binary:
        return a.binary == b.binary;
    }
    // Reached when the type matches none of the cases, so such a value equals nothing, not even
    // itself.
    return false;
}

// The expected file, byte for byte. Each path separator is a doubled backslash in the file, hence
// four in this literal, and quotes inside text are escaped with a backslash. Numbers are eight
// lowercase hex digits: 800 becomes 00000320. Values stand in the order in which they were set.
const char* const kGoodText = "# Quorvane settings\n"
                              "\n"
                              "[Software\\\\Drumlek\\\\Quorvane\\\\Video]\n"
                              "\"Width\"=dword:00000320\n"
                              "\"Player\"=\"Anna \\\"the Bold\\\"\"\n"
                              "\"Gamma\"=hex:00,00,80,3f\n";

TEST(SettingsStoreTest, WritesTheDocumentedTextFormat) {
    CSettingsStore store;
    store.Set("Software\\Drumlek\\Quorvane\\Video", Number("Width", 800));
    store.Set("Software\\Drumlek\\Quorvane\\Video", Text("Player", "Anna \"the Bold\""));
    store.Set("Software\\Drumlek\\Quorvane\\Video", Binary("Gamma", {0x00, 0x00, 0x80, 0x3f}));
    EXPECT_EQ(store.Serialize(), kGoodText);

    const CSettingsStore parsed = CSettingsStore::Parse(kGoodText);
    // The lookup uses different case on purpose; the comparison below then shows that the value
    // found still carries the name as spelled in the file.
    const SSettingsValue* width = parsed.Find("software\\DRUMLEK\\quorvane\\video", "WIDTH");
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(SameValue(*width, Number("Width", 800)));
}

TEST(SettingsStoreTest, EveryByteSurvivesTheRoundTrip) {
    std::string everyByte;
    // The counter is an int because a char could never reach 256, and the loop would not end.
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const SSettingsValue values[] = {
        Text("", ""),
        Text(everyByte, everyByte),
        Text("[not a header]", "\"quoted\" \\path\\ ; # ="),
        Text("  spaced  ", "  spaced  "),
        Number("max", 0xFFFFFFFFu),
        Number("zero", 0),
        Binary("bytes", {0xFF, 0x00, 0x7F, 0x80}),
    };
    CSettingsStore store;
    // Leaves out byte 0 and byte 92, the backslash: substr(1, 91) takes bytes 1 to 91 and
    // substr(93) the rest. A backslash would split the path into further components. The brackets
    // test that header punctuation inside a path is not taken for the end of the header. Value
    // names and texts do use the full 256 bytes.
    const std::string path = "Odd]\\Key [" + everyByte.substr(1, 91) + everyByte.substr(93);
    for (const auto& v : values)
        store.Set(path, v);
    // An empty path is a key in its own right, which makes the second of the two keys expected
    // after parsing.
    store.Set("", Number("root value", 1));

    const CSettingsStore parsed = CSettingsStore::Parse(store.Serialize());
    ASSERT_EQ(parsed.Keys().size(), 2u);
    for (const auto& v : values) {
        const SSettingsValue* found = parsed.Find(path, v.name);
        ASSERT_NE(found, nullptr) << v.name;
        EXPECT_TRUE(SameValue(*found, v)) << v.name;
    }
    EXPECT_NE(parsed.Find("", "root value"), nullptr);
    EXPECT_EQ(parsed.Serialize(), store.Serialize());
}

TEST(SettingsStoreTest, KeyPathsAndNamesIgnoreCaseAndEmptyComponents) {
    CSettingsStore store;
    // Leading, doubled and trailing backslashes add no component, so both calls reach one key. The
    // first spelling of path and name stays, while the second call replaces the number.
    store.Set("\\Software\\\\Game\\", Number("Value", 1));
    store.Set("SOFTWARE\\game", Number("VALUE", 2));
    ASSERT_EQ(store.Keys().size(), 1u);
    EXPECT_EQ(store.Keys()[0].path, "Software\\Game");
    ASSERT_EQ(store.Keys()[0].values.size(), 1u);
    EXPECT_EQ(store.Keys()[0].values[0].name, "Value");
    EXPECT_EQ(store.Keys()[0].values[0].number, 2u);
}

TEST(SettingsStoreTest, RepeatedHeadersMergeAndLaterValuesWin) {
    // The headers [A] and [a] name one key even with [B] between them, so three headers give two
    // keys. The second x overwrites the first, and y joins the same key. Numbers may have fewer
    // than eight digits when read.
    const CSettingsStore store = CSettingsStore::Parse("[A]\n\"x\"=dword:1\n[B]\n[a]\n\"X\"=dword:2\n\"y\"=dword:3\n");
    ASSERT_EQ(store.Keys().size(), 2u);
    EXPECT_EQ(store.Find("A", "x")->number, 2u);
    EXPECT_EQ(store.Find("A", "y")->number, 3u);
}

// One row of the table: name becomes the suffix of the test's name, and line is the text to
// insert. It is a std::string because a row may contain a zero byte, and it may span two lines.
struct SBadLine {
    const char* name;
    std::string line;
};

class SettingsStoreBadLineTest : public ::testing::TestWithParam<SBadLine> {};

// A line that does not read gives no value; the lines around it still count,
// and it is kept as it stands, with its line number, to be written back.
TEST_P(SettingsStoreBadLineTest, IsSkippedAndTheRestReads) {
    const std::string text = "[K]\n\"before\"=dword:1\n" + GetParam().line + "\n[K]\n\"after\"=dword:2\n";
    const CSettingsStore store = CSettingsStore::Parse(text);
    ASSERT_NE(store.Find("K", "before"), nullptr);
    ASSERT_NE(store.Find("K", "after"), nullptr);
    EXPECT_EQ(store.Find("K", "before")->number, 1u);
    EXPECT_EQ(store.Find("K", "after")->number, 2u);
    // Looks through all keys, not just K, so that a value from the bad line is noticed wherever it
    // might have landed.
    for (const auto& key : store.Keys())
        for (const auto& value : key.values)
            EXPECT_TRUE(value.name == "before" || value.name == "after")
                << "bad line made value \"" << value.name << '"';
    // What was read writes out and reads back the same.
    EXPECT_EQ(CSettingsStore::Parse(store.Serialize()).Serialize(), store.Serialize());

    const std::string written = store.Serialize();
    std::vector<uint32_t> lines;
    // Walks the inserted text line by line, counting from 3, and builds the list of numbers that
    // UnreadLines should return. A one-line row gives {3}; HeaderWithoutBracket gives {3, 4},
    // because the well-formed value below the broken header is kept as unread too.
    std::string_view rest = GetParam().line;
    for (uint32_t number = 3;; ++number) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        EXPECT_NE(written.find(std::string(line) + "\n"), std::string::npos) << "line " << number << " was dropped";
        lines.push_back(number);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    EXPECT_EQ(store.UnreadLines(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsStoreBadLineTest,
    ::testing::Values(
        SBadLine{"NameWithoutClosingQuote", "\"bad=dword:1"}, SBadLine{"NameWithoutQuotes", "bad=dword:1"},
        SBadLine{"NoEqualsSign", "\"bad\" dword:1"}, SBadLine{"UnknownType", "\"bad\"=float:1.0"},
        SBadLine{"EmptyNumber", "\"bad\"=dword:"}, SBadLine{"NumberTooLong", "\"bad\"=dword:123456789"},
        SBadLine{"NumberNotHex", "\"bad\"=dword:12g4"}, SBadLine{"BinaryTooShort", "\"bad\"=hex:00,01,02"},
        SBadLine{"BinaryTooLong", "\"bad\"=hex:00,01,02,03,04"},
        SBadLine{"BinaryWrongSeparator", "\"bad\"=hex:00;01;02;03"},
        SBadLine{"TextWithoutClosingQuote", "\"bad\"=\"open"}, SBadLine{"JunkAfterText", "\"bad\"=\"text\" junk"},
        SBadLine{"UnknownEscape", "\"bad\"=\"a\\qb\""}, SBadLine{"CutHexEscape", "\"bad\"=\"a\\x4\""},
        SBadLine{"BackslashAtTheEnd", "\"bad\\"}, SBadLine{"ZeroBytes", std::string("\"bad\0\"=dword:1", 14)},
        SBadLine{"VeryLongLine", "\"" + std::string(100000, 'x')},
        SBadLine{"HeaderWithoutBracket", "[Other\n\"bad\"=dword:1"},
        SBadLine{"HeaderWithBadEscape", "[Other\\q]\n\"bad\"=dword:1"}),
    [](const auto& row) { return std::string(row.param.name); });

// A kept line is written back after the values of the key it was found under,
// so a value the game writes later under the same name never hides it: once
// the user mends the line, it wins.
TEST(SettingsStoreTest, AKeptLineOutlivesTheValueWrittenInItsPlace) {
    CSettingsStore store = CSettingsStore::Parse("# hand-edited\n"
                                                 "\"lost\"=dword:1\n"
                                                 "[Game]\n"
                                                 "\"Width\"=dword:1O24\n"
                                                 "\"Height\"=dword:00000300\n"
                                                 "[Broken\n"
                                                 "\"Depth\"=dword:00000010\n"
                                                 "[Other]\n"
                                                 "\"n\"=dword:00000001\n");
    EXPECT_EQ(store.UnreadLines(), (std::vector<uint32_t>{2, 4, 6, 7}));
    EXPECT_EQ(store.Find("Game", "Width"), nullptr);
    EXPECT_EQ(store.Find("Game", "Depth"), nullptr);
    store.Set("Game", Number("Width", 800));

    const std::string written = store.Serialize();
    EXPECT_EQ(written, "# Quorvane settings\n"
                       "\"lost\"=dword:1\n"
                       "\n[Game]\n"
                       "\"Height\"=dword:00000300\n"
                       "\"Width\"=dword:00000320\n"
                       "\"Width\"=dword:1O24\n"
                       "[Broken\n"
                       "\"Depth\"=dword:00000010\n"
                       "\n[Other]\n"
                       "\"n\"=dword:00000001\n");
    // The kept line is still malformed, so the 800 written before it counts.
    EXPECT_EQ(CSettingsStore::Parse(written).Find("Game", "Width")->number, 800u);

    std::string mended = written;
    // The replacement has four characters like the original, giving dword:0400. Now both Width
    // lines read, and the later one wins with 0x400, or 1024.
    mended.replace(mended.find("1O24"), 4, "0400");
    EXPECT_EQ(CSettingsStore::Parse(mended).Find("Game", "Width")->number, 0x400u);
}

// Saves the environment variables before each test and puts them back afterwards, so that changes
// made with setenv do not reach other tests in the process. A test that changes a further variable
// must add it to kVariables.
class SettingsStoreFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // Copies the text, since a later setenv may invalidate the pointer from getenv. An
            // unset variable is stored as nullopt, which keeps it apart from one set to an empty
            // string.
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved[i])
                setenv(kVariables[i], saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }

    static constexpr const char* kVariables[] = {"QV_SETTINGS_DIR", "XDG_CONFIG_HOME", "HOME"};
    // Runs parallel to kVariables: entry i holds the old value of variable i, and TearDown relies
    // on that order.
    std::vector<std::optional<std::string>> saved;
};

// Removes one source at a time to show the next taking over. QV_SETTINGS_DIR is used as it stands,
// while the other two get a subfolder appended. A relative XDG_CONFIG_HOME is passed over in
// favour of HOME, and with nothing left both Folder and FileOf answer an empty path.
TEST_F(SettingsStoreFolderTest, FolderComesFromTheEnvironmentInOrder) {
    setenv("HOME", "/home/anna", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("QV_SETTINGS_DIR", "/tmp/qv", 1);
    EXPECT_EQ(CSettingsStore::Folder(), "/tmp/qv");
    unsetenv("QV_SETTINGS_DIR");
    EXPECT_EQ(CSettingsStore::Folder(), "/cfg/quorvane");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(CSettingsStore::Folder(), "/home/anna/.config/quorvane");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(CSettingsStore::Folder(), "/home/anna/.config/quorvane");
    unsetenv("HOME");
    EXPECT_EQ(CSettingsStore::Folder(), "");
    EXPECT_EQ(CSettingsStore::FileOf("HKEY_CURRENT_USER"), "");
}

TEST_F(SettingsStoreFolderTest, RootNamesNeverLeaveTheFolder) {
    setenv("QV_SETTINGS_DIR", "/tmp/qv", 1);
    EXPECT_EQ(CSettingsStore::FileOf("HKEY_CURRENT_USER"), "/tmp/qv/HKEY_CURRENT_USER.settings");
    // Refused names give an empty path. Besides separators and dots that would climb out, the
    // empty name and one with a space are refused.
    for (const char* name : {"", "../HKEY", "a/b", "/etc/passwd", "..", "a b"})
        EXPECT_EQ(CSettingsStore::FileOf(name), "") << name;
}

// The folder "sub" does not exist at first, so Save has to create it. The second Save covers
// replacing an existing file, and the count at the end shows that no extra file stays beside it.
TEST(SettingsStoreFileTest, SavesAtomicallyAndLoadsBack) {
    CTempDir dir;
    const auto file = dir.Path() / "sub" / "HKEY_CURRENT_USER.settings";
    CSettingsStore store;
    EXPECT_TRUE(store.Load(file)); // missing: empty
    EXPECT_TRUE(store.Keys().empty());
    store.Set("Software\\Game", Number("n", 5));
    ASSERT_TRUE(store.Save(file));
    store.Set("Software\\Game", Number("n", 6));
    ASSERT_TRUE(store.Save(file));

    CSettingsStore loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.Find("software\\game", "N")->number, 6u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "sub")) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "HKEY_CURRENT_USER.settings");
    }
    EXPECT_EQ(files, 1u);
}

TEST(SettingsStoreFileTest, FailuresAnswerFalse) {
    CTempDir dir;
    const auto blocker = dir.WriteFile("blocker", "a file where a folder should be");
    CSettingsStore store;
    store.Set("K", Number("n", 1));
    // The parent of the target is an ordinary file, so no folder can be made or opened there.
    EXPECT_FALSE(store.Save(blocker / "HKEY_CURRENT_USER.settings"));
    EXPECT_FALSE(store.Save(""));
    EXPECT_FALSE(store.Load(dir.Path())); // a folder is no settings file
}

// A write that stops half-way (a full disk) keeps the previous file whole,
// leaves no temporary file and says why.
TEST(SettingsStoreFileTest, AWriteThatFailsHalfWayKeepsThePreviousFile) {
    CTempDir dir;
    const std::string previous = "[K]\n\"n\"=dword:00000001\n";
    const auto file = dir.WriteFile("HKEY_CURRENT_USER.settings", previous);
    CSettingsStore store;
    // Each value takes at least 25 bytes as text, so a hundred of them go far past the 64-byte
    // limit below and the write must fail part of the way.
    for (int i = 0; i < 100; ++i)
        store.Set("K", Number("value " + std::to_string(i), static_cast<uint32_t>(i)));
    std::error_code failure;
    {
        // The inner block ends the limit's lifetime before the checks that follow. The previous
        // file has 23 bytes, well under the limit.
        CScopedFileSizeLimit full(64);
        EXPECT_FALSE(store.Save(file, &failure));
    }
    EXPECT_EQ(failure, std::errc::file_too_large);
    const auto bytes = ReadWholeFile(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), previous);
    // A count of one means that just the previous file is left in the folder.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace
