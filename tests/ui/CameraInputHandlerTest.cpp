// The camera handler on a camera of its own, the cursor manager fed by an
// offscreen window's injected mouse motion, and the program's key bindings
// and settings (put back after each test): held keys at the settings'
// speeds, drags, the wheel, the edge bands of a 1024 x 768 display with
// their cursors, the shortcuts and the release that stops everything.

#include "ui/CameraInputHandler.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "platform/Window.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"
#include "ui/MouseInput.h"
#include "ui/NullInputHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Scan codes bound to the camera actions for the tests.
constexpr int32_t kUp = 0x148;
// The 0x100 bit marks an extended key, so 0x150 is the arrow key while a plain 0x50 would be the
// number pad's key. The binding table is indexed with that bit included.
constexpr int32_t kDown = 0x150;
constexpr int32_t kLeft = 0x14B;
constexpr int32_t kRight = 0x14D;
constexpr int32_t kZoomIn = 0x49;
constexpr int32_t kZoomOut = 0x51;
constexpr int32_t kTrack = 0x14;
constexpr int32_t kF1 = 0x3B;
constexpr int32_t kF2 = 0x3C;
// Unlike the constants above, these two are virtual key codes. Hold and Release pass them as the
// first argument of root's key calls and give the scan code as the third.
constexpr int32_t kCtrl = 17;
constexpr int32_t kAlt = 18;

enum class EModifier { None, Ctrl, Alt };

