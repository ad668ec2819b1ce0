/*
 * Turns key, mouse and wheel events into speeds and movements of one camera. Key events store a
 * direction per axis in forward, side and zoom, and ApplyHeldKeys multiplies these by the current
 * settings. Mouse moves take one of two paths: between right-button down and up they go to
 * DragMove, which works from the cursor manager's motion sums, otherwise to EdgeScroll, which
 * works from the pointer's position. Both key handling and edge scrolling drive camera.Scroll, so
 * EdgeScroll adds the held directions to its own.
 */
#include "ui/CameraInputHandler.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "platform/Window.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"

#include <cstdlib>

namespace {

// Limits the table index to 0 to 511, whatever the higher bits of the key data hold.
constexpr int32_t kScanCodeMask = 0x1FF;
// Drag motion in interface units to turning and pitching (and drag scrolling).
constexpr float kDragTurnPerUnit = 0.0025f;
constexpr float kDragPitchPerUnit = 0.0033333334f;
constexpr float kDragTurnFactor = 10.0f;
// With the per-unit scale this makes about 1.67 per unit of vertical motion, against 0.025 for
// turning. Drag scrolling uses the per-unit scales without these factors.
constexpr float kDragPitchFactor = 500.0f;
constexpr float kWheelNotch = 120.0f;

uint8_t ActionOf(int32_t keyData) {
    return GetKeyBindings().scanCodes[static_cast<size_t>(keyData & kScanCodeMask)];
}

// Relies on the six held-key actions having consecutive numbers, 5 to 10.
bool IsHeldKeyAction(uint8_t action) {
    return action >= CCameraInputHandler::kActionForward && action <= CCameraInputHandler::kActionZoomOut;
}

// The cursor of the edge band a point lies in, by its directions (-1, 0, +1).
int32_t EdgeCursor(int32_t vx, int32_t vy) {
    // Rows go by vy and columns by vx, each shifted from -1..1 to 0..2: (1, -1) picks row 0,
    // column 2, ScrollUpRight.
    static constexpr ECursorId kCursors[3][3] = {
        {ECursorId::ScrollUpLeft, ECursorId::ScrollUp, ECursorId::ScrollUpRight},
        {ECursorId::ScrollLeft, ECursorId::Default, ECursorId::ScrollRight},
        {ECursorId::ScrollDownLeft, ECursorId::ScrollDown, ECursorId::ScrollDownRight},
    };
    return static_cast<int32_t>(kCursors[vy + 1][vx + 1]);
}

} // namespace

CCameraInputHandler::CCameraInputHandler(CInterface3D* owner)
    : CCameraInputHandler(owner, GetCamera(), GetCursorManager()) {}

// Keeps references, so the camera and the cursor manager must outlive the handler.
CCameraInputHandler::CCameraInputHandler(CInterface3D* owner, CCamera& steered, CCursorManager& cursorManager)
    : CInputHandler(owner), camera(steered), cursors(cursorManager) {}

// Without an interface root no modifier counts as held.
bool CCameraInputHandler::ModifierHeld() const {
    return interfaceRoot != nullptr && (interfaceRoot->IsCtrlDown() || interfaceRoot->IsAltDown());
}

// Takes the motion sums and discards them, so that motion from outside a drag doesn't enter
// DragMove's next step.
void CCameraInputHandler::DropMotion() {
    int32_t dx = 0;
    int32_t dy = 0;
    cursors.TakeMotionSums(dx, dy);
}

