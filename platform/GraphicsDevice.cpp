/*
 * Keeps the state of a graphics device and its surfaces in ordinary memory and checks each drawing
 * call before handing it to DoClear, DoDraw or Present. Surfaces register with the device that
 * made them, hold their pixels in a vector where they have any, and raise a version number when
 * that content changes. State setters check their arguments and meet in Apply, which either
 * changes the live state or adds to a state block being recorded. Drawing needs CreateDevice first
 * and then an open scene; clearing needs only the device. The last part chooses the back end,
 * OpenGL unless another was installed.
 */
#include "platform/GraphicsDevice.h"

#include "platform/OpenGLGraphicsDevice.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

// The masks go alpha, red, green, blue after the bits per pixel; an alpha mask of 0 marks a format
// without alpha, as in the first two entries.
std::vector<SPixelFormat> RgbTextureFormats() {
    return {
        SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F),
        SPixelFormat::FromMasks(16, 0, 0x7C00, 0x03E0, 0x001F),
        SPixelFormat::FromMasks(16, 0x8000, 0x7C00, 0x03E0, 0x001F),
        SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F),
        SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF),
    };
}

// A stride of 0 means the format is not supported, and both draw calls refuse it on that ground. A
// new vertex format therefore has to be added here before it can be drawn.
uint32_t VertexStride(uint32_t format) {
    switch (format) {
    case kFormatScreen:
        return 24;
    case kFormatTexturedScreen:
        return 32;
    default:
        return 0;
    }
}

// ---- CGraphicsSurface ----

namespace {

// Bytes of one 4 x 4 block of a block format ("DXT1" 8, the others 16).
uint32_t BlockBytes(uint32_t fourCC) {
    return fourCC == MakeFourCC('D', 'X', 'T', '1') ? 8 : 16;
}

bool IsBlockFormat(const SPixelFormat& format) {
    return (format.flags & SPixelFormat::kFourCC) != 0 && IsBlockFourCC(format.fourCC);
}

// Surfaces with pixel memory: plain offscreen and texture surfaces.
bool HasPixelMemory(const SSurfaceDesc& desc) {
    // These kinds stay without a pixel vector, so Lock fails on them, and BltFast takes an empty
    // vector as the sign of a render surface.
    if ((desc.caps & (caps::kPrimarySurface | caps::kZBuffer | caps::k3DDevice)) != 0)
        return false;
    return desc.width > 0 && desc.height > 0;
}

} // namespace

int32_t CGraphicsSurface::RowBytes(const SPixelFormat& format, uint32_t width) {
    // A block row covers four pixel rows, and a started block counts whole: width 5 in DXT1 is (5
    // + 3) / 4 = 2 blocks, so 16 bytes.
    if (IsBlockFormat(format))
        return static_cast<int32_t>(std::max(1u, (width + 3) / 4) * BlockBytes(format.fourCC));
    // Bits are rounded up to whole bytes, and the product is formed in 64 bits so that it cannot
    // wrap before the division.
    return static_cast<int32_t>((static_cast<uint64_t>(width) * format.bitCount + 7) / 8);
}

size_t CGraphicsSurface::LevelBytes(const SPixelFormat& format, uint32_t width, uint32_t height) {
    // Block formats count rows of blocks, not of pixels: 5 x 5 in DXT1 has 2 block rows of 16
    // bytes, 32 bytes in all.
    const size_t rows = IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
    return static_cast<size_t>(RowBytes(format, width)) * rows;
}

// The device keeps a bare pointer to each surface, which the destructor takes out again. The id
// comes from the device's own counter, so ids of two devices can be equal.
CGraphicsSurface::CGraphicsSurface(CGraphicsDevice& device, const SSurfaceDesc& description)
    : owner(&device), desc(description), id(device.nextSurfaceId++) {
    desc.flags |= SSurfaceDesc::kPitch | SSurfaceDesc::kPixelFormat;
    desc.pitch = RowBytes(desc.pixelFormat, desc.width);
    if (HasPixelMemory(desc))
        pixels.resize(LevelBytes(desc.pixelFormat, desc.width, desc.height));
    ++device.liveSurfaces;
    device.surfaces.insert(this);
}

