#include "screens/BareWorldScreen.h"

#include "client/Camera.h"
#include "ui/CameraInputHandler.h"
#include "ui/NullInputHandler.h"

#include <memory>

CBareWorldScreen::CBareWorldScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CBareWorldScreen::~CBareWorldScreen() = default;

void CBareWorldScreen::OnActivate() {
    // Activated again without a close in between: the handlers are made anew.
    ClearInputHandlers();
    AddInputHandler(std::make_unique<CNullInputHandler>(interfaceRoot));
    AddInputHandler(std::make_unique<CCameraInputHandler>(interfaceRoot));
    // The menus leave the camera placed; the world screen lets it move again.
    GetCamera().SetFixed(false);
}

void CBareWorldScreen::OnClose() {
    // A drag or a held key must not go on steering (or hold the cursor) after the screen is gone.
    Reset();
    ClearInputHandlers();
    GetCamera().SetFixed(true);
}
