// The software cursor and the mouse device as the display shell uses them
// beside the interface root.

#include "platform/Window.h"
#include "ui/CursorManager.h"
#include "ui/MouseInput.h"

#include <gtest/gtest.h>

namespace {
TEST(CursorManagerTest, SuspendedCursorIsNotDrawnAndReloadKeepsTheSwitches) {
    CMouseInput* mouse = new CMouseInput;
    // The test holds a reference of its own, so the mouse outlives the cursor manager's use of it.
    // The final Release() returning 0 shows that Stop() gave back what the manager held.
    ++mouse->refCount;
    LoadCursorSet(true, mouse, 0, false);
    CCursorManager& cursors = GetCursorManager();
    cursors.SetSuspended(1);
    const uint32_t draws = cursors.GetDrawCount();
    cursors.Lock();
    cursors.Draw();
    cursors.Unlock();
    // After SetSuspended(1) a Draw() is counted, and after SetSuspended(0) it is not.
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);

    cursors.SetSuspended(0);
    cursors.Draw();
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);

    ReloadCursorSet(cursors.IsThreaded(), mouse, 0, cursors.IsHardware());
    EXPECT_TRUE(cursors.IsRunning());
    EXPECT_TRUE(cursors.IsThreaded());
    EXPECT_FALSE(cursors.IsHardware());

    cursors.Stop();
    cursors.SetSuspended(1);
    cursors.Draw();
    // Once stopped, the manager counts no draw even with the argument that allowed it before.
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);
    EXPECT_EQ(mouse->Release(), 0);
}

TEST(MouseInputTest, AcquiredOnlyOnceInitialised) {
    CMouseInput mouse;
    // Before Init() there is no window to acquire for, so the request is dropped. Init() then
    // acquires by itself.
    mouse.Reacquire(true);
    EXPECT_FALSE(mouse.IsAcquired());
    platform::CWindow window;
    mouse.Init(window);
    EXPECT_TRUE(mouse.IsAcquired());
    mouse.Reacquire(false);
    EXPECT_FALSE(mouse.IsAcquired());
}

} // namespace
