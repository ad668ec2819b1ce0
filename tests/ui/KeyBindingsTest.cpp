/*
 * Tests the table that maps keyboard scan codes to action numbers, where 0 means unbound. Text
 * lines of a key name and an action name are parsed into the table, and the bound entries are
 * compared as a map. Files in a temporary folder carry the table through saving and loading,
 * including a failing write and a file that cannot be read. The last tests go the other way, from
 * an action to the name of its key, and check the fixed key and action tables.
 */
#include "ui/KeyBindings.h"

#include "platform/FileSystem.h"
#include "tests/support/KeyboardIniWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Table = std::map<uint32_t, uint8_t>;

// The bound entries of the table.
Table Bound(const CKeyBindings& bindings) {
    // Zero entries are left out, so an expected table lists just the bindings, and one stray
    // binding makes the comparison fail.
    Table bound;
    for (uint32_t code = 0; code < CKeyBindings::kScanCodeCount; ++code)
        if (bindings.scanCodes[code] != 0)
            bound[code] = bindings.scanCodes[code];
    return bound;
}

struct SParseRow {
    const char* what;
    // A std::string and not a character pointer, since one row contains a NUL byte.
    std::string text;
    Table expected;
};

class KeyBindingsParseTest : public testing::TestWithParam<SParseRow> {};

// Each row parses into a fresh object, so no binding carries over from another row.
TEST_P(KeyBindingsParseTest, BindsOnlyLinesNamingAKeyAndAnAction) {
    CKeyBindings bindings;
    bindings.Parse(GetParam().text);
    EXPECT_EQ(Bound(bindings), GetParam().expected);
}

// An extended key has 0x100 added to its code: Del is 0x153 and its keypad twin 0x53. The first
// two words of a line count, and a line that does not fit is skipped without disturbing the next.
// The NUL row gives its length, 13, because construction from a bare literal would stop at the
// NUL; there "Q" plus NUL is not a key, so only R is bound.
const SParseRow kParseRows[] = {
    {"names without case", "q RUN\n", {{0x10, 26}}},
    {"extended key", "Del pause\n", {{0x153, 1}}},
    {"keypad twin of an extended key", "KP_DEL pause\n", {{0x53, 1}}},
    {"blanks, tabs, extra words, CR", "  \tW\tcamera_up  and more\r\n", {{0x11, 5}}},
    {"last line without newline", "F1 spell1\nF2 spell2", {{0x3B, 30}, {0x3C, 31}}},
    {"later line for a key wins", "Q run\nq walk\n", {{0x10, 25}}},
    {"several keys for one action", "W camera_up\nUP camera_up\n", {{0x11, 5}, {0x148, 5}}},
    {"one word", "Q\n", {}},
    {"unknown action", "Q fly\n", {}},
    {"unbindable key", "ESC pause\nENTER run\n", {}},
    {"empty action row name", "Q \"\"\n", {}},
    {"action name as key", "run Q\n", {}},
    {"empty and blank lines", "\n\n   \n\t\n", {}},
    {"NUL inside a word", std::string("Q\0 run\nR run\n", 13), {{0x13, 26}}},
    {"bytes above 127", "\xC4\xD6 run\nQ \xFFrun\nQ run\xA0\n", {}},
    {"long line", std::string(100000, 'Q') + " run\nQ " + std::string(70000, ' ') + "run\n", {{0x10, 26}}},
};

INSTANTIATE_TEST_SUITE_P(Lines, KeyBindingsParseTest, testing::ValuesIn(kParseRows),
                         [](const testing::TestParamInfo<SParseRow>& row) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used and not the description with its blanks.
                             return "Row" + std::to_string(row.index);
                         });

TEST(KeyBindingsTest, TheDefaultLayoutBindsEveryActionAndRoundTrips) {
    CTempDir dir;
    CKeyBindings bindings;
    bindings.SetFile(dir.WriteFile("config/keyboard.ini", BuildKeyboardIni(DefaultKeyBindingLines())).string());
    bindings.Load();
    // Starts at 1 because 0 marks an unbound key and is no action.
    for (uint8_t action = 1; action < CKeyBindings::kActionCount; ++action)
        EXPECT_NE(bindings.FindAction(action), nullptr) << "action " << int(action);
    const Table loaded = Bound(bindings);
    // Equal sizes mean that no two default lines name the same key; a repeated key would overwrite
    // its entry and make the table smaller.
    ASSERT_EQ(loaded.size(), DefaultKeyBindingLines().size());

    // Entries without a key row or without a known action are not written.
    bindings.scanCodes[0x01] = 5;
    // Both stray entries must vanish on saving, since the reloaded table has to equal the one
    // taken before them. That also relies on the default layout leaving 0x10 unbound: a binding
    // there would be overwritten here and missing after the reload.
    bindings.scanCodes[0x10] = 200;
    ASSERT_TRUE(bindings.Save());
    // A finished save leaves no ".part" file beside the real one.
    EXPECT_FALSE(platform::FileSize(bindings.GetFile() + ".part").has_value());

    CKeyBindings again;
    again.SetFile(bindings.GetFile());
    again.Load();
    EXPECT_EQ(Bound(again), loaded);
    const std::vector<std::byte> saved = ReadWholeFile(bindings.GetFile());
    const std::string text(reinterpret_cast<const char*>(saved.data()), saved.size());
    // Scan-code order: "1" (0x02) first, "DEL" (0x153) would be last.
    EXPECT_EQ(text.rfind("1 weapon1\n", 0), 0u) << text;
    EXPECT_EQ(text, again.Format());
}

