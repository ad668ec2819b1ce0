// The weapon bar: where the raised and the lowered weapons stand, which slot
// a picture stands for when the unit's weapon slots have gaps (the choice
// request names the slot, the raised picture follows the slot chosen
// elsewhere), a click on the raised weapon doing nothing, and the flat
// picture of a weapon without a figure.

#include "screens/WeaponBar.h"

#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"

#include "tests/screens/HudBarsFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <cstring>

namespace {

class WeaponBarTest : public HudBarsFixture {
protected:
    void ReleaseBars() override { bar.reset(); }

    CWeaponBar& Bar() {
        if (!bar)
            bar = std::make_unique<CWeaponBar>(root, *screen);
        return *bar;
    }
    // A unit whose listed slots hold weapons, the others empty.
    CUnit* UnitWithWeaponsIn(std::initializer_list<int32_t> slots) {
        CPartyMember::ItemList weapons(CUnit::kWeaponSlots, nullptr);
        for (int32_t slot : slots)
            weapons[static_cast<size_t>(slot)] = Make(slot % 2 == 0 ? "sword.iron" : "axe.steel");
        return MemberUnit(0x501, std::move(weapons), {}, {});
    }
    void ChooseSlot(const CUnit* unit, int32_t slot) {
        world.GetUnitChoices(unit->GetKey()).weapon = static_cast<uint8_t>(slot);
    }
    void Release(int32_t x, int32_t y) {
        CWeaponBar& weapons = Bar();
        weapons.handled = 0;
        weapons.OnLButtonDown(0, x, y);
        weapons.OnLButtonUp(0, x, y);
    }
    static Bytes ChoiceRequest(const CUnit* unit, uint8_t slot) {
        Bytes bytes(6);
        bytes[0] = 52;
        const int32_t key = unit->GetKey();
        std::memcpy(bytes.data() + 1, &key, 4);
        bytes[5] = slot;
        return bytes;
    }

    std::unique_ptr<CWeaponBar> bar;
};

TEST_F(WeaponBarTest, TheRaisedWeaponStandsHigherAndSmallerThanTheOther) {
    CUnit* unit = UnitWithWeaponsIn({0, 1});
    ChooseSlot(unit, 0);
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetWeaponCount(), 2);
    ASSERT_EQ(Bar().GetRaisedIndex(), 0);

    const CI3DFigure& raised = *Bar().GetWeaponFigure(0);
    const CVector3 up = raised.GetScreenPosition();
    EXPECT_NEAR(up.x, 100.0f, 0.01f);
    EXPECT_NEAR(up.y, 540.0f, 0.01f);
    EXPECT_NEAR(up.z, 12.0f, 0.01f);
    EXPECT_FLOAT_EQ(raised.GetScale(), 0.65f);
    EXPECT_EQ(raised.constantSpecular, 0xFF282828u);

    const CI3DFigure& lowered = *Bar().GetWeaponFigure(1);
    const CVector3 down = lowered.GetScreenPosition();
    EXPECT_NEAR(down.x, 140.0f, 0.01f);
    EXPECT_NEAR(down.y, 560.0f, 0.01f);
    EXPECT_NEAR(down.z, 28.8f, 0.01f);
    EXPECT_NEAR(lowered.GetScale(), 1.44f, 1e-5f);
    EXPECT_EQ(lowered.constantSpecular, 0xFF000000u);

    // The raised weapon's hot spot reaches higher.
    EXPECT_EQ(Bar().GetHotSpot(0).GetBounds().top, 495);
    EXPECT_EQ(Bar().GetHotSpot(1).GetBounds().top, 520);
}

// Slots 1 and 3 filled: the pictures stand side by side and stand for their slots.
TEST_F(WeaponBarTest, ChoicesNameTheSlotOfThePictureWhereSlotsHaveGaps) {
    CUnit* unit = UnitWithWeaponsIn({1, 3});
    ChooseSlot(unit, 1);
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetWeaponCount(), 2);
    EXPECT_EQ(Bar().GetSlotOfFigure(0), 1);
    EXPECT_EQ(Bar().GetSlotOfFigure(1), 3);
    EXPECT_EQ(Bar().GetRaisedIndex(), 0) << "slot 1 is the first picture";
    Heard();

    Release(140, 580);
    EXPECT_EQ(Bar().handled, 1);
    EXPECT_EQ(Written(), ChoiceRequest(unit, 3));
    EXPECT_EQ(Bar().GetRaisedIndex(), 1);
    EXPECT_EQ(world.GetUnitChoices(unit->GetKey()).weapon, 3) << "the link keeps the slot chosen";
    EXPECT_EQ(Heard(), std::vector<std::string>{"buttons\\battle\\weapon.wav"});

    // The third and fourth columns show nothing: the release falls through.
    Release(180, 580);
    EXPECT_EQ(Bar().handled, 0);
    EXPECT_TRUE(Written().empty());

    // The weapon keys go by picture too.
    Bar().ChooseWeapon(0);
    EXPECT_EQ(Written(), ChoiceRequest(unit, 1));
}

