/*
 * Runs a horizontal strip of 100-pixel cells with an arrow at each end and six tabs, each tab
 * remembering its own scroll position. Input does not move the strip directly, except for a jump
 * with Shift: arrows and wheel lead to whole cells being added to `pending`, and Scroll moves
 * `position` towards that goal frame by frame. Position plus pending therefore keeps aiming at a
 * whole cell. LayoutStrip must run before the figures are used, since the other methods find hot
 * spots and figures by the order in which it adds them.
 */
#include "screens/ScrollStrip.h"

#include "render/Visualizator3D.h"
#include "screens/InventoryScreen.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kBase = 100.0f;
// A held arrow asks for one cell every 0.1 seconds, ten a second, while kMaxSpeed allows seven.
// The backlog in `pending` grows during a long hold, and ReleaseArrow drops it.
constexpr float kHoldStep = 0.1f;
constexpr float kAcceleration = 15.0f;
constexpr float kMaxSpeed = 7.0f;
constexpr float kSnap = 0.02f;
constexpr float kLitArrowOffset = 0.1953125f;
constexpr float kShownCells = 7.0f;
// Larger than any real strip; the next Scroll brings it down to the last valid position.
constexpr float kFarEnd = 1000000.0f;
constexpr float kGrey = 0.5f;
constexpr uint32_t kHighlightColour = 0xFF8B8B37u;
const char* const kScrollSound = "buttons\\camp\\scroll.wav";
const char* const kTabSound = "buttons\\camp\\mode.wav";

struct STexels {
    float left, top, right, bottom;
};
constexpr STexels kTabTexels[CScrollStrip::kTabs] = {
    {2, 130, 42, 170}, {2, 172, 42, 212}, {2, 214, 42, 254}, {44, 130, 84, 170}, {44, 172, 84, 212}, {44, 214, 84, 254},
};
constexpr STexels kCellTexels{14, 14, 114, 114};

float Sign(float v) {
    return v < 0.0f ? -1.0f : 1.0f;
}

} // namespace

CScrollStrip::CScrollStrip(CInventoryScreen& screen, int32_t reportedKind) : CCampPanel(screen, reportedKind) {}

void CScrollStrip::LayoutStrip(bool topRow, int32_t leftTip, int32_t rightTip) {
    top = topRow ? 0 : 500;
    const float y = static_cast<float>(top);
    const float layer = topRow ? 8.0f : 4.0f;
    SetRect({0, top, 800, top + 100});
    // Hot spots are told apart by index, so this order has to match the constants used in
    // OnLButtonDown: left arrow, right arrow, six tabs, item area.
    RemoveAllHotSpots();
    AddHotSpot().SetRect(30, top + 35, 50, top + 65);
    AddHotSpot().SetRect(750, top + 35, 770, top + 65);
    for (int32_t t = 0; t < kTabs; ++t) {
        const int32_t x = t < 3 ? 0 : 770;
        const int32_t row = t % 3;
        AddHotSpot().SetRect(x, top + 5 + 30 * row, x + 30, top + 35 + 30 * row);
    }
    AddHotSpot().SetRect(50, top, 750, top + 100);
    if (leftTip != 0)
        GetHotSpot(kLeftArrow).SetTooltip(leftTip, 1, 0);
    if (rightTip != 0)
        GetHotSpot(kRightArrow).SetTooltip(rightTip, 1, 0);

    // The figures are indexed too: left arrow, right arrow, tabs, highlight, background, cells.
    // Inserting one in between shifts all that follow.
    RemoveAllFigures();
    if (CI3DFigure* left = AddFigure(nullptr))
        left->SetQuad(0.8f * layer, kBase, 0, y, 50, y + 100, 192, 14, 142, 114);
    if (CI3DFigure* right = AddFigure(nullptr))
        right->SetQuad(0.8f * layer, kBase, 750, y, 800, y + 100, 142, 14, 192, 114);
    for (int32_t t = 0; t < kTabs; ++t) {
        const float x = t < 3 ? 0.0f : 770.0f;
        const float rowTop = y + 5.0f + 30.0f * static_cast<float>(t % 3);
        const STexels& tx = kTabTexels[t];
        if (CI3DFigure* figure = AddFigure(nullptr))
            figure->SetQuad(0.6f * layer, kBase, x, rowTop, x + 30, rowTop + 30, tx.left, tx.top, tx.right, tx.bottom);
    }
    if (CI3DFigure* highlight = AddFigure(nullptr)) {
        highlight->SetTexture(nullptr);
        highlight->SetUntextured(kHighlightColour);
        highlight->SetSlicedFrame(0.9f * layer, kBase, 0, y + 10, 80, y + 90, 8, 0, 0, 1, 1);
        highlight->visible = 0;
    }
    if (CI3DFigure* background = AddFigure(nullptr))
        background->SetGrid(2.0f * layer, kBase, 50, y, 850, y + 100, kCellTexels.left, kCellTexels.top,
                            kCellTexels.right, kCellTexels.bottom, 8, 1);
    for (int32_t i = 0; i < kCells; ++i)
        if (CI3DFigure* frame = AddFigure(nullptr))
            frame->SetQuad(layer, kBase, 50.0f + 100.0f * static_cast<float>(i), y, 150.0f + 100.0f * static_cast<float>(i),
                           y + 100, kCellTexels.left, kCellTexels.top, kCellTexels.right, kCellTexels.bottom);
    highlighted = -1;
    SelectTab(5);
}

