#pragma once

// The graphics device layer: display drivers, surfaces and a fixed-function
// 3D device, in the shape the renderer was designed around (a display object
// that makes surfaces and a 3D device that draws pre-transformed vertices
// under render states, texture-stage states and recorded state blocks).
//
// CGraphicsDevice keeps all device state itself (render states, stage states,
// bound textures, state blocks, viewport, scene flag), so every back end sees
// the same rules; a back end only turns the current state into pixels at each
// draw and clear. Two back ends exist: OpenGL fixed function on the game
// window (platform/OpenGLGraphicsDevice.*) and a recording device that keeps
// every call for tests (platform/RecordingGraphicsDevice.*). The renderer
// reaches the active one through GetGraphicsBackend, which tests replace.
//
// Surfaces keep their pixels in memory; locks hand out that memory and a
// back end uploads a texture when its content changed. Render targets,
// z-buffers and the primary surface have no pixel memory and cannot be
// locked.
//
// Calls answer a result code (0 success, otherwise one of the codes below);
// the renderer keeps the last one. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class CWindow;
class CGraphicsDevice;

// Result codes.
namespace gfx {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kInvalidParams = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kUnsupported = static_cast<int32_t>(0x88760091u);
inline constexpr int32_t kSurfaceBusy = static_cast<int32_t>(0x887601AEu);
inline constexpr int32_t kNotLocked = static_cast<int32_t>(0x88760248u);
inline constexpr int32_t kTextureNoSupport = static_cast<int32_t>(0x887602D0u);
inline constexpr int32_t kSceneInScene = static_cast<int32_t>(0x887602F8u);
inline constexpr int32_t kSceneNotInScene = static_cast<int32_t>(0x887602F9u);
inline constexpr int32_t kSceneEndFailed = static_cast<int32_t>(0x887602FBu);
inline constexpr int32_t kInBeginStateBlock = static_cast<int32_t>(0x887602FCu);
inline constexpr int32_t kNotInBeginStateBlock = static_cast<int32_t>(0x887602FDu);
inline constexpr int32_t kInvalidStateBlock = static_cast<int32_t>(0x887602FEu);
} // namespace gfx

// A pixel format record (32 bytes). For z-buffer formats bitCount is the z
// depth and redMask the stencil depth.
struct SPixelFormat {
    static constexpr uint32_t kAlphaPixels = 0x1;
    static constexpr uint32_t kFourCC = 0x4;
    static constexpr uint32_t kRGB = 0x40;
    static constexpr uint32_t kZBuffer = 0x400;
    static constexpr uint32_t kStencilBuffer = 0x4000;

    uint32_t size = 32;
    uint32_t flags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;

    // An RGB format from its masks (alpha pixels set when the alpha mask is).
    static constexpr SPixelFormat FromMasks(uint32_t bits, uint32_t alpha, uint32_t red, uint32_t green,
                                            uint32_t blue) {
        SPixelFormat format;
        format.flags = kRGB | (alpha != 0 ? kAlphaPixels : 0);
        format.bitCount = bits;
        format.alphaMask = alpha;
        format.redMask = red;
        format.greenMask = green;
        format.blueMask = blue;
        return format;
    }
    // A block-compressed format named by its four characters.
    static constexpr SPixelFormat FromFourCC(uint32_t code) {
        SPixelFormat format;
        format.flags = kFourCC;
        format.fourCC = code;
        return format;
    }
    // A depth (and stencil) format.
    static constexpr SPixelFormat ZBuffer(uint32_t zBits, uint32_t stencilBits = 0) {
        SPixelFormat format;
        format.flags = kZBuffer | (stencilBits != 0 ? kStencilBuffer : 0);
        format.bitCount = zBits;
        format.redMask = stencilBits;
        return format;
    }
    bool operator==(const SPixelFormat&) const = default;
};
static_assert(sizeof(SPixelFormat) == 32);

// Four characters as a little-endian code ("DXT1" reads 'D' in the low byte).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
// True for the block-compressed codes "DXT1" to "DXT5".
constexpr bool IsBlockFourCC(uint32_t code) {
    return (code & 0xFFFFFFu) == 0x545844u;
}

