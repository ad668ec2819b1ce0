/*
 * Spreads the calls made on a screen over the input handlers and controls it owns. Input is
 * offered to the handlers first and then to the visible controls, each in the order they were
 * added, until one sets its handled flag; the screen copies that into its own flag for its caller.
 * Drawing calls go to the screen's own window part first and then to the visible controls in the
 * same order, so later controls draw over earlier ones. Loops go by index and read the size again,
 * because a call may add controls while they run.
 */
#include "ui/InterfaceScreen.h"

CInterfaceScreen::CInterfaceScreen(CInterface3D& root, CWorldClient& world) : CInterfaceWindow(root, world) {}

CInterfaceScreen::~CInterfaceScreen() {
    // Handlers go while all the controls still exist. The controls are then removed one by one,
    // because a vector does not promise the order in which it destroys its elements.
    inputHandlers.clear();
    // Later controls may point at earlier ones: the last added goes first.
    while (!children.empty())
        children.pop_back();
}

// The screen takes ownership, and the returned pointer is valid for as long as the screen keeps
// the control. Adding more controls does not move it, since the vector holds only pointers.
CInterfaceWindow* CInterfaceScreen::AddControl(std::unique_ptr<CInterfaceWindow> window) {
    if (!window)
        return nullptr;
    children.push_back(std::move(window));
    return children.back().get();
}

void CInterfaceScreen::AddInputHandler(std::unique_ptr<CInputHandler> handler) {
    if (handler)
        inputHandlers.push_back(std::move(handler));
}

bool CInterfaceScreen::Drawing() const {
    return interfaceRoot != nullptr && interfaceRoot->IsDrawingEnabled();
}

// Hidden controls are not told, so one shown later does not know of the change unless it is
// activated separately.
void CInterfaceScreen::SetActive(bool active) {
    CInterfaceWindow::SetActive(active);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->IsVisible())
            children[i]->SetActive(active);
}

// Returns 1 whether or not anything was drawn, so the result does not show that drawing is
// switched off.
int CInterfaceScreen::Draw(CVisualizator3D& renderer) {
    if (!Drawing())
        return 1;
    CInterfaceWindow::Draw(renderer);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->IsVisible())
            children[i]->Draw(renderer);
    return 1;
}

void CInterfaceScreen::UpdateTooltips(int32_t value) {
    if (!Drawing())
        return;
    CInterfaceWindow::UpdateTooltips(value);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->IsVisible())
            children[i]->UpdateTooltips(value);
}

void CInterfaceScreen::BlitSurfaces() {
    if (!Drawing())
        return;
    CInterfaceWindow::BlitSurfaces();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->IsVisible())
            children[i]->BlitSurfaces();
}

void CInterfaceScreen::DrawTooltips() {
    if (!Drawing())
        return;
    CInterfaceWindow::DrawTooltips();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->IsVisible())
            children[i]->DrawTooltips();
}

// Unlike the drawing calls, this also reaches hidden controls and runs while drawing is switched
// off.
void CInterfaceScreen::Update() {
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Update();
}

// Offers one event until somebody takes it. The point test applies to controls only; input
// handlers are offered mouse events anywhere on the screen.
template <class FOffer> void CInterfaceScreen::Route(FOffer&& offer, bool atPoint, int32_t x, int32_t y) {
    handled = 0;
    // Counts are read again after every call: a handler may add controls.
    for (size_t i = 0; i < inputHandlers.size(); ++i) {
        CInputHandler& handler = *inputHandlers[i];
        // A flag left from an earlier event would otherwise stop the search at a handler that
        // ignored this one.
        handler.handled = 0;
        offer(handler);
        if (handler.handled != 0) {
            handled = 1;
            return;
        }
    }
    for (size_t i = 0; i < children.size(); ++i) {
        CInterfaceWindow& child = *children[i];
        // For keys atPoint is false, so x and y are not looked at and each visible control can be
        // asked.
        if (!child.IsVisible() || (atPoint && !child.ContainsPoint(x, y)))
            continue;
        child.handled = 0;
        offer(child);
        // The control is read again after its own call, so it must not be destroyed during that
        // call.
        if (child.handled != 0) {
            handled = 1;
            return;
        }
    }
}

void CInterfaceScreen::RouteMouse(MouseOperation operation, int32_t keys, int32_t x, int32_t y) {
    // Calling through the member pointer still picks the target's override, so one routine serves
    // all mouse events of this form.
    Route([&](CInputHandler& target) { (target.*operation)(keys, x, y); }, true, x, y);
}

void CInterfaceScreen::RouteKey(KeyOperation operation, int32_t a, int32_t b, int32_t c) {
    Route([&](CInputHandler& target) { (target.*operation)(a, b, c); }, false, 0, 0);
}

// Goes to everything the screen owns, hidden controls included, and does not stop at the first
// taker.
void CInterfaceScreen::Reset() {
    for (size_t i = 0; i < inputHandlers.size(); ++i)
        inputHandlers[i]->Reset();
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Reset();
}

void CInterfaceScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnLButtonDown, keys, x, y);
}
void CInterfaceScreen::OnLButtonUp(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnLButtonUp, keys, x, y);
}
void CInterfaceScreen::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnMouseMove, keys, x, y);
}
void CInterfaceScreen::OnRButtonDown(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnRButtonDown, keys, x, y);
}
void CInterfaceScreen::OnRButtonUp(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnRButtonUp, keys, x, y);
}
void CInterfaceScreen::OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnLButtonDblClk, keys, x, y);
}
void CInterfaceScreen::OnRButtonDblClk(int32_t keys, int32_t x, int32_t y) {
    RouteMouse(&CInputHandler::OnRButtonDblClk, keys, x, y);
}
// The handled flag that Route leaves here is what CInterface3D::OnKeyDown tests before it opens
// the tutorial.
void CInterfaceScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    RouteKey(&CInputHandler::OnKeyDown, virtualKey, repeat, keyData);
}
void CInterfaceScreen::OnChar(int32_t character, int32_t repeat, int32_t keyData) {
    RouteKey(&CInputHandler::OnChar, character, repeat, keyData);
}
void CInterfaceScreen::OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    RouteKey(&CInputHandler::OnKeyUp, virtualKey, repeat, keyData);
}

// The wheel has a fourth argument that RouteMouse cannot carry, so it calls Route directly. The
// targets' results are dropped and 1 is returned even if nobody took the event; only handled
// tells.
int CInterfaceScreen::OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) {
    Route([&](CInputHandler& target) { target.OnMouseWheel(keys, delta, x, y); }, true, x, y);
    return 1;
}
