// The world view screen: its three handlers in order while it is open, the
// camera freed, moved to its point and turned once more at each activation,
// and the camera's fixed mode back after its close.

#include "screens/WorldViewScreen.h"

#include "client/Camera.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

namespace {

// The camera and the key bindings outlive a single test, so the fixture saves the parts that the
// tests change and puts them back in TearDown, which also runs after a failed check.
class WorldViewScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedBindings = GetKeyBindings().scanCodes;
        CCamera& camera = GetCamera();
        savedFlags = camera.flags;
        savedOrientation = camera.localOrientation;
        savedFocus = camera.focus;
        camera.Stop();
        // Starting from a fixed camera makes the cleared Fixed flag after OnActivate the screen's
        // own work.
        camera.SetFixed(true);
    }
    void TearDown() override {
        CCamera& camera = GetCamera();
        camera.Stop();
        camera.flags = savedFlags;
        camera.localOrientation = savedOrientation;
        camera.focus = savedFocus;
        GetKeyBindings().scanCodes = savedBindings;
    }

    static void ExpectQuaternion(const CQuaternion& q, float w, float x, float y, float z, const char* what) {
        EXPECT_NEAR(q.w, w, 1e-5f) << what;
        EXPECT_NEAR(q.x, x, 1e-5f) << what;
        EXPECT_NEAR(q.y, y, 1e-5f) << what;
        EXPECT_NEAR(q.z, z, 1e-5f) << what;
    }

    CInterface3D root;
    std::array<uint8_t, CKeyBindings::kScanCodeCount> savedBindings{};
    uint32_t savedFlags = 0;
    CQuaternion savedOrientation;
    CVector3 savedFocus;
};

TEST_F(WorldViewScreenTest, EachActivationFreesMovesAndTurnsTheCamera) {
    CCamera& camera = GetCamera();
    // A quarter turn about the up axis: the turn must come after it, not before.
    camera.localOrientation = {0.70710678f, 0.0f, 0.0f, 0.70710678f};
    // A focus away from (30, 30), so that the check below proves a move.
    camera.focus = {5.0f, 6.0f, 0.0f};
    CWorldViewScreen screen(root);
    screen.OnActivate();
    EXPECT_EQ(camera.flags & CCamera::Fixed, 0u);
    EXPECT_FLOAT_EQ(camera.focus.x, 30.0f);
    EXPECT_FLOAT_EQ(camera.focus.y, 30.0f);
    // The turn alone is (-0.3827, 0.9239, 0, 0). Multiplied from the left, its x part meets the z
    // part of q and gives y = -0.9239 * 0.7071 = -0.6533; the other order would give +0.6533.
    ExpectQuaternion(camera.localOrientation, -0.27059805f, 0.65328148f, -0.65328148f, -0.27059805f, "turn x q");

    camera.localOrientation = {};
    screen.OnActivate();
    // From the default orientation only the turn itself remains: 5 pi / 4 about x, with cos(5 pi /
    // 8) = -0.3827 and sin(5 pi / 8) = 0.9239.
    ExpectQuaternion(camera.localOrientation, -0.38268343f, 0.92387953f, 0.0f, 0.0f, "one turn");
    screen.OnActivate();
    // The orientation is not reset between activations, so the angles add up; half of 5 pi / 2 has
    // a cosine and a sine of -0.7071.
    ExpectQuaternion(camera.localOrientation, -0.70710678f, -0.70710678f, 0.0f, 0.0f, "two turns: 5 pi / 2");
    EXPECT_EQ(screen.GetInputHandlerCount(), 3u) << "activated again: the handlers are not doubled";
    screen.OnClose();
}

TEST_F(WorldViewScreenTest, TheCameraHandlerSteersUntilTheCloseFixesTheCamera) {
    constexpr int32_t kUp = 0x148;
    GetKeyBindings().scanCodes[kUp] = 5; // camera_up
    CCamera& camera = GetCamera();
    CWorldViewScreen screen(root);
    screen.OnActivate();
    screen.OnKeyDown(0, 1, kUp);
    EXPECT_EQ(screen.handled, 1);
    EXPECT_GT(camera.requestedScrollVelocity.Length(), 0.0f);

    screen.OnClose();
    EXPECT_EQ(screen.GetInputHandlerCount(), 0u);
    EXPECT_NE(camera.flags & CCamera::Fixed, 0u) << "the menus find the camera fixed again";
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.Length(), 0.0f) << "a held key stops with the screen";
    // The press before the close left handled at 1, so it is cleared to let the next check see
    // only the second press.
    screen.handled = 0;
    screen.OnKeyDown(0, 1, kUp);
    EXPECT_EQ(screen.handled, 0);
}

} // namespace
