// The quick item bar: the pictures of the lower row and their rest and
// highlight looks, which slot a release arms where the unit's quick slots
// have gaps, a second click disarming, an item without a spell arming
// nothing, and a scroll of a companion spell with no companion not used.

#include "screens/QuickItemBar.h"

#include "tests/screens/HudBarsFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

namespace {

class QuickItemBarTest : public HudBarsFixture {
protected:
    void ReleaseBars() override { bar.reset(); }

    CQuickItemBar& Bar() {
        if (!bar)
            bar = std::make_unique<CQuickItemBar>(root, *screen);
        return *bar;
    }
    // A potion in quick slot 0 and a fire scroll in slot 2; slots 1 and 3 empty.
    CUnit* UnitWithPotionAndScroll() {
        return MemberUnit(0x701, {}, {Make("healing potion"), nullptr, Make("fire scroll"), nullptr}, {});
    }
    void Release(int32_t x, int32_t y) {
        bar->handled = 0;
        bar->OnLButtonDown(0, x, y);
        bar->OnLButtonUp(0, x, y);
    }

    std::unique_ptr<CQuickItemBar> bar;
};

TEST_F(QuickItemBarTest, PicturesRestSmallAndAHighlightGrowsAndLightsOne) {
    CUnit* unit = UnitWithPotionAndScroll();
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetFigureCount(), 2);
    EXPECT_EQ(Bar().GetFigureOfSlot(0), 0);
    EXPECT_EQ(Bar().GetFigureOfSlot(1), -1);
    EXPECT_EQ(Bar().GetFigureOfSlot(2), 1);

    CI3DFigure& scroll = *Bar().GetSlotFigure(2);
    const CVector3 at = scroll.GetScreenPosition();
    EXPECT_NEAR(at.x, 595.0f, 0.01f);
    EXPECT_NEAR(at.y, 575.0f, 0.01f);
    EXPECT_NEAR(at.z, 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(scroll.GetScale(), 0.55f);

    Bar().SetHighlight(2, true);
    EXPECT_EQ(Bar().GetHighlightedSlot(), 2);
    EXPECT_FLOAT_EQ(scroll.GetScale(), 0.65f);
    EXPECT_EQ(scroll.constantSpecular, 0xFF404040u);
    Bar().SetHighlight(2, false);
    EXPECT_EQ(Bar().GetHighlightedSlot(), -1);
    EXPECT_FLOAT_EQ(scroll.GetScale(), 0.55f);
    EXPECT_EQ(scroll.constantSpecular, 0xFF000000u);

    // An empty slot has no picture to light.
    Bar().SetHighlight(1, true);
    EXPECT_EQ(Bar().GetHighlightedSlot(), -1);
}

TEST_F(QuickItemBarTest, AReleaseArmsTheSlotUnderItAndASecondOneDisarms) {
    CUnit* unit = UnitWithPotionAndScroll();
    Bar().Show(unit);
    Heard();
    // Slot 2 lies over (570, 550)-(620, 600).
    Release(595, 575);
    EXPECT_EQ(Bar().handled, 1);
    EXPECT_EQ(screen->GetActionSlot(), 2);
    EXPECT_TRUE(screen->GetActionMode() == CBattleScreen::kActionItemAtObject ||
                screen->GetActionMode() == CBattleScreen::kActionItemAtPoint);
    EXPECT_EQ(Bar().GetHighlightedSlot(), 2);
    EXPECT_EQ(Heard(), std::vector<std::string>{"buttons\\battle\\click.wav"});

    Release(595, 575);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
    EXPECT_EQ(Bar().GetHighlightedSlot(), -1);
    EXPECT_FLOAT_EQ(Bar().GetSlotFigure(2)->GetScale(), 0.55f);

    // The empty slot 1 takes no release: it falls through to the world.
    Release(645, 575);
    EXPECT_EQ(Bar().handled, 0);
    EXPECT_TRUE(Written().empty());
}

TEST_F(QuickItemBarTest, AnItemWithoutASpellArmsNothing) {
    CUnit* unit = UnitWithPotionAndScroll();
    Bar().Show(unit);
    Bar().Arm(0);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
    EXPECT_EQ(Bar().GetHighlightedSlot(), -1);
    // And an empty slot cancels whatever was armed.
    Bar().Arm(2);
    ASSERT_NE(screen->GetActionMode(), CBattleScreen::kActionNone);
    Bar().Arm(1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
}

TEST_F(QuickItemBarTest, AScrollOfACompanionSpellWithNoCompanionIsNotUsed) {
    CUnit* unit = UnitWithPotionAndScroll();
    Bar().Show(unit);
    Heard();
    Written();
    Bar().UseAtOnce(2);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Heard(), std::vector<std::string>{"buttons\\battle\\nomagic.wav"});
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
}

// Without text archives the labels show as their keys.
TEST_F(QuickItemBarTest, TooltipsDescribeAScrollsSpellInItsShortForm) {
    CUnit* unit = UnitWithPotionAndScroll();
    Bar().Show(unit);
    std::string potion;
    Bar().GetTooltip(0, potion);
    EXPECT_EQ(potion.find('\n'), std::string::npos) << "a potion without a spell shows its name only";
    std::string scroll;
    Bar().GetTooltip(2, scroll);
    EXPECT_NE(scroll.find(" \ninfoitem_8 "), std::string::npos) << scroll;
    EXPECT_NE(scroll.find("\ninfoitem_12 "), std::string::npos) << scroll;
    EXPECT_EQ(scroll.find("infoitem_9"), std::string::npos) << "a scroll leaves out the other values: " << scroll;
    std::string none;
    Bar().GetTooltip(1, none);
    EXPECT_TRUE(none.empty());
}

} // namespace

