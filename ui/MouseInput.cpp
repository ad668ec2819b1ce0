#include "ui/MouseInput.h"

void CMouseInput::Init(platform::CWindow&) {
    initialised = true;
    acquired = true;
}

void CMouseInput::Reacquire(bool acquire) {
    if (initialised)
        acquired = acquire;
}
