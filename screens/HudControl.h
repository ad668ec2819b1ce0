#pragma once

// What the battle screen's HUD controls share: the slide of a panel out of
// the screen and back, and small figure and hot-spot helpers.

#include "ui/Interface3D.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

// Seconds of the frame: the renderer's frame time unless a source is set (tests step it).
struct SHudFrameTime {
    std::function<float()> source;
    float Seconds() const;
};

class CHotSpot;
class CI3DFigure;
class CInterfaceWindow;

// The slide: a fraction from 0 (shown) to 1 (hidden) that runs in 0.3 s,
// eased so the panel starts and stops gently, and the whole units the panel
// is moved by. A click on the toggle may reverse it at any point of the way.

struct SHudSlide {
    static constexpr float kDuration = 0.3f;

    int32_t distance = 0;
    int32_t offset = 0;
    float fraction = 0.0f;
    // +1 while hiding or hidden, -1 while showing or shown.
    float direction = -1.0f;
    bool sliding = false;

    void Start(int32_t slideDistance, bool hidden) {
        distance = slideDistance;
        offset = hidden ? slideDistance : 0;
        fraction = hidden ? 1.0f : 0.0f;
        direction = hidden ? 1.0f : -1.0f;
        sliding = true;
    }
    void Reverse() { SetDirection(-direction); }
    void SetDirection(float newDirection) {
        direction = newDirection > 0.0f ? 1.0f : -1.0f;
        sliding = true;
    }
    bool IsHidden() const { return direction > 0.0f; }
    // One frame of t seconds; true when the offset was recomputed (the panel is placed again).
    bool Step(float t) {
        if (!sliding)
            return false;
        fraction = std::clamp(fraction + t * direction / kDuration, 0.0f, 1.0f);
        offset = static_cast<int32_t>(static_cast<float>(distance) * Ease(fraction));
        if (fraction == 1.0f || fraction == 0.0f)
            sliding = false;
        return true;
    }
    static float Ease(float f) { return f < 0.5f ? 2.0f * f * f : 1.0f - 2.0f * (1.0f - f) * (1.0f - f); }
};

// The figure's colour, all three channels; nothing for null.
void SetFigureColour(CI3DFigure* figure, float value);
// Turns the figure about the screen normal to the angle (from unturned); nothing for null.
void TurnFigure(CI3DFigure* figure, float angle);
// Gives the hot spot the convex polygon, in whichever order the corners come.
void SetConvexHotSpot(CHotSpot& hotSpot, std::span<const CInterface3D::SPoint> corners);
// The arrow figure of the HUD ("in25arrow", its picture at a fixed offset in
// the HUD texture) added to the window at that scale and depth. Its file
// stores virtual units / 100, as the figure builders do. Null when it cannot be had.
CI3DFigure* AddHudArrow(CInterfaceWindow& window, float scale, float depth);
