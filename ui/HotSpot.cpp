#include "ui/HotSpot.h"

#include <algorithm>

namespace {

constexpr size_t kCornersToEnable = 3;

} // namespace

void CHotSpot::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    points.clear();
    bounds = {left, top, right, bottom};
    isRectangle = true;
    enabled = true;
}

void CHotSpot::AddPoint(int32_t x, int32_t y) {
    if (points.empty()) {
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
        const SPoint& to = points[(i + 1) % n];
        const int64_t side = (static_cast<int64_t>(to.x) - from.x) * (py - from.y) -
                             (static_cast<int64_t>(to.y) - from.y) * (px - from.x);
        if (side < 0)
            return false;
    }
    return true;
}