void CScrollStrip::SelectTab(int32_t newTab) {
    if (newTab < 0 || newTab >= kTabs)
        return;
    float& position = positions[static_cast<size_t>(tab)];
    // The tab being left finishes its scroll at once and rests on a whole cell: position 2.25 with
    // 0.5 pending is stored as 2. A value past the end is corrected by Scroll when the tab is
    // shown again.
    position = std::trunc(position + pending);
    tab = newTab;
    const auto& shapes = GetFigures();
    for (int32_t t = 0; t < kTabs; ++t) {
        const size_t at = kFirstTabFigure + static_cast<size_t>(t);
        if (at < shapes.size())
            std::fill(std::begin(shapes[at]->colour), std::end(shapes[at]->colour), t == tab ? 1.0f : kGrey);
    }
    pending = 0.0f;
    speed = 0.0f;
    holdTimer = 0.0f;
    heldArrow = 0;
}

float CScrollStrip::FrameSeconds() const {
    return static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
}

void CScrollStrip::Update() {
    Scroll(FrameSeconds());
}

void CScrollStrip::Scroll(float dt) {
    float& position = positions[static_cast<size_t>(tab)];
    if (heldArrow != 0) {
        const float direction = heldArrow == 1 ? -1.0f : 1.0f;
        // Zero marks a fresh press: the first cell is requested at once, and 0.001 keeps the next
        // frame from counting as another press.
        if (holdTimer == 0.0f) {
            holdTimer = 0.001f;
            pending += direction;
        } else {
            // Counts the 0.1-second marks passed in this frame, so a slow frame loses no steps:
            // from 0.05 with a frame of 0.3 the timer reaches 0.35 and three cells are added.
            const float before = std::floor(holdTimer / kHoldStep);
            holdTimer += dt;
            pending += direction * (std::floor(holdTimer / kHoldStep) - before);
        }
    }
    if (pending != 0.0f && dt > 0.0f) {
        const float d = pending;
        if (std::fabs(d) > 0.5f) {
            const float accelerated = d > 0.0f ? std::min(speed + kAcceleration * dt, kMaxSpeed)
                                               : std::max(speed - kAcceleration * dt, -kMaxSpeed);
            // The speed that would leave exactly half a cell after this frame. With 0.53 to go,
            // speed 7 and a 0.02-second frame it is 1.5; averaged with 7 this gives 4.25, a step
            // of 0.085, and the last half cell begins.
            const float braking = d > 0.0f ? (d - 0.5f) / dt : (d + 0.5f) / dt;
            const float g = std::fabs(accelerated) < std::fabs(braking) ? accelerated : braking;
            speed = (g + accelerated) * 0.5f;
        } else {
            // Within the last half cell the speed falls with the root of the distance: 2 cells a
            // second at 0.5 and 0.8 at 0.08, so the strip glides to a stop.
            speed = std::sqrt(std::fabs(d) * 0.5f) / 0.25f * Sign(d);
        }
        float step = dt * speed;
        // A step never goes past the goal, however long the frame.
        if (std::fabs(d) < std::fabs(step))
            step = d;
        position += step;
        pending -= step;
        const float fraction = position - std::floor(position);
        // Rounding to the whole cell removes the small error left by many added steps, so the
        // strip comes to rest exactly on a cell.
        if (std::fabs(pending) < kSnap && (fraction < 0.01f || fraction > 0.99f)) {
            position = std::nearbyint(position);
            pending = 0.0f;
        }
    }
    if (pending == 0.0f)
        speed = 0.0f;
    viewSize = RebuildView();
    // Ten cells with seven shown give a last position of 3; seven or fewer give 0. Checked every
    // frame, because the view may have shrunk or a jump may have set kFarEnd.
    const float last = std::max(static_cast<float>(viewSize) - kShownCells, 0.0f);
    if (position > last) {
        position = last;
        pending = 0.0f;
        speed = 0.0f;
    }
    if (position < 0.0f) {
        position = 0.0f;
        pending = 0.0f;
        speed = 0.0f;
    }
}

