// The main menu through the game's own loop and window, as a player meets
// it: the program starts in the menu over its zone with the version line;
// the Credits board rolls the credits and Esc brings the menu back with its
// line; New Game asks the difficulty, and its OK untouched plays the game at
// the hard level in the campaign's first zone. Input is SDL events only; the
// pictures are kept for people to look at.

#include "tests/app/JourneyHarness.h"

#include "app/GameSettings.h"
#include "core/Dib.h"
#include "models/MenuRects.h"
#include "screens/CreditsScreen.h"
#include "screens/DifficultyScreen.h"
#include "screens/MainMenuScreen.h"
#include "server/CampaignProfile.h"
#include "ui/Interface3D.h"
#include "ui/RichTextView.h"

#include <gtest/gtest.h>

namespace {

constexpr int kCreditsFrames = 40;

class MenuJourneyTest : public JourneyTest {
protected:
    static CMainMenuScreen* Menu() { return dynamic_cast<CMainMenuScreen*>(GetInterface3D().GetTopScreen()); }
    static CCreditsScreen* Credits() { return dynamic_cast<CCreditsScreen*>(GetInterface3D().GetTopScreen()); }
    static void ClickItem(EMenuRect item) {
        const SMenuRect& at = GetMenuRects()[static_cast<size_t>(item)];
        Click(ToScreen((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    }
};

TEST_F(MenuJourneyTest, TheMenuRollsTheCreditsAndComesBackThenStartsTheHardGameInTheFirstZone) {
    ASSERT_TRUE(Start(""));
    ASSERT_TRUE(RunUntil(MainMenuUp, kStartFrames, "the main menu over its zone")) << TopScreenName();
    EXPECT_EQ(ServerZone(), "") << "the server holds the menu's zone";
    EXPECT_TRUE(Menu()->HasVersionLine());
    TakePicture("main_menu");

    {
        SCOPED_TRACE("the credits and back");
        ClickItem(MenuRectCredits);
        ASSERT_TRUE(RunUntil([] { return Credits() != nullptr; }, kAnswerFrames, "the credits")) << TopScreenName();
        EXPECT_FALSE(Menu() != nullptr);
        ASSERT_TRUE(RunUntil([] { return Credits()->GetCurrentPage() >= 1; }, kCreditsFrames, "the first page"));
        EXPECT_NE(Credits()->GetPageView()->GetDocument(), nullptr) << "the demo's first page was read";
        TakePicture("credits");
        Press(kScanEscape);
        ASSERT_TRUE(RunUntil(MainMenuUp, kAnswerFrames, "the main menu after the credits")) << TopScreenName();
        EXPECT_TRUE(Menu()->HasVersionLine()) << "the version line is drawn again";
    }
    {
        SCOPED_TRACE("a new game");
        GetGameSettings().CurrentDifficultyLevel = 1;
        ASSERT_TRUE(ChooseNewGame());
        ASSERT_TRUE(RunUntil(PartyOnScreen, kStartFrames, "the new game's party on the battle screen"))
            << TopScreenName();
        EXPECT_EQ(ServerZone(), CCampaignProfile::kStartZone);
        EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 0) << "hard, chosen untouched";
    }
}

} // namespace