// Input reaches the handler by three routes. Camera keys are handed straight to it, modifiers go
// to root, and drag motion travels through the platform's event queue and the mouse into the
// cursor manager's sums. The bindings and settings are shared by the whole program, so a test may
// change them freely only because TearDown puts them back.
class CameraInputHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saving comes before the first assertion because gtest runs TearDown even when SetUp
        // fails fatally; TearDown then still has real values to restore.
        savedSettings = GetGameSettings();
        savedBindings = GetKeyBindings().scanCodes;
        auto& codes = GetKeyBindings().scanCodes;
        // With the table cleared, a scan code not listed below has no action, so the results do
        // not depend on the program's own bindings.
        codes.fill(0);
        codes[kUp] = 5;
        codes[kDown] = 6;
        codes[kLeft] = 7;
        codes[kRight] = 8;
        codes[kZoomIn] = 9;
        codes[kZoomOut] = 10;
        // This action is bound but does not belong to the camera handler;
        // KeysOfOtherActionsAreLeftToTheControls relies on that.
        codes[kTrack] = 11;
        codes[kF1] = 13;
        codes[kF2] = 14;

        root.SetScreenSize(1024, 768);
        camera.distance = 30.0f;

        ASSERT_TRUE(window.Create("camera", 1024, 768)) << window.GetLastError();
        window.Show(true);
        // Showing the window can itself produce events and motion. Both are thrown away here so
        // that only injected motion is counted.
        platform::ClearMessageQueue();
        platform::TakeMouseMotion();
        ASSERT_EQ(mouse.Init(window), 1);
        CCursorManager::SSetup setup;
        setup.mouse = &mouse;
        setup.boundsWidth = 1024;
        setup.boundsHeight = 768;
        cursors.Start(setup);
        // The first position after acquiring only starts the differences.
        MoveTo(500, 400);
        cursors.Update();
        // Draining the sums makes a test start with no motion pending; otherwise the approach to
        // (500, 400) could be counted into its first drag.
        int32_t x = 0, y = 0;
        cursors.TakeMotionSums(x, y);
    }
    void TearDown() override {
        // The order is the reverse of SetUp: the cursor manager was given a pointer to the mouse,
        // and the mouse was initialised on the window, so the user of a thing goes before the
        // thing itself.
        cursors.Stop();
        mouse.ReleaseDevice();
        window.Destroy();
        platform::ClearMessageQueue();
        GetKeyBindings().scanCodes = savedBindings;
        GetGameSettings() = savedSettings;
    }

    void MoveTo(int32_t x, int32_t y) {
        // The event carries both the absolute position and the difference from the last one, which
        // is why mouseX and mouseY must follow each injected move. They start at 0, so the first
        // move to (500, 400) also has the difference (500, 400). Callers run cursors.Update()
        // themselves.
        ASSERT_TRUE(platform::PushMouseMotionEvent(x, y, x - mouseX, y - mouseY));
        platform::PumpEvents();
        mouseX = x;
        mouseY = y;
    }
    // The mouse moves by (dx, dy) pixels and the cursor manager takes the motion in.
    void Drag(int32_t dx, int32_t dy) {
        MoveTo(mouseX + dx, mouseY + dy);
        // The update has to precede OnMouseMove, because the handler takes a drag's motion out of
        // the cursor manager's sums and would otherwise find none.
        cursors.Update();
        handler.handled = 0;
        handler.OnMouseMove(0, mouseX, mouseY);
    }
    void Hold(EModifier modifier) {
        // The modifier is pressed on root and not on the handler, which was constructed with a
        // pointer to root and answers differently while root has Ctrl or Alt down.
        if (modifier == EModifier::Ctrl)
            root.OnKeyDown(kCtrl, 1, 0x1D);
        else if (modifier == EModifier::Alt)
            root.OnKeyDown(kAlt, 1, 0x38);
    }
    void Release(EModifier modifier) {
        if (modifier == EModifier::Ctrl)
            root.OnKeyUp(kCtrl, 1, 0x1D);
        else if (modifier == EModifier::Alt)
            root.OnKeyUp(kAlt, 1, 0x38);
    }
    uint8_t KeyDown(int32_t scanCode) {
        // Clearing the flag first makes the returned value speak for this one call and not for an
        // earlier key.
        handler.handled = 0;
        handler.OnKeyDown(0, 1, scanCode);
        return handler.handled;
    }
    uint8_t KeyUp(int32_t scanCode) {
        handler.handled = 0;
        // A Windows key-up message has the two top bits of its flags word set. Up therefore
        // arrives as 0xC148, and the handler must still match it to the binding at 0x148.
        handler.OnKeyUp(0, 1, scanCode | 0xC000);
        return handler.handled;
    }
    uint8_t MoveOver(int32_t x, int32_t y) {
        handler.handled = 0;
        // Only the handler hears of this position; no mouse event is injected, so the cursor
        // manager's position and sums stay as they were.
        handler.OnMouseMove(0, x, y);
        return handler.handled;
    }

    CGameSettings savedSettings;
    std::array<uint8_t, CKeyBindings::kScanCodeCount> savedBindings{};
    CInterface3D root;
    CCamera camera;
    platform::CWindow window;
    CMouseInput mouse;
    CCursorManager cursors;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    // Declared last because it is built on root, camera and cursors: members are constructed in
    // the order of declaration and destroyed in reverse.
    CCameraInputHandler handler{&root, camera, cursors};
};

// ---- Held keys ----

struct SHeldKeyRow {
    const char* name;
    int32_t key;
    EModifier modifier;
    float speed;    // scroll, rotate, pitch and zoom speed settings
    float keyPower; // their keyboard powers
    float scrollX, scrollY, rotate, pitch, zoom;
};

class HeldKeyTest : public CameraInputHandlerTest, public ::testing::WithParamInterface<SHeldKeyRow> {};

