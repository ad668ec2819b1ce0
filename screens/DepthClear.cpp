/*
 * Resets the renderer's depth buffer to the far value 1 while holding the display lock.
 */
#include "screens/DepthClear.h"

#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "render/Visualizator3D.h"

#include <mutex>

void ClearDepthForInterface(CVisualizator3D& renderer) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (device == nullptr)
        return;
    uint32_t flags = platform::kClearZBuffer;
    // Direct3D rejects a stencil clear on a depth buffer without stencil, so both fields must
    // confirm one.
    if ((device->zBufferFormat.flags & SPixelFormat::kStencilBuffer) != 0 && device->zBufferFormat.redMask != 0)
        flags |= platform::kClearStencil;
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    device->GetDevice().Clear(flags, 0, 1.0f, 0);
}