CGraphicsSurface::~CGraphicsSurface() {
    // The owner is null once the device is gone; the surface then has nothing to sign off from.
    // While the device lives, it is told of the destruction before the surface leaves its set.
    if (owner != nullptr) {
        owner->OnSurfaceDestroyed(*this);
        --owner->liveSurfaces;
        owner->surfaces.erase(this);
    }
}

int32_t CGraphicsSurface::GetSurfaceDesc(SSurfaceDesc& out) const {
    out = desc;
    return gfx::kOk;
}

int32_t CGraphicsSurface::GetPixelFormat(SPixelFormat& out) const {
    out = desc.pixelFormat;
    return gfx::kOk;
}

int32_t CGraphicsSurface::Lock(SLockedSurface& out, uint32_t) {
    out = {};
    // Surfaces without pixel memory cannot be locked. On this and the busy path the caller gets
    // the emptied description, with no pointer left from an earlier lock.
    if (pixels.empty())
        return gfx::kFail;
    if (locked)
        return gfx::kSurfaceBusy;
    locked = true;
    out.bits = pixels.data();
    out.pitch = desc.pitch;
    out.width = desc.width;
    out.height = desc.height;
    return gfx::kOk;
}

int32_t CGraphicsSurface::Unlock() {
    if (!locked)
        return gfx::kNotLocked;
    locked = false;
    // The caller wrote through a bare pointer, so Unlock cannot know what changed and counts every
    // lock as a change.
    ++version;
    return gfx::kOk;
}

// The tests run in a fixed order and the first matching bit decides: a request naming both back
// buffer and mip map gets the back buffer. Null comes back when nothing of that kind is attached.
std::shared_ptr<CGraphicsSurface> CGraphicsSurface::GetAttachedSurface(uint32_t wantedCaps) const {
    if ((wantedCaps & caps::kBackBuffer) != 0)
        return backBuffer;
    if ((wantedCaps & caps::kMipMap) != 0)
        return nextLevel;
    if ((wantedCaps & caps::kZBuffer) != 0)
        return zBuffer;
    return nullptr;
}

int32_t CGraphicsSurface::AddAttachedSurface(const std::shared_ptr<CGraphicsSurface>& surface) {
    // Only a depth buffer can be attached from outside; back buffers and mip levels are linked by
    // CreateSurface. A second one replaces the first, and the surface shares ownership of it.
    if (!surface || (surface->desc.caps & caps::kZBuffer) == 0)
        return gfx::kInvalidParams;
    zBuffer = surface;
    return gfx::kOk;
}

int32_t CGraphicsSurface::SetPriority(uint32_t value) {
    priority = value;
    return gfx::kOk;
}

int32_t CGraphicsSurface::Flip() {
    // Only the primary surface can flip, and only while its device exists.
    if ((desc.caps & caps::kPrimarySurface) == 0 || owner == nullptr)
        return gfx::kInvalidParams;
    return owner->Present();
}

int32_t CGraphicsSurface::BltFast(int32_t, int32_t, CGraphicsSurface& source) {
    if (owner == nullptr)
        return gfx::kFail;
    // The only blit the renderer makes is the windowed present of its render surface.
    if ((desc.caps & caps::kPrimarySurface) != 0 && source.pixels.empty())
        return owner->Present();
    // Any other blit must be a copy of the whole surface: the position is ignored and nothing is
    // scaled or converted, so size and format have to agree.
    if (source.desc.pixelFormat != desc.pixelFormat || source.desc.width != desc.width ||
        source.desc.height != desc.height || pixels.empty())
        return gfx::kUnsupported;
    pixels = source.pixels;
    ++version;
    return gfx::kOk;
}

// ---- CGraphicsDevice ----