TEST_P(HeldKeyTest, AHeldCameraKeyDrivesTheCameraAtTheSettingsSpeeds) {
    const SHeldKeyRow& row = GetParam();
    CGameSettings& s = GetGameSettings();
    // One value serves the four speeds, so a row needs a single number, and a key that drove the
    // wrong axis would show up as a nonzero value where the row expects 0.
    s.CameraDefaultScrollSpeed = s.CameraDefaultRotateSpeed = s.CameraDefaultPitchSpeed = s.CameraDefaultZoomSpeed =
        row.speed;
    s.CameraDefaultScrollPowerKeyboard = s.CameraDefaultRotatePowerKeyboard = s.CameraDefaultPitchPowerKeyboard =
        s.CameraDefaultZoomPowerKeyboard = row.keyPower;
    // The mouse powers must not count for keys.
    s.CameraDefaultScrollPowerMouse = s.CameraDefaultRotatePowerMouse = s.CameraDefaultPitchPowerMouse =
        s.CameraDefaultZoomPowerMouse = 7.0f;
    Hold(row.modifier);
    EXPECT_EQ(KeyDown(row.key), 1);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, row.scrollX);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, row.scrollY);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, row.rotate);
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, row.pitch);
    EXPECT_FLOAT_EQ(camera.requestedZoomSpeed, row.zoom);

    // Letting go stops it, whatever the modifier.
    EXPECT_EQ(KeyUp(row.key), 1);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedZoomSpeed, 0.0f);
    Release(row.modifier);
}

// The size of an expected value is speed times keyPower: LeftAtDoubleSpeed gives 2.0 * 0.5 = 1.0,
// negative to the left. A pitch key press is boosted fifty times, so 1.0 * 0.5 becomes 25. A
// modifier turns the scroll keys into pitch and rotate keys, while zooming out under Ctrl stays a
// plain 3.0 * 0.5 = 1.5. The row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeyTest,
    ::testing::Values(SHeldKeyRow{"UpScrollsAway", kUp, EModifier::None, 1.0f, 0.5f, 0.0f, -0.5f, 0, 0, 0},
                      SHeldKeyRow{"DownScrollsNear", kDown, EModifier::None, 1.0f, 0.5f, 0.0f, 0.5f, 0, 0, 0},
                      SHeldKeyRow{"LeftAtDoubleSpeed", kLeft, EModifier::None, 2.0f, 0.5f, -1.0f, 0.0f, 0, 0, 0},
                      SHeldKeyRow{"RightAtFullPower", kRight, EModifier::None, 1.0f, 1.0f, 1.0f, 0.0f, 0, 0, 0},
                      SHeldKeyRow{"ZoomInComesCloser", kZoomIn, EModifier::None, 1.0f, 0.5f, 0, 0, 0, 0, -0.5f},
                      SHeldKeyRow{"ZoomOutWithCtrlStillZooms", kZoomOut, EModifier::Ctrl, 3.0f, 0.5f, 0, 0, 0, 0, 1.5f},
                      SHeldKeyRow{"CtrlUpPitchesFast", kUp, EModifier::Ctrl, 1.0f, 0.5f, 0, 0, 0, 25.0f, 0},
                      SHeldKeyRow{"AltDownPitchesBack", kDown, EModifier::Alt, 1.0f, 0.5f, 0, 0, 0, -25.0f, 0},
                      SHeldKeyRow{"CtrlLeftTurns", kLeft, EModifier::Ctrl, 2.0f, 0.5f, 0, 0, -1.0f, 0, 0},
                      SHeldKeyRow{"AltRightTurns", kRight, EModifier::Alt, 1.0f, 0.5f, 0, 0, 0.5f, 0, 0}),
    [](const ::testing::TestParamInfo<SHeldKeyRow>& row) { return std::string(row.param.name); });

TEST_F(CameraInputHandlerTest, ReleasingAnotherKeyWhilePitchingRecomputesThePitchWithoutTheBoost) {
    Hold(EModifier::Ctrl);
    KeyDown(kUp);
    // No speeds are set in this test, so its numbers rest on settings whose speed times keyboard
    // power is 0.5; the boosted press gives 0.5 * 50 = 25.
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, 25.0f);
    KeyDown(kLeft);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, -0.5f);
    EXPECT_EQ(KeyUp(kLeft), 1);
    // Up is still held, so the release of left works the pitch out anew, this time without the
    // factor of fifty.
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, 0.5f);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, 0.0f);
    // Two keys at once: both directions count.
    Release(EModifier::Ctrl);
    // Up has been down since the start. Pressing right recomputes the motion without Ctrl, so up
    // now scrolls by -0.5 and its pitch drops to 0.
    KeyDown(kRight);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 0.5f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, -0.5f);
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, 0.0f);
}

