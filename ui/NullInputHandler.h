#pragma once

// CNullInputHandler: the first extra handler of the world screens. It takes
// nothing, so every event goes on to the handlers and controls behind it.

#include "ui/InputHandler.h"

class CNullInputHandler : public CInputHandler {
public:
    explicit CNullInputHandler(CInterface3D* owner) : CInputHandler(owner) {}

    void OnKeyDown(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t /*keyData*/) override {}
    void OnKeyUp(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t /*keyData*/) override {}
};
