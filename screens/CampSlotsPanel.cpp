/*
 * Builds the backdrop behind the camp's item cells out of grids and quads. Layout drops the old
 * figures and adds new ones in a fixed order; PlaceDivider later finds two of them by their index
 * in that list, so the order of the AddFigure calls matters. With too few figures, as before the
 * first Layout, PlaceDivider does nothing.
 */
#include "screens/CampSlotsPanel.h"

#include "ui/I3DFigure.h"

#include <array>

namespace {

constexpr float kBase = 100.0f;
// Strips and corner pieces overlap, in the first column at x 0 to 21 and y 100 to 130, so slots,
// strips and pieces each have their own depth.
constexpr float kGridDepth = 8.0f;
constexpr float kStripDepth = 7.9f;
constexpr float kPieceDepth = 7.8f;
constexpr float kTop = 100.0f;
constexpr float kBottom = 500.0f;
constexpr float kColumnWidth = 200.0f;
constexpr float kHalf = 100.0f;
constexpr float kStripWidth = 21.0f;
constexpr float kCornerHeight = 30.0f;
constexpr float kDividerHalfHeight = 20.0f;

struct STexels {
    float left, top, right, bottom;
};

// The slot picture, and the border pieces (right-to-left texels mirror them).
constexpr STexels kSlot{14, 14, 114, 114};
constexpr STexels kLeftStrip{254, 76, 233, 176};
constexpr STexels kRightStrip{233, 76, 254, 176};
constexpr STexels kLeftHalfDivider{254, 34, 154, 74};
constexpr STexels kRightHalfDivider{154, 34, 254, 74};

// A null figure just gives false, so Layout can pass AddFigure's result straight in.
bool Quad(CI3DFigure* figure, float depth, float x1, float y1, float x2, float y2, const STexels& t) {
    return figure != nullptr && figure->SetQuad(depth, kBase, x1, y1, x2, y2, t.left, t.top, t.right, t.bottom);
}

} // namespace

void CCampSlotsPanel::Layout() {
    RemoveAllFigures();
    if (CI3DFigure* grid = AddFigure(nullptr))
        grid->SetGrid(kGridDepth, kBase, 0, kTop, 4 * kColumnWidth, kBottom, kSlot.left, kSlot.top, kSlot.right,
                      kSlot.bottom, 8, 4);
    // Each pass adds six figures, two strips and four corners. With the grid as figure 0 they take
    // 1 to 24, which puts the first divider at 25 and 26; adding or removing a figure before it
    // means changing kDividerLeft and kDividerRight too.
    for (int32_t column = 0; column < 4; ++column) {
        const float x0 = kColumnWidth * static_cast<float>(column);
        if (CI3DFigure* strip = AddFigure(nullptr))
            strip->SetGrid(kStripDepth, kBase, x0, kTop, x0 + kStripWidth, kBottom, kLeftStrip.left, kLeftStrip.top,
                           kLeftStrip.right, kLeftStrip.bottom, 1, 4);
        if (CI3DFigure* strip = AddFigure(nullptr))
            strip->SetGrid(kStripDepth, kBase, x0 + kColumnWidth - kStripWidth, kTop, x0 + kColumnWidth, kBottom,
                           kRightStrip.left, kRightStrip.top, kRightStrip.right, kRightStrip.bottom, 1, 4);
        Quad(AddFigure(nullptr), kPieceDepth, x0, kTop, x0 + kHalf, kTop + kCornerHeight, {254, 2, 154, 32});
        Quad(AddFigure(nullptr), kPieceDepth, x0, kBottom - kCornerHeight, x0 + kHalf, kBottom, {254, 32, 154, 2});
        Quad(AddFigure(nullptr), kPieceDepth, x0 + kHalf, kTop, x0 + kColumnWidth, kTop + kCornerHeight,
             {154, 2, 254, 32});
        Quad(AddFigure(nullptr), kPieceDepth, x0 + kHalf, kBottom - kCornerHeight, x0 + kColumnWidth, kBottom,
             {154, 32, 254, 2});
    }
    // Divider pairs (left edge of the pair, centre height); the first pair moves.
    constexpr std::array<std::array<float, 2>, 3> kDividers{{{0, 400}, {600, 400}, {200, 300}}};
    for (const auto& [x0, centre] : kDividers) {
        Quad(AddFigure(nullptr), kPieceDepth, x0, centre - kDividerHalfHeight, x0 + kHalf, centre + kDividerHalfHeight,
             kLeftHalfDivider);
        Quad(AddFigure(nullptr), kPieceDepth, x0 + kHalf, centre - kDividerHalfHeight, x0 + kColumnWidth,
             centre + kDividerHalfHeight, kRightHalfDivider);
    }
}

// No height is remembered here and Layout puts the divider back at 400, so a moved divider has to
// be placed again after each Layout.
void CCampSlotsPanel::PlaceDivider(float y) {
    const auto& built = GetFigures();
    if (built.size() <= kDividerRight)
        return;
    Quad(built[kDividerLeft], kPieceDepth, 0, y - kDividerHalfHeight, kHalf, y + kDividerHalfHeight, kLeftHalfDivider);
    Quad(built[kDividerRight], kPieceDepth, kHalf, y - kDividerHalfHeight, kColumnWidth, y + kDividerHalfHeight,
         kRightHalfDivider);
}
