/*
 * Brings up the hardware device in one fixed sequence and keeps the bookkeeping that drawing
 * relies on. The constructor picks a device, checks the render depth, creates the device on the
 * render surface and lists the texture formats, then makes the z-buffer before it sets the render
 * target and viewport. EnumTextureFormats turns the device's list into a keyed table, which
 * FindTextureFormat searches for a picture's format. The four state-block handles are globals,
 * recorded by the constructor and zeroed by the destructor, so they serve one living device at a
 * time. SetStageSurface mirrors what each stage holds to leave out repeated binds.
 */
#include "render/DXDirect3DDevice.h"

// Building the 3D device and the parts that are not drawing: the texture
// format table, the z-buffer, stage binding, the batches' flush contract and
// the frame counters. The draws are in DXDirect3DDevice_Draw.cpp.
//
// Every set-up failure is fatal: the constructor's steps throw CDXException
// (by pointer) and the constructor reports the text; there is never a partial
// device.

#include "core/FatalError.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"

#include <memory>

// Zero means not recorded: the destructor skips such a handle, and sets a handle back to zero
// after deleting its block.
uint32_t StateBlockTexCurrent = 0;
uint32_t StateBlockTexDiffuse = 0;
uint32_t StateBlockTexDiffuseTexAlpha = 0;
uint32_t StateBlockTexDiffuseDiffuseAlpha = 0;

namespace {

using platform::SPixelFormat;
namespace gfx = platform::gfx;

// The stage-0 setup of one common state block.
struct SStageSetup {
    uint32_t* handle;
    uint32_t colourArg1, colourOp, colourArg2, alphaArg1, alphaOp, alphaArg2;
};

// The constructor records and the destructor deletes by this one table, so a new row is handled at
// both ends. Where the alpha operation is SELECTARG1, the second alpha argument has no effect.
const SStageSetup kCommonBlocks[] = {
    {&StateBlockTexCurrent, platform::TA_TEXTURE, platform::TOP_MODULATE, platform::TA_CURRENT, platform::TA_TEXTURE,
     platform::TOP_SELECTARG1, platform::TA_CURRENT},
    {&StateBlockTexDiffuse, platform::TA_TEXTURE, platform::TOP_MODULATE, platform::TA_DIFFUSE, platform::TA_TEXTURE,
     platform::TOP_MODULATE, platform::TA_DIFFUSE},
    {&StateBlockTexDiffuseTexAlpha, platform::TA_TEXTURE, platform::TOP_MODULATE, platform::TA_DIFFUSE,
     platform::TA_TEXTURE, platform::TOP_SELECTARG1, platform::TA_CURRENT},
    {&StateBlockTexDiffuseDiffuseAlpha, platform::TA_TEXTURE, platform::TOP_MODULATE, platform::TA_DIFFUSE,
     platform::TA_DIFFUSE, platform::TOP_SELECTARG1, platform::TA_CURRENT},
};

// The format-table key of a channel layout; 0 for a layout the renderer does not use.
uint32_t LayoutKey(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    // All four channel counts have to match, so alpha alone tells 555 from 1555, and 8-8-8 without
    // alpha yields 0.
    if (red == 5 && green == 6 && blue == 5 && alpha == 0)
        return kFormatKey565;
    if (red == 5 && green == 5 && blue == 5 && alpha == 0)
        return kFormatKey555;
    if (red == 5 && green == 5 && blue == 5 && alpha == 1)
        return kFormatKey1555;
    if (red == 4 && green == 4 && blue == 4 && alpha == 4)
        return kFormatKey4444;
    if (red == 8 && green == 8 && blue == 8 && alpha == 8)
        return kFormatKey8888;
    return 0;
}

// Turns a bit count into the flag tested against a device's renderBitDepths mask. Another depth,
// such as 15, gives 0, which the constructor refuses.
uint32_t RenderDepthFlag(uint32_t bits) {
    switch (bits) {
    case 16:
        return platform::depth::k16;
    case 24:
        return platform::depth::k24;
    case 32:
        return platform::depth::k32;
    default:
        return 0;
    }
}

constexpr uint32_t kFormatTableSize = 64;

} // namespace

