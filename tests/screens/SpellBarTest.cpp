// The spell and skill bars: where the spell pictures and their hot spots
// stand, which slot a picture arms where the unit's spell slots have gaps,
// arming and disarming through the battle screen's action, the flat picture
// of a spell without a figure, a companion spell with no companion, and the
// skills shown for a selection.

#include "screens/SkillBar.h"
#include "screens/SpellBar.h"

#include "tests/screens/HudBarsFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

namespace {

class SpellBarTest : public HudBarsFixture {
protected:
    void ReleaseBars() override {
        spells.reset();
        skills.reset();
    }

    CSpellBar& Spells() {
        if (!spells)
            spells = std::make_unique<CSpellBar>(root, *screen);
        return *spells;
    }
    CSkillBar& Skills() {
        if (!skills)
            skills = std::make_unique<CSkillBar>(root, *screen);
        return *skills;
    }
    // A unit with spell items in its first slots.
    CUnit* UnitWithSpells(int32_t count) {
        CPartyMember::ItemList spellItems;
        for (int32_t slot = 0; slot < count; ++slot)
            spellItems.push_back(Make(slot % 2 == 0 ? "spell container[firearrow{e}]" : "spell container[heal]"));
        return MemberUnit(0x601, {}, {}, std::move(spellItems));
    }
    void Release(CInterfaceWindow& bar, int32_t x, int32_t y) {
        bar.handled = 0;
        bar.OnLButtonDown(0, x, y);
        bar.OnLButtonUp(0, x, y);
    }

    std::unique_ptr<CSpellBar> spells;
    std::unique_ptr<CSkillBar> skills;
};

TEST_F(SpellBarTest, ThreeSpellsStackUpwardsFromTheBottom) {
    CUnit* unit = UnitWithSpells(3);
    Spells().Show(unit);
    ASSERT_EQ(Spells().GetSpellCount(), 3);
    // The newest picture is at the bottom.
    const float expectedY[] = {410.0f, 450.0f, 490.0f};
    const CInterface3D::SRect expectedSpots[] = {{760, 390, 800, 430}, {760, 430, 800, 470}, {760, 470, 800, 510}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CVector3 at = Spells().GetSpellFigure(i)->GetScreenPosition();
        EXPECT_NEAR(at.x, 780.0f, 0.01f);
        EXPECT_NEAR(at.y, expectedY[i], 0.01f);
        EXPECT_NEAR(at.z, 40.0f, 0.01f);
        const CInterface3D::SRect& spot = Spells().GetHotSpot(static_cast<size_t>(i)).GetBounds();
        EXPECT_EQ(spot.left, expectedSpots[i].left);
        EXPECT_EQ(spot.top, expectedSpots[i].top);
        EXPECT_EQ(spot.right, expectedSpots[i].right);
        EXPECT_EQ(spot.bottom, expectedSpots[i].bottom);
    }
    EXPECT_EQ(Spells().GetMarkedIndex(), 2) << "the last picture set unmarked is the marked index";
}

TEST_F(SpellBarTest, ASpellWithoutAFigureStillShowsAsAFlatPicture) {
    CUnit* unit = UnitWithSpells(2);
    Spells().Show(unit);
    ASSERT_EQ(Spells().GetSpellCount(), 2);
    ASSERT_EQ(Spells().GetFigures().size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        const CI3DFigure* figure = Spells().GetSpellFigure(i);
        ASSERT_NE(figure, nullptr);
        EXPECT_FALSE(figure->positions.empty()) << "a quad of the spell's picture";
        EXPECT_EQ(figure->constantDiffuse, 0xFFFFFFFFu);
        EXPECT_NE(figure->flags & CFigure::FlagConstantColours, 0u);
    }
    // The texture cell: spell picture 1 lies at (128, 64) of the spell texture.
    EXPECT_FLOAT_EQ(Spells().GetSpellFigure(1)->textureOffsetU, 128.0f / 256.0f);
    EXPECT_FLOAT_EQ(Spells().GetSpellFigure(1)->textureOffsetV, 128.0f / 256.0f);
}

// Spell slots 0, 3 and 6 filled: three pictures that arm slots 0, 3 and 6.
TEST_F(SpellBarTest, APictureArmsItsOwnSlotWhereSlotsHaveGaps) {
    CPartyMember::ItemList spellItems(7, nullptr);
    for (size_t slot : {0u, 3u, 6u})
        spellItems[slot] = Make("spell container[firearrow{e}]");
    CUnit* unit = MemberUnit(0x602, {}, {}, std::move(spellItems));
    Spells().Show(unit);
    ASSERT_EQ(Spells().GetSpellCount(), 3);
    EXPECT_EQ(Spells().GetSlotOfFigure(1), 3);

    // The middle picture (hot spot (760, 430)-(800, 470)).
    Release(Spells(), 780, 450);
    EXPECT_EQ(Spells().handled, 1);
    EXPECT_EQ(screen->GetActionSlot(), 3);
    EXPECT_NE(screen->GetActionMode(), CBattleScreen::kActionNone);
    EXPECT_EQ(Spells().GetMarkedIndex(), 1);
    EXPECT_FLOAT_EQ(Spells().GetSpellFigure(1)->GetScale(), 1.15f);
    EXPECT_EQ(Spells().GetSpellFigure(1)->constantSpecular, 0xFF404040u);

    // The spell keys go by picture as well.
    Spells().Arm(2);
    EXPECT_EQ(screen->GetActionSlot(), 6);
    EXPECT_FLOAT_EQ(Spells().GetSpellFigure(1)->GetScale(), 1.0f) << "the old mark is removed";
}

TEST_F(SpellBarTest, ClickingTheArmedSpellAgainDisarmsIt) {
    CUnit* unit = UnitWithSpells(2);
    Spells().Show(unit);
    Heard();
    Spells().Arm(0);
    ASSERT_NE(screen->GetActionMode(), CBattleScreen::kActionNone);
    Spells().Arm(0);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
    EXPECT_EQ(screen->GetActionSlot(), -1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"buttons\\battle\\click.wav", "buttons\\battle\\click.wav"}));
}

