/*
 * Runs a scroll bar whose position lies between 0 and its range, with a thumb, two arrows and a
 * content area that takes the mouse wheel. A thumb drag sets the position directly, while held
 * arrows and the wheel add to a fractional remainder that Update turns into whole positions. All
 * of them end in SetPosition, which clamps, marks the change and places the thumb; the owner picks
 * the change up through GetPosition. Presses capture the mouse until Release. The horizontal bar
 * shares this logic and replaces the layout and the thumb's placing.
 */
#include "ui/ScrollBar.h"

#include "models/Figure.h"
#include "render/Visualizator3D.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kTextureName = "Scrollbar";
constexpr int32_t kTextureKind = 3;
// Every quad's coordinates are stored divided by this.
constexpr float kQuadBase = 100.0f;
// The thumb lies this much in front of the rest of the bar.
constexpr float kThumbLift = 0.1f;
// The constructor adds this many figures and hot spots before the first layout, which reaches them
// by index.
constexpr size_t kFigureCount = 4;
constexpr size_t kHotSpotCount = 3;
// A held arrow's fraction that float steps leave just short of a whole
// position still counts as one, so no position is lost between frames.
constexpr double kStepTolerance = 1e-6;

// Texel rectangles of the "Scrollbar" texture.
struct STexels {
    float left, top, right, bottom;
};
constexpr STexels kTrackTexels{8, 4, 32, 252};
constexpr STexels kThumbTexels{40, 8, 80, 120};
// The up arrow is the down arrow's image upside down.
constexpr STexels kUpTexels{40, 176, 80, 128};
constexpr STexels kDownTexels{40, 128, 80, 176};

// Right and bottom edges are outside, so of two rectangles that share an edge only one takes a
// point on it.
bool Inside(const CInterface3D::SRect& rect, const CInterface3D::SPoint& point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

void SetQuad(CI3DFigure* figure, float depth, float x1, float y1, float x2, float y2, const STexels& texels) {
    if (figure != nullptr)
        figure->SetQuad(depth, kQuadBase, x1, y1, x2, y2, texels.left, texels.top, texels.right, texels.bottom);
}

// Quarter-turned quad of w x h placed with its centre at (x, y).
void SetTurnedQuad(CI3DFigure* figure, float depth, float w, float h, float x, float y, const STexels& texels) {
    if (figure == nullptr)
        return;
    // Built upright at the origin, then turned and moved: w becomes the extent across the bar and
    // h the one along it, so callers pass the thickness first.
    figure->SetQuad(depth, kQuadBase, 0.0f, 0.0f, w, h, texels.left, texels.top, texels.right, texels.bottom);
    figure->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, CHorzScrollBar::kQuarterTurn);
    figure->worldOrientation = figure->localOrientation;
    figure->SetScreenPosition(x, y, depth);
}

} // namespace

// The order matters: the rectangle, figures and hot spots must exist before LayoutBar uses them.
// Virtual calls here reach only this class's versions, so a derived bar has to lay itself out
// again in its own constructor. A negative count is taken as 0, which hides the bar.
CScrollBar::CScrollBar(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom, float barDepth,
                       int32_t count, float barSpeed, CWorldClient& world)
    : CInterfaceWindow(root, world), depth(barDepth), range(std::max(count, 0)), speed(barSpeed) {
    CInterfaceWindow::SetRect({left, top, right, bottom});
    // Without the texture the bar still works, drawn untextured.
    AddTexture(kTextureName, kTextureKind);
    for (size_t i = 0; i < kFigureCount; ++i)
        AddFigure(nullptr);
    for (size_t i = 0; i < kHotSpotCount; ++i)
        AddHotSpot();
    CScrollBar::LayoutBar();
    ShowFigures(range > 0);
    CScrollBar::SetPosition(0);
}

// Null for an index past the list or an empty slot, so callers test the result.
CI3DFigure* CScrollBar::Figure(size_t index) const {
    const auto& list = GetFigures();
    return index < list.size() ? list[index] : nullptr;
}

void CScrollBar::ShowFigures(bool show) {
    for (size_t i = 0; i < kFigureCount; ++i)
        if (CI3DFigure* figure = Figure(i))
            figure->visible = show ? 1 : 0;
}

// Puts the thumb's quad at the top of the bar whatever the position is, so PlaceThumb has to
// follow. The content hot spot is the area left of the bar.
void CScrollBar::LayoutBar() {
    const auto t = static_cast<float>(rect.top);
    const auto r = static_cast<float>(rect.right);
    const auto b = static_cast<float>(rect.bottom);
    SetQuad(Figure(kFigureTrack), depth, r - 8, t + 4, r - 2, b - 4, kTrackTexels);
    SetQuad(Figure(kFigureThumb), depth - kThumbLift, r - kBarWidth, t, r, t + 2 * kThumbHalfLength, kThumbTexels);
    SetQuad(Figure(kFigureUp), depth, r - kBarWidth, t, r, t + kArrowLength, kUpTexels);
    SetQuad(Figure(kFigureDown), depth, r - kBarWidth, b - kArrowLength, r, b, kDownTexels);
    GetHotSpot(kHotSpotUp).SetRect(rect.right - kBarWidth, rect.top, rect.right, rect.top + kArrowLength);
    GetHotSpot(kHotSpotDown).SetRect(rect.right - kBarWidth, rect.bottom - kArrowLength, rect.right, rect.bottom);
    GetHotSpot(kHotSpotContent).SetRect(rect.left, rect.top, rect.right - kBarWidth, rect.bottom);
}

