#pragma once

// CMouseInput: the mouse device. The shell creates it at start-up, holds one
// reference until shut-down and acquires it again whenever the window is
// activated; the cursor manager borrows it and reads its relative motion on
// every update (on its own thread too, always inside the cursor manager's
// lock).
//
// The cursor's position comes from the window's mouse events, not from here:
// the device only supplies the motion, which keeps counting past the screen's
// edges in full screen, where relative mode is asked for (the camera turns by
// it). In a window the motion is the difference of the pointer's positions,
// so that any pointer, absolute ones too, moves the game's cursor. A device that is not acquired reads as no motion, so
// a deactivated game never turns its camera by mouse moves it did not see.

#include "core/RefObject.h"

#include <array>
#include <cstdint>

namespace platform {
class CWindow;
}

// One read of the device: relative x, y and wheel, and a byte per button
// (0x80 while held: left, right, middle, the fourth).
struct SMouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    std::array<uint8_t, 4> buttons{};

    bool operator==(const SMouseState&) const = default;
};
static_assert(sizeof(SMouseState) == 16);

class CMouseInput : public CRefObject {
public:
    static constexpr uint8_t kButtonDown = 0x80;

    ~CMouseInput() override;

    // Creates and acquires the device for the window; 1.
    int32_t Init(platform::CWindow& window);
    // Gives the device up (at exit); reads are zero afterwards.
    void ReleaseDevice();
    // 1 acquires again (window activated), 0 gives the device up (window
    // deactivated); 0 without a device, else 1.
    int32_t Reacquire(bool acquire);
    // The motion since the previous read and the buttons held now; all zero
    // while the device is not acquired.
    const SMouseState& ReadState();

    bool IsInitialised() const { return initialised; }
    bool IsAcquired() const { return acquired; }

private:
    void Acquire();
    void Unacquire();

    platform::CWindow* owner = nullptr;
    bool initialised = false;
    bool acquired = false;
    SMouseState state;
};