TEST_F(CameraInputHandlerTest, KeysOfOtherActionsAreLeftToTheControls) {
    // The first key is bound to an action the handler does not take; the other two have no binding
    // at all.
    const int32_t keys[] = {kTrack, 0x1E, 0x39};
    for (int32_t key : keys) {
        EXPECT_EQ(KeyDown(key), 0) << key;
        EXPECT_EQ(KeyUp(key), 0) << key;
    }
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, 0.0f);
    // The null handler takes nothing either.
    CNullInputHandler none(&root);
    none.OnKeyDown(0, 1, kUp);
    none.OnKeyUp(0, 1, kUp);
    none.OnLButtonDown(0, 1, 1);
    EXPECT_EQ(none.handled, 0);
    EXPECT_EQ(none.OnMouseWheel(0, 120, 1, 1), 0);
}

TEST_F(CameraInputHandlerTest, ShortcutKeysStoreWithCtrlOrAltAndRecallWithout) {
    camera.distance = 40.0f;
    camera.pitch = 0.5f;
    Hold(EModifier::Ctrl);
    EXPECT_EQ(KeyDown(kF1), 1);
    Release(EModifier::Ctrl);
    // Changing the view between the two stores gives the slots different contents, so a store into
    // the wrong slot would be noticed.
    camera.distance = 55.0f;
    camera.pitch = 0.9f;
    Hold(EModifier::Alt);
    EXPECT_EQ(KeyDown(kF2), 1);
    Release(EModifier::Alt);
    EXPECT_FLOAT_EQ(camera.shortcuts[0].distance, 40.0f);
    EXPECT_FLOAT_EQ(camera.shortcuts[1].distance, 55.0f);

    // The camera is moved off the stored view first; the recall must bring back distance 40 and
    // also replace the pitch of 0.9 with 0.5.
    camera.distance = 10.0f;
    EXPECT_EQ(KeyDown(kF1), 1);
    EXPECT_FLOAT_EQ(camera.distance, 40.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.5f);
    // A shortcut acts on the press alone, so its release is left for others.
    EXPECT_EQ(KeyUp(kF1), 0);
    EXPECT_FLOAT_EQ(camera.shortcuts[0].distance, 40.0f) << "recalling stores nothing";
}

// ---- Drags ----

struct SDragRow {
    const char* name;
    int32_t dx, dy; // pixels of a 1024 x 768 display
    // These factors multiply the motion: -128 pixels upwards with a flip of -1 pitch just as 128
    // pixels with a flip of 1 do.
    float flipX, flipY;
    EModifier modifier;
    // In interface units the rows work out as dx / 400 * 10 for rotate, dy / 300 * 500 for pitch,
    // and dx / 400 and dy / 300 for scrolling. For example, 100 units sideways turn at 2.5, and 50
    // units back scroll at -0.16666667.
    float rotate, pitch, scrollX, scrollY;
};

class DragTest : public CameraInputHandlerTest, public ::testing::WithParamInterface<SDragRow> {};

