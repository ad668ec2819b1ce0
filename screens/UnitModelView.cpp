/*
 * Shows a unit's model in part of the interface by masking with the depth buffer and borrowing the
 * world's own object for one draw. ClearDepth narrows the viewport to one rectangle after another,
 * while DrawPosed overwrites the unit's placement, draws and writes the old placement back.
 */
#include "screens/UnitModelView.h"

#include "client/Object3DClientSpecific.h"
#include "models/AnimationSystem2.h"
#include "platform/GraphicsDevice.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "world/Object3D.h"

#include <algorithm>

namespace unit_model_view {

void ClearDepth(CDXDirect3DDevice& device, const CInterface3D& root, std::span<const CInterface3D::SRect> rects,
                float depth) {
    platform::CGraphicsDevice& gfx = device.GetDevice();
    uint32_t clearFlags = platform::kClearZBuffer;
    if ((device.zBufferFormat.flags & platform::SPixelFormat::kStencilBuffer) != 0)
        clearFlags |= platform::kClearStencil;
    platform::SViewport kept;
    gfx.GetViewport(kept);
    for (const CInterface3D::SRect& virtualRect : rects) {
        const CInterface3D::SRect pixels = root.ToScreenRect(virtualRect);
        if (pixels.right <= pixels.left || pixels.bottom <= pixels.top)
            continue;
        platform::SViewport area = kept;
        // The viewport's fields are unsigned, so a negative edge is moved to 0 and the size is
        // measured from there: left -10 and right 50 give x 0 and width 50.
        area.x = static_cast<uint32_t>(std::max(pixels.left, 0));
        area.y = static_cast<uint32_t>(std::max(pixels.top, 0));
        area.width = static_cast<uint32_t>(pixels.right - std::max(pixels.left, 0));
        area.height = static_cast<uint32_t>(pixels.bottom - std::max(pixels.top, 0));
        gfx.SetViewport(area);
        gfx.Clear(clearFlags, 0, depth, 0);
    }
    gfx.SetViewport(kept);
}

void DrawPosed(CVisualizator3D& renderer, CObject3D& unit, const CVector3& position, const CQuaternion& orientation,
               std::optional<float> animationTime) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (device == nullptr)
        return;
    // These three fields are what the draw borrows. The animation time set below is not among
    // them, so the unit's animation stays at the given time afterwards.
    const CVector3 keptPosition = unit.localPosition;
    const CVector3 keptWorldPosition = unit.worldPosition;
    const CQuaternion keptOrientation = unit.localOrientation;
    if (animationTime)
        if (CAnimationSystem2* animation = unit.GetAnimationSystem())
            animation->SetTime(*animationTime);
    unit.localPosition = position;
    unit.worldPosition = position;
    unit.localOrientation = orientation;
    // The cast gives null both for no companion and for one of another type; in either case the
    // unit draws itself.
    if (auto* companion = dynamic_cast<CObject3DClientSpecific*>(unit.GetSpecific3D()))
        companion->Draw(renderer, nullptr);
    else
        unit.Draw(0);
    device->FlushBatch();
    unit.localPosition = keptPosition;
    unit.worldPosition = keptWorldPosition;
    unit.localOrientation = keptOrientation;
}

} // namespace unit_model_view