// Surface capabilities.
namespace caps {
inline constexpr uint32_t kBackBuffer = 0x4;
inline constexpr uint32_t kComplex = 0x8;
inline constexpr uint32_t kFlip = 0x10;
inline constexpr uint32_t kOffscreenPlain = 0x40;
inline constexpr uint32_t kOverlay = 0x80;
inline constexpr uint32_t kPrimarySurface = 0x200;
inline constexpr uint32_t kSystemMemory = 0x800;
inline constexpr uint32_t kTexture = 0x1000;
inline constexpr uint32_t k3DDevice = 0x2000;
inline constexpr uint32_t kVideoMemory = 0x4000;
inline constexpr uint32_t kZBuffer = 0x20000;
inline constexpr uint32_t kWriteOnly = 0x80000;
inline constexpr uint32_t kMipMap = 0x400000;
// Second capability word.
inline constexpr uint32_t kTextureManage = 0x10;
inline constexpr uint32_t kHintDynamic = 0x200;
inline constexpr uint32_t kHintStatic = 0x400;
inline constexpr uint32_t kOpaque = 0x4000;
inline constexpr uint32_t kD3DTextureManage = 0x20000;
} // namespace caps

// A surface description; `flags` says which fields are set.
struct SSurfaceDesc {
    static constexpr uint32_t kCaps = 0x1;
    static constexpr uint32_t kHeight = 0x2;
    static constexpr uint32_t kWidth = 0x4;
    static constexpr uint32_t kPitch = 0x8;
    static constexpr uint32_t kBackBufferCount = 0x20;
    static constexpr uint32_t kPixelFormat = 0x1000;
    static constexpr uint32_t kMipMapCount = 0x20000;

    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    uint32_t backBufferCount = 0;
    uint32_t mipMapCount = 0;
    uint32_t caps = 0;
    uint32_t caps2 = 0;
    SPixelFormat pixelFormat;
};

// Lock flags.
namespace lock {
inline constexpr uint32_t kWait = 0x1;
inline constexpr uint32_t kWriteOnly = 0x20;
inline constexpr uint32_t kNoSysLock = 0x800;
} // namespace lock

struct SLockedSurface {
    std::byte* bits = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A surface: pixel memory for plain and texture surfaces (with attached mip
// levels), none for the primary surface, render targets and z-buffers.
class CGraphicsSurface {
public:
    CGraphicsSurface(CGraphicsDevice& owner, const SSurfaceDesc& desc);
    ~CGraphicsSurface();
    CGraphicsSurface(const CGraphicsSurface&) = delete;
    CGraphicsSurface& operator=(const CGraphicsSurface&) = delete;

    int32_t GetSurfaceDesc(SSurfaceDesc& out) const;
    int32_t GetPixelFormat(SPixelFormat& out) const;
    // Hands out the pixel memory; kSurfaceBusy when already locked, kFail
    // for a surface without memory.
    int32_t Lock(SLockedSurface& out, uint32_t flags);
    int32_t Unlock();
    // The back buffer of a flipping primary (kBackBuffer) or the next mip
    // level (kMipMap); null when there is none.
    std::shared_ptr<CGraphicsSurface> GetAttachedSurface(uint32_t wantedCaps) const;
    // Attaches a z-buffer to a render target.
    int32_t AddAttachedSurface(const std::shared_ptr<CGraphicsSurface>& surface);
    const std::shared_ptr<CGraphicsSurface>& GetAttachedZBuffer() const { return zBuffer; }
    int32_t SetPriority(uint32_t value);
    uint32_t GetPriority() const { return priority; }
    int32_t Restore() { return gfx::kOk; }
    bool IsLost() const { return false; }
    // The primary surface shows the back buffer (full screen) or a blit of
    // the render surface (windowed): both present the frame.
    int32_t Flip();
    int32_t BltFast(int32_t x, int32_t y, CGraphicsSurface& source);

    bool HasMemory() const { return !pixels.empty(); }
    bool IsLocked() const { return locked; }
    const std::vector<std::byte>& GetPixels() const { return pixels; }
    // Raised by every unlock and texture load, so a back end can tell stale uploads.
    uint64_t GetVersion() const { return version; }
    void Touch() { ++version; }
    uint32_t GetId() const { return id; }
    const SSurfaceDesc& Desc() const { return desc; }
    CGraphicsDevice* GetOwner() const { return owner; }
    // Bytes of one row of a level (block rows for block formats) and of the level.
    static int32_t RowBytes(const SPixelFormat& format, uint32_t width);
    static size_t LevelBytes(const SPixelFormat& format, uint32_t width, uint32_t height);

private:
    friend class CGraphicsDevice;

    CGraphicsDevice* owner;
    SSurfaceDesc desc;
    std::vector<std::byte> pixels;
    std::shared_ptr<CGraphicsSurface> nextLevel;  // mip chain
    std::shared_ptr<CGraphicsSurface> backBuffer; // flipping primary
    std::shared_ptr<CGraphicsSurface> zBuffer;    // render target
    uint32_t priority = 0;
    uint64_t version = 1;
    uint32_t id;
    bool locked = false;
};

// One display driver.
struct SDisplayDriver {
    std::string name;
    std::string description;
    bool primary = true; // the primary display (enumerated without an identifier)
};

// Display driver capabilities.
struct SDriverCaps {
    static constexpr uint32_t k3D = 0x1;
    static constexpr uint32_t kBltFourCC = 0x100;
    static constexpr uint32_t kOverlayFourCC = 0x2000;
    static constexpr uint32_t kOverlayStretch = 0x4000;
    // caps2
    static constexpr uint32_t kNonLocalVidMem = 0x200;
    static constexpr uint32_t kPrimaryGamma = 0x20000;
    static constexpr uint32_t kCanCalibrateGamma = 0x100000;

    uint32_t caps = 0;
    uint32_t caps2 = 0;
    uint32_t surfaceCaps = 0; // surface capabilities the driver supports (caps::)
    uint32_t totalVideoMemory = 0;
    uint32_t freeVideoMemory = 0;
};

struct SDisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t refreshRate = 0;
};

// Bit depths of render targets and z-buffers a 3D device takes.
namespace depth {
inline constexpr uint32_t k32 = 0x100;
inline constexpr uint32_t k24 = 0x200;
inline constexpr uint32_t k16 = 0x400;
} // namespace depth

// A 3D device's description.
struct SDeviceDesc {
    uint32_t renderBitDepths = 0; // depth::
    uint32_t zBufferBitDepths = 0;
    uint32_t textureOpCaps = 0; // bit (operation - 1) for each texture operation it can do
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
};

enum class EDeviceKind : uint32_t { Software, Hardware, HardwareTransform };

struct SDeviceInfo {
    std::string name;
    std::string description;
    EDeviceKind kind = EDeviceKind::Hardware;
    SDeviceDesc desc;
};

// Render states (the values are the state numbers the renderer's data use).
enum ERenderState : uint32_t {
    RS_ANTIALIAS = 2,
    RS_TEXTUREPERSPECTIVE = 4,
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_ZBIAS = 47,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_EXTENTS = 138,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COUNT = 256,
};

// Texture-stage states.
enum EStageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_TEXCOORDINDEX = 11,
    TSS_ADDRESS = 12,
    TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17,
    TSS_MIPFILTER = 18,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COUNT = 32,
};

