#pragma once

// CCampSlotsPanel: the backdrop of the camp's item cells: a grid of 8 x 4
// slots over the middle of the screen, framed column by column (200 units
// wide) with border strips and corner pieces, and divider bars between the
// cell groups. The first divider (figures 25 and 26) moves with the
// boundary between the groups of the left column (PlaceDivider).
//
// Every figure comes from the panel's first texture, which its screen gives
// it before Layout. Main thread only; owned by its screen.

#include "ui/InterfaceWindow.h"

class CCampSlotsPanel : public CInterfaceWindow {
public:
    // The figures of the movable divider, left and right half.
    static constexpr size_t kDividerLeft = 25;
    static constexpr size_t kDividerRight = 26;

    using CInterfaceWindow::CInterfaceWindow;

    // Rebuilds every figure: the grid, the frames of the four columns and the dividers.
    void Layout() override;
    // Moves the first divider so that it is centred on the height y.
    void PlaceDivider(float y);
};