void CScrollStrip::ReleaseArrow() {
    if (heldArrow != 0 && pending != 0.0f) {
        const float whole = std::trunc(pending);
        float part = pending - whole;
        // Drops the backlog but still ends on a whole cell, leaving at least half a cell to slow
        // down in: 2.25 pending becomes 1.25 and 2.75 becomes 0.75.
        if (std::fabs(part) < 0.5f)
            part += Sign(pending);
        pending = part;
    }
    heldArrow = 0;
    holdTimer = 0.0f;
    ReleaseMouse();
}

void CScrollStrip::PlaceScrollingFigures() {
    const auto& shapes = GetFigures();
    if (shapes.size() < kFirstCellFigure + kCells)
        return;
    const float position = GetPosition();
    const float f = position - std::floor(position);
    const float y = static_cast<float>(top);
    const float layer = IsTopRow() ? 8.0f : 4.0f;
    shapes[kLeftArrowFigure]->textureOffsetU = position > 0.0f ? kLitArrowOffset : 0.0f;
    shapes[kRightArrowFigure]->textureOffsetU =
        position < static_cast<float>(viewSize) - kShownCells ? kLitArrowOffset : 0.0f;
    // At position 2.25 everything shifts 25 pixels left: the background starts at 25, and the
    // first cell has its centre at 75 and covers 25 to 125. The background is eight cells wide, so
    // it still reaches 750 at the largest shift.
    const float left = 50.0f - 100.0f * f;
    shapes[kBackgroundFigure]->SetGrid(2.0f * layer, kBase, left, y, left + 800.0f, y + 100, kCellTexels.left,
                                        kCellTexels.top, kCellTexels.right, kCellTexels.bottom, 8, 1);
    for (int32_t i = 0; i < kCells; ++i) {
        const float centre = (static_cast<float>(i) - f + 1.0f) * 100.0f;
        shapes[kFirstCellFigure + static_cast<size_t>(i)]->SetQuad(layer, kBase, centre - 50.0f, y, centre + 50.0f,
                                                                   y + 100, kCellTexels.left, kCellTexels.top,
                                                                   kCellTexels.right, kCellTexels.bottom);
    }
}

void CScrollStrip::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kLeftArrow || spot == kRightArrow) {
        CInterface3D& root = *GetInterface();
        if (root.IsShiftDown()) {
            SetPosition(spot == kLeftArrow ? 0.0f : kFarEnd);
            pending = 0.0f;
            speed = 0.0f;
            handled = 1;
            return;
        }
        root.PlayInterfaceSound(kScrollSound, false);
        heldArrow = spot == kLeftArrow ? 1 : 2;
        // Makes the next Scroll treat this as a fresh press and request the first cell.
        holdTimer = 0.0f;
        TakeMouseOnSpot(spot);
        return;
    }
    if (spot >= kFirstTab && spot < kFirstTab + kTabs) {
        if (tabsReact) {
            GetInterface()->PlayInterfaceSound(kTabSound, false);
            SelectTab(spot - kFirstTab);
        }
        handled = 1;
        return;
    }
    if (spot == kItemArea) {
        handled = 1;
        CCampPanel::OnLButtonDown(keys, x, y);
    }
}

void CScrollStrip::OnLButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    if (heldArrow != 0) {
        ReleaseArrow();
        handled = 1;
    }
}

void CScrollStrip::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (heldArrow == 0)
        return;
    // Leaving the arrow ends the hold just as letting go of the button does.
    const int32_t spot = HotSpotAt(x, y);
    if (spot != (heldArrow == 1 ? kLeftArrow : kRightArrow))
        ReleaseArrow();
}

int CScrollStrip::OnMouseWheel(int32_t /*keys*/, int32_t delta, int32_t x, int32_t y) {
    if (!IsVisible() || HotSpotAt(x, y) != kItemArea)
        return 0;
    // The integer division counts whole wheel notches of 120, so `pending` gains only whole cells:
    // 240 adds 2 and 60 adds nothing. A positive delta moves towards later cells.
    pending += static_cast<float>(delta / 120);
    GetInterface()->PlayInterfaceSound(kScrollSound, false);
    handled = 1;
    return 1;
}