CGraphicsDevice::CGraphicsDevice(SDeviceProfile deviceProfile) : profile(std::move(deviceProfile)) {
    for (size_t i = 0; i < gamma.red.size(); ++i) {
        // The identity ramp: 257 is 0x101, so an 8-bit value is repeated in both bytes and 0 to
        // 255 spreads over 0 to 65535, 128 becoming 0x8080.
        const auto value = static_cast<uint16_t>(i * 257);
        gamma.red[i] = value;
        gamma.green[i] = value;
        gamma.blue[i] = value;
    }
    // Start-up values of the states the renderer relies on.
    renderStates[RS_ZENABLE] = 1;
    renderStates[RS_ZWRITEENABLE] = 1;
    renderStates[RS_FILLMODE] = kFillSolid;
    renderStates[RS_SHADEMODE] = kShadeGouraud;
    renderStates[RS_SRCBLEND] = BLEND_ONE;
    renderStates[RS_DESTBLEND] = BLEND_ZERO;
    renderStates[RS_CULLMODE] = kCullCounterClockwise;
    renderStates[RS_ZFUNC] = kCompareLessEqual;
    renderStates[RS_ALPHAFUNC] = kCompareAlways;
    renderStates[RS_LIGHTING] = 1;
    renderStates[RS_CLIPPING] = 1;
    renderStates[RS_TEXTUREPERSPECTIVE] = 1;
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        auto& s = stageStates[stage];
        // Only stage 0 is active at the start; the others stay disabled until the caller sets
        // their operations.
        s[TSS_COLOROP] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        s[TSS_COLORARG1] = TA_TEXTURE;
        s[TSS_COLORARG2] = TA_CURRENT;
        s[TSS_ALPHAOP] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        s[TSS_ALPHAARG1] = TA_TEXTURE;
        s[TSS_ALPHAARG2] = TA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        s[TSS_TEXCOORDINDEX] = stage;
        s[TSS_MAGFILTER] = kFilterPoint;
        s[TSS_MINFILTER] = kFilterPoint;
        s[TSS_MIPFILTER] = kMipFilterNone;
    }
}

CGraphicsDevice::~CGraphicsDevice() {
    // Surfaces can outlive the device through shared pointers held elsewhere. Clearing their owner
    // also covers those that the device's own members release after this body: their destructors
    // then leave the set alone while it is being torn down.
    for (CGraphicsSurface* surface : surfaces)
        surface->owner = nullptr;
}

int32_t CGraphicsDevice::GetCaps(SDriverCaps& out) const {
    out = profile.driverCaps;
    return gfx::kOk;
}

