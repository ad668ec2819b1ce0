#include "ui/MouseInput.h"

#include "platform/Window.h"

CMouseInput::~CMouseInput() {
    ReleaseDevice();
}

int32_t CMouseInput::Init(platform::CWindow& window) {
    owner = &window;
    initialised = true;
    Acquire();
    return 1;
}

void CMouseInput::ReleaseDevice() {
    if (initialised)
        Unacquire();
    initialised = false;
    owner = nullptr;
}

int32_t CMouseInput::Reacquire(bool acquire) {
    if (!initialised)
        return 0;
    if (acquire)
        Acquire();
    else
        Unacquire();
    return 1;
}

void CMouseInput::Acquire() {
    // In a window the game's cursor is where the system's pointer is, however
    // the pointer got there; only full screen, which has the pointer to
    // itself, takes the device's own motion. Refused relative mode is no
    // failure: the motion then comes from the differences of the absolute
    // positions.
    platform::SetRelativeMouseMode(owner != nullptr && owner->IsFullScreen());
    // Motion from before the acquire belongs to no one.
    platform::TakeMouseMotion();
    acquired = true;
}

void CMouseInput::Unacquire() {
    if (acquired)
        platform::SetRelativeMouseMode(false);
    acquired = false;
}

const SMouseState& CMouseInput::ReadState() {
    state = {};
    if (!acquired)
        return state;
    const platform::SMouseMotion motion = platform::TakeMouseMotion();
    state.x = motion.x;
    state.y = motion.y;
    state.z = motion.wheel;
    const uint32_t held = platform::GetMouseButtons();
    for (size_t i = 0; i < state.buttons.size(); ++i)
        state.buttons[i] = (held & (1u << i)) != 0 ? kButtonDown : 0;
    return state;
}