TEST_P(DragTest, ARightButtonDragTurnsPitchesOrScrolls) {
    const SDragRow& row = GetParam();
    GetGameSettings().CameraFlipXAxis = row.flipX;
    GetGameSettings().CameraFlipYAxis = row.flipY;
    Hold(row.modifier);
    handler.OnRButtonDown(0, mouseX, mouseY);
    EXPECT_EQ(handler.handled, 1);
    EXPECT_TRUE(handler.IsDragging());
    // Another cursor is selected after the press, so the Camera cursor found below must have been
    // set by the drag motion.
    cursors.SelectCursor(0);
    Drag(row.dx, row.dy);
    EXPECT_EQ(handler.handled, 1);
    EXPECT_NEAR(camera.requestedRotateSpeed, row.rotate, 1e-4f);
    EXPECT_NEAR(camera.requestedPitchSpeed, row.pitch, 1e-3f);
    EXPECT_NEAR(camera.requestedScrollVelocity.x, row.scrollX, 1e-5f);
    EXPECT_NEAR(camera.requestedScrollVelocity.y, row.scrollY, 1e-5f);
    EXPECT_EQ(cursors.GetCurrentIndex(), static_cast<int32_t>(ECursorId::Camera));
    int32_t x = 0, y = 0;
    cursors.TakeMotionSums(x, y);
    EXPECT_EQ(x, 0) << "the handler took the motion";
    EXPECT_EQ(y, 0);
    Release(row.modifier);
}

// 128 x 16 pixels are 100 x 12 interface units; 16 x 128 are 12 x 100.
INSTANTIATE_TEST_SUITE_P(
    Motions, DragTest,
    ::testing::Values(
        SDragRow{"MostlySidewaysOnlyTurns", 128, 16, 1.0f, 1.0f, EModifier::None, 2.5f, 0.0f, 0.0f, 0.0f},
        SDragRow{"MostlyUpwardsPitchesToo", 16, 128, 1.0f, 1.0f, EModifier::None, 0.3f, 166.66667f, 0.0f, 0.0f},
        SDragRow{"FlippedAxesTurnTheOtherWay", 16, -128, -1.0f, -1.0f, EModifier::None, -0.3f, 166.66667f, 0.0f, 0.0f},
        SDragRow{"CtrlScrolls", 128, 128, 1.0f, 1.0f, EModifier::Ctrl, 0.0f, 0.0f, 0.25f, 0.33333334f},
        SDragRow{"AltScrollsBack", -128, -64, 1.0f, 1.0f, EModifier::Alt, 0.0f, 0.0f, -0.25f, -0.16666667f}),
    [](const ::testing::TestParamInfo<SDragRow>& row) { return std::string(row.param.name); });

TEST_F(CameraInputHandlerTest, OnceTheCameraPitchesEveryDragMotionDrivesThePitch) {
    handler.OnRButtonDown(0, mouseX, mouseY);
    Drag(16, 128);
    ASSERT_GT(camera.requestedPitchSpeed, 0.0f);
    // Alone, this mostly sideways motion of 100 x 12 units would only turn. With the pitch already
    // running, its 12 units count as well and give 20. The rotate speed is 2.5 and not 2.8,
    // because a new motion replaces the last one's speed instead of adding to it.
    Drag(128, 16);
    EXPECT_NEAR(camera.requestedPitchSpeed, 12.0f * 0.0033333334f * 500.0f, 1e-3f);
    EXPECT_NEAR(camera.requestedRotateSpeed, 2.5f, 1e-4f);
}

TEST_F(CameraInputHandlerTest, MotionBeforeThePressDoesNotTurnTheCamera) {
    MoveTo(mouseX + 300, mouseY);
    cursors.Update();
    // The press has to discard the 300 pixels already summed; if it did not, the empty drag that
    // follows would turn the camera by them.
    handler.OnRButtonDown(0, mouseX, mouseY);
    Drag(0, 0);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, 0.0f);
}