int32_t CGraphicsDevice::EnumDisplayModes(std::vector<SDisplayMode>& out) const {
    // Appends, as the other Enum methods do, so entries already in the caller's vector stay.
    out.insert(out.end(), profile.displayModes.begin(), profile.displayModes.end());
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetCooperativeLevel(bool full) {
    fullScreen = full;
    return gfx::kOk;
}

// Only a zero size is refused. The mode is not stored; primary surfaces keep taking their size and
// format from the profile.
int32_t CGraphicsDevice::SetDisplayMode(uint32_t width, uint32_t height, uint32_t, uint32_t) {
    if (width == 0 || height == 0)
        return gfx::kInvalidParams;
    return gfx::kOk;
}

int32_t CGraphicsDevice::RestoreDisplayMode() {
    return gfx::kOk;
}

int32_t CGraphicsDevice::FlipToGDISurface() {
    return gfx::kOk;
}

int32_t CGraphicsDevice::CreateSurface(const SSurfaceDesc& wanted, std::shared_ptr<CGraphicsSurface>& out) {
    // Cleared first, so that every failing path leaves the caller with a null surface.
    out.reset();
    SSurfaceDesc desc = wanted;
    if ((desc.flags & SSurfaceDesc::kCaps) == 0)
        return gfx::kInvalidParams;
    const bool primary = (desc.caps & caps::kPrimarySurface) != 0;
    // The primary surface takes the display's size and format, whatever the caller asked for.
    if (primary) {
        desc.width = profile.displayWidth;
        desc.height = profile.displayHeight;
        desc.pixelFormat = profile.displayFormat;
    } else {
        // Both size flags must be set, not just one, and each side must lie in 1 to 16384.
        if ((desc.flags & (SSurfaceDesc::kWidth | SSurfaceDesc::kHeight)) !=
                (SSurfaceDesc::kWidth | SSurfaceDesc::kHeight) ||
            desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384)
            return gfx::kInvalidParams;
        if ((desc.flags & SSurfaceDesc::kPixelFormat) == 0)
            desc.pixelFormat = profile.displayFormat;
        const SPixelFormat& format = desc.pixelFormat;
        // The depth test comes before the texture test, so a surface with both caps is checked
        // against the depth formats only.
        if ((desc.caps & caps::kZBuffer) != 0) {
            if (std::find(profile.zBufferFormats.begin(), profile.zBufferFormats.end(), format) ==
                profile.zBufferFormats.end())
                return gfx::kUnsupported;
        } else if ((desc.caps & caps::kTexture) != 0) {
            if (std::find(profile.textureFormats.begin(), profile.textureFormats.end(), format) ==
                profile.textureFormats.end())
                return gfx::kUnsupported;
        } else if ((format.flags & SPixelFormat::kFourCC) != 0 || format.bitCount == 0) {
            // Plain surfaces come in RGB formats only (no YUV surfaces here).
            return gfx::kUnsupported;
        }
    }
    // Size and format are filled in by now on either path, so the flags must declare them valid to
    // whoever reads the description.
    desc.flags |= SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    auto surface = std::make_shared<CGraphicsSurface>(*this, desc);
    // Any count above zero yields a single back buffer.
    if (primary && (desc.flags & SSurfaceDesc::kBackBufferCount) != 0 && desc.backBufferCount > 0) {
        SSurfaceDesc back = desc;
        // The back buffer loses the primary cap, so it cannot be flipped itself, and gains the 3D
        // cap, which makes it acceptable to SetRenderTarget and keeps it without pixel memory.
        back.caps =
            (desc.caps & ~(caps::kPrimarySurface | caps::kFlip | caps::kComplex)) | caps::kBackBuffer | caps::k3DDevice;
        back.backBufferCount = 0;
        surface->backBuffer = std::make_shared<CGraphicsSurface>(*this, back);
    }
    // Mip chain: each level half the one above, down to the count asked for.
    const bool mipmapped = (desc.caps & caps::kMipMap) != 0 && (desc.flags & SSurfaceDesc::kMipMapCount) != 0;
    // The count includes the top level, so 1 adds nothing. An 8 x 2 texture with 4 levels gets 4 x
    // 1, 2 x 1 and 1 x 1; the lower bound of 1 keeps a side from vanishing.
    if (mipmapped && desc.mipMapCount > 1) {
        CGraphicsSurface* level = surface.get();
        uint32_t width = desc.width;
        uint32_t height = desc.height;
        for (uint32_t i = 1; i < desc.mipMapCount; ++i) {
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
            SSurfaceDesc levelDesc = desc;
            levelDesc.width = width;
            levelDesc.height = height;
            // Each level states how many levels remain from itself down: with 4 asked for, the
            // ones below the top say 3, 2 and 1.
            levelDesc.mipMapCount = desc.mipMapCount - i;
            // Each level owns the next, so holding the top surface keeps the whole chain alive,
            // and the bare pointer used for walking stays valid.
            level->nextLevel = std::make_shared<CGraphicsSurface>(*this, levelDesc);
            level = level->nextLevel.get();
        }
    }
    out = std::move(surface);
    return gfx::kOk;
}

int32_t CGraphicsDevice::GetAvailableVidMem(uint32_t, uint32_t& total, uint32_t& free) const {
    total = profile.driverCaps.totalVideoMemory;
    free = profile.driverCaps.freeVideoMemory;
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetGammaRamp(const SGammaRamp& ramp, bool) {
    // Without the gamma cap the ramp is refused and the stored one, which GetGammaRamp returns,
    // stays as it was.
    if ((profile.driverCaps.caps2 & SDriverCaps::kPrimaryGamma) == 0)
        return gfx::kUnsupported;
    gamma = ramp;
    return gfx::kOk;
}

int32_t CGraphicsDevice::GetGammaRamp(SGammaRamp& out) const {
    out = gamma;
    return gfx::kOk;
}

void CGraphicsDevice::NotePresented() {
    ++presents;
    if (keepVisibleCopy) {
        // A failed read empties the copy, so ReadVisiblePixels reports that there is none instead
        // of returning an older picture.
        if (!ReadPixels(visiblePixels, visibleWidth, visibleHeight))
            visiblePixels.clear();
    } else {
        visiblePixels.clear();
    }
}

bool CGraphicsDevice::ReadPixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) {
    pixels.clear();
    width = 0;
    height = 0;
    return false;
}

// Gives the shown picture at the display size of the profile, whatever size it was shown at. The
// read goes into local variables first, so a failure leaves the caller's values untouched.
bool CGraphicsDevice::ReadPicturePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) {
    std::vector<std::byte> shown;
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
    if (!ReadPixels(shown, shownWidth, shownHeight))
        return false;
    const auto displayWidth = static_cast<int32_t>(profile.displayWidth);
    const auto displayHeight = static_cast<int32_t>(profile.displayHeight);
    // With equal sizes, or no display size to scale to, the pixels are moved out as they are.
    if (displayWidth <= 0 || displayHeight <= 0 || (shownWidth == displayWidth && shownHeight == displayHeight)) {
        pixels = std::move(shown);
        width = shownWidth;
        height = shownHeight;
        return true;
    }
    // The frame is the part of the shown picture that holds the display's image; anything outside
    // it is left out of the result.
    const SPictureFrame frame = FitPicture(displayWidth, displayHeight, shownWidth, shownHeight);
    pixels.assign(static_cast<size_t>(displayWidth) * static_cast<size_t>(displayHeight) * 4, std::byte{0});
    // Each display pixel takes the shown pixel at the middle of its area.
    for (int32_t y = 0; y < displayHeight; ++y) {
        // For 480 display rows over a frame 960 high at 0, row 0 takes 1 * 960 / 960 = 1 and row
        // 479 takes 959, the last row inside the frame. The 64-bit factor keeps the product from
        // overflowing.
        const auto fromY = static_cast<size_t>(frame.y + (2 * int64_t{y} + 1) * frame.height / (2 * displayHeight));
        for (int32_t x = 0; x < displayWidth; ++x) {
            const auto fromX = static_cast<size_t>(frame.x + (2 * int64_t{x} + 1) * frame.width / (2 * displayWidth));
            std::memcpy(pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(displayWidth) + x) * 4,
                        shown.data() + (fromY * static_cast<size_t>(shownWidth) + fromX) * 4, 4);
        }
    }
    width = displayWidth;
    height = displayHeight;
    return true;
}