CDXDirect3DDevice::CDXDirect3DDevice(platform::CWindow* windowHandle, const DirectDrawDriver* chosenDriver,
                                     bool fullScreen, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                     uint32_t refreshRate, uint32_t backBufferCount, uint32_t zBufferDepth,
                                     uint32_t stencilDepth)
    : CDXDirectDraw(windowHandle, chosenDriver, fullScreen, width, height, bitsPerPixel, refreshRate, backBufferCount,
                    true) {
    try {
        platform::CGraphicsDevice& device = Device();
        deviceList.clear();
        lastResult = device.EnumDevices(deviceList);
        if (lastResult != gfx::kOk)
            throw new CDXException(static_cast<uint32_t>(lastResult), "Can't enumerate D3D devices.\n");

        // Only the plain hardware device: the transform library does the
        // transforming, so a device with hardware transform is passed over.
        int64_t choice = -1;
        // There is no break, so with hardware devices at 0 and 2 the last one, 2, is taken. The
        // index goes to CreateDevice, so the list must keep its enumerated order.
        for (size_t i = 0; i < deviceList.size(); ++i)
            if (deviceList[i].kind == platform::EDeviceKind::Hardware)
                choice = static_cast<int64_t>(i);

        // Stays kFail when no hardware device was listed, so that case ends in the same error as a
        // failed CreateDevice.
        int32_t result = gfx::kFail;
        if (choice >= 0) {
            // With a primary surface the render surface's own depth counts, otherwise the depth
            // the caller asked for.
            const uint32_t renderDepth = primarySurface ? renderSurface->bitDepth : bitsPerPixel;
            const uint32_t flag = RenderDepthFlag(renderDepth);
            if ((deviceList[static_cast<size_t>(choice)].desc.renderBitDepths & flag) == 0 || flag == 0)
                throw new CDXException(static_cast<uint32_t>(gfx::kUnsupported),
                                       "Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n");
            result = device.CreateDevice(static_cast<uint32_t>(choice), renderSurface->surface);
        }
        lastResult = result;
        if (result != gfx::kOk)
            throw new CDXException(static_cast<uint32_t>(result),
                                   "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n");
        chosenDevice = static_cast<uint32_t>(choice);
        zBufferMode = 1;

        EnumTextureFormats();

        zBufferFormats.clear();
        // This list has to be filled before CreateZBuffer, whose format search runs over it.
        lastResult = device.EnumZBufferFormats(zBufferFormats);
        if (lastResult != gfx::kOk)
            throw new CDXException(static_cast<uint32_t>(lastResult), "Can't enumerate z-buffer formats.\n");
        CreateZBuffer(zBufferDepth, stencilDepth);

        // CreateZBuffer has attached the z-buffer to this same surface by now, so the target is
        // set with its depth surface in place.
        lastResult = device.SetRenderTarget(renderSurface->surface);
        if (lastResult != gfx::kOk)
            throw new CDXException(static_cast<uint32_t>(lastResult),
                                   "Can't set render surface as render target for device.\n");
    } catch (CGameException* raised) {
        // The exception was made with new, so the handler takes ownership of it.
        const std::unique_ptr<CGameException> owned(raised);
        ReportFatalError("%s", owned->GetText().c_str());
    }

    platform::CGraphicsDevice& device = Device();
    platform::SViewport viewport;
    // Right and bottom are exclusive: 0 to 800 gives a width of 800. Left and top must not be
    // negative, nor the edges reversed, or the casts wrap to huge unsigned values.
    viewport.x = static_cast<uint32_t>(renderRect.left);
    viewport.y = static_cast<uint32_t>(renderRect.top);
    viewport.width = static_cast<uint32_t>(renderRect.right - renderRect.left);
    viewport.height = static_cast<uint32_t>(renderRect.bottom - renderRect.top);
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    lastResult = device.SetViewport(viewport);
    if (lastResult != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(lastResult), "Can't set viewport.\n");

    for (CDXDirectDrawSurface*& stage : stageSurfaces)
        stage = nullptr;

    for (const SStageSetup& setup : kCommonBlocks) {
        // Between BeginStateBlock and EndStateBlock the stage settings are recorded rather than
        // applied. EndStateBlock then writes the handle into the global that the row points to.
        lastResult = device.BeginStateBlock();
        if (lastResult != gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(lastResult), "Can't begin state block.\n");
        device.SetTextureStageState(0, platform::TSS_COLORARG1, setup.colourArg1);
        device.SetTextureStageState(0, platform::TSS_COLOROP, setup.colourOp);
        device.SetTextureStageState(0, platform::TSS_COLORARG2, setup.colourArg2);
        device.SetTextureStageState(0, platform::TSS_ALPHAARG1, setup.alphaArg1);
        device.SetTextureStageState(0, platform::TSS_ALPHAOP, setup.alphaOp);
        device.SetTextureStageState(0, platform::TSS_ALPHAARG2, setup.alphaArg2);
        lastResult = device.EndStateBlock(*setup.handle);
        if (lastResult != gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(lastResult), "Can't end state block.\n");
    }

    ambientColour = 0xFF000000;
}

