#include "ui/MouseInput.h"

#include "platform/Window.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"
#include "ui/CursorManager.h"

#include <gtest/gtest.h>

namespace {

// An offscreen window whose SDL queue takes injected mouse events; the queue
// translates them as it does a real mouse's.
class MouseInputTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Create("mouse", 64, 48)) << window.GetLastError();
        window.Show(true);
        Drain();
    }
    void TearDown() override {
        mouse.ReleaseDevice();
        window.Destroy();
        platform::ClearMessageQueue();
    }

    static void Drain() {
        platform::ClearMessageQueue();
        platform::TakeMouseMotion();
    }
    static void Move(int32_t x, int32_t y, int32_t xrel, int32_t yrel) {
        ASSERT_TRUE(platform::PushMouseMotionEvent(x, y, xrel, yrel));
        platform::PumpEvents();
    }

    platform::CWindow window;
    CMouseInput mouse;
};

TEST_F(MouseInputTest, ReadsTheMotionSinceTheLastReadAndTheButtons) {
    EXPECT_EQ(mouse.Reacquire(true), 0); // no device yet
    ASSERT_EQ(mouse.Init(window), 1);
    Move(10, 10, 0, 0); // the first position after acquiring is the start
    Move(15, 12, 5, 2);
    Move(13, 20, -2, 8);
    SMouseState state = mouse.ReadState();
    EXPECT_EQ(state.x, 3);
    EXPECT_EQ(state.y, 10);
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(mouse.ReadState(), SMouseState{});

    ASSERT_TRUE(platform::PushMouseButtonEvent(1, true, 13, 20));
    ASSERT_TRUE(platform::PushMouseButtonEvent(3, true, 13, 20));
    platform::PumpEvents();
    state = mouse.ReadState();
    EXPECT_EQ(state.buttons[0], CMouseInput::kButtonDown);
    EXPECT_EQ(state.buttons[1], CMouseInput::kButtonDown);
    EXPECT_EQ(state.buttons[2], 0);
    ASSERT_TRUE(platform::PushMouseButtonEvent(1, false, 13, 20));
    ASSERT_TRUE(platform::PushMouseButtonEvent(3, false, 13, 20));
    platform::PumpEvents();
    EXPECT_EQ(mouse.ReadState(), SMouseState{});
    int32_t x = 0, y = 0;
    platform::GetCursorPos(x, y);
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 20);
}

TEST_F(MouseInputTest, AnUnacquiredDeviceReadsNoMotionAndForgetsWhatItMissed) {
    ASSERT_EQ(mouse.Init(window), 1);
    Move(20, 20, 0, 0);
    EXPECT_EQ(mouse.Reacquire(false), 1);
    Move(40, 30, 20, 10);
    EXPECT_EQ(mouse.ReadState(), SMouseState{});
    EXPECT_EQ(mouse.Reacquire(true), 1);
    EXPECT_EQ(mouse.ReadState(), SMouseState{});
    Move(41, 30, 1, 0);
    Move(43, 29, 2, -1);
    const SMouseState state = mouse.ReadState();
    // The first move after the acquire starts the differences where relative mode is refused.
    if (platform::IsRelativeMouseMode())
        EXPECT_EQ(state.x, 3);
    else
        EXPECT_EQ(state.x, 2);
    EXPECT_EQ(state.y, -1);
}

TEST_F(MouseInputTest, TheCursorManagerSumsTheMotionForTheCamera) {
    ASSERT_EQ(mouse.Init(window), 1);
    CCursorManager cursors;
    CCursorManager::SSetup setup;
    setup.mouse = &mouse;
    setup.boundsWidth = 64;
    setup.boundsHeight = 48;
    cursors.Start(setup);
    Move(10, 10, 0, 0);
    Move(30, 40, 20, 30);
    cursors.Update();
    Move(25, 40, -5, 0);
    cursors.Update();
    int32_t x = 0, y = 0;
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 40);
    cursors.TakeMotionSums(x, y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 30);
    cursors.TakeMotionSums(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    cursors.Stop();
}

// In a window the game's cursor is where the system's pointer is, however it
// got there (a tablet, a remote desktop, automation): relative mode, which
// follows the device's own motion only, is for full screen alone.
TEST_F(MouseInputTest, AWindowFollowsTheAbsolutePointerAndOnlyFullScreenAsksForRelativeMode) {
    ASSERT_EQ(mouse.Init(window), 1);
    EXPECT_FALSE(platform::IsRelativeMouseModeAsked());
    Move(5, 5, 0, 0);
    Move(50, 40, 0, 0); // a jump of the pointer with no relative motion
    int32_t x = 0, y = 0;
    platform::GetCursorPos(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 40);
    const SMouseState state = mouse.ReadState();
    EXPECT_EQ(state.x, 45) << "the camera still sees the motion";
    EXPECT_EQ(state.y, 35);

    mouse.ReleaseDevice();
    EXPECT_FALSE(platform::IsRelativeMouseModeAsked());
    window.SetFullScreen(true);
    ASSERT_EQ(mouse.Init(window), 1);
    EXPECT_TRUE(platform::IsRelativeMouseModeAsked());
    EXPECT_EQ(mouse.Reacquire(false), 1);
    EXPECT_FALSE(platform::IsRelativeMouseModeAsked());
}

} // namespace
