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
#include <string>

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

} // namespace