CDXDirect3DDevice::~CDXDirect3DDevice() {
    if (display) {
        for (const SStageSetup& setup : kCommonBlocks) {
            if (*setup.handle == 0)
                continue;
            // Deleting a block this device recorded cannot fail; a stale handle is not worth ending the program
            // over while it shuts down.
            display->DeleteStateBlock(*setup.handle);
            *setup.handle = 0;
        }
    }
    if (currentEffect != nullptr) {
        // The member is cleared before the release, so code run by Release finds no current effect
        // here.
        CRenderEffectInstance* held = currentEffect;
        currentEffect = nullptr;
        held->Release();
    }
    // Resetting these in the body drops the references before the base class destructor runs.
    pipeline.Reset();
    smallZBuffer.Reset();
    zBuffer.Reset();
    deviceList.clear();
    zBufferFormats.clear();
    textureFormats.clear();
    textureFormatTable.clear();
}

// ---- Formats ----

void CDXDirect3DDevice::EnumTextureFormats() {
    // Starts from empty lists, so it can be called again. A caller outside the constructor has to
    // catch and delete the exceptions thrown below.
    textureFormats.clear();
    lastResult = Device().EnumTextureFormats(textureFormats);
    if (lastResult == gfx::kTextureNoSupport)
        throw new CDXException(static_cast<uint32_t>(lastResult), "Choosen HW device have no texture support.\n");
    if (lastResult != gfx::kOk)
        throw new CDXException(static_cast<uint32_t>(lastResult), "Can't enumerate texture formats.\n");

    textureFormatTable.clear();
    textureFormatTable.reserve(kFormatTableSize);
    highestFormatKey = 0;
    for (size_t i = 0; i < textureFormats.size(); ++i) {
        const SPixelFormat& format = textureFormats[i];
        // Both kinds of key share one table: layout keys fit in 16 bits, while a FourCC of four
        // printable characters is a far larger number, so the two do not collide.
        uint32_t key = 0;
        if ((format.flags & SPixelFormat::kFourCC) != 0) {
            if (!platform::IsBlockFourCC(format.fourCC))
                continue; // movie formats are no texture formats
            key = format.fourCC;
        } else if ((format.flags & SPixelFormat::kRGB) != 0) {
            CPixelFormatInfo info;
            if (info.Set(&format) == 0)
                continue;
            key = LayoutKey(info.alpha.count, info.red.count, info.green.count, info.blue.count);
            if (key == 0)
                continue;
        } else {
            continue;
        }
        textureFormatTable[key] = i; // a later format of the same key replaces the earlier one
        highestFormatKey = std::max(highestFormatKey, key);
    }
}

int32_t CDXDirect3DDevice::GetTextureFormat(uint32_t key, platform::SPixelFormat& out) const {
    // The table holds indexes into textureFormats, so the two must be rebuilt together. On a miss,
    // out keeps its old contents.
    const auto found = textureFormatTable.find(key);
    if (found == textureFormatTable.end())
        return 0;
    out = textureFormats[found->second];
    return 1;
}

int32_t CDXDirect3DDevice::FindTextureFormat(uint32_t tag, uint32_t alphaBits, uint32_t redBits, uint32_t greenBits,
                                             uint32_t blueBits, platform::SPixelFormat& out) const {
    // When a block format is missing, a picture that decodes to 1-5-5-5 is looked up as 0x5551.
    // Any other tag is itself the table key, and the bit counts are not read.
    if (platform::IsBlockFourCC(tag)) {
        if (GetTextureFormat(tag, out) != 0)
            return 1;
        // A device without that block format takes the picture's decoded layout.
        const uint32_t key = LayoutKey(alphaBits, redBits, greenBits, blueBits);
        return key != 0 ? GetTextureFormat(key, out) : 0;
    }
    return GetTextureFormat(tag, out);
}

