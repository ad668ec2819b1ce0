// Save slots without a screen: "info.sav" as the game writes it and as it
// reads every version and damage, "shot.sav" copied by rows with a short
// file leaving black, slot numbers read with bounds, the listing's order,
// titles and skipped entries, deletion that follows no link, and the quick
// save and load doing nothing in a multiplayer game.

#include "screens/SaveSlots.h"

#include "core/TextManager.h"
#include "platform/FileSystem.h"
#include "server/session/Game.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/SaveSlotWriter.h"
#include "tests/support/TempDir.h"
#include "ui/Interface3D.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace saveslots;

// The work path points into a folder of the test's own.
class SaveSlotsTest : public ::testing::Test {
protected:
    // The work path is global, so the old value is kept for TearDown. The closing slash is needed
    // because slot paths are made by appending "saves/" straight to it.
    void SetUp() override {
        savedWorkPath = WorkPath;
        WorkPath = dir.Path().string() + "/";
    }
    // Without this, later tests would go on using a folder that is removed together with this
    // fixture.
    void TearDown() override { WorkPath = savedWorkPath; }

    fs::path Slot(const std::string& name) const { return dir.Path() / "saves" / name; }
    // Version and save time are always given, as they decide what the reader returns and where the
    // slot is listed. The default zone gz1 is the one the listing test has a text for.
    static SSaveInfoFixture Info(int32_t version, int32_t saveTime, const std::string& title = "",
                                 const std::string& zone = "gz1") {
        SSaveInfoFixture info;
        info.version = version;
        info.gameTime = 30.5f;
        info.island = "isle";
        info.zone = zone;
        info.saveTime = saveTime;
        info.title = title;
        return info;
    }

    CTempDir dir;
    std::string savedWorkPath;
};

TEST(SaveInfoTest, TheGameWritesMagicVersionThreeAndEveryFieldInOrder) {
    SSaveInfo info;
    info.gameTime = 30.5f;
    info.island = "isle";
    info.zone = "gz1";
    // Four different bytes, so that a wrong byte order or offset shows in the checks below.
    info.saveTime = 0x5F001234;
    info.title = "Before the bridge";
    const std::vector<std::byte> bytes = EncodeSaveInfo(info);

    SSaveInfoFixture expected;
    expected.gameTime = 30.5f;
    expected.island = "isle";
    expected.zone = "gz1";
    expected.saveTime = 0x5F001234;
    expected.title = "Before the bridge";
    // The fixture's builder makes the expected bytes separately from the encoder. Magic and
    // version are left at the fixture's defaults, which the byte checks below pin down.
    EXPECT_EQ(bytes, BuildInfoSav(expected));
    // The first 12 bytes are magic, version and game time at four each. Then come "isle" and "gz1"
    // with their terminators (5 and 4), the save time (4), and the title of 17 letters with its
    // terminator (18).
    ASSERT_EQ(bytes.size(), 12u + 5u + 4u + 4u + 18u);
    // The magic is 273, or 0x0111, stored with its low byte first.
    EXPECT_EQ(bytes[0], std::byte{0x11});
    EXPECT_EQ(bytes[1], std::byte{0x01});
    EXPECT_EQ(bytes[4], std::byte{3});
    // The save time sits right behind the zone's terminator.
    EXPECT_EQ(bytes[21], std::byte{0x34});
    // The time fills bytes 21 to 24, so its highest byte comes last.
    EXPECT_EQ(bytes[24], std::byte{0x5F});
}