// Texture operations, arguments, blend factors and other state values.
enum ETextureOp : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_SUBTRACT = 10,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
};
enum ETextureArg : uint32_t {
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_SELECTMASK = 0x0F,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};
enum EBlend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
};
enum EPrimitive : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};
// Vertex formats the device draws: pre-transformed x, y, z, rhw with diffuse
// and specular colours (24 bytes), and the same with one u, v pair (32 bytes).
inline constexpr uint32_t kFormatScreen = 0xC4;
inline constexpr uint32_t kFormatTexturedScreen = 0x1C4;
// Other values.
inline constexpr uint32_t kShadeFlat = 1;
inline constexpr uint32_t kShadeGouraud = 2;
inline constexpr uint32_t kFillSolid = 3;
inline constexpr uint32_t kCullNone = 1;
inline constexpr uint32_t kCullClockwise = 2;
inline constexpr uint32_t kCullCounterClockwise = 3;
inline constexpr uint32_t kCompareGreater = 5;
inline constexpr uint32_t kCompareLessEqual = 4;
inline constexpr uint32_t kCompareAlways = 8;
inline constexpr uint32_t kFogLinear = 3;
inline constexpr uint32_t kFilterPoint = 1;
inline constexpr uint32_t kFilterLinear = 2;
inline constexpr uint32_t kMipFilterNone = 1;
inline constexpr uint32_t kMipFilterPoint = 2;
inline constexpr uint32_t kMipFilterLinear = 3;
inline constexpr uint32_t kTextureTransformCount2 = 2;
// Clear flags.
inline constexpr uint32_t kClearTarget = 0x1;
inline constexpr uint32_t kClearZBuffer = 0x2;
inline constexpr uint32_t kClearStencil = 0x4;

// The RGB texture formats every back end offers: 565, 555, 1555, 4444 and 8888.
std::vector<SPixelFormat> RgbTextureFormats();