TEST(KeyBindingsTest, AFailedSaveKeepsTheOldFile) {
    CTempDir dir;
    const std::string old = "Q run\n";
    CKeyBindings bindings;
    bindings.SetFile(dir.WriteFile("keyboard.ini", old).string());
    bindings.scanCodes[0x11] = 5;
    platform::SetWriteFailureAfter(0);
    const bool saved = bindings.Save();
    // The failure is switched off before anything is checked, so it cannot spill into later file
    // work; the result was kept in a variable for that reason.
    platform::SetWriteFailureAfter(-1);
    EXPECT_FALSE(saved);
    const std::vector<std::byte> kept = ReadWholeFile(bindings.GetFile());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()), kept.size()), old);
    EXPECT_FALSE(platform::FileSize(bindings.GetFile() + ".part").has_value());
}

TEST(KeyBindingsTest, MissingOrUnreadableFileLeavesEveryKeyUnbound) {
    CTempDir dir;
    // A folder with the name of a settings file exists but cannot be read as one, which covers the
    // second kind of failure.
    std::filesystem::create_directories(dir / "folder.ini");
    for (const std::filesystem::path& file : {dir / "absent.ini", dir / "folder.ini"}) {
        CKeyBindings bindings;
        // A binding set beforehand shows that a failed load empties the table and does not just
        // leave it alone.
        bindings.scanCodes[0x10] = 26;
        bindings.SetFile(file.string());
        bindings.Load();
        EXPECT_TRUE(Bound(bindings).empty()) << file;
    }
}

TEST(KeyBindingsTest, FindActionNamesTheLowestBoundScanCodeWithAKeyRow) {
    CKeyBindings bindings;
    bindings.SetFile("no such folder/keyboard.ini");
    bindings.Load();
    // UP is listed first, yet W is the answer for action 5, because its code 0x11 is lower than
    // 0x148: the scan code decides, not the order of the lines.
    bindings.Parse("UP camera_up\nW camera_up\nDEL pause\nKP_DEL obj\n");
    bindings.scanCodes[0x01] = 9; // Escape has no row: never named
    const int32_t w = CKeyBindings::FindKeyByName("W");
    const int32_t del = CKeyBindings::FindKeyByName("DEL");
    const int32_t keypadDel = CKeyBindings::FindKeyByName("KP_DEL");
    ASSERT_GE(w, 0);
    ASSERT_NE(bindings.FindAction(5), nullptr);
    EXPECT_EQ(std::string(bindings.FindAction(5)), bindings.GetDisplayName(static_cast<size_t>(w)));
    EXPECT_EQ(std::string(bindings.FindAction(5)), "W");
    // The extended key and its keypad twin get different names.
    EXPECT_EQ(std::string(bindings.FindAction(1)), bindings.GetDisplayName(static_cast<size_t>(del)));
    EXPECT_NE(bindings.GetDisplayName(static_cast<size_t>(del)),
              bindings.GetDisplayName(static_cast<size_t>(keypadDel)));
    EXPECT_FALSE(bindings.GetDisplayName(static_cast<size_t>(del)).empty());
    EXPECT_EQ(bindings.FindAction(9), nullptr);
    // Action 0 must give no key, although unbound entries hold that very number.
    EXPECT_EQ(bindings.FindAction(0), nullptr);
}

TEST(KeyBindingsTest, TablesHoldTheirRows) {
    EXPECT_EQ(CKeyBindings::FindKeyByCode(0x10), CKeyBindings::FindKeyByName("q"));
    EXPECT_EQ(CKeyBindings::FindActionByName("TUTORIAL_SCRIPT"), 59);
    EXPECT_EQ(CKeyBindings::ActionTable()[30].name, std::string("spell1"));
    EXPECT_EQ(CKeyBindings::ActionTable()[49].group, 10);
    EXPECT_EQ(CKeyBindings::ActionTable()[49].row, 6);
    // Every key name and scan code is unique.
    for (size_t i = 0; i < CKeyBindings::kKeyCount; ++i) {
        // Looking up each row by its own name and code has to lead back to the same index. Two
        // rows sharing a name or code would get one index between them, and one of the two would
        // fail.
        EXPECT_EQ(CKeyBindings::FindKeyByName(CKeyBindings::KeyTable()[i].name), static_cast<int32_t>(i));
        EXPECT_EQ(CKeyBindings::FindKeyByCode(CKeyBindings::KeyTable()[i].code), static_cast<int32_t>(i));
    }
}

} // namespace
