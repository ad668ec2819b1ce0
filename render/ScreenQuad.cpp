/*
 * Draws a surface as a textured rectangle in screen coordinates, on top of whatever is there.
 * DrawScreenQuad saves the states it is about to change, sets its own, binds the surface to stage
 * 0, draws a four-vertex strip under the display lock and writes the saved states back. The order
 * matters: saving has to finish before the first state is set.
 */
#include "render/ScreenQuad.h"

#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "core/TransformTypes.h"

#include <iterator>
#include <mutex>

using namespace platform;

namespace {

constexpr uint32_t kAddressClamp = 3;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kNoFog = 0xFF000000u;

// Render and stage states the quad sets, put back as they were afterwards.
constexpr uint32_t kQuadRenderStates[] = {RS_ZENABLE,   RS_ZWRITEENABLE, RS_ALPHABLENDENABLE, RS_ALPHATESTENABLE,
                                          RS_ALPHAFUNC, RS_ALPHAREF,     RS_CULLMODE,         RS_FOGENABLE};
// Saving and restoring both walk the two lists by index, so a further state set in DrawScreenQuad
// needs an entry here too, or it leaks into later draws.
constexpr uint32_t kQuadStageStates[] = {TSS_COLOROP,   TSS_COLORARG1, TSS_ALPHAOP,   TSS_ALPHAARG1,
                                         TSS_MINFILTER, TSS_MAGFILTER, TSS_MIPFILTER, TSS_ADDRESS};

} // namespace

void DrawScreenQuad(CDXDirect3DDevice& device, CDXDirectDrawSurface* surface, const SScreenQuad& quad) {
    CGraphicsDevice& gfx = device.Device();
    uint32_t savedRender[std::size(kQuadRenderStates)] = {};
    uint32_t savedStage[std::size(kQuadStageStates)] = {};
    for (size_t i = 0; i < std::size(kQuadRenderStates); ++i)
        gfx.GetRenderState(kQuadRenderStates[i], savedRender[i]);
    for (size_t i = 0; i < std::size(kQuadStageStates); ++i)
        gfx.GetTextureStageState(0, kQuadStageStates[i], savedStage[i]);
    uint32_t savedStage1 = 0;
    gfx.GetTextureStageState(1, TSS_COLOROP, savedStage1);

    gfx.SetRenderState(RS_ZENABLE, 0);
    gfx.SetRenderState(RS_ZWRITEENABLE, 0);
    gfx.SetRenderState(RS_ALPHABLENDENABLE, 0);
    gfx.SetRenderState(RS_ALPHATESTENABLE, quad.alphaTest ? 1 : 0);
    // With reference 0 the test drops only pixels of alpha 0; alpha 1 already passes and, with
    // blending off, is drawn at full strength.
    gfx.SetRenderState(RS_ALPHAFUNC, kCompareGreater);
    gfx.SetRenderState(RS_ALPHAREF, 0);
    // Swapping left and right reverses the winding; without culling such a mirrored quad still
    // draws.
    gfx.SetRenderState(RS_CULLMODE, kCullNone);
    gfx.SetRenderState(RS_FOGENABLE, 0);
    gfx.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    gfx.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    gfx.SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    gfx.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    const uint32_t filter = quad.smooth ? kFilterLinear : kFilterPoint;
    gfx.SetTextureStageState(0, TSS_MINFILTER, filter);
    gfx.SetTextureStageState(0, TSS_MAGFILTER, filter);
    gfx.SetTextureStageState(0, TSS_MIPFILTER, kMipFilterNone);
    // Keeps linear filtering at the border from mixing in texels of the opposite edge.
    gfx.SetTextureStageState(0, TSS_ADDRESS, kAddressClamp);
    gfx.SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    device.SetStageSurface(0, surface);

    // The strip's triangles are vertices 0, 1, 2 and 1, 2, 3, sharing the diagonal from bottom
    // left to top right.
    const STexturedScreenVertex strip[4] = {
        {quad.left, quad.top, quad.depth, 1.0f, kWhite, kNoFog, quad.u0, quad.v0},
        {quad.left, quad.bottom, quad.depth, 1.0f, kWhite, kNoFog, quad.u0, quad.v1},
        {quad.right, quad.top, quad.depth, 1.0f, kWhite, kNoFog, quad.u1, quad.v0},
        {quad.right, quad.bottom, quad.depth, 1.0f, kWhite, kNoFog, quad.u1, quad.v1},
    };
    {
        const std::lock_guard<std::recursive_mutex> held(GetDisplayLock());
        // BeginScene runs only when no scene is open, and EndScene only if that call succeeded, so
        // a caller's scene stays open.
        const bool ownScene = !gfx.IsInScene() && gfx.BeginScene() == gfx::kOk;
        device.lastResult = gfx.DrawPrimitive(PT_TRIANGLESTRIP, kFormatTexturedScreen, strip, 4, 0);
        if (ownScene)
            gfx.EndScene();
    }
    device.CountDraw(4, 2);

    // Stage 0 ends with no surface, whatever was bound before the call.
    device.SetStageSurface(0, nullptr);
    for (size_t i = 0; i < std::size(kQuadRenderStates); ++i)
        gfx.SetRenderState(kQuadRenderStates[i], savedRender[i]);
    for (size_t i = 0; i < std::size(kQuadStageStates); ++i)
        gfx.SetTextureStageState(0, kQuadStageStates[i], savedStage[i]);
    gfx.SetTextureStageState(1, TSS_COLOROP, savedStage1);
}
