#pragma once

// CCampPanel: the base of the panels of the inventory screens (the camp,
// hero and exchange screens) and of their info panel. A panel belongs to its
// screen, reports its clicks to it with its own panel kind, and answers which
// item (or which empty cell) lies under a point.
//
// A left-button press asks the panel for the item at the point: an item goes
// to the owner's OnItemClicked, otherwise a non-zero cell code goes to its
// OnEmptyCellClicked. Main thread only; owned by its screen.

#include "ui/InterfaceWindow.h"

#include <cstdint>

class CInventoryScreen;
class CItem;

class CCampPanel : public CInterfaceWindow {
public:
    CCampPanel(CInventoryScreen& owner, int32_t panelKind);

    // The item under the screen point (pixels, as the input gives them), or
    // null; `cellCode` gets the code of the cell there, 0 for none. Here no
    // item lies anywhere.
    virtual CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    // Lets go of a held button.
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    // Repeats a held button's step (Advance over the frame's seconds).
    void Update() override;
    // A held button repeats its step from 0.75 s after the press at every
    // update, and lets go by itself once the step changes nothing.
    void Advance(float seconds);

    CInventoryScreen& GetOwner() const { return *owner; }
    int32_t GetPanelKind() const { return panelKind; }

protected:
    // The hot spot a press lands on, the press then marked handled; -1 (and
    // nothing marked) while the panel is hidden or the press misses every spot.
    int32_t PressedSpot(int32_t x, int32_t y);
    // Holds the button of the hot spot (the mouse captured) for the step `what`.
    void HoldButton(int32_t spot, int32_t what);
    void ReleaseButton();
    // One repeat of the held step; false when it changed nothing.
    virtual bool RepeatStep(int32_t /*what*/) { return false; }

private:
    CInventoryScreen* owner;
    int32_t panelKind;
    int32_t heldStep = -1;
    float repeatTimer = 0.0f;
};