TEST(SaveInfoTest, ReadingTakesEveryVersionAndKeepsWhatADamagedFileHeldWhole) {
    struct SRow {
        const char* name;
        std::vector<std::byte> bytes;
        bool read;
        std::string island, zone;
        int32_t saveTime;
        std::string title;
    };
    // The other files are copies of this one with a single header field changed, so a difference
    // in the result can come only from that field.
    SSaveInfoFixture v3;
    v3.gameTime = 7.0f;
    v3.island = "isle";
    v3.zone = "gz1";
    v3.saveTime = 1000;
    v3.title = "Named";
    SSaveInfoFixture v2 = v3;
    v2.version = 2;
    SSaveInfoFixture v1 = v3;
    v1.version = 1;
    SSaveInfoFixture wrongMagic = v3;
    // One above the right magic, 273: a near miss must be refused as well.
    wrongMagic.magic = 274;
    SSaveInfoFixture v4 = v3;
    v4.version = 4;
    SSaveInfoFixture v0 = v3;
    v0.version = 0;
    const std::vector<std::byte> full = BuildInfoSav(v3);
    // Keeps the first bytes of the full version 3 file, as an interrupted write would.
    const auto cut = [&](size_t size) { return std::vector<std::byte>(full.begin(), full.begin() + size); };

    // In the full file the island ends at byte 17, the zone at 21, the time at 25 and the title at
    // 43. A cut keeps the fields that are complete and leaves the cut one and those after it empty
    // or 0: at 19 the island is whole but the zone is not. Eight bytes, just magic and version,
    // are enough for a read; a wrong magic or an unknown version gives nothing at all.
    const SRow rows[] = {
        {"version 3", full, true, "isle", "gz1", 1000, "Named"},
        {"version 2: no title", BuildInfoSav(v2), true, "isle", "gz1", 1000, ""},
        {"version 1: no time, no title", BuildInfoSav(v1), true, "isle", "gz1", 0, ""},
        {"wrong magic", BuildInfoSav(wrongMagic), false, "", "", 0, ""},
        {"version 4", BuildInfoSav(v4), false, "", "", 0, ""},
        {"version 0", BuildInfoSav(v0), false, "", "", 0, ""},
        {"empty", {}, false, "", "", 0, ""},
        {"header only", cut(8), true, "", "", 0, ""},
        {"cut inside the island", cut(14), true, "", "", 0, ""},
        {"cut inside the zone", cut(19), true, "isle", "", 0, ""},
        {"cut inside the time", cut(23), true, "isle", "gz1", 0, ""},
        {"title without terminator", cut(full.size() - 1), true, "isle", "gz1", 1000, ""},
    };
    for (const SRow& row : rows) {
        const std::optional<SSaveInfo> info = DecodeSaveInfo(row.bytes);
        ASSERT_EQ(info.has_value(), row.read) << row.name;
        // A refused file has no fields to compare.
        if (!info)
            continue;
        EXPECT_EQ(info->island, row.island) << row.name;
        EXPECT_EQ(info->zone, row.zone) << row.name;
        EXPECT_EQ(info->saveTime, row.saveTime) << row.name;
        EXPECT_EQ(info->title, row.title) << row.name;
    }
}

TEST(ShotTest, RowsAreCopiedByPitchAndWhatTheFileLacksIsBlack) {
    const std::vector<std::byte> shot = BuildShotSav(NumberedShotPixels());
    ASSERT_EQ(shot.size(), kShotBytes);
    struct SRow {
        const char* name;
        size_t fileBytes;
        // Rows fully from the file; the row after them keeps this many bytes.
        uint32_t wholeRows;
        size_t partBytes;
    };
    // The short file has ten whole rows and 100 bytes of the next, which is 50 pixels. In the
    // whole file rows 192 to 255 lie below the picture and must be black.
    const SRow rows[] = {
        {"whole file", kShotBytes, 192, 0},
        {"short file", 10 * kShotRowBytes + 100, 10, 100},
        {"empty file", 0, 0, 0},
    };
    constexpr int32_t kPitch = 600; // wider than a row: the padding stays untouched
    constexpr uint32_t kHeight = 256;
    for (const SRow& row : rows) {
        // Filled with a value that is neither black nor a likely pixel, so memory the copy skipped
        // can be told from memory it blackened.
        std::vector<std::byte> surface(static_cast<size_t>(kPitch) * kHeight, std::byte{0x5A});
        CopyShotToRows(std::span(shot).first(row.fileBytes), surface.data(), kPitch, 256, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            const std::byte* line = surface.data() + static_cast<size_t>(y) * kPitch;
            // A step of 51 visits 0, 51 and so on up to 255, which covers both edges of a row
            // without testing each pixel.
            for (uint32_t x = 0; x < 256; x += 51) {
                uint16_t pixel = 0;
                std::memcpy(&pixel, line + x * 2, 2);
                // A pixel counts as read only if both of its bytes are in the file. In the part
                // row of 100 bytes, x 0 is read, while x 51 needs bytes 102 and 103 and stays
                // black.
                const bool fromFile = y < row.wholeRows || (y == row.wholeRows && x * 2 + 1 < row.partBytes);
                const uint16_t expected = fromFile ? static_cast<uint16_t>(y * 256 + x) : 0;
                ASSERT_EQ(pixel, expected) << row.name << " at " << x << ", " << y;
            }
            // A row uses 512 of the 600 bytes; its last padding byte must survive both the copying
            // and the blackening.
            ASSERT_EQ(line[kPitch - 1], std::byte{0x5A}) << row.name << ": padding of row " << y;
        }
    }
}

