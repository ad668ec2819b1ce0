#pragma once

// A unit's own model drawn inside an interface panel. The interface draws in
// a space whose camera sits at the origin looking along +z, so a panel shuts
// the depth buffer (depth 0) everywhere the model must not show, poses the
// unit in front of the camera, draws it and puts it back where the world
// keeps it, then opens the depth buffer again (depth 1).
// Main thread only.

#include "ui/Interface3D.h"

#include <cstdint>
#include <optional>
#include <span>

class CDXDirect3DDevice;
class CObject3D;
class CQuaternion;
class CVector3;
class CVisualizator3D;

namespace unit_model_view {

// Clears depth (and stencil, where the buffer has one) to `depth` inside each
// virtual rectangle; empty rectangles are passed over and the viewport is
// restored.
void ClearDepth(CDXDirect3DDevice& device, const CInterface3D& root, std::span<const CInterface3D::SRect> rects,
                float depth);

// Draws the unit at `position` turned by `orientation` (animated to
// `animationTime` first when one is given) and restores its placement. The
// caller sets the render states the draw needs; the batches are flushed
// before the placement comes back.
void DrawPosed(CVisualizator3D& renderer, CObject3D& unit, const CVector3& position, const CQuaternion& orientation,
               std::optional<float> animationTime);

} // namespace unit_model_view
