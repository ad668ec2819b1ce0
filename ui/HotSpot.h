#pragma once

// CHotSpot: a clickable area of an interface window, a rectangle or a convex
// polygon in 800 x 600 interface coordinates, shifted by an offset the window
// sets to move it. Windows own their hot spots (CInterfaceWindow::AddHotSpot)
// and ask which one lies under the mouse (CInterfaceWindow::HotSpotAt).
//
// A hot spot is made either by SetRect or by its corners, never both. A new
// one answers for no point until SetRect or a third corner enables it. A
// polygon's corners go clockwise as seen on the screen (y grows downwards);
// an anticlockwise one contains nothing inside it. A hot spot owns at most
// one tooltip (CTooltip), which its window drives. Main thread only.

#include "ui/Interface3D.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CTooltip;

class CHotSpot {
public:
    using SRect = CInterface3D::SRect;
    using SPoint = CInterface3D::SPoint;

    explicit CHotSpot(CInterface3D* owner);
    ~CHotSpot();
    CHotSpot(const CHotSpot&) = delete;
    CHotSpot& operator=(const CHotSpot&) = delete;

    // Drops the corners and answers for the rectangle, right and bottom edges outside.
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Appends a corner and widens the bounds to it; a third corner enables the hot spot.
    void AddPoint(int32_t x, int32_t y);
    // Whether the interface point, less the offset, lies in the area; points
    // on a polygon's edge are inside.
    bool Contains(int32_t x, int32_t y) const;

    void SetOffset(int32_t x, int32_t y) { offset = {x, y}; }
    const SPoint& GetOffset() const { return offset; }
    const SRect& GetBounds() const { return bounds; }
    const std::vector<SPoint>& GetPoints() const { return points; }
    bool IsRectangle() const { return isRectangle; }
    bool IsEnabled() const { return enabled; }
    CInterface3D* GetInterface() const { return interfaceRoot; }

    // ---- Tooltip (owned; each call replaces the one before) ----
    // The text of "tip <number>" from the text archives (the key itself when
    // there is no such text); number 0 gives an empty tooltip that never opens.
    void SetTooltip(int32_t number, int32_t highlighted, int32_t action);
    void SetTooltipText(std::string_view text, int32_t highlighted, int32_t action);
    // Nothing without a tooltip.
    void ReplaceTooltipText(std::string_view text);
    // A tooltip that is opening, shown or closing.
    bool IsTooltipOpen() const;
    CTooltip* GetTooltip() const { return tooltip.get(); }

private:
    CInterface3D* interfaceRoot;
    std::vector<SPoint> points;
    SRect bounds{};
    bool isRectangle = false;
    bool enabled = false;
    SPoint offset{};
    std::unique_ptr<CTooltip> tooltip;
};