// Stride in bytes of a vertex format; 0 for formats the device does not draw.
uint32_t VertexStride(uint32_t format);

struct SViewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// Red, green and blue ramps of 256 entries each.
struct SGammaRamp {
    std::array<uint16_t, 256> red{};
    std::array<uint16_t, 256> green{};
    std::array<uint16_t, 256> blue{};
};

// Everything a device offers, fixed when it is made.
struct SDeviceProfile {
    SDriverCaps driverCaps;
    std::vector<SDisplayMode> displayModes;
    std::vector<SDeviceInfo> devices;
    std::vector<SPixelFormat> textureFormats;
    std::vector<SPixelFormat> zBufferFormats;
    // Format of the primary surface and of render targets.
    SPixelFormat displayFormat = SPixelFormat::FromMasks(32, 0, 0xFF0000, 0x00FF00, 0x0000FF);
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
};

class CGraphicsDevice {
public:
    static constexpr uint32_t kStageCount = 8;

    explicit CGraphicsDevice(SDeviceProfile profile);
    virtual ~CGraphicsDevice();
    CGraphicsDevice(const CGraphicsDevice&) = delete;
    CGraphicsDevice& operator=(const CGraphicsDevice&) = delete;

    // ---- Display object ----
    int32_t GetCaps(SDriverCaps& out) const;
    int32_t EnumDisplayModes(std::vector<SDisplayMode>& out) const;
    // Cooperative level: full screen (exclusive) or a window among others.
    virtual int32_t SetCooperativeLevel(bool fullScreen);
    virtual int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate);
    virtual int32_t RestoreDisplayMode();
    virtual int32_t FlipToGDISurface();
    // Makes a surface from a description. A primary surface with a back-buffer
    // count gets one back buffer attached (the render target).
    int32_t CreateSurface(const SSurfaceDesc& desc, std::shared_ptr<CGraphicsSurface>& out);
    int32_t RestoreAllSurfaces() { return gfx::kOk; }
    int32_t GetAvailableVidMem(uint32_t wantedCaps, uint32_t& total, uint32_t& free) const;
    // False (kUnsupported) when the display has no gamma ramp.
    virtual int32_t SetGammaRamp(const SGammaRamp& ramp, bool calibrate);
    int32_t GetGammaRamp(SGammaRamp& out) const;
    // Shows the finished frame.
    virtual int32_t Present() = 0;
    int32_t GetLiveSurfaceCount() const { return liveSurfaces; }
    uint32_t GetPresentCount() const { return presents; }

    // ---- 3D object and device ----
    int32_t EnumDevices(std::vector<SDeviceInfo>& out) const;
    int32_t EnumTextureFormats(std::vector<SPixelFormat>& out) const;
    int32_t EnumZBufferFormats(std::vector<SPixelFormat>& out) const;
    // Creates the 3D device of that entry of EnumDevices on a render target.
    int32_t CreateDevice(uint32_t deviceIndex, const std::shared_ptr<CGraphicsSurface>& renderTarget);
    bool HasDevice() const { return deviceIndex >= 0; }
    int32_t GetDeviceCaps(SDeviceDesc& out) const;
    int32_t SetRenderTarget(const std::shared_ptr<CGraphicsSurface>& target);
    const std::shared_ptr<CGraphicsSurface>& GetRenderTarget() const { return renderTarget; }
    int32_t SetViewport(const SViewport& viewport);
    int32_t GetViewport(SViewport& out) const;

    int32_t SetRenderState(uint32_t state, uint32_t value);
    int32_t GetRenderState(uint32_t state, uint32_t& value) const;
    int32_t SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    int32_t GetTextureStageState(uint32_t stage, uint32_t state, uint32_t& value) const;
    // Binds a texture surface to a stage; null unbinds. The device holds it while bound.
    int32_t SetTexture(uint32_t stage, const std::shared_ptr<CGraphicsSurface>& texture);
    CGraphicsSurface* GetTexture(uint32_t stage) const;

    // State blocks: between Begin and End the state calls are recorded, not
    // applied; Apply replays them in order. Handles start at 1.
    int32_t BeginStateBlock();
    int32_t EndStateBlock(uint32_t& handle);
    int32_t ApplyStateBlock(uint32_t handle);
    int32_t DeleteStateBlock(uint32_t handle);
    size_t GetStateBlockCount() const { return stateBlocks.size(); }

    int32_t BeginScene();
    int32_t EndScene();
    bool IsInScene() const { return inScene; }
    // Fills the viewport of the render target (colour 0xAARRGGBB, depth, stencil).
    int32_t Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil);
    int32_t DrawPrimitive(uint32_t type, uint32_t format, const void* vertices, uint32_t vertexCount, uint32_t flags);
    int32_t DrawIndexedPrimitive(uint32_t type, uint32_t format, const void* vertices, uint32_t vertexCount,
                                 const uint16_t* indices, uint32_t indexCount, uint32_t flags);
    // Copies a texture with all its levels into another of the same size and format.
    int32_t Load(CGraphicsSurface& destination, const CGraphicsSurface& source);

    // ---- Reading the picture back ----
    // The render target as 32-bit pixels, top row first, 0xAARRGGBB. False when the back end has no pixels.
    // It is what the window shows: where the window's size differs from the
    // display's, the picture lies in its FitPicture frame with bars beside it.
    virtual bool ReadPixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height);
    // The picture alone in the display's pixels (the frame of ReadPixels taken
    // back to the display's size), for code that reads it at screen positions.
    bool ReadPicturePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height);
    // While set, Present keeps a copy of each picture it shows (for captured movie frames).
    void SetKeepVisibleCopy(bool keep) { keepVisibleCopy = keep; }
    bool ReadVisiblePixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) const;

    // ---- Current state, for back ends and tests ----
    const SDeviceProfile& GetProfile() const { return profile; }
    const std::array<uint32_t, RS_COUNT>& RenderStates() const { return renderStates; }
    uint32_t StageState(uint32_t stage, uint32_t state) const { return stageStates[stage][state]; }
    const SViewport& Viewport() const { return viewport; }
    const SGammaRamp& Gamma() const { return gamma; }
    bool IsFullScreen() const { return fullScreen; }

