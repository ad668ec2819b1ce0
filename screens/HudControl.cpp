/*
 * These helpers tint and turn a figure, pass a polygon to a hot spot in one fixed winding, create
 * the arrow figure and read the frame time in seconds. They work on what the caller hands in and
 * keep nothing between calls. The ones that take or create a figure treat null as nothing to do.
 */
#include "screens/HudControl.h"

#include "models/Figure.h"
#include "render/Visualizator3D.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/InterfaceWindow.h"

#include <cstdint>

namespace {

constexpr const char* kArrowFigure = "in25arrow";
constexpr float kArrowBase = 100.0f;
constexpr float kArrowOffsetU = 0.22265625f;
constexpr float kArrowOffsetV = 0.140625f;

} // namespace

void SetFigureColour(CI3DFigure* figure, float value) {
    if (figure != nullptr)
        figure->colour[0] = figure->colour[1] = figure->colour[2] = value;
}

void TurnFigure(CI3DFigure* figure, float angle) {
    if (figure == nullptr)
        return;
    // Starting from a fresh orientation makes the angle absolute; without the reset, repeated
    // calls would add their turns up.
    figure->localOrientation = CQuaternion{};
    figure->Rotate({0.0f, 0.0f, 1.0f}, angle);
    figure->worldOrientation = figure->localOrientation;
}

void SetConvexHotSpot(CHotSpot& hotSpot, std::span<const CInterface3D::SPoint> corners) {
    // Hot spots take their corners clockwise on the screen (y down): a positive shoelace sum.
    int64_t twiceArea = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const CInterface3D::SPoint& a = corners[i];
        const CInterface3D::SPoint& b = corners[(i + 1) % corners.size()];
        // The products are formed in 64 bits because two 32-bit coordinates can overflow when
        // multiplied. The corners (0,0), (10,0), (10,10), (0,10) sum to 200, which is clockwise.
        twiceArea += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    // A zero sum, from no corners or corners on one line, keeps the given order; a negative one is
    // added back to front.
    if (twiceArea >= 0)
        for (const CInterface3D::SPoint& corner : corners)
            hotSpot.AddPoint(corner.x, corner.y);
    else
        for (size_t i = corners.size(); i-- > 0;)
            hotSpot.AddPoint(corners[i].x, corners[i].y);
}

CI3DFigure* AddHudArrow(CInterfaceWindow& window, float scale, float depth) {
    CI3DFigure* arrow = window.AddFigure(kArrowFigure);
    if (arrow == nullptr)
        return nullptr;
    arrow->SetScale(scale * kArrowBase * InterfaceLength(1.0f, depth));
    arrow->textureOffsetU = kArrowOffsetU;
    arrow->textureOffsetV = kArrowOffsetV;
    return arrow;
}

float SHudFrameTime::Seconds() const {
    if (source)
        return source();
    return static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
}