// Sets every speed on each call, zeros included, so that switching between scrolling and turning
// leaves nothing running from the other mode. The modifier is read only here, at a key event.
// Forward is negated because scrolling up the screen is negative y, as in EdgeScroll.
void CCameraInputHandler::ApplyHeldKeys(bool onKeyDown) {
    const CGameSettings& s = GetGameSettings();
    const float kS = s.CameraDefaultScrollSpeed * s.CameraDefaultScrollPowerKeyboard;
    const float kR = s.CameraDefaultRotateSpeed * s.CameraDefaultRotatePowerKeyboard;
    const float kP = s.CameraDefaultPitchSpeed * s.CameraDefaultPitchPowerKeyboard;
    const float kZ = s.CameraDefaultZoomSpeed * s.CameraDefaultZoomPowerKeyboard;
    if (!ModifierHeld()) {
        camera.Scroll(side * kS, -forward * kS);
        camera.SetRotateSpeed(0.0f);
        camera.SetZoomSpeed(zoom * kZ);
        camera.SetPitchSpeed(0.0f);
        return;
    }
    camera.Scroll(0.0f, 0.0f);
    camera.SetRotateSpeed(side * kR);
    camera.SetZoomSpeed(zoom * kZ);
    // With kP 0.02 and forward 1, a key-down passes 1.0 and a key-up, such as that of another held
    // key, passes 0.02.
    camera.SetPitchSpeed(forward * kP * (onKeyDown ? kKeyPitchBoost : 1.0f));
}

void CCameraInputHandler::OnKeyDown(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t keyData) {
    const uint8_t action = ActionOf(keyData);
    switch (action) {
    case kActionForward:
        forward = 1.0f;
        break;
    case kActionBack:
        forward = -1.0f;
        break;
    case kActionLeft:
        side = -1.0f;
        break;
    case kActionRight:
        side = 1.0f;
        break;
    case kActionZoomIn:
        zoom = -1.0f;
        break;
    case kActionZoomOut:
        zoom = 1.0f;
        break;
    default:
        // Actions 13 to 16 become shortcuts 0 to 3.
        if (action >= kActionFirstShortcut && action <= kActionLastShortcut) {
            const uint32_t shortcut = static_cast<uint32_t>(action - kActionFirstShortcut);
            if (ModifierHeld())
                camera.StoreShortcut(shortcut);
            else
                camera.RecallShortcut(shortcut);
            handled = 1;
        }
        // Leaves before ApplyHeldKeys, so other keys don't disturb the current speeds.
        return;
    }
    handled = 1;
    ApplyHeldKeys(true);
}

void CCameraInputHandler::OnKeyUp(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t keyData) {
    const uint8_t action = ActionOf(keyData);
    if (!IsHeldKeyAction(action))
        return;
    // Either key of a pair clears the whole axis: with left held, then right pressed, releasing
    // left sets side to 0.
    if (action == kActionForward || action == kActionBack)
        forward = 0.0f;
    else if (action == kActionLeft || action == kActionRight)
        side = 0.0f;
    else
        zoom = 0.0f;
    handled = 1;
    ApplyHeldKeys(false);
}

void CCameraInputHandler::OnRButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    lastX = x;
    lastY = y;
    dragging = true;
    DropMotion();
    cursors.HoldCursor(1);
    handled = 1;
}

// Stops turning, pitching and scrolling, since a drag may have set any of them depending on the
// modifier. Zoom is left alone because a drag never changes it.
void CCameraInputHandler::OnRButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    dragging = false;
    camera.SetRotateSpeed(0.0f);
    camera.SetPitchSpeed(0.0f);
    camera.Scroll(0.0f, 0.0f);
    DropMotion();
    cursors.HoldCursor(0);
    // The system cursor went on moving under the held one: put it back where
    // the player sees the cursor.
    int32_t drawnX = 0;
    int32_t drawnY = 0;
    cursors.GetLastPosition(drawnX, drawnY);
    platform::SetCursorPos(drawnX, drawnY);
    handled = 1;
}

void CCameraInputHandler::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    lastX = x;
    lastY = y;
    if (dragging)
        DragMove();
    else
        EdgeScroll(x, y);
}

