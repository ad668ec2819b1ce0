#include "screens/WorldViewScreen.h"

#include "client/Camera.h"
#include "server/WorldAccess.h"
#include "ui/CameraInputHandler.h"
#include "ui/NullInputHandler.h"
#include "ui/WorldInputHandler.h"

#include <memory>

CWorldViewScreen::CWorldViewScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CWorldViewScreen::~CWorldViewScreen() = default;

void CWorldViewScreen::OnActivate() {
    // Activated again without a close in between: the handlers are made anew, not doubled.
    ClearInputHandlers();
    AddInputHandler(std::make_unique<CNullInputHandler>(interfaceRoot));
    AddInputHandler(std::make_unique<CWorldInputHandler>(interfaceRoot));
    AddInputHandler(std::make_unique<CCameraInputHandler>(interfaceRoot));
    CCamera& camera = GetCamera();
    camera.SetFixed(false);
    camera.MoveTo({kFocusX, kFocusY, 0.0f});
    camera.localOrientation.PreMultiply(CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, kTurnAngle));
}

void CWorldViewScreen::OnClose() {
    // A drag or a held key must not go on steering after the screen is gone.
    Reset();
    ClearInputHandlers();
    GetCamera().SetFixed(true);
}

int CWorldViewScreen::Draw(CVisualizator3D& /*renderer*/) {
    CWorldAccess::DrawWorld();
    return 1;
}
