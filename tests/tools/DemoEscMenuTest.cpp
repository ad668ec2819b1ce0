// The demo set's escape menu model: every item has its board and label
// board, and where the menus stand and turn the model each board covers its
// item's "EscMenu" rectangle of the demo's "menus.reg" (its animations are
// played through the menu in the escape menu's tests); the dialog texture's
// Delete plate.

#include "tools/DemoEscMenu.h"
#include "tools/DemoInterfaceTextures.h"
#include "tools/DemoNumbers.h"

#include "platform/TextContext.h"

#include "models/MenuRects.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The model-space position of a part's corner at rest: its bones up to the
// root, which stands at the model's origin whatever its own bone says.
CVector3 ModelPosition(const SDemoModel& model, const SDemoPart& part, size_t corner) {
    CVector3 at = part.positions.at(corner)[0];
    for (const SDemoPart* node = &part; node != nullptr && !node->parent.empty(); node = model.FindPart(node->parent)) {
        at.x += node->bone[0].x;
        at.y += node->bone[0].y;
        at.z += node->bone[0].z;
    }
    return at;
}

TEST(DemoEscMenuTest, EveryItemsBoardCoversItsMenuRectangleWhereTheMenusShowTheModel) {
    const SDemoModel model = BuildDemoEscMenuModel();
    CMenuRectTable rects{};
    ReadMenuRects(BuildDemoMenuRects(), rects);
    const CQuaternion turn = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2);
    const CVector3 origin = InterfaceToCamera(400.0f, 700.0f, 4.8f);
    const std::pair<const char*, EMenuRect> items[] = {{"save", MenuRectEscSaveGame},
                                                       {"load", MenuRectEscLoadGame},
                                                       {"resume", MenuRectEscResumeGame},
                                                       {"exit", MenuRectEscExitToMainMenu},
                                                       {"options", MenuRectEscOptions}};
    for (const auto& [name, rect] : items) {
        const SDemoPart* board = model.FindPart(name);
        ASSERT_NE(board, nullptr) << name;
        ASSERT_NE(model.FindPart(std::string(name) + "label"), nullptr) << name;
        const SMenuRect& at = rects[static_cast<size_t>(rect)];
        const float expected[4][2] = {{static_cast<float>(at.left), static_cast<float>(at.top)},
                                      {static_cast<float>(at.right), static_cast<float>(at.top)},
                                      {static_cast<float>(at.right), static_cast<float>(at.bottom)},
                                      {static_cast<float>(at.left), static_cast<float>(at.bottom)}};
        for (size_t corner = 0; corner < 4; ++corner) {
            const CVector3 local = turn.RotateVector(ModelPosition(model, *board, corner));
            const CVector3 shown = CameraToInterface({origin.x + local.x, origin.y + local.y, origin.z + local.z});
            EXPECT_NEAR(shown.x, expected[corner][0], 0.5f) << name << " corner " << corner;
            EXPECT_NEAR(shown.y, expected[corner][1], 0.5f) << name << " corner " << corner;
            EXPECT_NEAR(shown.z, 4.8f, 0.01f) << name << " corner " << corner;
        }
    }
}

// Each item's label reads the band of the label texture its texture
// coordinates name (v = 0 is the picture's last row), and that band carries
// the item's word: dark ink on the plate, as wide as that word in the labels'
// font, and a different picture for every item.
TEST(DemoEscMenuTest, EveryLabelShowsABandWithItsOwnWord) {
    const SDemoModel model = BuildDemoEscMenuModel();
    const std::vector<SDemoPicture> pictures = BuildDemoEscMenuPictures();
    ASSERT_EQ(pictures.size(), 2u);
    const SDemoPicture& labels = pictures[1];
    const char* items[] = {"save", "load", "resume", "exit", "options"};
    const char* words[] = {"Save", "Load", "Resume", "Exit", "Options"};
    platform::CTextFont font;
    ASSERT_TRUE(font.Open(kDemoNumbersFontFile, kDemoEscMenuLabelPixelHeight));
    std::vector<uint32_t> scratch(4, 0);
    platform::CTextContext measure(platform::STextTarget{reinterpret_cast<std::byte*>(scratch.data()), 1, 1, 4});
    measure.SelectFont(&font);
    std::vector<std::vector<bool>> inks;
    for (size_t i = 0; i < std::size(items); ++i) {
        const char* item = items[i];
        const SDemoPart* label = model.FindPart(std::string(item) + "label");
        ASSERT_NE(label, nullptr) << item;
        float low = 1.0f;
        float high = 0.0f;
        for (const SDemoPart::STexCoord& uv : label->texCoords) {
            low = std::min(low, uv.v);
            high = std::max(high, uv.v);
        }
        const auto first = static_cast<uint32_t>(std::lround((1.0f - high) * labels.height));
        const auto last = static_cast<uint32_t>(std::lround((1.0f - low) * labels.height));
        ASSERT_LT(first, last) << item;
        std::vector<bool> ink;
        size_t dark = 0;
        uint32_t left = labels.width;
        uint32_t right = 0;
        for (uint32_t y = first; y < last; ++y)
            for (uint32_t x = 0; x < labels.width; ++x) {
                const uint32_t texel = labels.pixels[y * labels.width + x];
                const bool inked = (texel >> 24) == 255 && ((texel >> 16) & 0xFF) < 128;
                ink.push_back(inked);
                dark += inked ? 1 : 0;
                if (inked) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
            }
        ASSERT_GT(dark, 200u) << item << "'s label shows no word";
        // Ink lies within the characters' advances, short of them by the side bearings.
        const int32_t advance = measure.GetTextExtent(words[i]).cx;
        EXPECT_LE(static_cast<int32_t>(right - left), advance) << item << " does not read " << words[i];
        EXPECT_GE(static_cast<int32_t>(right - left), advance - 8) << item << " does not read " << words[i];
        for (size_t other = 0; other < inks.size(); ++other)
            EXPECT_NE(ink, inks[other]) << item << " reads like " << items[other];
        inks.push_back(std::move(ink));
    }
}

// Hovering an item tips its board out of the slab and holds it so when the
// animation ends; the other boards stay at rest. (The menus' nodes below the
// root take their places from their bones: only a turn can move them.)
TEST(DemoEscMenuTest, AHoveredBoardTipsOutAndStays) {
    const SDemoModel model = BuildDemoEscMenuModel();
    const char* items[] = {"save", "load", "resume", "exit", "options"};
    const auto lastTurn = [](const SDemoAnimation& animation, const std::string& node) {
        for (const SDemoTrack& track : animation.tracks)
            if (track.node == node && !track.rotations.empty())
                return track.rotations.back();
        return CQuaternion{};
    };
    for (const char* item : items) {
        const SDemoAnimation* hover = nullptr;
        for (const SDemoAnimation& animation : model.animations)
            if (animation.name == std::string("hover_") + item)
                hover = &animation;
        ASSERT_NE(hover, nullptr) << item;
        for (const char* other : items) {
            // The angle of the last key's turn: 2 acos |w|.
            const float angle = 2.0f * std::acos(std::min(1.0f, std::abs(lastTurn(*hover, other).w)));
            if (std::string(other) == item)
                EXPECT_GT(angle, 0.3f) << item << " ends flat in the slab";
            else
                EXPECT_NEAR(angle, 0.0f, 1e-3f) << other << " moves when " << item << " is hovered";
        }
    }
}

} // namespace