namespace {

// Quest items stand in the upper row beside the own hero only, four at most;
// a release arms one for use on an object with the item's key.
TEST_F(QuickItemBarTest, QuestItemsShowBesideTheHeroOnlyAndArmForAnObject) {
    CUnit* hero = MemberUnit(0x711, {}, {}, {});
    CUnit* other = MemberUnit(0x712, {}, {}, {});
    CPlayer* player = world.GetOwnPlayer();
    ASSERT_TRUE(player->IsHero(hero)) << "the first member is the hero";
    std::vector<CBaseObject*> given;
    for (int i = 0; i < 5; ++i)
        given.push_back(Make("old key"));
    given.insert(given.begin() + 1, Make("bread")); // not a quest item: passed over
    std::vector<int32_t> questKeys;
    for (CBaseObject* item : given)
        questKeys.push_back(item->GetKey());
    const SItemUseAction use = static_cast<CItem*>(given[2])->GetUseAction();
    player->GiveItems(given);

    Bar().Show(other);
    EXPECT_EQ(Bar().GetFigureCount(), 0);

    Bar().Show(hero);
    ASSERT_EQ(Bar().GetFigureCount(), 4) << "the fifth quest item is not shown";
    for (int32_t slot = 4; slot < 8; ++slot)
        EXPECT_EQ(Bar().GetFigureOfSlot(slot), slot - 4);
    const CI3DFigure& first = *Bar().GetSlotFigure(4);
    EXPECT_NEAR(first.GetScreenPosition().x, 695.0f, 0.01f);
    EXPECT_NEAR(first.GetScreenPosition().y, 525.0f, 0.01f);
    EXPECT_FLOAT_EQ(first.GetScale(), 0.85f);

    // Slot 5 lies over (620, 500)-(670, 550); it shows the second key (the bread was passed over).
    Release(645, 525);
    EXPECT_EQ(Bar().handled, 1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionQuestItem);
    EXPECT_EQ(screen->GetActionSlot(), 5);
    EXPECT_EQ(screen->GetActionParameter(), questKeys[2]);
    EXPECT_EQ(screen->GetUseDescriptor().kind, use.kind) << "what the key offers its target goes with it";
    EXPECT_EQ(screen->GetUseDescriptor().a, use.argument);
    EXPECT_FLOAT_EQ(Bar().GetSlotFigure(5)->GetScale(), 1.0f);
    Release(645, 525);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
}

} // namespace