TEST(SlotNumberTest, TheNumberBehindSaveIsReadWithBounds) {
    // Digits are read up to the first other character, so "save12abc" gives 12, and 0 means no
    // number. Nine digits are the bound: 999999999 still counts, while 1000000000 and the
    // twenty-digit name give 0 instead of overflowing.
    const std::pair<const char*, int32_t> rows[] = {
        {"saveq", 0},
        {"savea", 0},
        {"save", 0},
        {"save1", 1},
        {"save12", 12},
        {"save007", 7},
        {"save12abc", 12},
        {"save-3", 0},
        {"save999999999", 999999999},
        {"save1000000000", 0},
        {"save99999999999999999999", 0},
    };
    for (const auto& [name, number] : rows)
        EXPECT_EQ(SlotNumber(name), number) << name;
}

TEST_F(SaveSlotsTest, SlotsListNewestFirstWithTheirTitlesAndTheLargestNumber) {
    CResourceArchiveWriter writer;
    // Only the first line of a zone's text serves as a slot title; the second must not appear in
    // the list.
    writer.Add("string zone gz1", "Green Hills\r\nwhere the wolves are\r\n#");
    writer.Add("string save_quick", "Quick save\r\n#");
    const std::string archive = dir.WriteFile("texts.res", writer.Build()).string();
    CTextManager texts;
    texts.Create();
    ASSERT_TRUE(texts.AddSource(archive));

    // With no title of its own, the quick save takes its name from the "save_quick" text.
    WriteSaveSlot(dir.Path(), "saveq", Info(3, 100));
    WriteSaveSlot(dir.Path(), "save3", Info(3, 300, "Before the bridge"));
    // A version 1 file stores no time, so the 999 given here is not written and the slot sorts
    // with those at 0.
    WriteSaveSlot(dir.Path(), "save12", Info(1, 999));
    // The zone "nowhere" has no text, so the title falls back to the camp text. That is not in the
    // archive either, and its key "save_camp" is shown.
    WriteSaveSlot(dir.Path(), "savex", Info(2, 200, "", "nowhere"));
    // The number is past the bound and counts as 0, yet the slot itself is still listed.
    WriteSaveSlot(dir.Path(), "save99999999999", Info(3, 50));
    fs::create_directories(Slot("save7"));
    dir.WriteFile("saves/save7/mission.sav", "x");
    // Entries that are no slots.
    dir.WriteFile("saves/save40", "a plain file");
    // The target holds a valid "info.sav" with a late time, so following the link would put save50
    // near the top of the list.
    fs::create_directories(dir.Path() / "elsewhere");
    dir.WriteFile("elsewhere/info.sav", BuildInfoSav(Info(3, 500)));
    fs::create_directory_symlink(dir.Path() / "elsewhere", Slot("save50"));
    // The name of a slot still being written. If it counted, its time of 600 would put it first
    // and its number 60 would become the largest.
    WriteSaveSlot(dir.Path(), "save60..new", Info(3, 600));
    WriteSaveSlot(dir.Path(), "current", Info(3, 700));

    const SSlotListing listing = ListSlots(&texts);
    // Twelve comes from save12; the skipped save40, save50 and save60 must not raise it.
    EXPECT_EQ(listing.largestNumber, 12);
    ASSERT_EQ(listing.slots.size(), 6u);
    const std::vector<std::pair<std::string, std::string>> dated = {{"save3", "Before the bridge"},
                                                                    {"savex", "save_camp"},
                                                                    {"saveq", "Quick save"},
                                                                    {"save99999999999", "Green Hills"}};
    for (size_t i = 0; i < dated.size(); ++i) {
        EXPECT_EQ(listing.slots[i].folder, dated[i].first) << i;
        EXPECT_EQ(listing.slots[i].title, dated[i].second) << i;
        EXPECT_EQ(listing.slots[i].broken, 0) << i;
    }
    // The two without a save time come last, in no particular order.
    std::set<std::string> last;
    for (size_t i = 4; i < 6; ++i) {
        // Both have the time 0, so their order is not fixed; a set compares the names without
        // relying on it.
        last.insert(listing.slots[i].folder);
        EXPECT_EQ(listing.slots[i].saveTime, 0);
        if (listing.slots[i].folder == "save12") {
            EXPECT_EQ(listing.slots[i].title, "Green Hills") << "a version-1 file lists under its zone";
            EXPECT_FLOAT_EQ(listing.slots[i].gameTime, 30.5f);
            EXPECT_EQ(listing.slots[i].broken, 0);
        } else {
            EXPECT_EQ(listing.slots[i].title, "Error Save");
            EXPECT_EQ(listing.slots[i].broken, 1);
        }
    }
    EXPECT_EQ(last, (std::set<std::string>{"save12", "save7"}));
    texts.RemoveSource(archive);
}