void CCameraInputHandler::DragMove() {
    const CGameSettings& s = GetGameSettings();
    int32_t motionX = 0;
    int32_t motionY = 0;
    cursors.TakeMotionSums(motionX, motionY);
    // Converted to interface units so that the drag scales don't depend on the screen's
    // resolution; without a root the raw sums are used.
    CInterface3D::SPoint motion{motionX, motionY};
    if (interfaceRoot != nullptr)
        motion = interfaceRoot->ToVirtualPoint(motion);
    const float dx = static_cast<float>(motion.x);
    const float dy = static_cast<float>(motion.y);
    if (!ModifierHeld()) {
        // From rest, a motion of (4, -3) turns by 0.1 * mR before the flip setting and doesn't
        // pitch, as 3 <= 4; (2, 6) also pitches, by about 10 * mP.
        const float mR = s.CameraDefaultRotateSpeed * s.CameraDefaultRotatePowerMouse;
        const float mP = s.CameraDefaultPitchSpeed * s.CameraDefaultPitchPowerMouse;
        camera.SetRotateSpeed(mR * s.CameraFlipXAxis * (dx * kDragTurnPerUnit) * kDragTurnFactor);
        // Pitching starts only on a mostly vertical motion; once the camera
        // pitches, every motion drives it.
        if (camera.requestedPitchSpeed == 0.0f && camera.pitchSpeed == 0.0f && std::abs(motion.y) <= std::abs(motion.x))
            camera.SetPitchSpeed(0.0f);
        else
            camera.SetPitchSpeed(mP * s.CameraFlipYAxis * (dy * kDragPitchPerUnit) * kDragPitchFactor);
    } else {
        const float mS = s.CameraDefaultScrollSpeed * s.CameraDefaultScrollPowerMouse;
        camera.Scroll(dx * kDragTurnPerUnit * mS, dy * kDragPitchPerUnit * mS);
    }
    cursors.SelectCursor(static_cast<int32_t>(ECursorId::Camera));
    handled = 1;
}

void CCameraInputHandler::EdgeScroll(int32_t x, int32_t y) {
    const CGameSettings& s = GetGameSettings();
    const int32_t band = s.CameraBorderScrollArea;
    // A band of zero or less turns off edge scrolling, including the cursor choice and the Scroll
    // call below.
    if (band <= 0)
        return;
    const int32_t width = interfaceRoot != nullptr ? interfaceRoot->GetScreenWidth() : CInterface3D::kVirtualWidth;
    const int32_t height = interfaceRoot != nullptr ? interfaceRoot->GetScreenHeight() : CInterface3D::kVirtualHeight;
    // With width 800 and band 10, x from 0 to 9 gives -1, 790 and up gives 1, and the rest 0.
    const int32_t edgeX = x < band ? -1 : (x >= width - band ? 1 : 0);
    const int32_t edgeY = y < band ? -1 : (y >= height - band ? 1 : 0);
    cursors.SelectCursor(EdgeCursor(edgeX, edgeY));
    float vx = static_cast<float>(edgeX);
    float vy = static_cast<float>(edgeY);
    // Adds the held keys so that moving the mouse doesn't cancel their scrolling: at the left edge
    // with side 1 and kS 0.5, vx is -0.5. With a modifier the keys turn and pitch instead, so they
    // add nothing.
    if (!ModifierHeld()) {
        const float kS = s.CameraDefaultScrollSpeed * s.CameraDefaultScrollPowerKeyboard;
        vx += side * kS;
        vy += -forward * kS;
    }
    // Also called with zeros, which ends the scrolling once the pointer leaves the band.
    camera.Scroll(vx, vy);
    if (edgeX != 0 || edgeY != 0)
        handled = 1;
}

int CCameraInputHandler::OnMouseWheel(int32_t /*keys*/, int32_t delta, int32_t /*x*/, int32_t /*y*/) {
    const CGameSettings& s = GetGameSettings();
    const float mZ = s.CameraDefaultZoomSpeed * s.CameraDefaultZoomPowerMouse;
    // The delta is the message's 16-bit word: read it signed.
    const float notches = static_cast<float>(static_cast<int16_t>(delta)) / kWheelNotch;
    // Negated to match the keys, where zooming in is -1. A delta word of 0xFF88 reads as -120, one
    // notch back, and zooms by +mZ.
    camera.Zoom(mZ * -notches);
    return 1;
}

// Clears the held directions as well, so a key whose release goes elsewhere doesn't keep steering
// afterwards, and ends a drag without waiting for the button's release.
void CCameraInputHandler::Reset() {
    dragging = false;
    forward = side = zoom = 0.0f;
    cursors.HoldCursor(0);
    DropMotion();
    camera.Stop();
}
