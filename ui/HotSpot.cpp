/*
 * Tests points against a rectangle or convex polygon and owns the tooltip of that area. SetRect
 * and AddPoint keep the bounds, which are the whole answer for a rectangle and a quick first test
 * for a polygon. A tooltip number becomes text first, and SetTooltipText then builds the control
 * from it.
 */
#include "ui/HotSpot.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "ui/ToolTip.h"

#include <algorithm>
#include <string>

namespace {

constexpr size_t kCornersToEnable = 3;

// The body of the text entry "tip <number>", or the key itself without one.
std::string TipText(int32_t number) {
    const std::string key = "tip " + std::to_string(number);
    CTextManager* texts = GetWorldClient().GetTexts();
    std::string body;
    if (texts != nullptr && texts->OpenText(key) && texts->ReadBody(body, false))
        return body;
    // Without a readable entry, number 12 shows as "tip 12".
    return key;
}

} // namespace

CHotSpot::CHotSpot(CInterface3D* owner) : interfaceRoot(owner) {}

CHotSpot::~CHotSpot() = default;

void CHotSpot::SetTooltip(int32_t number, int32_t highlighted, int32_t action) {
    if (number == 0)
        SetTooltipText({}, 1, 0);
    else
        SetTooltipText(TipText(number), highlighted, action);
}

void CHotSpot::SetTooltipText(std::string_view text, int32_t highlighted, int32_t action) {
    // The old tooltip goes even when there is no interface to build a new one on.
    tooltip.reset();
    if (interfaceRoot != nullptr)
        tooltip = std::make_unique<CTooltip>(*interfaceRoot, this, text, highlighted, action);
}

void CHotSpot::ReplaceTooltipText(std::string_view text) {
    if (tooltip)
        tooltip->SetText(text);
}

bool CHotSpot::IsTooltipOpen() const {
    return tooltip && tooltip->GetState() != CTooltip::kIdle && tooltip->GetState() != CTooltip::kWaiting;
}

void CHotSpot::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    points.clear();
    bounds = {left, top, right, bottom};
    isRectangle = true;
    enabled = true;
}

void CHotSpot::AddPoint(int32_t x, int32_t y) {
    if (points.empty()) {
        // The first corner replaces the bounds; widening the initial zeros would stretch them to
        // the origin.
        bounds = {x, y, x, y};
    } else {
        bounds.left = std::min(bounds.left, x);
        bounds.top = std::min(bounds.top, y);
        bounds.right = std::max(bounds.right, x);
        bounds.bottom = std::max(bounds.bottom, y);
    }
    points.push_back({x, y});
    if (points.size() >= kCornersToEnable)
        enabled = true;
}

bool CHotSpot::Contains(int32_t x, int32_t y) const {
    if (!enabled)
        return false;
    // 64-bit throughout: the offset and the edge products must not wrap for far-off points.
    const int64_t px = static_cast<int64_t>(x) - offset.x;
    const int64_t py = static_cast<int64_t>(y) - offset.y;
    if (px < bounds.left || py < bounds.top || px >= bounds.right || py >= bounds.bottom)
        return false;
    if (isRectangle || points.empty())
        return true;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const SPoint& from = points[i];
        // The modulo joins the last corner to the first.
        const SPoint& to = points[(i + 1) % n];
        // Positive on the inner side of a clockwise edge. From (10, 0) to (0, 10), point (2, 2)
        // gives -20 + 80 = 60 and (8, 8) gives -80 + 20 = -60, outside.
        const int64_t side = (static_cast<int64_t>(to.x) - from.x) * (py - from.y) -
                             (static_cast<int64_t>(to.y) - from.y) * (px - from.x);
        if (side < 0)
            return false;
    }
    return true;
}