TEST_F(CameraInputHandlerTest, TheReleaseStopsEverythingAndPutsTheSystemCursorUnderTheDrawnOne) {
    // Even without a drag it consumes the release.
    camera.SetRotateSpeed(1.0f);
    camera.SetPitchSpeed(1.0f);
    camera.Scroll(1.0f, 1.0f);
    handler.OnRButtonUp(0, 1, 1);
    EXPECT_EQ(handler.handled, 1);
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedPitchSpeed, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, 0.0f);

    // During a drag the drawn cursor stays where the press was.
    handler.OnRButtonDown(0, mouseX, mouseY);
    // The mouse itself goes on to (700, 500) while the drawn cursor is held at (500, 400), so the
    // release has a real gap to close.
    Drag(200, 100);
    int32_t drawnX = 0, drawnY = 0;
    cursors.GetLastPosition(drawnX, drawnY);
    EXPECT_EQ(drawnX, 500);
    EXPECT_EQ(drawnY, 400);
    handler.handled = 0;
    handler.OnRButtonUp(0, mouseX, mouseY);
    EXPECT_EQ(handler.handled, 1);
    EXPECT_FALSE(handler.IsDragging());
    EXPECT_FLOAT_EQ(camera.requestedRotateSpeed, 0.0f);
    int32_t x = 0, y = 0;
    platform::GetCursorPos(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 400);
    // The cursor follows the mouse again.
    MoveTo(520, 410);
    // The fixture's own record still said (700, 500), so the move's difference was (-180, -90);
    // the drawn cursor must nevertheless land on the event's position.
    cursors.Update();
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, 520);
    EXPECT_EQ(y, 410);
}

TEST_F(CameraInputHandlerTest, ResetEndsADragAndStopsTheHeldKeys) {
    KeyDown(kUp);
    handler.OnRButtonDown(0, mouseX, mouseY);
    // No key-up and no button release is sent: the reset alone has to forget the held key, end the
    // drag and let go of the cursor.
    handler.Reset();
    EXPECT_FALSE(handler.IsDragging());
    EXPECT_FLOAT_EQ(handler.GetForward(), 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, 0.0f);
    MoveTo(530, 420);
    cursors.Update();
    int32_t x = 0, y = 0;
    cursors.GetLastPosition(x, y);
    EXPECT_EQ(x, 530) << "the cursor is no longer held";
}

// ---- Wheel ----

TEST_F(CameraInputHandlerTest, TheWheelZoomsWithoutStoppingTheDispatch) {
    struct SRow {
        // The delta is read as a signed 16-bit word, 120 to a notch: 0xFF88 is 65416, which is
        // -120.
        int32_t delta;
        float power;
        float distance;
    };
    const SRow rows[] = {
        {120, 1.0f, 30.0f / 1.05f},                 // a notch away comes closer
        {0xFF88, 1.0f, 30.0f * 1.05f},              // -120 as the message's word
        {240, 2.0f, 30.0f / std::pow(1.05f, 4.0f)}, // two notches at double power
        {0, 1.0f, 30.0f},
    };
    for (const SRow& row : rows) {
        // Zooming scales the current distance by 1.05 for each notch times power, so without this
        // line the rows would build on one another. From 30, one notch away gives about 28.57 and
        // one back gives 31.5.
        camera.distance = 30.0f;
        GetGameSettings().CameraDefaultZoomPowerMouse = row.power;
        handler.handled = 0;
        // The return value is 1 even for a delta of 0, whereas handled stays 0, so the two must
        // not be taken for the same signal.
        EXPECT_EQ(handler.OnMouseWheel(0, row.delta, 10, 10), 1);
        EXPECT_EQ(handler.handled, 0);
        EXPECT_NEAR(camera.distance, row.distance, 1e-4f) << row.delta;
    }
}

// ---- Edges ----

struct SEdgeRow {
    const char* name;
    int32_t x, y;
    ECursorId cursor;
    float scrollX, scrollY;
};

class EdgeTest : public CameraInputHandlerTest, public ::testing::WithParamInterface<SEdgeRow> {};

TEST_P(EdgeTest, APointerInAnEdgeBandScrollsWithThatEdgesCursor) {
    const SEdgeRow& row = GetParam();
    // Starting from a cursor that no row expects shows that the handler picks one in either case:
    // the edge's own inside a band, Default outside.
    cursors.SelectCursor(static_cast<int32_t>(ECursorId::Talk));
    const bool inBand = row.scrollX != 0.0f || row.scrollY != 0.0f;
    EXPECT_EQ(MoveOver(row.x, row.y), inBand ? 1 : 0);
    EXPECT_EQ(cursors.GetCurrentIndex(), static_cast<int32_t>(row.cursor));
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, row.scrollX);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, row.scrollY);
}

