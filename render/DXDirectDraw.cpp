/*
 * Brings up a display and shows finished frames on it. The driver list is filled first, an entry
 * is picked from it, and the display object then makes its device, sets level and mode, creates
 * the surfaces and probes the movie formats, in that order, because later steps read what earlier
 * ones stored. A surface wrapper shares ownership of a platform surface, caches its size and depth
 * and keeps the live count. Drawing goes to the render surface, which is flipped or copied to the
 * primary one unless both are the same.
 */
#include "render/DXDirectDraw.h"

// The display layer: which driver to use, the display object with its
// cooperative level, mode and the primary and render surfaces, and the
// surface wrappers. Everything here is set-up work: a failure either ends the
// program at once or throws a CDXException (by pointer) that the constructor
// reports. Surface creation and the picture copy run under the display lock;
// flips, modes and cooperative levels do not.

#include "core/FatalError.h"
#include "core/Trace.h"
#include "render/DisplayLock.h"
#include "render/GraphicsLib2D.h"
#include "render/MmpImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

// Counts wrappers that hold a surface, not platform surfaces: when the render wrapper shares the
// primary's surface, the two together add 2.
int32_t LiveSurfaceCount = 0;

namespace {

namespace caps = platform::caps;
using platform::SSurfaceDesc;

// More would be a caller's mistake, not a display limit.
constexpr uint32_t kMaxBackBuffers = 10;

// Flags of the surface descriptions made here.
constexpr uint32_t kDescSized = SSurfaceDesc::kCaps | SSurfaceDesc::kHeight | SSurfaceDesc::kWidth;
// With the format flag set, pixelFormat has to be filled in. LoadPicture uses the plain set
// instead and leaves the format to the display.
constexpr uint32_t kDescSizedWithFormat = kDescSized | SSurfaceDesc::kPixelFormat;

// The side of the surfaces that probe the movie formats.
constexpr uint32_t kProbeSide = 100;

// Movie (YUV) formats, in the order of preference.
constexpr uint32_t kYuvCandidates[] = {
    platform::MakeFourCC('Y', 'U', 'Y', '2'), platform::MakeFourCC('U', 'Y', 'V', 'Y'),
    platform::MakeFourCC('U', 'Y', 'N', 'V'), platform::MakeFourCC('Y', 'U', 'N', 'V'),
    platform::MakeFourCC('Y', 'V', '1', '2'), platform::MakeFourCC('Y', 'V', 'U', '9'),
};

// The first candidate in which the display can make a probe surface with these caps; 0 for none.
uint32_t ProbeYuvFormat(platform::CGraphicsDevice& display, uint32_t probeCaps) {
    // Making a real surface is the test. The first success ends the search, so YUY2 wins when the
    // display can make both YUY2 and UYVY. Each probe is released at the end of its turn, and the
    // lock is taken anew for each candidate.
    for (const uint32_t code : kYuvCandidates) {
        SSurfaceDesc desc;
        desc.flags = kDescSizedWithFormat;
        desc.width = kProbeSide;
        desc.height = kProbeSide;
        desc.caps = probeCaps;
        desc.pixelFormat = platform::SPixelFormat::FromFourCC(code);
        std::shared_ptr<platform::CGraphicsSurface> probe;
        std::lock_guard guard(GetDisplayLock());
        if (display.CreateSurface(desc, probe) == platform::gfx::kOk)
            return code;
    }
    return 0;
}

} // namespace

// FindHW3DDriver and FindDriverByIndex return pointers into this list, and a display object keeps
// the one it was given. EnumerateDrivers empties and refills the list, after which such pointers
// must not be used.
std::vector<DirectDrawDriver>& DirectDrawDriverList() {
    static std::vector<DirectDrawDriver> list;
    return list;
}

bool ProcessorSupportsMMX() {
    // Every x86_64 processor has MMX, and elsewhere the 2D graphics processor
    // is portable code that needs none.
    return true;
}

// ---- Surfaces ----

CDXDirectDrawSurface::~CDXDirectDrawSurface() {
    Drop();
    owner = nullptr;
}

// The counted flag ties the live count to adoption: it falls once per adopted surface, however
// often this is called, including the last time from the destructor.
void CDXDirectDrawSurface::Drop() {
    surface.reset();
    if (counted) {
        --LiveSurfaceCount;
        counted = false;
    }
}