TEST_F(SaveSlotsTest, WithoutSlotsTheFirstNewSaveIsNumberOne) {
    // No "saves" folder exists at this point, which must read as an empty list and not as an
    // error.
    EXPECT_EQ(ListSlots(nullptr).largestNumber, 0);
    WriteSaveSlot(dir.Path(), "saveq", Info(3, 1));
    WriteSaveSlot(dir.Path(), "savea", Info(3, 2));
    WriteSaveSlot(dir.Path(), "saveb", Info(3, 3));
    const SSlotListing listing = ListSlots(nullptr);
    EXPECT_EQ(listing.slots.size(), 3u);
    // The fixed slots have letters where the number would be, so they count as 0 and the first new
    // save becomes number 1.
    EXPECT_EQ(listing.largestNumber, 0);
}

TEST_F(SaveSlotsTest, ASlotACrashLeftSetAsideWhileItWasReplacedListsAgain) {
    // Only the set-aside folder exists, as if the program had stopped after moving the old slot
    // away and before the new one took its place.
    WriteSaveSlot(dir.Path(), "save3..old", Info(3, 300, "Before the bridge"));
    const SSlotListing listing = ListSlots(nullptr);
    ASSERT_EQ(listing.slots.size(), 1u);
    EXPECT_EQ(listing.slots[0].folder, "save3");
    EXPECT_EQ(listing.slots[0].title, "Before the bridge");
    EXPECT_EQ(listing.largestNumber, 3);
    // Listing is not a pure read: it brings the slot back under its plain name, and the set-aside
    // folder is gone afterwards.
    EXPECT_FALSE(fs::exists(Slot("save3..old")));
}

TEST_F(SaveSlotsTest, ABrokenSlotIsDeletedWhole) {
    fs::create_directories(Slot("save4"));
    dir.WriteFile("saves/save4/scenario.sav", "s");
    dir.WriteFile("saves/save4/shot.sav", "p");
    // Other save files do not help: without "info.sav" the slot is broken, but it can still be
    // deleted with all it holds.
    ASSERT_EQ(ListSlots(nullptr).slots.at(0).broken, 1);
    EXPECT_TRUE(DeleteSlot("save4"));
    EXPECT_FALSE(fs::exists(Slot("save4")));
    EXPECT_TRUE(ListSlots(nullptr).slots.empty());
}

