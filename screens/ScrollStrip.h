#pragma once

// CScrollStrip: a row of eight item cells across the screen (800 x 100, at
// the top or the bottom) that scrolls sideways by whole cells, with an arrow
// at each end and six filter tabs (three at each side). The strip scrolls
// smoothly toward a pending distance: holding an arrow adds a cell at once
// and one more every 0.1 s, the wheel adds cells, and every scroll ends on a
// whole cell. Each tab keeps its own position.
//
// What the strip shows is the derived class's view (RebuildView); the strip
// only keeps the position within [0, view size - 7]. Main thread only; a
// child of its inventory screen.

#include "screens/CampPanel.h"

#include <array>
#include <cstdint>
#include <string>

class CScrollStrip : public CCampPanel {
public:
    static constexpr int32_t kTabs = 6;
    static constexpr int32_t kCells = 8;
    // Hot spots.
    static constexpr int32_t kLeftArrow = 0;
    static constexpr int32_t kRightArrow = 1;
    static constexpr int32_t kFirstTab = 2;
    static constexpr int32_t kItemArea = 8;
    // Figures.
    static constexpr size_t kLeftArrowFigure = 0;
    static constexpr size_t kRightArrowFigure = 1;
    static constexpr size_t kFirstTabFigure = 2;
    static constexpr size_t kHighlightFigure = 8;
    static constexpr size_t kBackgroundFigure = 9;
    static constexpr size_t kFirstCellFigure = 10;

    CScrollStrip(CInventoryScreen& owner, int32_t reportedKind);

    // Lays the strip out at the top (y 0) or the bottom (y 500) with the
    // texture's quads; the arrows get the tooltips of those numbers (0: none).
    void LayoutStrip(bool topRow, int32_t leftTip, int32_t rightTip);
    void SelectTab(int32_t tab);
    int32_t GetTab() const { return tab; }
    float GetPosition() const { return positions[static_cast<size_t>(tab)]; }
    void SetPosition(float position) { positions[static_cast<size_t>(tab)] = position; }
    float GetPendingDistance() const { return pending; }
    int32_t GetViewSize() const { return viewSize; }
    int32_t GetTop() const { return top; }
    bool IsTopRow() const { return top == 0; }
    void SetTabsReact(bool react) { tabsReact = react; }

    // One frame of scrolling over `seconds`: the held arrow, the slide toward
    // the pending distance, the view rebuilt and the position kept in range.
    void Scroll(float seconds);
    // Lets go of a held arrow: the slide finishes on a whole cell.
    void ReleaseArrow();

    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

protected:
    // Makes the view of the current tab and answers its size.
    virtual int32_t RebuildView() = 0;
    void SetHighlight(int32_t index) { highlighted = index; }
    int32_t GetHighlight() const { return highlighted; }
    // The fraction-shifted background, cell frames and lit arrows for the position.
    void PlaceScrollingFigures();
    float FrameSeconds() const;

private:
    std::array<float, kTabs> positions{};
    int32_t tab = 5;
    float pending = 0.0f;
    float speed = 0.0f;
    int32_t heldArrow = 0;
    float holdTimer = 0.0f;
    bool tabsReact = true;
    int32_t viewSize = 0;
    int32_t highlighted = -1;
    int32_t top = 500;
};