// The rows rest on a band setting of 5 pixels: x is inside from 1024 - 5 = 1019 upwards or below
// 5, and y from 768 - 5 = 763 upwards or below 5. In a corner both axes scroll at the full 1.0.
INSTANTIATE_TEST_SUITE_P(
    Display1024x768, EdgeTest,
    ::testing::Values(SEdgeRow{"RightBandStartsAt1019", 1019, 400, ECursorId::ScrollRight, 1.0f, 0.0f},
                      SEdgeRow{"X1018IsOutside", 1018, 400, ECursorId::Default, 0.0f, 0.0f},
                      SEdgeRow{"LeftBandEndsAt4", 4, 400, ECursorId::ScrollLeft, -1.0f, 0.0f},
                      SEdgeRow{"X5IsOutside", 5, 400, ECursorId::Default, 0.0f, 0.0f},
                      SEdgeRow{"Top", 500, 4, ECursorId::ScrollUp, 0.0f, -1.0f},
                      SEdgeRow{"BottomBandStartsAt763", 500, 763, ECursorId::ScrollDown, 0.0f, 1.0f},
                      SEdgeRow{"Y762IsOutside", 500, 762, ECursorId::Default, 0.0f, 0.0f},
                      SEdgeRow{"TopLeft", 0, 0, ECursorId::ScrollUpLeft, -1.0f, -1.0f},
                      SEdgeRow{"TopRight", 1023, 2, ECursorId::ScrollUpRight, 1.0f, -1.0f},
                      SEdgeRow{"BottomRight", 1023, 767, ECursorId::ScrollDownRight, 1.0f, 1.0f},
                      SEdgeRow{"BottomLeft", 3, 766, ECursorId::ScrollDownLeft, -1.0f, 1.0f}),
    [](const ::testing::TestParamInfo<SEdgeRow>& row) { return std::string(row.param.name); });

TEST_F(CameraInputHandlerTest, HeldKeysAddToTheEdgeScrollUnlessCtrlIsHeld) {
    KeyDown(kUp);
    MoveOver(1020, 400);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, -0.5f);
    // Leaving the band keeps only the key's scroll.
    MoveOver(600, 400);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, -0.5f);
    Hold(EModifier::Ctrl);
    // Up is still held, but under Ctrl it no longer scrolls, so only the edge's 1.0 remains.
    MoveOver(1020, 400);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.y, 0.0f);
    Release(EModifier::Ctrl);
}

TEST_F(CameraInputHandlerTest, WithoutABandTheMouseNeverScrollsNorChangesTheCursor) {
    const int32_t bands[] = {0, -3};
    for (int32_t band : bands) {
        GetGameSettings().CameraBorderScrollArea = band;
        cursors.SelectCursor(static_cast<int32_t>(ECursorId::Talk));
        // This scroll is a marker: it must survive the moves below, which shows that with no band
        // the handler does not even stop a scroll that is under way. The two corners tested would
        // lie inside a band of a single pixel.
        camera.Scroll(0.25f, 0.0f);
        EXPECT_EQ(MoveOver(0, 0), 0);
        EXPECT_EQ(MoveOver(1023, 767), 0);
        EXPECT_EQ(cursors.GetCurrentIndex(), static_cast<int32_t>(ECursorId::Talk));
        EXPECT_FLOAT_EQ(camera.requestedScrollVelocity.x, 0.25f);
    }
    // A wider band reaches further in.
    GetGameSettings().CameraBorderScrollArea = 20;
    // The right band now starts at 1024 - 20 = 1004, which makes 1003 the first column outside it.
    EXPECT_EQ(MoveOver(1004, 400), 1);
    EXPECT_EQ(MoveOver(1003, 400), 0);
}

} // namespace
