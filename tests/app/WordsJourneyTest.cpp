// The words a player meets in a new game of the demo: every text the screens
// look up is found in the demo's texts, and nothing drawn reads like a raw
// text key ("tip 10100", "leave_zone_msg").

#include "tests/app/JourneyHarness.h"
#include "tests/app/RawKeys.h"

#include "core/TextManager.h"
#include "models/MenuRects.h"
#include "platform/Window.h"
#include "screens/BattleScreen.h"
#include "screens/HudBarParts.h"
#include "items/Item.h"
#include "world/Unit.h"
#include "screens/EscapeMenu.h"
#include "screens/OptionsScreen.h"
#include "ui/I3DSurface.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Plays a new demo game through the HUD, the escape menu and the options screen while two hooks
// fill two sets: names the text manager could not find, and texts drawn on surfaces. The test
// first starts the game, then calls Listen, drives the screens frame by frame and judges both sets
// at the end. Lookups made while the game starts are therefore not recorded. The sets drop
// repeats, so a text that is drawn in many frames is judged once.
class WordsJourneyTest : public JourneyTest {
protected:
    // Both hooks hold lambdas that capture this fixture, so they are emptied before the base class
    // tears the game down. The null check covers a test that ends without a text manager.
    void TearDown() override {
        CI3DSurface::SetDrawnTextRecorder({});
        if (CTextManager* texts = GetWorldClient().GetTexts())
            texts->SetMissingEntryObserver({});
        JourneyTest::TearDown();
    }

    // From now on: the entries the game asks for and misses, and the texts drawn.
    void Listen() {
        CTextManager* texts = GetWorldClient().GetTexts();
        ASSERT_NE(texts, nullptr);
        texts->SetMissingEntryObserver([this](const std::string& name) { missing.insert(name); });
        CI3DSurface::SetDrawnTextRecorder([this](const CI3DSurface::SDrawnText& text) { drawn.insert(text.text); });
    }

    static void Move(SScreenPoint p) { ASSERT_TRUE(platform::PushMouseMotionEvent(p.x, p.y, 0, 0)); }
    static SScreenPoint Centre(EMenuRect item) {
        const SMenuRect& at = GetMenuRects()[item];
        return ToScreen((at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }

    std::set<std::string> missing;
    std::set<std::string> drawn;
};

TEST(WordsKeyPatternTest, RawKeysAreToldFromWords) {
    for (const char* key : {"tip 10100", "tip 10510 (F)", "leave_zone", "leave_zone_msg", "cs_rhand"})
        EXPECT_TRUE(LooksLikeAKey(key)) << key;
    // Digits, a colon or the word "Tip" alone must not make a key: "Hit points: 12" and "Tip:
    // rest" are words, while "tip 10100" is not.
    for (const char* words : {"Leave the zone?", "Aim at the right arm", "Hit points: 12", "Take that!", "Tip: rest"})
        EXPECT_FALSE(LooksLikeAKey(words)) << words;
}

TEST_F(WordsJourneyTest, EveryTextOfTheHudAndTheMenusIsInTheDemoTexts) {
    ASSERT_TRUE(StartNewGame());
    Listen();
    const std::vector<int32_t> keys = PartyKeys();
    SelectParty(keys);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Frame());

    Press(kScanEscape);
    // The cast gives null for a missing or different top screen, so the wait goes on until the
    // escape menu itself is on top.
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<CEscMenuScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                         kAnswerFrames, "the escape menu"));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Frame());
    // The pointer rests on an item before the click, so that text which appears only on hovering
    // can be looked up and drawn too.
    Move(Centre(MenuRectEscResumeGame));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Frame());
    Click(Centre(MenuRectEscOptions));
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<COptionsScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                         kAnswerFrames, "the options"));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(Frame());

    // The titles of the weapons' and spells' tooltips, as the bars make them.
    for (const int32_t key : keys) {
        // The titles are asked for directly, without hovering over each slot. The observer is
        // still set, so a name missed here also lands in the missing set.
        CUnit* unit = ClientUnit(key);
        ASSERT_NE(unit, nullptr);
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot) {
            if (const CItem* weapon = unit->GetWeapon(slot)) {
                EXPECT_FALSE(hud_bar::ItemTitle(GetWorldClient(), *weapon).empty()) << "weapon " << slot;
            }
        }
        for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot) {
            if (const CItem* spell = unit->GetSpellItem(slot)) {
                EXPECT_FALSE(hud_bar::ItemTitle(GetWorldClient(), *spell).empty()) << "spell " << slot;
            }
        }
    }

    EXPECT_TRUE(missing.empty()) << "first missing: " << (missing.empty() ? "" : *missing.begin()) << " of "
                                 << missing.size();
    for (const std::string& name : missing)
        ADD_FAILURE() << "missing text: " << name;
    // Without this check the loop below would pass with nothing to look at if the recorder had
    // never been called.
    EXPECT_FALSE(drawn.empty());
    for (const std::string& text : drawn)
        EXPECT_FALSE(LooksLikeAKey(text)) << "drawn: " << text;
}

} // namespace
