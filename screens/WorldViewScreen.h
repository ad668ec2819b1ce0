#pragma once

// CWorldViewScreen: screen 7, the client world with no interface at all. The
// player looks around with the camera and clicks into the world through the
// world input handler; there are no controls, panels or texts. While it is
// open the camera follows and animates; its close puts the camera back into
// the fixed mode the menus rely on. Each activation turns the camera's
// orientation once more. Main thread only; the interface root owns it.

#include "ui/InterfaceScreen.h"

class CWorldViewScreen : public CInterfaceScreen {
public:
    // Where the camera's focus goes, and the turn applied to its orientation
    // (about the x axis) at every activation.
    static constexpr float kFocusX = 30.0f;
    static constexpr float kFocusY = 30.0f;
    static constexpr float kTurnAngle = 3.92699082f; // 5 pi / 4

    explicit CWorldViewScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CWorldViewScreen() override;

    void OnActivate() override;
    void OnClose() override;
    // The client world instead of any figures; answers 1.
    int Draw(CVisualizator3D& renderer) override;
};
