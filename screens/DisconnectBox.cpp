#include "ui/Interface3D.h"

#include "screens/MessageBoxScreen.h"

// The box the root opens when a network game loses its connection: its OK
// answer (the code with the OK bit) closes every screen and leaves the session.
std::unique_ptr<CInterfaceScreen> MakeDisconnectBox(CInterface3D& root) {
    return std::make_unique<CMessageBoxScreen>(root, "disconnect", "disconnect_msg",
                                               CInterfaceScreen::kResultAskLeaveSession, CMessageBoxScreen::kFlagOk,
                                               CMessageBoxScreen::kCentred);
}
