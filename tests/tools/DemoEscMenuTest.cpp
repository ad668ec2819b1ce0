// The demo set's escape menu model: every item has its board and label
// board, and where the menus stand and turn the model each board covers its
// item's "EscMenu" rectangle of the demo's "menus.reg" (its animations are
// played through the menu in the escape menu's tests); the dialog texture's
// Delete plate.

#include "tools/DemoEscMenu.h"
#include "tools/DemoInterfaceTextures.h"

#include "models/MenuRects.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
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

// Each item's band of the label texture carries its word: dark ink on the
// plate, and a different picture in every band.
TEST(DemoEscMenuTest, EveryLabelBandCarriesItsOwnWord) {
    constexpr uint32_t kBandRows = 51;
    constexpr size_t kItems = 5;
    const std::vector<SDemoPicture> pictures = BuildDemoEscMenuPictures();
    ASSERT_EQ(pictures.size(), 2u);
    const SDemoPicture& labels = pictures[1];
    std::vector<std::vector<bool>> inks(kItems);
    for (size_t item = 0; item < kItems; ++item) {
        size_t dark = 0;
        for (uint32_t y = 0; y < kBandRows; ++y)
            for (uint32_t x = 0; x < labels.width; ++x) {
                const uint32_t texel = labels.pixels[(item * kBandRows + y) * labels.width + x];
                const bool ink = (texel >> 24) == 255 && ((texel >> 16) & 0xFF) < 128;
                inks[item].push_back(ink);
                dark += ink ? 1 : 0;
            }
        EXPECT_GT(dark, 200u) << "band " << item << " has no word";
        for (size_t other = 0; other < item; ++other)
            EXPECT_NE(inks[item], inks[other]) << "bands " << other << " and " << item << " read the same";
    }
}

// Hovering an item brings its board forward and keeps it there when the
// animation ends; the other boards and the idle pose stay at rest.
TEST(DemoEscMenuTest, AHoveredBoardComesForwardAndStays) {
    const SDemoModel model = BuildDemoEscMenuModel();
    const CQuaternion turn = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2);
    const char* items[] = {"save", "load", "resume", "exit", "options"};
    const auto lastPosition = [&](const SDemoAnimation& animation, const std::string& node) -> std::optional<CVector3> {
        for (const SDemoTrack& track : animation.tracks)
            if (track.node == node && !track.positions.empty())
                return track.positions.back();
        return std::nullopt;
    };
    for (const char* item : items) {
        const SDemoAnimation* hover = nullptr;
        for (const SDemoAnimation& animation : model.animations)
            if (animation.name == std::string("hover_") + item)
                hover = &animation;
        ASSERT_NE(hover, nullptr) << item;
        for (const char* other : items) {
            const SDemoPart* board = model.FindPart(other);
            ASSERT_NE(board, nullptr);
            const CVector3 rest = board->bone[0];
            const CVector3 end = lastPosition(*hover, other).value_or(rest);
            // Nearer the camera: a smaller depth once the model is turned as the menus show it.
            const float forward = turn.RotateVector(rest).z - turn.RotateVector(end).z;
            if (std::string(other) == item)
                EXPECT_GT(forward, 0.3f) << item << " stays in the slab";
            else
                EXPECT_NEAR(forward, 0.0f, 1e-4f) << other << " moves when " << item << " is hovered";
        }
    }
}

} // namespace