TEST_F(SaveSlotsTest, DeletingFollowsNoLinkAndLeavesASlotWithOneWhole) {
    const fs::path outside = dir.WriteFile("keep/precious.txt", "mine");
    // A link inside a slot: the slot stays whole, the target untouched.
    WriteSaveSlot(dir.Path(), "save1", Info(3, 10));
    fs::create_symlink(outside, Slot("save1") / "mission.sav");
    // Deletion is all or nothing. The link has to be found before the first file is removed, or
    // "info.sav" would be lost while the call still reports failure.
    EXPECT_FALSE(DeleteSlot("save1"));
    EXPECT_TRUE(fs::exists(Slot("save1") / "info.sav"));
    EXPECT_TRUE(fs::exists(outside));
    // A slot that is itself a link to a folder.
    fs::create_directory_symlink(outside.parent_path(), Slot("save2"));
    // Here the slot folder itself is the link; emptying it would delete the file outside.
    EXPECT_FALSE(DeleteSlot("save2"));
    EXPECT_TRUE(fs::exists(outside));
    // A subfolder keeps the slot too.
    WriteSaveSlot(dir.Path(), "save3", Info(3, 10));
    fs::create_directories(Slot("save3") / "inner");
    EXPECT_FALSE(DeleteSlot("save3"));
    EXPECT_TRUE(fs::exists(Slot("save3") / "info.sav"));
    // Names that are no slot names.
    for (const char* name : {"..", "../keep", "save1/..", "", "current"})
        EXPECT_FALSE(DeleteSlot(name)) << name;
    // Names with ".." could lead out of the saves folder, and an empty one would mean that folder
    // itself, so the name is refused before anything is touched.
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(SaveSlotsTest, TheSlotFilesGoThroughTemporaryFilesAndReadBack) {
    SSaveInfo info;
    info.gameTime = 12.25f;
    info.island = "isle";
    info.zone = "gz1";
    info.saveTime = 1234;
    info.title = "Mine";
    // The slot folder does not exist yet, so this write also has to create it.
    ASSERT_TRUE(WriteSaveInfo("save5", info));
    const std::vector<uint16_t> pixels = NumberedShotPixels();
    ASSERT_TRUE(WriteShot("save5", pixels));
    EXPECT_EQ(ReadWholeFile(Slot("save5") / "info.sav"), EncodeSaveInfo(info));
    // 256 by 192 pixels of two bytes each make 98304 bytes.
    EXPECT_EQ(fs::file_size(Slot("save5") / "shot.sav"), 0x18000u);
    EXPECT_EQ(ReadWholeFile(Slot("save5") / "shot.sav"), BuildShotSav(pixels));
    // Nothing but the two files is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Slot("save5")))
        ++entries;
    // A temporary file left beside the finished ones would raise the count.
    EXPECT_EQ(entries, 2u);

    // A write cut off half-way keeps the old file.
    platform::SetWriteFailureAfter(0);
    SSaveInfo other = info;
    other.title = "Other";
    EXPECT_FALSE(WriteSaveInfo("save5", other));
    // The switch is global, so it is turned off again at once; otherwise later writes, in other
    // tests too, would fail.
    platform::SetWriteFailureAfter(-1);
    const std::optional<SSaveInfo> kept = ReadSaveInfo("save5");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->title, "Mine");

    // Joined to the saves folder, this name would land beside it in the test's folder, which is
    // where the next line looks.
    EXPECT_FALSE(WriteSaveInfo("../escape", info));
    EXPECT_FALSE(fs::exists(dir.Path() / "escape"));
}

TEST_F(SaveSlotsTest, QuickSaveAndLoadDoNothingInAMultiplayerGame) {
    CInterface3D root;
    CInterface3D::SShellHooks hooks;
    // The shell's answer is what marks the game as multiplayer; no real session is needed.
    hooks.isNetworkGame = [] { return true; };
    root.SetShellHooks(hooks);
    // The game object is shared by the tests, so the request is compared with what was pending
    // before and not with a fixed value.
    const int32_t pending = GetGame().GetPendingRequest();
    EXPECT_EQ(SaveGameToSlot(root, "saveq", true), 0);
    // The save stops before touching the disk: not even the parent folder is made.
    EXPECT_FALSE(fs::exists(dir.Path() / "saves"));
    LoadGameFromSlot(root, "saveq");
    EXPECT_EQ(GetGame().GetPendingRequest(), pending);
}

} // namespace
