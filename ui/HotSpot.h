#pragma once

// CHotSpot: a clickable area of an interface window, a rectangle or a convex
// polygon in 800 x 600 interface coordinates, shifted by an offset the window
// sets to move it. Windows own their hot spots (CInterfaceWindow::AddHotSpot)
// and ask which one lies under the mouse (CInterfaceWindow::HotSpotAt).
//
// A hot spot is made either by SetRect or by its corners, never both. A new
// one answers for no point until SetRect or a third corner enables it. A
// polygon's corners go clockwise as seen on the screen (y grows downwards);
// an anticlockwise one contains nothing inside it. Main thread only.

#include "ui/Interface3D.h"

#include <cstdint>
#include <vector>

class CHotSpot {
public:
    using SRect = CInterface3D::SRect;
    using SPoint = CInterface3D::SPoint;

    explicit CHotSpot(CInterface3D* owner) : interfaceRoot(owner) {}

    // Drops the corners and answers for the rectangle, right and bottom edges outside.
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Appends a corner and widens the bounds to it; a third corner enables the hot spot.
    void AddPoint(int32_t x, int32_t y);
    // Whether the interface point, less the offset, lies in the area; points
    // on a polygon's edge are inside.
    bool Contains(int32_t x, int32_t y) const;

    // The tooltip of text "tip <number>" (none for 0). Until the tooltip
    // control exists nothing is kept.
    void SetTooltip(int32_t /*number*/, int32_t /*highlightedLines*/ = 1, int32_t /*action*/ = 0) {}
    void SetOffset(int32_t x, int32_t y) { offset = {x, y}; }
    const SPoint& GetOffset() const { return offset; }
    const SRect& GetBounds() const { return bounds; }
    const std::vector<SPoint>& GetPoints() const { return points; }
    bool IsRectangle() const { return isRectangle; }
    bool IsEnabled() const { return enabled; }
    CInterface3D* GetInterface() const { return interfaceRoot; }

private:
    CInterface3D* interfaceRoot;
    std::vector<SPoint> points;
    SRect bounds{};
    bool isRectangle = false;
    bool enabled = false;
    SPoint offset{};
};