bool CGraphicsDevice::ReadVisiblePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const {
    if (visiblePixels.empty())
        return false;
    pixels = visiblePixels;
    width = visibleWidth;
    height = visibleHeight;
    return true;
}

int32_t CGraphicsDevice::EnumDevices(std::vector<SDeviceInfo>& out) const {
    out.insert(out.end(), profile.devices.begin(), profile.devices.end());
    return gfx::kOk;
}

int32_t CGraphicsDevice::EnumTextureFormats(std::vector<SPixelFormat>& out) const {
    // An empty list is an error here, whereas the other Enum methods succeed and add nothing.
    if (profile.textureFormats.empty())
        return gfx::kTextureNoSupport;
    out.insert(out.end(), profile.textureFormats.begin(), profile.textureFormats.end());
    return gfx::kOk;
}

int32_t CGraphicsDevice::EnumZBufferFormats(std::vector<SPixelFormat>& out) const {
    out.insert(out.end(), profile.zBufferFormats.begin(), profile.zBufferFormats.end());
    return gfx::kOk;
}

int32_t CGraphicsDevice::CreateDevice(uint32_t index, const std::shared_ptr<CGraphicsSurface>& target) {
    if (index >= profile.devices.size() || !target)
        return gfx::kInvalidParams;
    // Other kinds of device may be listed by EnumDevices, but only a hardware one can be created.
    if (profile.devices[index].kind != EDeviceKind::Hardware)
        return gfx::kUnsupported;
    // From here on the index is no longer negative, which is what Clear, BeginScene and
    // GetDeviceCaps test for. The viewport starts as the whole target with the full depth range 0
    // to 1.
    deviceIndex = static_cast<int32_t>(index);
    renderTarget = target;
    viewport = {0, 0, target->desc.width, target->desc.height, 0.0f, 1.0f};
    return gfx::kOk;
}

