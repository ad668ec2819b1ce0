#include "screens/BareWorldScreen.h"

// Placeholder bodies: the world and camera handlers are being written.
CBareWorldScreen::CBareWorldScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}
CBareWorldScreen::~CBareWorldScreen() = default;
void CBareWorldScreen::OnActivate() {}
void CBareWorldScreen::OnClose() {}
