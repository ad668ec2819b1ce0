#pragma once

// CBareWorldScreen: screen 1 until the battle screen exists: it draws the
// world and lets the camera and world input handlers steer it, with no HUD.

#include "ui/InterfaceScreen.h"

class CBareWorldScreen : public CInterfaceScreen {
public:
    explicit CBareWorldScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CBareWorldScreen() override;

    void OnActivate() override;
    void OnClose() override;
};