TEST_F(SpellBarTest, ACompanionSpellWithNoCompanionIsNotCast) {
    CUnit* unit = UnitWithSpells(1);
    Spells().Show(unit);
    Heard();
    Written();
    // No unit of the player is near: nothing to cast the spell at.
    Spells().QuickCast(0);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Heard(), std::vector<std::string>{"buttons\\battle\\nomagic.wav"});
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
}

TEST_F(SpellBarTest, TheSkillsShownFollowTheSelection) {
    CUnit* unit = NewUnit(0x603);
    struct SCase {
        CUnit* unit;
        bool anySelection;
        std::vector<int32_t> values;
    };
    const SCase cases[] = {
        {unit, true, {CSkillBar::kFollowValue, CSkillBar::kScienceValue}},
        {nullptr, true, {CSkillBar::kFollowValue}},
        {nullptr, false, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.values.size());
        Skills().Show(c.unit, c.anySelection);
        EXPECT_EQ(Skills().GetSkillValues(), c.values);
        EXPECT_EQ(Skills().GetSkillCount(), static_cast<int32_t>(c.values.size()));
        EXPECT_EQ(Skills().GetFigures().size(), c.values.size());
    }
}

TEST_F(SpellBarTest, ASkillClickArmsItsModeAndASecondOneDisarms) {
    CUnit* unit = NewUnit(0x604);
    Skills().Show(unit, true);
    // Picture n stands 40 above picture n - 1.
    EXPECT_NEAR(Skills().GetSkillFigure(1)->GetScreenPosition().y, 450.0f, 0.01f);

    Release(Skills(), 20, 490);
    EXPECT_EQ(Skills().handled, 1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionFollow);
    EXPECT_EQ(screen->GetActionParameter(), CSkillBar::kFollowValue);
    Skills().Click(1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionScience);
    EXPECT_EQ(screen->GetActionParameter(), 0);
    EXPECT_EQ(Skills().GetMarkedIndex(), 1);
    Skills().Click(1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);

    // Above the shown skills nothing is handled.
    Release(Skills(), 20, 300);
    EXPECT_EQ(Skills().handled, 0);
}

} // namespace