int32_t CScrollBar::ThumbCentre() const {
    const int32_t start = TrackStart();
    if (range <= 0 || position <= 0)
        return start;
    const int64_t length = static_cast<int64_t>(TrackEnd()) - start;
    // With a track from 100 to 300, a range of 50 and position 10 the centre is 100 + 10 * 200 /
    // 50 = 140. The product is taken in 64 bits, as a large range could overflow 32.
    return start + static_cast<int32_t>(static_cast<int64_t>(position) * length / range);
}

void CScrollBar::PlaceThumb() {
    const int32_t centre = ThumbCentre();
    const int32_t barLeft = rect.right - kBarWidth;
    if (CI3DFigure* thumb = Figure(kFigureThumb))
        thumb->SetScreenPosition(static_cast<float>(barLeft + kBarWidth / 2), static_cast<float>(centre),
                                 depth - kThumbLift);
    // The rectangle that OnLButtonDown tests moves together with the figure, so a press lands on
    // the thumb as it is shown.
    thumbRect = {barLeft, centre - kThumbHalfLength, barLeft + kBarWidth, centre + kThumbHalfLength};
}

void CScrollBar::SetRange(int32_t count) {
    range = std::max(count, 0);
    changed = true;
    ShowFigures(range > 0);
    const int32_t current = position;
    // Placed again even when the clamped value is unchanged: the thumb's
    // place depends on the range.
    position = std::numeric_limits<int32_t>::min();
    SetPosition(std::clamp(current, 0, range));
}

// Reading clears the mark, so each change is reported to one caller only.
bool CScrollBar::GetPosition(int32_t& out) {
    out = position;
    const bool was = changed;
    changed = false;
    return was;
}

void CScrollBar::SetPosition(int32_t newPosition) {
    const int32_t clamped = std::clamp(newPosition, 0, range);
    // Set before the comparison: a call that leaves the position as it was still reports a change.
    changed = true;
    if (clamped == position)
        return;
    position = clamped;
    PlaceThumb();
}

void CScrollBar::SetRect(const SRect& newRect) {
    CInterfaceWindow::SetRect(newRect);
    LayoutBar();
    const int32_t current = position;
    // No clamped position can equal this value, so SetPosition does not return early and the thumb
    // is placed in the new rectangle.
    position = std::numeric_limits<int32_t>::min();
    SetPosition(current);
}

// A frame time source, when set, answers in seconds; the visualizator's milliseconds are divided
// to match.
double CScrollBar::FrameTime() const {
    if (frameSeconds)
        return frameSeconds();
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

void CScrollBar::Update() {
    if (pressState == kPressUp || pressState == kPressDown) {
        const double step = FrameTime() * static_cast<double>(speed) * kArrowRate;
        stepRemainder += pressState == kPressUp ? -step : step;
    }
    // One infinite or NaN step would otherwise stay in the remainder and spoil every later one.
    if (!std::isfinite(stepRemainder)) {
        stepRemainder = 0.0;
        return;
    }
    // Only whole positions are taken and the rest is kept: 2.4 moves by 2 and leaves 0.4, and -1.3
    // moves by -1 and leaves -0.3. The wheel's remainder passes through here too, with no arrow
    // held.
    double whole = 0.0;
    if (stepRemainder >= 1.0 - kStepTolerance)
        whole = std::floor(stepRemainder + kStepTolerance);
    else if (stepRemainder <= -1.0 + kStepTolerance)
        whole = std::ceil(stepRemainder - kStepTolerance);
    if (whole == 0.0)
        return;
    stepRemainder -= whole;
    // Clamped as a double first, since casting a value outside int32 is undefined; SetPosition
    // then limits it to the range.
    const double target = std::clamp(static_cast<double>(position) + whole, static_cast<double>(INT32_MIN),
                                     static_cast<double>(INT32_MAX));
    SetPosition(static_cast<int32_t>(target));
}

void CScrollBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const CInterface3D::SPoint point = interfaceRoot->ToVirtualPoint({x, y});
    // The thumb is tested before the hot spots, so it wins where it overlaps an arrow. Its
    // rectangle is in virtual coordinates, hence the converted point.
    if (Inside(thumbRect, point)) {
        // An empty track has nothing to drag (and no length to divide by).
        if (range <= 0 || TrackEnd() <= TrackStart())
            return;
        interfaceRoot->SetCapturedHandler(this);
        pressState = kPressThumb;
        const CInterface3D::SPoint centre{(thumbRect.left + thumbRect.right) / 2,
                                          (thumbRect.top + thumbRect.bottom) / 2};
        // Remembers where the thumb was gripped: with its centre at 140 and the press at 145 the
        // offset is 5. OnMouseMove subtracts it, so the thumb does not jump to the pointer.
        grabOffset = Along(point) - Along(centre);
        handled = 1;
        return;
    }
    const int32_t spot = HotSpotAt(x, y);
    if (spot != kHotSpotUp && spot != kHotSpotDown)
        return;
    interfaceRoot->SetCapturedHandler(this);
    pressState = spot == kHotSpotUp ? kPressUp : kPressDown;
    // Drops any fraction left by the wheel, so an arrow starts from a whole position.
    stepRemainder = 0.0;
    handled = 1;
}

void CScrollBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    handled = 1;
    if (pressState != kPressThumb)
        return;
    const int64_t length = static_cast<int64_t>(TrackEnd()) - TrackStart();
    if (length <= 0 || range <= 0)
        return;
    const CInterface3D::SPoint point = interfaceRoot->ToVirtualPoint({x, y});
    const int64_t offset = static_cast<int64_t>(Along(point)) - grabOffset - TrackStart();
    // The inverse of ThumbCentre: on a track from 100 to 300 with range 50, a pointer at 185
    // gripped 5 off centre gives (185 - 5 - 100) * 50 / 200 = 20. A pointer beyond the track's
    // ends is brought back by SetPosition's clamp.
    const int64_t wanted = offset * range / length;
    SetPosition(static_cast<int32_t>(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX)));
}

// Gives the capture up only when this bar holds it, so another handler's capture is left alone.
void CScrollBar::Release() {
    pressState = kPressNone;
    stepRemainder = 0.0;
    if (interfaceRoot->GetCapturedHandler() == this)
        interfaceRoot->SetCapturedHandler(nullptr);
}

void CScrollBar::OnLButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    Release();
    handled = 1;
}

// The wheel counts only over the content area; elsewhere 0 is returned and nothing changes.
int CScrollBar::OnMouseWheel(int32_t /*keys*/, int32_t delta, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) != kHotSpotContent)
        return 0;
    // The delta may arrive as the message's unsigned 16-bit word.
    const auto notch = static_cast<int16_t>(delta);
    // The cast turns 65416 back into -120. A positive delta lowers the position, and one full
    // notch is worth `speed` positions; parts of a notch add up until Update finds a whole one.
    stepRemainder -= static_cast<double>(notch) * static_cast<double>(speed) / kWheelNotch;
    handled = 1;
    return 1;
}

// ---- CHorzScrollBar ----

CHorzScrollBar::CHorzScrollBar(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               float barDepth, int32_t count, float barSpeed, CWorldClient& world)
    : CScrollBar(root, left, top, right, bottom, barDepth, count, barSpeed, world) {
    // The base laid out a vertical bar before this part existed.
    CHorzScrollBar::LayoutBar();
    // The position itself is unchanged, so it is first set to an impossible value to make
    // SetPosition call this class's PlaceThumb.
    const int32_t current = position;
    position = std::numeric_limits<int32_t>::min();
    CScrollBar::SetPosition(current);
    changed = true;
}

void CHorzScrollBar::LayoutBar() {
    const auto l = static_cast<float>(rect.left);
    const auto r = static_cast<float>(rect.right);
    const auto b = static_cast<float>(rect.bottom);
    const float middle = b - kBarWidth / 2.0f;
    SetTurnedQuad(Figure(kFigureTrack), depth, 6.0f, r - l - 8.0f, static_cast<float>((rect.left + rect.right) / 2),
                  middle, kTrackTexels);
    SetTurnedQuad(Figure(kFigureThumb), depth - 0.1f, kBarWidth, 2.0f * kThumbHalfLength, l, middle, kThumbTexels);
    // The arrow figures lie at the opposite ends from the hot spots of the same name: the left end
    // shows the turned kFigureDown quad but answers as kHotSpotUp, which lowers the position.
    SetTurnedQuad(Figure(kFigureUp), depth, kBarWidth, kArrowLength, r - 6.0f, middle, kUpTexels);
    SetTurnedQuad(Figure(kFigureDown), depth, kBarWidth, kArrowLength, l + 6.0f, middle, kDownTexels);
    const int32_t barTop = rect.bottom - kBarWidth;
    GetHotSpot(kHotSpotUp).SetRect(rect.left, barTop, rect.left + kArrowLength, rect.bottom);
    GetHotSpot(kHotSpotDown).SetRect(rect.right - kArrowLength, barTop, rect.right, rect.bottom);
    // Here the content is the area above the bar, over its full width.
    GetHotSpot(kHotSpotContent).SetRect(rect.left, rect.top, rect.right, barTop);
}

// The centre now runs along x while y stays at the middle of the bar, and the thumb's rectangle
// has its long side across.
void CHorzScrollBar::PlaceThumb() {
    const int32_t centre = ThumbCentre();
    const int32_t barTop = rect.bottom - kBarWidth;
    if (CI3DFigure* thumb = Figure(kFigureThumb))
        thumb->SetScreenPosition(static_cast<float>(centre), static_cast<float>(barTop + kBarWidth / 2), depth - 0.1f);
    thumbRect = {centre - kThumbHalfLength, barTop, centre + kThumbHalfLength, barTop + kBarWidth};
}
