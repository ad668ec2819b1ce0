#pragma once

// The battle screen's HUD controls on their own: the client world and the
// recording renderer with an interface root, and a battle screen that is
// never activated, as the owner the controls read their unit list from.

#include "screens/BattleScreen.h"
#include "tests/ui/InterfaceWindowFixture.h"

#include <memory>

class BattleHudFixture : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        screen = std::make_unique<CBattleScreen>(root, world);
    }
    void BeforeRootCloses() override {
        ReleaseControls();
        screen.reset();
    }
    // What a test made on the screen goes first.
    virtual void ReleaseControls() {}

    // A press and release at one point, as the root routes them to the control under the mouse.
    template <class TControl> bool Click(TControl& control, int32_t x, int32_t y) {
        control.handled = 0;
        control.OnLButtonDown(0, x, y);
        const bool pressed = control.handled != 0;
        control.handled = 0;
        control.OnLButtonUp(0, x, y);
        return pressed && control.handled != 0;
    }

    std::unique_ptr<CBattleScreen> screen;
};