int32_t CGraphicsDevice::GetDeviceCaps(SDeviceDesc& out) const {
    if (deviceIndex < 0) {
        out = {};
        return gfx::kFail;
    }
    out = profile.devices[static_cast<size_t>(deviceIndex)].desc;
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetRenderTarget(const std::shared_ptr<CGraphicsSurface>& target) {
    // The target must be a 3D surface or the primary one; the device shares ownership of it.
    if (!target || (target->desc.caps & (caps::k3DDevice | caps::kPrimarySurface)) == 0)
        return gfx::kInvalidParams;
    renderTarget = target;
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetViewport(const SViewport& wanted) {
    if (!renderTarget || wanted.width == 0 || wanted.height == 0 ||
        wanted.x + wanted.width > renderTarget->desc.width || wanted.y + wanted.height > renderTarget->desc.height)
        return gfx::kInvalidParams;
    viewport = wanted;
    return gfx::kOk;
}

int32_t CGraphicsDevice::GetViewport(SViewport& out) const {
    out = viewport;
    return gfx::kOk;
}

// While a block is recorded, calls are only listed and the live state does not change, so the
// getters still return the earlier values. The indices are used unchecked here, so the setters
// must have checked them.
int32_t CGraphicsDevice::Apply(const SStateCall& call) {
    if (isRecording) {
        recording.push_back(call);
        return gfx::kOk;
    }
    switch (call.kind) {
    case SStateCall::EKind::Render:
        renderStates[call.state] = call.value;
        break;
    case SStateCall::EKind::Stage:
        stageStates[call.stage][call.state] = call.value;
        break;
    case SStateCall::EKind::Texture:
        textures[call.stage] = call.texture;
        break;
    }
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetRenderState(uint32_t state, uint32_t value) {
    // Checked before Apply, so that a bad index cannot get into a recorded block either.
    if (state >= RS_COUNT)
        return gfx::kInvalidParams;
    return Apply({SStateCall::EKind::Render, 0, state, value, nullptr});
}

int32_t CGraphicsDevice::GetRenderState(uint32_t state, uint32_t& value) const {
    if (state >= RS_COUNT)
        return gfx::kInvalidParams;
    value = renderStates[state];
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage >= kStageCount || state >= TSS_COUNT)
        return gfx::kInvalidParams;
    return Apply({SStateCall::EKind::Stage, stage, state, value, nullptr});
}

int32_t CGraphicsDevice::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t& value) const {
    if (stage >= kStageCount || state >= TSS_COUNT)
        return gfx::kInvalidParams;
    value = stageStates[stage][state];
    return gfx::kOk;
}

int32_t CGraphicsDevice::SetTexture(uint32_t stage, const std::shared_ptr<CGraphicsSurface>& texture) {
    // A surface of another device would alias one of this device's by its id.
    if (stage >= kStageCount || (texture && ((texture->desc.caps & caps::kTexture) == 0 || texture->owner != this)))
        return gfx::kInvalidParams;
    return Apply({SStateCall::EKind::Texture, stage, 0, 0, texture});
}

CGraphicsSurface* CGraphicsDevice::GetTexture(uint32_t stage) const {
    // The bare pointer is only borrowed: it stays valid as long as the stage or someone else holds
    // the texture.
    return stage < kStageCount ? textures[stage].get() : nullptr;
}

int32_t CGraphicsDevice::BeginStateBlock() {
    // Blocks do not nest; a second begin is refused and the recording under way goes on.
    if (isRecording)
        return gfx::kInBeginStateBlock;
    isRecording = true;
    recording.clear();
    return gfx::kOk;
}

int32_t CGraphicsDevice::EndStateBlock(uint32_t& handle) {
    handle = 0;
    if (!isRecording)
        return gfx::kNotInBeginStateBlock;
    isRecording = false;
    handle = nextStateBlock++;
    stateBlocks[handle] = std::move(recording);
    // A vector that was moved from has no specified content, so it is cleared explicitly.
    // Recording nothing still yields a valid, empty block.
    recording.clear();
    return gfx::kOk;
}

int32_t CGraphicsDevice::ApplyStateBlock(uint32_t handle) {
    // Refused while recording, because Apply would add the replayed calls to the new block instead
    // of carrying them out.
    if (isRecording)
        return gfx::kInBeginStateBlock;
    const auto found = stateBlocks.find(handle);
    if (found == stateBlocks.end())
        return gfx::kInvalidStateBlock;
    for (const SStateCall& call : found->second)
        Apply(call);
    return gfx::kOk;
}

int32_t CGraphicsDevice::DeleteStateBlock(uint32_t handle) {
    if (isRecording)
        return gfx::kInBeginStateBlock;
    // Deleting a block releases the textures it recorded; states it has already set remain in
    // force.
    return stateBlocks.erase(handle) != 0 ? gfx::kOk : gfx::kInvalidStateBlock;
}

int32_t CGraphicsDevice::BeginScene() {
    if (inScene)
        return gfx::kSceneInScene;
    // A scene needs a device made by CreateDevice.
    if (deviceIndex < 0)
        return gfx::kFail;
    inScene = true;
    return gfx::kOk;
}

int32_t CGraphicsDevice::EndScene() {
    if (!inScene)
        return gfx::kSceneNotInScene;
    inScene = false;
    return gfx::kOk;
}

int32_t CGraphicsDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    if (deviceIndex < 0)
        return gfx::kFail;
    DoClear(flags, colour, z, stencil);
    return gfx::kOk;
}

