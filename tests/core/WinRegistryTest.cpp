/*
 * Exercises CWinRegistry against a settings store that lives in a scratch folder, where each root
 * has one text file named after it. Tests open a key, set and get values on the copy in memory,
 * then call Flush, which is the step that puts changes on disk. Objects opened on the same root
 * share that copy, so one sees what another has set before anything is flushed. Calls report
 * success as 1 and failure as 0, while getters answer the caller's default instead of failing.
 */
#include "core/WinRegistry.h"

#include "platform/SettingsStore.h"

#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace {

// Points the settings store at a fresh folder for each test.
class WinRegistryTest : public ::testing::Test {
protected:
    // Reads the current user's file from disk, so unflushed changes do not show in it. Tests that
    // look for a new value here must flush first.
    std::string StoreText() const {
        const auto bytes = ReadWholeFile(dir.Path() / "HKEY_CURRENT_USER.settings");
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Declared before the registry so that it is built first and destroyed last: the folder is in
    // place for the registry's whole life.
    CScopedSettingsDir dir;
    CWinRegistry registry;
};

TEST_F(WinRegistryTest, OpenCreatesTheKeyInTheRootsFile) {
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Drumlek\\Quorvane"), 1);
    EXPECT_TRUE(registry.IsOpen());
    ASSERT_EQ(registry.Flush(), 1);
    // The literal stands for doubled backslashes: the file escapes each separator of the key path,
    // so a single backslash in the path is two in the section line.
    EXPECT_NE(StoreText().find("[Software\\\\Drumlek\\\\Quorvane]"), std::string::npos);
}

TEST_F(WinRegistryTest, ValuesOfEveryTypeComeBackAndPersist) {
    ASSERT_EQ(registry.Open("HKEY_CURRENT_USER", "Software\\Drumlek\\Quorvane"), 1);
    EXPECT_EQ(registry.SetStringInt("Player", "Name", "Anna"), 1);
    EXPECT_EQ(registry.SetDWordInt("Video", "Width", 800), 1);
    EXPECT_EQ(registry.SetBinInt("Video", "Gamma", 0.1f), 1);
    // Negative zero compares equal to 0.0f, so the check further down looks at the bits, where the
    // sign shows as 0x80000000.
    EXPECT_EQ(registry.SetBinInt("Video", "Zero", -0.0f), 1);

    // No flush has happened yet: the second object finds the values in the shared copy. It also
    // spells key, section and name in another case, which must not matter.
    CWinRegistry other;
    ASSERT_EQ(other.Open(ERegistryRoot::CurrentUser, "software\\drumlek\\QUORVANE"), 1);
    EXPECT_EQ(other.GetStringInt("player", "NAME", "def"), "Anna");
    EXPECT_EQ(other.GetDWordInt("Video", "Width", 0), 800u);
    EXPECT_EQ(other.GetBinInt("Video", "Gamma", 0), 0.1f);
    EXPECT_EQ(std::bit_cast<uint32_t>(other.GetBinInt("Video", "Zero", 1)), 0x80000000u);
    ASSERT_EQ(other.Flush(), 1);
    // 0.1f is 0x3dcccccd, stored as its four bytes with the lowest first: cd, cc, cc, 3d.
    EXPECT_NE(StoreText().find("\"Gamma\"=hex:cd,cc,cc,3d"), std::string::npos);
}

TEST_F(WinRegistryTest, ALongStringIsReadWhole) {
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    // At 300 characters the value would be cut by a reader with a fixed buffer of 256 bytes.
    const std::string text(300, 'q');
    ASSERT_EQ(registry.SetStringInt("", "Long", text), 1);
    EXPECT_EQ(registry.GetStringInt("", "Long", ""), text);
}

TEST_F(WinRegistryTest, AStringEndsAtItsFirstZeroByte) {
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    // The length 5 is given because a string_view built from the bare literal would already stop
    // at the zero byte, and the setter would never see the rest.
    ASSERT_EQ(registry.SetStringInt("", "Cut", std::string_view("ab\0cd", 5)), 1);
    EXPECT_EQ(registry.GetStringInt("", "Cut", ""), "ab");
}

TEST_F(WinRegistryTest, GettersAnswerTheDefaultForWrongTypesAndMissingValues) {
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    // A string that looks like a number is still a string: reading it as a DWORD gives the default
    // 7, not 12.
    registry.SetStringInt("S", "text", "12");
    registry.SetDWordInt("S", "number", 12);
    registry.SetBinInt("S", "real", 1.5f);

    EXPECT_EQ(registry.GetDWordInt("S", "text", 7), 7u);
    // The float takes four bytes, as a DWORD does, so size alone would let it through; the stored
    // type decides.
    EXPECT_EQ(registry.GetDWordInt("S", "real", 7), 7u);
    EXPECT_EQ(registry.GetStringInt("S", "number", "def"), "def");
    EXPECT_EQ(registry.GetBinInt("S", "number", 2.5f), 2.5f);
    EXPECT_EQ(registry.GetBinInt("S", "missing", 2.5f), 2.5f);
    EXPECT_EQ(registry.GetDWordInt("Missing\\Subkey", "number", 3), 3u);
    EXPECT_EQ(registry.GetStringInt("S", "number", "def"), "def");
}

TEST_F(WinRegistryTest, GettersDoNotCreateSubkeys) {
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    // The read goes to a subkey that does not exist. The flush then shows that looking did not add
    // an empty section.
    registry.GetDWordInt("Ghost", "value", 0);
    ASSERT_EQ(registry.Flush(), 1);
    EXPECT_EQ(StoreText().find("Ghost"), std::string::npos);
}

TEST_F(WinRegistryTest, WithoutAKeySettersFailAndGettersGiveDefaults) {
    EXPECT_EQ(registry.SetDWordInt("S", "n", 1), 0);
    EXPECT_EQ(registry.GetDWordInt("S", "n", 4), 4u);

    // An unknown root name makes Open fail and leaves the object closed, the same state as before
    // the first Open.
    EXPECT_EQ(registry.Open("HKEY_NOWHERE", "Software"), 0);
    EXPECT_FALSE(registry.IsOpen());

    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    registry.Close();
    EXPECT_EQ(registry.SetStringInt("S", "n", "x"), 0);
}

TEST_F(WinRegistryTest, RootsKeepSeparateFiles) {
    ASSERT_EQ(registry.Open(ERegistryRoot::LocalMachine, "Software\\Game"), 1);
    registry.SetDWordInt("", "n", 1);
    // Same key path under the other root. Getting the default 9 shows that the 1 set under the
    // local machine is not visible here.
    CWinRegistry user;
    ASSERT_EQ(user.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    EXPECT_EQ(user.GetDWordInt("", "n", 9), 9u);
    ASSERT_EQ(registry.Flush(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "HKEY_LOCAL_MACHINE.settings"));
}

// Values live in memory until the flush; the flush is where an unwritable folder shows.
TEST_F(WinRegistryTest, AnUnwritableStoreFailsAtTheFlushAndNamesWhy) {
    // A plain file stands where the folder should be. Unlike a folder without write permission,
    // this fails for a privileged user too, and with a predictable error.
    const auto blocker = dir.WriteFile("blocker", "not a folder");
    setenv("QV_SETTINGS_DIR", blocker.c_str(), 1);
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    EXPECT_EQ(registry.SetDWordInt("", "n", 1), 1);
    std::error_code failure;
    EXPECT_EQ(registry.Flush(&failure), 0);
    EXPECT_EQ(failure, std::errc::not_a_directory);
    // The failed flush must not have overwritten the file that stood in its way.
    EXPECT_EQ(ReadWholeFile(blocker).size(), std::string("not a folder").size());
    // The change is not lost: it is still there for a later try.
    EXPECT_EQ(registry.GetDWordInt("", "n", 0), 1u);
}

TEST_F(WinRegistryTest, ADamagedStoreFileKeepsItsGoodLines) {
    // One good value, 0x2a or 42, then a value whose digits are not hexadecimal and a line that is
    // no entry at all. Bad lines are passed over one by one instead of the whole file being
    // rejected.
    dir.WriteFile("HKEY_CURRENT_USER.settings",
                  "[Software\\\\Game]\n\"good\"=dword:0000002a\n\"bad\"=dword:zz\n\x01\xFF garbage\n");
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    EXPECT_EQ(registry.GetDWordInt("", "good", 0), 42u);
    // An unreadable value counts as missing, so the getter gives its default.
    EXPECT_EQ(registry.GetDWordInt("", "bad", 5), 5u);
    ASSERT_EQ(registry.SetDWordInt("", "new", 1), 1);
    EXPECT_EQ(registry.GetDWordInt("", "good", 0), 42u);
}

// A store file of many values: every read and write of a value works on the
// copy in memory; the file is read once and written once, by the flush.
TEST_F(WinRegistryTest, TheFileIsReadOnceAndWrittenOnlyByTheFlush) {
    std::string text = "[Software\\\\Game\\\\General]\n";
    for (int i = 0; i < 200; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "\"v%d\"=dword:%08x\n", i, i);
        text += line;
    }
    const auto file = dir.WriteFile("HKEY_CURRENT_USER.settings", text);
    const auto before = std::filesystem::last_write_time(file);
    // The counters are static and other tests move them too, so the checks compare differences
    // from these starting values, not totals.
    const uint64_t reads = platform::CSettingsStore::FileReadCount();
    const uint64_t writes = platform::CSettingsStore::FileWriteCount();

    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Game"), 1);
    CWinRegistry other;
    // Opened one level deeper than the first object: its empty section name and the other's
    // "General" reach the same values.
    ASSERT_EQ(other.Open(ERegistryRoot::CurrentUser, "Software\\Game\\General"), 1);
    for (int i = 0; i < 200; ++i) {
        const std::string name = "v" + std::to_string(i);
        // The default 9999 lies outside the stored range of 0 to 199, so a value that was not
        // found cannot pass for a real one.
        EXPECT_EQ(registry.GetDWordInt("General", name, 9999), static_cast<uint32_t>(i));
        ASSERT_EQ(registry.SetDWordInt("General", name, 1000 + i), 1);
        EXPECT_EQ(other.GetDWordInt("", name, 0), static_cast<uint32_t>(1000 + i));
    }
    EXPECT_EQ(platform::CSettingsStore::FileReadCount() - reads, 1u);
    EXPECT_EQ(platform::CSettingsStore::FileWriteCount() - writes, 0u);
    EXPECT_EQ(StoreText(), text);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);

    // The flush goes through the object that set nothing, yet it writes the changes made through
    // the other. The last value is 1000 + 199 = 1199, or 0x4af.
    ASSERT_EQ(other.Flush(), 1);
    EXPECT_EQ(platform::CSettingsStore::FileWriteCount() - writes, 1u);
    EXPECT_NE(StoreText().find("\"v199\"=dword:000004af"), std::string::npos);
    // Nothing changed since: a second flush leaves the file alone.
    ASSERT_EQ(registry.Flush(), 1);
    EXPECT_EQ(platform::CSettingsStore::FileWriteCount() - writes, 1u);
    EXPECT_EQ(platform::CSettingsStore::FileReadCount() - reads, 1u);
}

} // namespace
