// The hero screen over a folder of hero files on disk: the list of the
// readable one-member heroes, the pick copied into the own party, renaming
// that edits only the suffix and rewrites the file, deleting that removes
// that hero's file alone, the list's scroll range and keys, and a close that
// writes the heroes back but leaves every file it could not read on disk.

#include "screens/HeroScreen.h"

#include "server/PartyFolder.h"
#include "server/PartyMember.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/EditBox.h"
#include "ui/ScrollBar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Key codes as Windows numbers them, passed straight to OnKeyDown.
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;
constexpr int32_t kPageDown = 34;
constexpr int32_t kDown = 40;

TEST(HeroNamesTest, ARenameEditsTheSuffixAlone) {
    // The name is cut at its first bar, so "Red | Blue" is replaced as a whole. Blanks around the
    // kept part and the typed suffix are dropped, an empty suffix takes the bar away with it, and
    // an empty first part still keeps the bar.
    const struct {
        const char* name;
        const char* suffix;
        const char* renamed;
    } rows[] = {
        {"Ann | Red", "", "Ann"},
        {"Ann", "Blue", "Ann | Blue"},
        {"Ann | Red", "  Green ", "Ann | Green"},
        {"  Ann  |Red", "Red", "Ann | Red"},
        {"Ann | Red | Blue", "x", "Ann | x"},
        {"", "Solo", " | Solo"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hero_names::Renamed(row.name, row.suffix), row.renamed) << row.name << " + " << row.suffix;
    // Split drops the blanks around the bar but leaves the one at the very end, so trimming a
    // typed suffix is up to Renamed.
    const hero_names::SSplit split = hero_names::Split("Ann  |  Red ");
    EXPECT_EQ(split.prefix, "Ann");
    EXPECT_EQ(split.suffix, "Red ");
}

// Keeps the real list, rename and delete code but ties it to a folder of the test's choosing.
// There is no world party, leaving is only counted, and each frame lasts a fixed half second, so
// nothing depends on the clock.
class CFolderHeroScreen : public CHeroScreen {
public:
    using CHeroScreen::CHeroScreen;
    CPartyFolder folder;
    std::string path;
    int32_t leaves = 0;

protected:
    CPartyFolder& Folder() override { return folder; }
    std::string FolderPath() override { return path; }
    CParty* WorldParty() override { return nullptr; }
    void LeaveMultiplayer() override { ++leaves; }
    // Nothing to load here: the fixture has loaded the demo rules before the screen is made.
    void LoadRuleDatabases() override {}
    float FrameSeconds() override { return 0.5f; }
    // The test world has no figures to make a hero's unit of.
    CUnit* AddHeroObject(CParty&, bool) override { return nullptr; }
    void RemoveHeroObjects(CParty&) override {}
};

// Tests write their hero files first and then call Open, because the screen reads the folder when
// it is activated. A file added later is seen only by a screen opened after it.
class HeroScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        path = (dir.Path() / "mp").string() + "/";
        std::filesystem::create_directories(dir.Path() / "mp");
    }
    void BeforeRootCloses() override {
        // Some tests close the screen themselves and reset it; the check keeps it from being
        // closed a second time.
        if (screen) {
            screen->OnClose();
            screen.reset();
        }
    }
    // A hero file of that number holding one member (or two).
    void Hero(int32_t number, const std::string& name, bool twoMembers = false) {
        CPartyFile file;
        file.party.Create();
        file.party.AddMember("Hero", "Human Hero", name);
        if (twoMembers)
            file.party.AddMember("Friend", "Human Hero", "Friend");
        file.fileName = std::to_string(number) + ".mp";
        ASSERT_TRUE(file.SaveFile(path));
        // Only the file matters from here on; the screen has to load the hero from disk.
        file.party.Destroy();
    }
    // Carries a name like a hero file's but content that cannot be loaded as a party.
    void Junk(const char* fileName) {
        std::ofstream(dir.Path() / "mp" / fileName, std::ios::binary) << "not a party";
    }
    void Open() {
        screen = std::make_unique<CFolderHeroScreen>(root, world);
        // The folder has to be set before OnActivate, which fills the list from it.
        screen->path = path;
        screen->OnActivate();
    }
    void Key(int32_t key) {
        // Cleared so that each press starts with nothing marked as handled by the one before.
        screen->handled = 0;
        screen->OnKeyDown(key, 1, 0);
    }
    bool OnDisk(const char* fileName) const { return std::filesystem::exists(dir.Path() / "mp" / fileName); }
    // Loads the file afresh, so it shows what was really written and not what the screen
    // remembers. A file that fails to load gives a text that no hero in these tests is called.
    std::string NameOnDisk(int32_t number) {
        CPartyFile file;
        file.fileName = std::to_string(number) + ".mp";
        if (!file.LoadFile(path) || file.party.members.empty())
            return "(unreadable)";
        return file.party.members.front().name;
    }

    CTempDir dir;
    std::string path;
    std::unique_ptr<CFolderHeroScreen> screen;
};