int32_t CGraphicsDevice::DrawPrimitive(uint32_t type, uint32_t format, const void* vertices, uint32_t vertexCount,
                                       uint32_t) {
    if (!inScene)
        return gfx::kSceneNotInScene;
    // A null vertex pointer is accepted only with a count of 0, which then succeeds without
    // drawing.
    if (type < PT_POINTLIST || type > PT_TRIANGLEFAN || VertexStride(format) == 0 ||
        (vertices == nullptr && vertexCount != 0))
        return gfx::kInvalidParams;
    if (vertexCount == 0)
        return gfx::kOk;
    // A null index pointer with a count of 0 tells DoDraw that the vertices are used in their own
    // order.
    DoDraw(type, format, static_cast<const std::byte*>(vertices), vertexCount, nullptr, 0);
    return gfx::kOk;
}

int32_t CGraphicsDevice::DrawIndexedPrimitive(uint32_t type, uint32_t format, const void* vertices,
                                              uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                              uint32_t) {
    if (!inScene)
        return gfx::kSceneNotInScene;
    if (type < PT_POINTLIST || type > PT_TRIANGLEFAN || VertexStride(format) == 0 ||
        (vertices == nullptr && vertexCount != 0) || (indices == nullptr && indexCount != 0))
        return gfx::kInvalidParams;
    // An index past the vertices would read outside the caller's array.
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return gfx::kInvalidParams;
    // The indices were all checked before this point, so a call with one bad index draws nothing
    // at all. With 4 vertices, 0 to 3 pass and 4 is refused.
    if (indexCount == 0)
        return gfx::kOk;
    DoDraw(type, format, static_cast<const std::byte*>(vertices), vertexCount, indices, indexCount);
    return gfx::kOk;
}

int32_t CGraphicsDevice::Load(CGraphicsSurface& destination, const CGraphicsSurface& source) {
    // Levels of one chain share their format and halve alike, so a chain whose
    // top level matches matches all the way down.
    CGraphicsSurface* to = &destination;
    const CGraphicsSurface* from = &source;
    // Comparing the byte counts as well refuses a pair in which only one side has pixel memory.
    if (to->desc.width != from->desc.width || to->desc.height != from->desc.height ||
        to->desc.pixelFormat != from->desc.pixelFormat || to->pixels.size() != from->pixels.size())
        return gfx::kInvalidParams;
    // Stops at the end of the shorter chain; further levels of the destination keep their content
    // and version.
    for (; to != nullptr && from != nullptr; to = to->nextLevel.get(), from = from->nextLevel.get()) {
        to->pixels = from->pixels;
        ++to->version;
    }
    return gfx::kOk;
}

// ---- Back end choice ----

namespace {
// Not owned: whoever installs a back end keeps it alive while it is installed.
CGraphicsBackend* installedBackend = nullptr;
} // namespace

CGraphicsBackend& GetGraphicsBackend() {
    return installedBackend != nullptr ? *installedBackend : GetOpenGLBackend();
}

// Null goes back to the OpenGL back end.
void SetGraphicsBackend(CGraphicsBackend* backend) {
    installedBackend = backend;
}

} // namespace platform