TEST_F(WeaponBarTest, ClickingTheRaisedWeaponDoesNothing) {
    CUnit* unit = UnitWithWeaponsIn({0, 2});
    ChooseSlot(unit, 2);
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetRaisedIndex(), 1);
    Heard();
    Release(140, 560);
    EXPECT_EQ(Bar().handled, 1) << "a weapon was under the release";
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Bar().GetRaisedIndex(), 1);
}

TEST_F(WeaponBarTest, TheRaisedPictureFollowsAChoiceMadeElsewhere) {
    CUnit* unit = UnitWithWeaponsIn({1, 2, 3});
    ChooseSlot(unit, 1);
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetRaisedIndex(), 0);
    ChooseSlot(unit, 3);
    Bar().Update();
    EXPECT_EQ(Bar().GetRaisedIndex(), 2);
    EXPECT_NEAR(Bar().GetWeaponFigure(2)->GetScreenPosition().y, 540.0f, 0.01f);
    EXPECT_NEAR(Bar().GetWeaponFigure(0)->GetScreenPosition().y, 560.0f, 0.01f);
    // A slot the bar does not show (slot 0 is empty) raises nothing.
    ChooseSlot(unit, 0);
    Bar().Update();
    EXPECT_EQ(Bar().GetRaisedIndex(), -1);
    EXPECT_NEAR(Bar().GetWeaponFigure(2)->GetScreenPosition().y, 560.0f, 0.01f);
}

TEST_F(WeaponBarTest, AWeaponWithoutAFigureShowsAsAFlatPictureAndNoUnitEmptiesTheBar) {
    CUnit* unit = UnitWithWeaponsIn({0});
    Bar().Show(unit);
    ASSERT_EQ(Bar().GetWeaponCount(), 1);
    const CI3DFigure* figure = Bar().GetWeaponFigure(0);
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->positions.size(), 1u) << "one block of the quad's four corners";
    EXPECT_NE(figure->flags & CFigure::FlagConstantColours, 0u);
    EXPECT_FALSE(Bar().GetHotSpot(0).GetTooltip() == nullptr);

    Bar().Show(nullptr);
    EXPECT_EQ(Bar().GetWeaponCount(), 0);
    EXPECT_EQ(Bar().GetRaisedIndex(), -1);
    EXPECT_TRUE(Bar().GetFigures().empty());
}

} // namespace

namespace {

// The bar draws with its own alpha test and specular colours and gives the
// device back as it found it, specular off.
TEST_F(WeaponBarTest, DrawingLeavesTheAlphaTestAsFoundAndSpecularOff) {
    CUnit* unit = UnitWithWeaponsIn({0, 1});
    Bar().Show(unit);
    BeginScene();
    platform::CGraphicsDevice& gfx = GetVisualizator().GetDevice()->Device();
    gfx.SetRenderState(platform::RS_ALPHAREF, 77);
    gfx.SetRenderState(platform::RS_ALPHATESTENABLE, 0);
    gfx.SetRenderState(platform::RS_SPECULARENABLE, 1);
    EXPECT_EQ(Bar().Draw(GetVisualizator()), 1);
    uint32_t alphaRef = 0;
    uint32_t alphaTest = 1;
    uint32_t specular = 1;
    gfx.GetRenderState(platform::RS_ALPHAREF, alphaRef);
    gfx.GetRenderState(platform::RS_ALPHATESTENABLE, alphaTest);
    gfx.GetRenderState(platform::RS_SPECULARENABLE, specular);
    EXPECT_EQ(alphaRef, 77u);
    EXPECT_EQ(alphaTest, 0u);
    EXPECT_EQ(specular, 0u);
}

} // namespace