// ---- Z-buffer ----

bool CDXDirect3DDevice::FindZBufferFormat(platform::SPixelFormat& format) const {
    const bool wantsZ = (format.flags & SPixelFormat::kZBuffer) != 0;
    const bool wantsStencil = (format.flags & SPixelFormat::kStencilBuffer) != 0;
    if (!wantsZ && !wantsStencil)
        return false;
    for (const SPixelFormat& candidate : zBufferFormats) {
        if (wantsZ && candidate.bitCount != format.bitCount)
            continue;
        // redMask holds the stencil depth in these formats, as CreateZBuffer fills it in. When no
        // stencil is wanted it is not compared, so a format that has one can still be returned.
        if (wantsStencil && candidate.redMask != format.redMask)
            continue;
        // The whole device format replaces the request. On failure the request stays as it was,
        // which lets CreateZBuffer change the depth and search again.
        format = candidate;
        return true;
    }
    return false;
}

void CDXDirect3DDevice::CreateZBuffer(uint32_t zDepth, uint32_t stencilDepth) {
    platform::SSurfaceDesc desc;
    desc.flags = platform::SSurfaceDesc::kCaps | platform::SSurfaceDesc::kHeight | platform::SSurfaceDesc::kWidth |
                 platform::SSurfaceDesc::kPixelFormat;
    desc.caps = platform::caps::kZBuffer | platform::caps::kVideoMemory;
    desc.width = renderSurface->width;
    desc.height = renderSurface->height;

    // The display's own depth first, then the depth asked for.
    SPixelFormat wanted;
    wanted.flags = SPixelFormat::kZBuffer | (stencilDepth != 0 ? SPixelFormat::kStencilBuffer : 0);
    // On a 32-bit render surface with 16:8 asked for, this tries 32:8 first and then 16:8. The
    // stencil depth has to match both times.
    wanted.bitCount = renderSurface->bitDepth;
    wanted.redMask = stencilDepth;
    if (!FindZBufferFormat(wanted)) {
        wanted.bitCount = zDepth;
        if (!FindZBufferFormat(wanted))
            throw new CDXException("Can't find acceptable z-buffer format %d:%d.\n", static_cast<int>(zDepth),
                                   static_cast<int>(stencilDepth));
    }
    zBufferFormat = wanted;
    desc.pixelFormat = wanted;

    CDXPtr<CDXDirectDrawSurface> made(new CDXDirectDrawSurface);
    made->CreateDDSurface(this, desc);
    zBuffer = made;
    lastResult = renderSurface->surface->AddAttachedSurface(zBuffer->surface);
    if (lastResult != gfx::kOk)
        throw new CDXException(static_cast<uint32_t>(lastResult), "pDXSRender->AddAttachedSurface.\n");

    // The same description, format and caps included, makes a second z-buffer of one pixel, which
    // is not attached to the render surface.
    desc.width = 1;
    desc.height = 1;
    CDXPtr<CDXDirectDrawSurface> small(new CDXDirectDrawSurface);
    small->CreateDDSurface(this, desc);
    smallZBuffer = small;
}

// ---- Binding ----

void CDXDirect3DDevice::SetStageSurface(uint32_t stage, CDXDirectDrawSurface* surface) {
    if (stage >= platform::CGraphicsDevice::kStageCount || stageSurfaces[stage] == surface)
        return;
    // Has to come before SetTexture, so that batched vertices would still be drawn with the old
    // texture.
    FlushBatch();
    static const std::shared_ptr<platform::CGraphicsSurface> kNone;
    lastResult = Device().SetTexture(stage, surface != nullptr ? surface->surface : kNone);
    stageSurfaces[stage] = surface;
    ++textureChangeCounter;
}

// ---- Batches and counters ----

// No draw is ever granted batch room, so no batch holds a vertex buffer and a
// flush has nothing to draw; callers may flush at any time.
void CDXDirect3DDevice::FlushBatch() {}

void CDXDirect3DDevice::FlushSecondBatch() {}

void CDXDirect3DDevice::CountDraw(uint32_t vertexCount, uint32_t triangleCount) {
    // Counts what the caller reports: a quad of 4 vertices and 2 triangles adds 4, 2 and one call.
    // The sums are 32-bit and wrap round.
    vertexCounter += vertexCount;
    triangleCounter += triangleCount;
    ++drawCallCounter;
}
