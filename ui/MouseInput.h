#pragma once

// CMouseInput: the counted mouse device. The shell creates it at start-up
// and holds one reference until shut-down; the cursor manager borrows it.
//
// This is the minimal form the shell needs until the input code replaces it:
// it only tracks whether the device is acquired. It never grabs the pointer.

#include "core/RefObject.h"

namespace platform {
class CWindow;
}

class CMouseInput : public CRefObject {
public:
    // Creates and acquires the device for the window.
    void Init(platform::CWindow& window);
    // Acquires (true) or gives up (false) the device.
    void Reacquire(bool acquire);

    bool IsInitialised() const { return initialised; }
    bool IsAcquired() const { return acquired; }

private:
    bool initialised = false;
    bool acquired = false;
};
