#pragma once

// CTexture: one texture of the program, kept by the client world's texture
// manager. The base object's name is the texture's name and its kind the
// texture kind. It holds the device surface (a counted CDXDirectDrawSurface),
// the loaded size and the .mmp extra block.
//
// Pixel data are always written into a system-memory copy first and handed
// to the device texture in one texture load, under the display lock. A
// texture never reads past the image it is given nor writes past a locked
// level: the rows go at the surface's own pitch.
//
// CTexturePtr: the small holder through which effects keep a texture that is
// loaded on first use.

#include "core/BaseObject.h"
#include "platform/GraphicsDevice.h"
#include "render/DXObject.h"
#include "render/PixelFormatInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDXDirectDrawSurface;
class CDXDirect3DDevice;
class CMmpImage;

class CTexture : public CBaseObject {
public:
    // Flag bits.
    static constexpr uint32_t kLoaded = 0x8;
    // Flags that keep a released texture's data on the device.
    static constexpr uint32_t kKeepOnRelease = 0x8 | 0x10 | 0x20;
    // Surface classes.
    static constexpr uint32_t kClassOpaque = 0x40;
    static constexpr uint32_t kClassStatic = 0x80;
    static constexpr uint32_t kClassDynamic = 0x100;
    static constexpr uint32_t kClassDynamicSmall = 0x200;
    static constexpr uint32_t kClassSystemMemory = 0x400;
    static constexpr uint32_t kClassMask = 0x7C0;
    // Alpha depth of the loaded data.
    static constexpr uint32_t kAlphaNone = 0x4000;
    static constexpr uint32_t kAlpha1 = 0x8000;
    static constexpr uint32_t kAlpha4 = 0x10000;
    static constexpr uint32_t kAlpha8 = 0x20000;
    static constexpr uint32_t kAlphaMask = 0x3C000;
    // The priority of a surface in use; a released one drops to 0.
    static constexpr uint32_t kPriorityInUse = 100;

    CTexture();
    ~CTexture() override;

    // Empties the texture: name, surface, sizes, pixel format, extra block
    // and scratch memory.
    int Create() override;
    // Frees the scratch memory, releases the surface, clears the flags.
    void Destroy() override;
    std::string GetName() const override { return name; }
    const char* GetClassName() const override { return "CTexture"; }
    EClassId GetClassId() const override { return EClassId::Texture; }

    // The device surface, null when the texture has none (not loaded).
    CDXDirectDrawSurface* GetSurface() const { return surface.Get(); }
    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    bool IsLoaded() const { return (flags & kLoaded) != 0; }
    uint32_t GetSurfaceClass() const { return flags & kClassMask; }
    // The device surface's priority, 0 without a surface.
    uint32_t GetPriority() const;

    // A 24-bit bitmap and its "a_" alpha bitmap beside it, in the texture's
    // pixel format (set by the caller). 1 on success or when already loaded.
    int Load(const std::string& path);
    int FillSurface(const std::string& imagePath, const std::string& alphaPath);

    // What LoadImage needs to know of its manager and the settings.
    struct SLoadLimits {
        bool smallTextureLimit = false; // no level of 512 pixels or more
        bool mipmapping = true;         // false: one level only
    };
    // An .mmp image in memory, its top `skip` levels left out. 1 on success
    // or when already loaded; 0 when the device cannot make the surfaces.
    int LoadImage(CDXDirect3DDevice& device, const CMmpImage& image, uint32_t skip, const SLoadLimits& limits);
    // Fills every level of the surface's mip chain from level `skip` of the
    // image; answers the bytes written.
    uint64_t FillLevels(CDXDirectDrawSurface& target, const CMmpImage& image, uint32_t skip);

    // A texture surface description (mip chain when levels > 1).
    static platform::SSurfaceDesc SurfaceDesc(uint32_t width, uint32_t height, const SPixelFormat& format,
                                              uint32_t caps, uint32_t caps2, uint32_t levels);
    // The device's hint for a surface class: static, dynamic or opaque.
    static uint32_t SurfaceHint(uint32_t surfaceClass);
    // A surface of the description, null (traced) when the device refuses it:
    // a texture the device cannot take is no reason to end the program.
    static CDXDirectDrawSurface* MakeSurface(CDXDirect3DDevice& device, const platform::SSurfaceDesc& desc);

    // Locks the device surface for writing and keeps the display lock until
    // UnlockSurface. Failures are fatal.
    void LockSurface(platform::SLockedSurface& out);
    void UnlockSurface();

    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t size = 0; // bytes of the loaded data, for the released list's budget
    std::vector<std::byte> extraBlock;
    SPixelFormat pixelFormat;
    CDXPtr<CDXDirectDrawSurface> surface;
    std::vector<std::byte> scratch;
    uint32_t clearedWord = 0;

private:
    // Locks each level of the chain, fills it through the image and unlocks;
    // the texts name the failing step.
    uint64_t FillChain(CDXDirectDrawSurface& target, const CMmpImage& image, uint32_t skip, const char* lockFault,
                       const char* unlockFault);

    bool surfaceLocked = false;
};

class CTexturePtr {
public:
    CTexturePtr() = default;
    ~CTexturePtr();
    CTexturePtr(const CTexturePtr&) = delete;
    CTexturePtr& operator=(const CTexturePtr&) = delete;

    // Lets the held texture go, then holds the texture of that kind and name
    // from the renderer's manager (a new unloaded one when it has none).
    void Set(int32_t kind, const std::string& name);
    // Loads the held texture through the manager; 1 when it is loaded. A null
    // holder is fatal.
    int Load();
    void Reset();

    CTexture* Get() const { return texture; }
    CTexture* operator->() const { return texture; }
    explicit operator bool() const { return texture != nullptr; }

private:
    CTexture* texture = nullptr;
};