TEST_F(HeroScreenTest, TheListHoldsTheReadableHeroesAndTheCloseKeepsTheOthersOnDisk) {
    Hero(1, "Ann | Red");
    Hero(2, "Bob");
    Hero(3, "Two", true);
    Junk("4.mp");
    Open();
    EXPECT_EQ(screen->GetHeroNames(), (std::vector<std::string>{"Ann | Red", "Bob"}));
    EXPECT_EQ(screen->GetSelected(), 0);
    ASSERT_EQ(screen->GetOwnParty().members.size(), 1u);
    EXPECT_EQ(screen->GetOwnParty().members.front().name, "Ann | Red") << "the pick is the own party";

    // Closing writes the heroes back. Files 3 and 4 never entered the list, so this is where they
    // could be lost.
    screen->OnClose();
    screen.reset();
    EXPECT_TRUE(OnDisk("3.mp")) << "a party of two is no hero, but stays";
    EXPECT_TRUE(OnDisk("4.mp")) << "an unreadable hero stays on disk";
    EXPECT_EQ(NameOnDisk(1), "Ann | Red");
}

TEST_F(HeroScreenTest, RenamingAnnRedWithAnEmptySuffixGivesAnn) {
    Hero(1, "Ann | Red");
    Open();
    screen->StartRename();
    ASSERT_TRUE(screen->GetRenameBox()->IsInputActive());
    // The box offers only the part after the bar; "Ann" cannot be edited here.
    EXPECT_EQ(screen->GetRenameBox()->text, "Red");
    screen->GetRenameBox()->text.clear();
    // Enter has to reach three places: the list, the file and the copy of the hero in the own
    // party.
    Key(kEnter);
    EXPECT_FALSE(screen->GetRenameBox()->IsInputActive());
    EXPECT_EQ(screen->GetHeroNames(), std::vector<std::string>{"Ann"});
    EXPECT_EQ(NameOnDisk(1), "Ann") << "the file is written at once";
    EXPECT_EQ(screen->GetOwnParty().members.front().name, "Ann");

    // Esc while renaming changes nothing.
    screen->StartRename();
    // Typed before Esc so that a rename carried out by mistake would show as "Ann | Blue".
    screen->GetRenameBox()->text = "Blue";
    Key(kEscape);
    EXPECT_EQ(screen->GetHeroNames(), std::vector<std::string>{"Ann"});
    EXPECT_EQ(screen->leaves, 0) << "Esc only ended the rename";
}

TEST_F(HeroScreenTest, DeletingTheLastHeroPicksTheNewLastAndRemovesOnlyItsFile) {
    Hero(1, "Ann");
    Hero(2, "Bob");
    Junk("7.mp");
    Open();
    Key(kDown);
    ASSERT_EQ(screen->GetSelected(), 1);
    // The answer arrives as the question's number combined with the button's result, so the test
    // can give it without opening the question. Bob at index 1 is deleted, and the pick falls back
    // to index 0.
    screen->OnChildClosed(CHeroScreen::kDeleteQuestion | CInterfaceScreen::kResultOk);
    EXPECT_EQ(screen->GetHeroNames(), std::vector<std::string>{"Ann"});
    EXPECT_EQ(screen->GetSelected(), 0);
    EXPECT_FALSE(OnDisk("2.mp"));
    EXPECT_TRUE(OnDisk("1.mp"));
    EXPECT_TRUE(OnDisk("7.mp"));
    // A cancelled question deletes nothing.
    screen->OnChildClosed(CHeroScreen::kDeleteQuestion | CInterfaceScreen::kResultCancel);
    // Ann is the pick by now, so a deletion carried out in spite of the cancel would have taken
    // 1.mp.
    EXPECT_TRUE(OnDisk("1.mp"));
}

TEST_F(HeroScreenTest, ElevenHeroesScrollOneStepAndPageDownStopsAtTheLast) {
    for (int32_t n = 1; n <= 10; ++n)
        Hero(n, "Hero " + std::to_string(n));
    Open();
    // Ten rows fit in view, so the range is the number of heroes less ten: 0 for ten heroes, 1 for
    // eleven.
    EXPECT_EQ(screen->GetListScrollBar()->GetRange(), 0);
    // The screen is closed and opened again so that it reads the folder with the eleventh file in
    // it.
    screen->OnClose();
    screen.reset();
    Hero(11, "Hero 11");
    Open();
    EXPECT_EQ(screen->GetListScrollBar()->GetRange(), 1);
    // Goes from index 0 to 10, the last hero. With ten rows in view the first row has to become 1,
    // and a further press has nowhere to go.
    Key(kPageDown);
    EXPECT_EQ(screen->GetSelected(), 10);
    EXPECT_EQ(screen->GetFirstRow(), 1) << "the pick stays in view";
    Key(kPageDown);
    EXPECT_EQ(screen->GetSelected(), 10);
}

TEST_F(HeroScreenTest, AnEmptyFolderPicksNoHero) {
    Open();
    EXPECT_TRUE(screen->GetHeroNames().empty());
    // No pick is -1 here, and StartRename must cope with it by leaving the box inactive.
    EXPECT_EQ(screen->GetSelected(), -1);
    screen->StartRename();
    EXPECT_FALSE(screen->GetRenameBox()->IsInputActive()) << "nothing to rename";
}

} // namespace
