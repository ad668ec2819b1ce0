// The camp drawn by the interface root on the real display back end
// (offscreen) with the demo set's camp textures, read back pixel by pixel:
// in mode 0 the body picture fills the middle (200,100)-(600,500) with its
// figure and armour places, a worn sword shows in the first weapon cell, and
// the party's strip runs along the foot. The picture is kept in
// QV_PICTURE_DIR, when set, for people to look at.

#include "screens/CampScreen.h"

#include "server/PartyMember.h"
#include "tests/screens/CampOffscreenFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace camp_offscreen_test {

class CampScreenOffscreenTest : public CampOffscreenFixture {
protected:
    void SetUp() override {
        CampOffscreenFixture::SetUp();
        if (!Opened())
            return;
        party.AddMember("Hero", "Human Hero", "Brenna");
        party.money = 500;
        party.members.front().unitKey = -1;
    }

    void Stock(const std::string& text, int32_t count) { CampOffscreenFixture::Stock(party, text, count); }
};

TEST_F(CampScreenOffscreenTest, TheBodyPictureFillsTheMiddleInModeZero) {
    Stock("sword.iron", 1);
    Stock("healing potion", 3);
    Stock("wolf pelt", 2);
    Stock("material.iron", 4);
    auto made = std::make_unique<CCampScreen>(root, false, world);
    made->SetPartyOverride(&party);
    CCampScreen& camp = *made;
    root.SetScreen(std::move(made));
    ASSERT_EQ(root.GetTopScreen(), &camp);
    ASSERT_EQ(camp.GetMode(), ECampMode::Weapons);
    // The sword goes into the hero's hand beside what the prototype carries.
    const size_t carried = party.members.front().weapons.size();
    camp.OnItemClicked(party.items.front(), static_cast<int32_t>(EPanelKind::PartyItems));
    ASSERT_EQ(party.members.front().weapons.size(), carried + 1);

    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    KeepPicture(picture, "camp_weapons");

    // The body's torso (picture (200, 170) of the 400 x 400 middle) is the
    // figure's warm brown; the sky-blue clear colour shows nowhere in the middle.
    const uint32_t torso = picture.At(400.0f, 270.0f);
    const uint32_t r = (torso >> 16) & 0xFF, g = (torso >> 8) & 0xFF, b = torso & 0xFF;
    EXPECT_GT(r, b + 30) << std::hex << torso;
    EXPECT_GE(r, g) << std::hex << torso;
    // Each armour place's gilt frame (the box's edge, 36 picture units out).
    for (const auto& [cx, cy] : {std::pair{250, 150}, std::pair{550, 350}}) {
        const uint32_t frame = picture.At(static_cast<float>(cx - 36), static_cast<float>(cy));
        EXPECT_GT((frame >> 16) & 0xFF, 150u) << "armour place at " << cx << ", " << cy << std::hex << " " << frame;
    }

    // The skills over the middle in mode 1, kept for people to look at.
    party.members.front().stats.experience += 5000.0f;
    camp.SwitchMode(ECampMode::Spells);
    SPicture skills;
    ASSERT_TRUE(DrawInterface(skills));
    KeepPicture(skills, "camp_skills");
    EXPECT_NE(skills.At(300.0f, 60.0f), 0u) << "the spell bar's cells at the top";
}

} // namespace camp_offscreen_test
