#include "ui/Interface3D.h"

#include "ui/InterfaceScreen.h"

namespace {

// Stands in for the message box until it exists: it shows nothing and answers
// nothing, so the player leaves the session through the console or the menu.
class CDisconnectBoxStandIn final : public CInterfaceScreen {
public:
    using CInterfaceScreen::CInterfaceScreen;
    void OnActivate() override {}
    void OnClose() override {}
};

} // namespace

std::unique_ptr<CInterfaceScreen> MakeDisconnectBox(CInterface3D& root) {
    return std::make_unique<CDisconnectBoxStandIn>(root);
}
