#pragma once

// CCameraInputHandler: steers the 3D camera from the screens that show the
// world. The bound camera keys scroll, turn, pitch and zoom (with Ctrl or Alt
// the forward and side keys pitch and turn instead of scrolling); a
// right-button drag turns and pitches by the mouse's motion (scrolls with Ctrl
// or Alt) while the drawn cursor stays put; the wheel zooms; a pointer in the
// band along a screen edge scrolls that way and shows the edge's cursor; the
// four camera shortcut keys recall a view, or store it with Ctrl or Alt.
//
// Speeds and powers come from the game settings' camera section at every
// event, so the options screen's changes apply at once. Main thread only.

#include "ui/InputHandler.h"

#include <cstdint>

class CCamera;
class CCursorManager;

class CCameraInputHandler : public CInputHandler {
public:
    // The key binding actions the handler answers.
    static constexpr uint8_t kActionForward = 5;
    static constexpr uint8_t kActionBack = 6;
    static constexpr uint8_t kActionLeft = 7;
    static constexpr uint8_t kActionRight = 8;
    static constexpr uint8_t kActionZoomIn = 9;
    static constexpr uint8_t kActionZoomOut = 10;
    static constexpr uint8_t kActionFirstShortcut = 13;
    static constexpr uint8_t kActionLastShortcut = 16;
    // Key-held pitching with Ctrl or Alt starts this much faster than it goes on.
    static constexpr float kKeyPitchBoost = 50.0f;

    // The program's camera and cursor manager unless others are given.
    explicit CCameraInputHandler(CInterface3D* owner);
    CCameraInputHandler(CInterface3D* owner, CCamera& camera, CCursorManager& cursors);

    void Reset() override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    // Zooms and answers 1, but leaves the wheel to the controls behind.
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    bool IsDragging() const { return dragging; }
    float GetForward() const { return forward; }
    float GetSide() const { return side; }
    float GetZoom() const { return zoom; }

private:
    bool ModifierHeld() const;
    // Hands the held keys' directions to the camera.
    void ApplyHeldKeys(bool onKeyDown);
    void DragMove();
    void EdgeScroll(int32_t x, int32_t y);
    void DropMotion();

    CCamera& camera;
    CCursorManager& cursors;
    bool dragging = false;
    float forward = 0.0f;
    float side = 0.0f;
    float zoom = 0.0f;
    int32_t lastX = 0;
    int32_t lastY = 0;
};
