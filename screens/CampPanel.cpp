/*
 * Turns mouse presses on a panel into calls on its owning screen, and runs buttons that repeat
 * while held. A press asks the virtual GetItemAtPoint what lies there and passes the answer on
 * with the panel's kind. Derived panels find a button with PressedSpot and start it with
 * HoldButton; Update then feeds frame time to Advance, which calls RepeatStep until it returns
 * false or the button is released.
 */
#include "screens/CampPanel.h"

#include "screens/InventoryScreen.h"

#include "render/Visualizator3D.h"

namespace {

// A held button first waits, then repeats at every update.
constexpr float kRepeatStart = -0.5f;
constexpr float kRepeatAfter = 0.25f;

} // namespace

CCampPanel::CCampPanel(CInventoryScreen& screen, int32_t reportedKind)
    : CInterfaceWindow(*screen.GetInterface(), screen.GetResources()), owner(&screen), panelKind(reportedKind) {}

CItem* CCampPanel::GetItemAtPoint(int32_t /*x*/, int32_t /*y*/, int32_t& cellCode) {
    cellCode = 0;
    return nullptr;
}

void CCampPanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    int32_t cellCode = 0;
    CItem* item = GetItemAtPoint(x, y, cellCode);
    // A click on a panel's cell is the panel's, whatever the screen makes of it.
    if (item != nullptr || cellCode != 0)
        handled = 1;
    if (item != nullptr)
        owner->OnItemClicked(item, panelKind);
    else if (cellCode != 0)
        owner->OnEmptyCellClicked(cellCode, panelKind);
}

int32_t CCampPanel::PressedSpot(int32_t x, int32_t y) {
    if (!IsVisible())
        return -1;
    const int32_t spot = HotSpotAt(x, y);
    if (spot >= 0)
        handled = 1;
    return spot;
}

void CCampPanel::HoldButton(int32_t spot, int32_t what) {
    // Steps must be 0 or above, as a negative one means that nothing is held.
    heldStep = what;
    repeatTimer = kRepeatStart;
    TakeMouseOnSpot(spot);
}

void CCampPanel::ReleaseButton() {
    heldStep = -1;
    ReleaseMouse();
}

void CCampPanel::OnLButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    if (heldStep >= 0) {
        ReleaseButton();
        handled = 1;
    }
}

void CCampPanel::Update() {
    Advance(static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f);
}

void CCampPanel::Advance(float seconds) {
    if (heldStep < 0)
        return;
    // The timer is not reset after a repeat, so once it has climbed from -0.5 to 0.25 each later
    // update repeats too.
    repeatTimer += seconds;
    if (repeatTimer >= kRepeatAfter && !RepeatStep(heldStep))
        ReleaseButton();
}
