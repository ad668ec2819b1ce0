// The hero screen through the game's real window: pushed as the main menu's
// multiplayer button pushes it, it lists the demo's heroes from "mp\"; a
// click on "Rename", a typed suffix and Enter rename the picked hero on
// disk. The picture of its command frame is kept.

#include "tests/app/JourneyHarness.h"

#include "core/Dib.h"
#include "platform/Window.h"
#include "screens/HeroScreen.h"
#include "server/PartyFolder.h"
#include "server/PartyMember.h"
#include "server/WorldAccess.h"
#include "ui/EditBox.h"
#include "ui/HotSpot.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class HeroJourneyTest : public JourneyTest {
protected:
    static CHeroScreen* Heroes() { return dynamic_cast<CHeroScreen*>(GetInterface3D().GetTopScreen()); }

    // Types letters key by key, each key down before its character, as a keyboard does.
    static void Type(const std::string& text) {
        static const std::pair<char, uint32_t> kKeys[] = {{'b', 0x30}, {'l', 0x26}, {'u', 0x16}, {'e', 0x12}};
        for (const char letter : text)
            for (const auto& [character, scanCode] : kKeys)
                if (character == letter) {
                    ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
                    ASSERT_TRUE(platform::PushTextEvent(std::string(1, letter)));
                    ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
                }
    }

    static std::string NameOnDisk(const std::string& fileName) {
        CPartyFile file;
        file.fileName = fileName;
        if (!file.LoadFile("mp\\") || file.party.members.empty())
            return "(unreadable)";
        return file.party.members.front().name;
    }
};

TEST_F(HeroJourneyTest, TheMultiplayerButtonsHeroScreenRenamesTheHeroOnDisk) {
    ASSERT_TRUE(StartNewGame());
    // What the main menu's multiplayer button does.
    CInterface3D& root = GetInterface3D();
    root.ShowNotice("reserved_04");
    CWorldAccess::SetServerPaused(1);
    root.PlayInterfaceSound("buttons\\menu\\ok.wav", false);
    root.PushScreen(std::make_unique<CHeroScreen>(root), true, true);
    ASSERT_TRUE(RunUntil([] { return Heroes() != nullptr; }, kLookFrames, "the hero screen"));
    EXPECT_EQ(Heroes()->GetHeroNames(), (std::vector<std::string>{"Ann | Red", "Bob"}));
    EXPECT_EQ(Heroes()->GetSelected(), 0);
    ASSERT_TRUE(Frame());

    // The command frame: its gilt edge and the four commands written on the dark back.
    {
        const std::unique_ptr<CDib> picture = TakePicture("hero_screen");
        ASSERT_NE(picture, nullptr);
        const SDibSize size = picture->GetSize();
        const int32_t bytes = picture->GetInfoHeader().bitCount / 8;
        const int64_t stride = (int64_t{size.width} * bytes + 3) / 4 * 4;
        const auto brightness = [&](int32_t x, int32_t y) {
            const int64_t row = picture->IsTopDown() ? y : size.height - 1 - y;
            const size_t at = static_cast<size_t>(row * stride + int64_t{x} * bytes);
            const std::span<const std::byte> bits = picture->GetBits();
            return (std::to_integer<int>(bits[at]) + std::to_integer<int>(bits[at + 1]) +
                    std::to_integer<int>(bits[at + 2])) /
                   3;
        };
        int32_t text = 0;
        for (int32_t y = 110; y < 215; ++y)
            for (int32_t x = 110; x < 380; ++x)
                text += brightness(x, y) > 170 ? 1 : 0;
        EXPECT_GT(text, 100) << "the commands are written in the frame";
        EXPECT_GT(brightness(245, 97), 90) << "the frame's edge";
    }

    // "Rename": the suffix of "Ann | Red" in the box, replaced by a typed one.
    const CInterface3D::SRect rename = Heroes()->GetHotSpot(CHeroScreen::kSpotRename).GetBounds();
    Click(ToScreen((rename.left + rename.right) / 2, (rename.top + rename.bottom) / 2));
    ASSERT_TRUE(RunUntil([] { return Heroes()->GetRenameBox()->IsInputActive(); }, kLookFrames, "the rename box"));
    EXPECT_EQ(Heroes()->GetRenameBox()->text, "Red");
    Type("blue");
    ASSERT_TRUE(Frame());
    Press(kScanEnter);
    ASSERT_TRUE(RunUntil([] { return !Heroes()->GetRenameBox()->IsInputActive(); }, kLookFrames, "the rename"));
    EXPECT_EQ(Heroes()->GetHeroNames().front(), "Ann | blue");
    EXPECT_EQ(NameOnDisk("1.mp"), "Ann | blue");
    EXPECT_EQ(NameOnDisk("2.mp"), "Bob");
}

} // namespace