protected:
    // The back end's work. Called with valid arguments only, in a scene for draws.
    virtual void DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;
    virtual void DoDraw(uint32_t type, uint32_t format, const std::byte* vertices, uint32_t vertexCount,
                        const uint16_t* indices, uint32_t indexCount) = 0;
    virtual void OnSurfaceDestroyed(CGraphicsSurface&) {}
    // Present calls this so every back end counts presents and keeps the visible copy alike.
    void NotePresented();

private:
    friend class CGraphicsSurface;

    struct SStateCall {
        enum class EKind : uint8_t { Render, Stage, Texture } kind;
        uint32_t stage;
        uint32_t state;
        uint32_t value;
        std::shared_ptr<CGraphicsSurface> texture;
    };
    int32_t Apply(const SStateCall& call);

    SDeviceProfile profile;
    int32_t deviceIndex = -1;
    bool fullScreen = false;
    std::shared_ptr<CGraphicsSurface> renderTarget;
    SViewport viewport;
    std::array<uint32_t, RS_COUNT> renderStates{};
    std::array<std::array<uint32_t, TSS_COUNT>, kStageCount> stageStates{};
    std::array<std::shared_ptr<CGraphicsSurface>, kStageCount> textures;
    std::map<uint32_t, std::vector<SStateCall>> stateBlocks;
    std::vector<SStateCall> recording;
    bool isRecording = false;
    uint32_t nextStateBlock = 1;
    bool inScene = false;
    SGammaRamp gamma;
    int32_t liveSurfaces = 0;
    uint32_t nextSurfaceId = 1;
    uint32_t presents = 0;
    bool keepVisibleCopy = false;
    std::vector<std::byte> visiblePixels;
    int32_t visibleWidth = 0;
    int32_t visibleHeight = 0;
    // Surfaces may outlive the device (textures held elsewhere): they forget it when it goes.
    std::set<CGraphicsSurface*> surfaces;
};

// Makes devices: lists the display drivers, tells their capabilities without
// making a device, and makes one on the game window.
class CGraphicsBackend {
public:
    virtual ~CGraphicsBackend() = default;
    virtual int32_t EnumerateDrivers(std::vector<SDisplayDriver>& out) = 0;
    virtual int32_t GetDriverCaps(size_t driver, SDriverCaps& out) = 0;
    // A device for the driver on the window, width x height. Null with the reason in `error`.
    virtual std::unique_ptr<CGraphicsDevice> CreateDevice(size_t driver, CWindow* window, uint32_t width,
                                                          uint32_t height, std::string& error) = 0;
};

// The back end the renderer uses: OpenGL unless a test installed another.
CGraphicsBackend& GetGraphicsBackend();
// Installs a back end (not owned; null restores OpenGL).
void SetGraphicsBackend(CGraphicsBackend* backend);

} // namespace platform