// Takes over a surface for a wrapper that has just been emptied or never held one. A wrapper that
// is already counted is not counted twice.
void CDXDirectDrawSurface::Adopt(CDXDirectDraw* newOwner, std::shared_ptr<platform::CGraphicsSurface> made) {
    owner = newOwner;
    surface = std::move(made);
    // The cached size and depth must follow the surface, because LoadPicture checks the size and
    // chooses its copy method by bitDepth.
    ReadDescription();
    if (!counted) {
        ++LiveSurfaceCount;
        counted = true;
    }
}

// Makes an offscreen surface in system memory with the pixel format of the owner's primary
// surface, which must therefore exist. CreateSurfaces sets that member only at its end, so it uses
// the overload that takes a description.
void CDXDirectDrawSurface::CreateDDSurface(CDXDirectDraw* newOwner, uint32_t w, uint32_t h) {
    if (newOwner == nullptr)
        ReportFatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
    SSurfaceDesc desc;
    desc.flags = kDescSizedWithFormat;
    desc.caps = caps::kSystemMemory | caps::kOffscreenPlain;
    desc.width = w;
    desc.height = h;
    if (!newOwner->primarySurface || !newOwner->primarySurface->surface)
        ReportFatalHResult(static_cast<uint32_t>(platform::gfx::kFail), "Can't get pixel format from surface.\n");
    const int32_t result = newOwner->primarySurface->surface->GetPixelFormat(desc.pixelFormat);
    if (result != platform::gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't get pixel format from surface.\n");
    CreateDDSurface(newOwner, desc);
}

void CDXDirectDrawSurface::CreateDDSurface(CDXDirectDraw* newOwner, const platform::SSurfaceDesc& desc) {
    if (newOwner == nullptr)
        ReportFatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
    // The old surface is let go before the new one is asked for, so after a failure the wrapper is
    // empty and does not hold the former surface.
    Drop();
    std::shared_ptr<platform::CGraphicsSurface> made;
    {
        std::lock_guard guard(GetDisplayLock());
        newOwner->lastResult = newOwner->Device().CreateSurface(desc, made);
    }
    // A good result without a surface counts as a failure too. The exception is thrown by pointer,
    // so whoever catches it has to delete it.
    if (newOwner->lastResult != platform::gfx::kOk || !made) {
        owner = newOwner;
        throw new CDXException("Can't create DDSurface %d:%d with default BPP.\n", static_cast<int>(desc.width),
                               static_cast<int>(desc.height));
    }
    Adopt(newOwner, std::move(made));
}

// Shares a surface made elsewhere, such as an attached back buffer. The parameter is taken by
// value and holds its own reference, so even wrapping the surface already held here survives the
// Drop.
void CDXDirectDrawSurface::Wrap(CDXDirectDraw* newOwner, std::shared_ptr<platform::CGraphicsSurface> existing) {
    if (!existing)
        ReportFatalError("Creating DXDDSurface from empty DDSurface!\n");
    Drop();
    Adopt(newOwner, std::move(existing));
}

// The cached values are cleared first, so an empty wrapper reports 0 by 0 and not its last size.
// Returns 0 without a surface and 1 once the description is read.
int32_t CDXDirectDrawSurface::ReadDescription() {
    width = 0;
    height = 0;
    bitDepth = 0;
    if (!surface)
        return 0;
    SSurfaceDesc desc;
    const int32_t result = surface->GetSurfaceDesc(desc);
    if (result != platform::gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't get surface description.\n");
    width = desc.width;
    height = desc.height;
    bitDepth = desc.pixelFormat.bitCount;
    return 1;
}

void CDXDirectDrawSurface::CreateFromPicture(CDXDirectDraw* newOwner, const CMmpImage& picture, bool videoMemory) {
    // Set before loading, because LoadPicture creates the surface through the owner when the
    // wrapper is empty.
    owner = newOwner;
    if (LoadPicture(&picture, videoMemory) == 0)
        throw new CDXException("Can't load picture to surface.\n");
}

// Fills the surface already held, or first creates one of the picture's size. The rows are then
// copied or converted by the surface's depth.
int32_t CDXDirectDrawSurface::LoadPicture(const CMmpImage* picture, bool videoMemory) {
    if (picture == nullptr)
        ReportFatalError("Can't load picture from NULL pointer.\n");
    const SMmpHeader& header = picture->Header();
    if (header.tag != mmp::kTag8888)
        ReportFatalError("Can't load picture from non-8888 format.\n");

    // Nothing is scaled here, so a surface that already exists must have exactly the picture's
    // size.
    if (surface) {
        if (header.width != width || header.height != height)
            ReportFatalError("Dimentions of the DD surface are differ from dimentions of the MMP file");
    } else {
        if (owner == nullptr)
            ReportFatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
        // The description names no pixel format, so the depth is known only once Adopt has read it
        // back; the switch below depends on that.
        SSurfaceDesc desc;
        desc.flags = kDescSized;
        desc.width = header.width;
        desc.height = header.height;
        desc.caps =
            videoMemory ? caps::kVideoMemory | caps::kOffscreenPlain : caps::kSystemMemory | caps::kOffscreenPlain;
        std::shared_ptr<platform::CGraphicsSurface> made;
        {
            std::lock_guard guard(GetDisplayLock());
            owner->lastResult = owner->Device().CreateSurface(desc, made);
        }
        if (owner->lastResult != platform::gfx::kOk || !made)
            ReportFatalError("Can't create surface to load picture %d:%d:%d.\n", static_cast<int>(header.width),
                             static_cast<int>(header.height), static_cast<int>(header.bitsPerPixel));
        Adopt(owner, std::move(made));
    }

    SPixelFormat format;
    lastResult = surface->GetPixelFormat(format);
    if (lastResult != platform::gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(lastResult), "Can't get pixel format from surface.\n");

    // Held until the function ends. unlockOnLeave is declared later and so destroyed earlier,
    // which unlocks the surface while the display lock is still held.
    std::unique_lock guard(GetDisplayLock());
    platform::SLockedSurface locked;
    lastResult = surface->Lock(locked, platform::lock::kWait | platform::lock::kWriteOnly | platform::lock::kNoSysLock);
    if (lastResult != platform::gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(lastResult), "Can't lock surface.\n");
    // The surface stays usable even when a fatal report below is caught (tests).
    struct SUnlock {
        platform::CGraphicsSurface& s;
        ~SUnlock() { s.Unlock(); }
    } unlockOnLeave{*surface};

    const std::span<const std::byte> source = picture->PixelData();
    const uint64_t sourceRow = uint64_t{header.width} * 4;
    // Only whole rows present in the pixel data are used. At a width of 100 a row is 400 bytes, so
    // 10000 bytes give 25 rows even if the header says 50. A width of 0 gives no rows and avoids a
    // division by zero.
    const uint32_t rows =
        sourceRow == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(header.height, source.size() / sourceRow));
    const uint64_t memory = static_cast<uint64_t>(locked.pitch) * locked.height;
    // Rows start one pitch apart, and the pitch can be larger than the pixels need: with a pitch
    // of 512, row 2 starts at byte 1024.
    const auto destinationRow = [&](uint32_t row) {
        return std::span<std::byte>(locked.bits + static_cast<size_t>(row) * static_cast<size_t>(locked.pitch),
                                    static_cast<size_t>(locked.pitch));
    };
    switch (bitDepth) {
    case 32:
        // The pixels need no conversion, but picture rows are packed and surface rows are a pitch
        // apart, so each is copied by itself. If the rows do not fit the locked memory, none is
        // copied.
        if (SurfaceRowsFit(memory, rows, static_cast<uint64_t>(locked.pitch), sourceRow))
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(destinationRow(row).data(), source.data() + row * sourceRow,
                            static_cast<size_t>(sourceRow));
        break;
    case 16: {
        // The mode follows the bit counts of alpha, red, green and blue: 0, 5, 6, 5 gives
        // kMode565, while 0, 5, 5, 5 and 1, 5, 5, 5 have modes of their own. Another layout, such
        // as 4, 4, 4, 4, stays with kModeMasks.
        CPixelFormatInfo info;
        info.Set(&format);
        int mode = CGraphicsProcessor2D::kModeMasks;
        if (info.alpha.count == 0 && info.red.count == 5 && info.green.count == 6 && info.blue.count == 5)
            mode = CGraphicsProcessor2D::kMode565;
        else if (info.alpha.count == 0 && info.red.count == 5 && info.green.count == 5 && info.blue.count == 5)
            mode = CGraphicsProcessor2D::kMode555;
        else if (info.alpha.count == 1 && info.red.count == 5 && info.green.count == 5 && info.blue.count == 5)
            mode = CGraphicsProcessor2D::kMode1555;
        CGraphicsProcessor2D* processor2D =
            owner != nullptr && owner->processor != nullptr ? owner->processor : &GetGraphicsProcessor();
        // Has to come before the rows, since ConvertRow is given the mode but not the masks.
        processor2D->SetConversion(mode, info.alpha.mask, info.red.mask, info.green.mask, info.blue.mask);
        // A target pixel takes two bytes: 100 pixels are read from 400 bytes and written to 200.
        if (SurfaceRowsFit(memory, rows, static_cast<uint64_t>(locked.pitch), uint64_t{header.width} * 2))
            for (uint32_t row = 0; row < rows; ++row)
                processor2D->ConvertRow(destinationRow(row), source.subspan(row * sourceRow, sourceRow), mode,
                                        header.width);
        break;
    }
    default:
        ReportFatalError("Can't load picture to 24bit surface! Only 32bit and 16bit supported\n");
    }
    surface->Touch();
    return 1;
}

// ---- Drivers ----

void CDXDirectDraw::EnumerateDrivers() {
    std::vector<DirectDrawDriver>& list = DirectDrawDriverList();
    list.clear();
    std::vector<platform::SDisplayDriver> found;
    if (platform::GetGraphicsBackend().EnumerateDrivers(found) != platform::gfx::kOk)
        ReportFatalError("Can't enumerate direct draw drivers.\n");
    // The index is the driver's place in the back end's own list, which is how GetDriverCaps and
    // CreateDevice are told which driver is meant.
    for (size_t i = 0; i < found.size(); ++i)
        list.push_back({i, !found[i].primary, found[i].name, found[i].description});
}

// Takes the first 3D driver that can also use non-local video memory; failing that, the last 3D
// driver in the list. If only the second and third of three drivers have 3D, and neither has that
// memory, the third is returned.
const DirectDrawDriver* CDXDirectDraw::FindHW3DDriver() {
    const DirectDrawDriver* last = nullptr;
    for (const DirectDrawDriver& driver : DirectDrawDriverList()) {
        platform::SDriverCaps found;
        const int32_t result = platform::GetGraphicsBackend().GetDriverCaps(driver.backendIndex, found);
        if (result != platform::gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(result),
                               "Can't get caps from IDirectDraw# object for driver \"%s\".\n",
                               driver.description.c_str());
        // Both are needed: the driver has to offer 3D and its surfaces have to be usable as 3D
        // targets.
        const bool hardware3D =
            (found.caps & platform::SDriverCaps::k3D) != 0 && (found.surfaceCaps & caps::k3DDevice) != 0;
        if (!hardware3D)
            continue;
        if ((found.caps2 & platform::SDriverCaps::kNonLocalVidMem) != 0)
            return &driver;
        last = &driver;
    }
    if (last == nullptr)
        ReportFatalError("Can't find any driver with HW 3D.\n");
    return last;
}

const DirectDrawDriver* CDXDirectDraw::FindDriverByIndex(int32_t index) {
    const std::vector<DirectDrawDriver>& list = DirectDrawDriverList();
    // The drivers and one empty head position form a ring; a walk that ends on
    // the head found nothing.
    const int64_t ring = static_cast<int64_t>(list.size()) + 1;
    // The second step brings negative indices into range. With two drivers the ring is 3: index 1
    // gives driver 1, index 3 gives driver 0 and index -2 gives driver 1, while 2 and -1 land on
    // the head. An empty list has a ring of 1, so any index ends there.
    const int64_t position = ((int64_t{index} % ring) + ring) % ring;
    if (position == ring - 1)
        ReportFatalError("Can't find driver by index.\n");
    return &list[static_cast<size_t>(position)];
}

// ---- Display object ----

CDXDirectDraw::CDXDirectDraw(platform::CWindow* windowHandle, const DirectDrawDriver* chosen, bool fullScreen,
                             uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate,
                             uint32_t backBufferCount, bool for3D)
    : driver(chosen), window(windowHandle) {
    if (!ProcessorSupportsMMX())
        ReportFatalError("MMX required in this version !!!.\n");
    try {
        // The 2D graphics library is built in, never loaded by name from the
        // work path (which receives downloaded files).
        processor = &GetGraphicsProcessor();

        std::string error;
        // Without a chosen driver, the first one of the back end is used.
        display = platform::GetGraphicsBackend().CreateDevice(chosen != nullptr ? chosen->backendIndex : 0, window,
                                                              width, height, error);
        if (!display) {
            // The fatal text is fixed; the back end's own reason goes to the trace.
            Trace("Display driver %zu: %s\n", chosen != nullptr ? chosen->backendIndex : size_t{0}, error.c_str());
            throw new CDXException(static_cast<uint32_t>(platform::gfx::kFail), "Can't create IDirectDraw# object.\n");
        }
        displayModes.clear();
        lastResult = display->EnumDisplayModes(displayModes);
        if (lastResult != platform::gfx::kOk)
            throw new CDXException(static_cast<uint32_t>(lastResult), "Can't enumerate display modes.\n");

        const SScreenRect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        // Comes before the surfaces because it stores renderRect, from which CreateSurfaces takes
        // the size of a windowed back buffer. The mode is changed only for full screen, also
        // before the surfaces are made.
        SetCooperativeLevel(fullScreen, &rect);
        if (fullScreen)
            SetDisplayMode(width, height, bitsPerPixel, refreshRate);
        CreateSurfaces(backBufferCount, for3D);
        display->GetCaps(driverCaps);

        // A value of 0 means that no movie format can be used. The display is probed only if the
        // driver reports the matching FourCC ability.
        blitFourCC = 0;
        overlayFourCC = 0;
        if ((driverCaps.caps & platform::SDriverCaps::kBltFourCC) != 0)
            blitFourCC = ProbeYuvFormat(*display, caps::kVideoMemory);
        overlayStretch = false;
        if ((driverCaps.caps & platform::SDriverCaps::kOverlayFourCC) != 0) {
            overlayFourCC = ProbeYuvFormat(*display, caps::kVideoMemory | caps::kOverlay);
            // Reports the driver's ability alone: it can be true while overlayFourCC is still 0
            // because no probe surface could be made.
            overlayStretch = (driverCaps.caps & platform::SDriverCaps::kOverlayStretch) != 0;
        }
    } catch (CDXException* raised) {
        // Takes over the thrown pointer, so the exception is deleted even if the report itself
        // leaves by an exception.
        const std::unique_ptr<CDXException> owned(raised);
        ReportFatalError("%s", owned->GetText().c_str());
    }
}

CDXDirectDraw::~CDXDirectDraw() {
    // A destructor must not throw: a mode that cannot be restored is left to
    // the system, which restores it when the program ends.
    if (IsFullScreen() && display)
        display->RestoreDisplayMode();
    // The surfaces are let go before the display that made them. The mode was restored above,
    // while the device still existed.
    processor = nullptr;
    renderSurface.Reset();
    primarySurface.Reset();
    display.reset();
    displayModes.clear();
}

// Needs a window and an existing device. The rectangle is both the size source for a windowed back
// buffer and the place where Present copies it; a null one stands for an empty rectangle.
void CDXDirectDraw::SetCooperativeLevel(bool fullScreenMode, const SScreenRect* rect) {
    if (window == nullptr)
        throw new CDXException("CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
    // Stored before the device is asked, so it shows the requested level even after a failure,
    // whereas renderRect changes only on success.
    cooperativeFlags = fullScreenMode ? 0x11u : 0x8u;
    lastResult = display->SetCooperativeLevel(fullScreenMode);
    if (lastResult != platform::gfx::kOk)
        throw new CDXException(static_cast<uint32_t>(lastResult),
                               "pDD->SetCooperativeLevel: DDSCL_FPUSETUP | dwCooperativeLevelFlags.\n");
    renderRect = rect != nullptr ? *rect : SScreenRect{};
}

void CDXDirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate) {
    lastResult = display->SetDisplayMode(width, height, bitsPerPixel, refreshRate);
    if (lastResult != platform::gfx::kOk)
        throw new CDXException(static_cast<uint32_t>(lastResult), "Can't set display mode.\n");
}

// In a window there is no mode to undo, and lastResult stays as it was. This method throws on
// failure, so the destructor calls the device directly instead.
void CDXDirectDraw::RestoreDisplayMode() {
    if (!IsFullScreen())
        return;
    lastResult = display->RestoreDisplayMode();
    if (lastResult != platform::gfx::kOk)
        throw new CDXException(static_cast<uint32_t>(lastResult), "Can't restore display mode.\n");
}

void CDXDirectDraw::CreateSurfaces(uint32_t backBufferCount, bool for3D) {
    if (backBufferCount > kMaxBackBuffers)
        throw new CDXException(
            "Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
    // Both are built as locals and stored only at the end, so an exception on the way leaves the
    // members as they were.
    CDXPtr<CDXDirectDrawSurface> primary(new CDXDirectDrawSurface);
    CDXPtr<CDXDirectDrawSurface> render(new CDXDirectDrawSurface);
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps;
    desc.caps = caps::kPrimarySurface;
    if (IsFullScreen()) {
        // Back buffers are part of the primary surface here: one request creates the whole
        // flipping chain, and the render wrapper then shares the buffer attached to it.
        if (backBufferCount > 0) {
            desc.flags |= SSurfaceDesc::kBackBufferCount;
            desc.caps |= caps::kFlip | caps::kComplex;
            desc.backBufferCount = backBufferCount;
        }
        if (for3D)
            desc.caps |= caps::k3DDevice;
        primary->CreateDDSurface(this, desc);
        if (backBufferCount > 0) {
            std::shared_ptr<platform::CGraphicsSurface> back = primary->surface->GetAttachedSurface(caps::kBackBuffer);
            if (!back)
                throw new CDXException(static_cast<uint32_t>(platform::gfx::kFail),
                                       "Can't get back buffer, attached to primary surface.\n");
            render->Wrap(this, std::move(back));
        } else {
            // Without a back buffer both wrappers hold the same surface, so drawing shows at once
            // and Present has nothing to do.
            render->Wrap(this, primary->surface);
        }
    } else {
        primary->CreateDDSurface(this, desc);
        // A window gets one separate back buffer, whether 1 or 10 were asked for, because its
        // content is copied and not flipped. It takes the primary's pixel format, so the copy
        // needs no conversion.
        if (backBufferCount > 0) {
            SSurfaceDesc back;
            back.flags = kDescSizedWithFormat;
            back.width = static_cast<uint32_t>(renderRect.right - renderRect.left);
            back.height = static_cast<uint32_t>(renderRect.bottom - renderRect.top);
            back.caps = caps::kOffscreenPlain | caps::kVideoMemory | (for3D ? caps::k3DDevice : 0);
            const int32_t result = primary->surface->GetPixelFormat(back.pixelFormat);
            if (result != platform::gfx::kOk)
                ReportFatalHResult(static_cast<uint32_t>(result), "Can't get pixel format from surface.\n");
            render->CreateDDSurface(this, back);
            // The description is read back because it is the surface actually made that has to be
            // in video memory, not just the request.
            SSurfaceDesc made;
            if (render->surface->GetSurfaceDesc(made) != platform::gfx::kOk)
                throw new CDXException("pDXSRender->GetSurfaceDesc (back).\n");
            if ((made.caps & caps::kVideoMemory) == 0)
                throw new CDXException("Back buffer is not in video memory.\n");
        } else {
            render->Wrap(this, primary->surface);
        }
    }
    primarySurface = primary;
    renderSurface = render;
}

// Returns 0 and leaves lastResult alone when a surface is missing or both wrappers share one.
// Otherwise the device's answer is stored and returned, and it is up to the caller to act on it.
int32_t CDXDirectDraw::Present() {
    if (!primarySurface || !renderSurface || primarySurface->surface == renderSurface->surface)
        return 0;
    if (IsFullScreen()) {
        lastResult = primarySurface->surface->Flip();
        return lastResult;
    }
    std::lock_guard guard(GetDisplayLock());
    // Only the top left corner is passed, so the size copied is that of the render surface. It was
    // fixed from renderRect in CreateSurfaces; a later change of the rectangle moves the copy but
    // does not resize it.
    lastResult = primarySurface->surface->BltFast(renderRect.left, renderRect.top, *renderSurface->surface);
    return lastResult;
}
