// The bare world screen: the null and camera handlers while it is open,
// steering the program's camera, none after its close, which also stops the
// camera and gives it back its placed mode.

#include "screens/BareWorldScreen.h"

#include "client/Camera.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

namespace {

TEST(BareWorldScreenTest, ItsHandlersSteerTheCameraWhileItIsOpen) {
    const auto savedBindings = GetKeyBindings().scanCodes;
    constexpr int32_t kUp = 0x148;
    GetKeyBindings().scanCodes[kUp] = 5;
    CCamera& camera = GetCamera();
    camera.Stop();
    camera.SetFixed(true);

    CInterface3D root;
    {
        CBareWorldScreen screen(root);
        screen.OnActivate();
        screen.OnActivate(); // again: the handlers are not doubled
        EXPECT_EQ(screen.GetInputHandlerCount(), 2u);
        EXPECT_EQ(camera.flags & CCamera::Fixed, 0u);
        screen.OnKeyDown(0, 1, kUp);
        EXPECT_EQ(screen.handled, 1);
        EXPECT_LT(camera.requestedScrollVelocity.Length(), 1.0f);
        EXPECT_GT(camera.requestedScrollVelocity.Length(), 0.0f);

        screen.OnClose();
        EXPECT_EQ(screen.GetInputHandlerCount(), 0u);
        EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.Length(), 0.0f) << "the held key stops with the screen";
        EXPECT_NE(camera.flags & CCamera::Fixed, 0u);
        screen.OnKeyDown(0, 1, kUp);
        EXPECT_EQ(screen.handled, 0);
    }
    GetKeyBindings().scanCodes = savedBindings;
}

} // namespace
