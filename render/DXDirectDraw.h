#pragma once

// The display layer under the 3D device: the list of display drivers and the
// choice of one with hardware 3D; CDXDirectDraw, which owns the display
// object (a platform graphics device), the cooperative level, the display
// mode, the primary and render surfaces and the 2D graphics processor; and
// CDXDirectDrawSurface, the counted wrapper of every surface the program
// makes (render targets, z-buffers, textures, interface, cursor and movie
// surfaces). CDXDirect3DDevice derives from CDXDirectDraw.
//
// Set-up failures throw CDXException (by pointer, the catcher owns it) or end
// the program through ReportFatalError / ReportFatalHResult, as each
// operation says. Surface creation, the picture load's lock and the windowed
// present run under the display lock (GetDisplayLock). Main thread only.

#include "platform/GraphicsDevice.h"
#include "render/DXObject.h"
#include "render/PixelFormatInfo.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGraphicsProcessor2D;
class CDXDirectDraw;
class CMmpImage;
namespace platform {
class CWindow;
}

// One display driver, in enumeration order.
struct DirectDrawDriver {
    size_t backendIndex = 0; // the driver's index in the back end's list
    bool hasGuid = false;    // false for the primary display driver
    std::string name;
    std::string description;
};

// The drivers found by CDXDirectDraw::EnumerateDrivers.
std::vector<DirectDrawDriver>& DirectDrawDriverList();
// Wrappers created successfully and not yet destroyed.
extern int32_t LiveSurfaceCount;

// True when the processor has the MMX instructions the 2D graphics processor
// was written for; always so on x86_64 and on the portable build of the library.
bool ProcessorSupportsMMX();

class CDXDirectDrawSurface : public CDXObject {
public:
    CDXDirectDrawSurface() = default;
    ~CDXDirectDrawSurface() override;

    // A system-memory offscreen surface in the display's pixel format.
    // Throws CDXException "Can't create DDSurface %d:%d with default BPP.\n".
    void CreateDDSurface(CDXDirectDraw* owner, uint32_t width, uint32_t height);
    // A surface from a full description; the same failure with the description's size.
    void CreateDDSurface(CDXDirectDraw* owner, const platform::SSurfaceDesc& desc);
    // Wraps an existing surface (the primary and its back buffer); a null
    // surface is fatal ("Creating DXDDSurface from empty DDSurface!\n").
    void Wrap(CDXDirectDraw* owner, std::shared_ptr<platform::CGraphicsSurface> surface);
    // Creates the surface for an .mmp picture of tag 0x8888 and loads it;
    // throws CDXException "Can't load picture to surface.\n" when it cannot.
    void CreateFromPicture(CDXDirectDraw* owner, const CMmpImage& picture, bool videoMemory);
    // Loads a 0x8888 picture into this surface (made first when there is none); 1 on success.
    int32_t LoadPicture(const CMmpImage* picture, bool videoMemory);
    // Width, height and bit depth read back; 1, or 0 when there is no surface.
    int32_t ReadDescription();

    CDXDirectDraw* owner = nullptr;
    std::shared_ptr<platform::CGraphicsSurface> surface;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitDepth = 0;

private:
    void Adopt(CDXDirectDraw* newOwner, std::shared_ptr<platform::CGraphicsSurface> made);
    void Drop();

    bool counted = false; // this wrapper is in LiveSurfaceCount
};

class CDXDirectDraw : public CDXObject {
public:
    // Builds the display object in the order the renderer relies on (2D
    // library, display object, cooperative level, mode, surfaces, caps, YUV
    // probes); a CDXException raised inside is reported fatally here.
    CDXDirectDraw(platform::CWindow* window, const DirectDrawDriver* driver, bool fullScreen, uint32_t width,
                  uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate, uint32_t backBufferCount, bool for3D);
    ~CDXDirectDraw() override;

    // Fills DirectDrawDriverList from the graphics back end; a failure is fatal.
    static void EnumerateDrivers();
    // The first driver with hardware 3D and non-local video memory, else the
    // last with hardware 3D; none is fatal ("Can't find any driver with HW 3D.\n").
    static const DirectDrawDriver* FindHW3DDriver();
    // Steps index times forward (backward for a negative index) around the
    // list and its one empty head position; landing there is fatal.
    static const DirectDrawDriver* FindDriverByIndex(int32_t index);

    void SetCooperativeLevel(bool fullScreenMode, const SScreenRect* rect);
    void SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate);
    void RestoreDisplayMode();
    void CreateSurfaces(uint32_t backBufferCount, bool for3D);
    // Shows the frame: a flip full screen, a blit of the render surface windowed;
    // nothing when the primary is the render surface.
    int32_t Present();

    bool IsFullScreen() const { return (cooperativeFlags & 1) != 0; }
    platform::CGraphicsDevice& Device() const { return *display; }

    std::unique_ptr<platform::CGraphicsDevice> display; // the display object
    const DirectDrawDriver* driver = nullptr;
    CDXPtr<CDXDirectDrawSurface> primarySurface;
    CDXPtr<CDXDirectDrawSurface> renderSurface;
    uint32_t cooperativeFlags = 0; // 0x11 full screen, 0x8 windowed
    SScreenRect renderRect;        // (0, 0, width, height)
    platform::CWindow* window = nullptr;
    std::vector<platform::SDisplayMode> displayModes;
    uint32_t blitFourCC = 0;
    uint32_t overlayFourCC = 0;
    bool overlayStretch = false;
    platform::SDriverCaps driverCaps;
    CGraphicsProcessor2D* processor = nullptr; // the 2D graphics library's, not owned
};
