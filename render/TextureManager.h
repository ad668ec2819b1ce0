#pragma once

// CTextureManager: the keeper of every texture (owned by the client world).
//
// It finds texture data in loose bitmaps under the work path's "textures\"
// folder (which win), in the archives "textures.res", "redress.res" and
// "menus.res" (first hit in that order), and in composed .mmp files under the
// work path; it chooses the device format and builds the device texture.
//
// A texture whose last holder lets go keeps its data on the device (priority
// 0) in the released list, oldest first, and comes back by name without
// loading again; the list is trimmed to a tenth of the texture memory. A
// damaged .mmp acts as a missing one: the texture stays unloaded and
// GetLastError names the file and the fault. Composed textures are cached
// under the work path only while the program runs. Main thread only.

#include "core/ResourceManager.h"
#include "render/DXObject.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CTexture;
class CDXDirect3DDevice;

// What a composed texture is made of: the caller's bytes that identify it
// (stored as the file's extra block), its layers in drawing order and its side.
struct STextureComposition {
    std::vector<std::byte> bytes;
    std::vector<std::string> layerNames;
    uint32_t size = 0;
};

class CTextureManager : public CResourceManager {
public:
    // Texture kinds with a surface class of their own.
    static constexpr int32_t kKindStatic = '>';
    static constexpr int32_t kKindDynamic = '?';
    static constexpr int32_t kKindDynamicSmall = '@';
    // Kinds of blank textures.
    static constexpr int32_t kKindBlank565 = 30;
    static constexpr int32_t kKindBlank1555 = 32;
    static constexpr int32_t kKindBlank4444 = 33;
    static constexpr int32_t kKindSmallDynamic = 37;
    static constexpr uint32_t kSmallDynamicSide = 64;

    // Paths from the game settings (the work path and the resources path).
    CTextureManager();
    // Both end with a backslash as the data spell folders.
    CTextureManager(std::string workPath, std::string resourcesPath);
    ~CTextureManager() override;

    using CResourceManager::Create;
    // The base creation, the cache deleted, the three archives attached;
    // true only when all three attached.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CTextureManager"; }
    EClassId GetClassId() const override { return EClassId::TextureManager; }
    const char* GetResourceName() const override { return "textures"; }
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    // The base registration, then the surface class from the kind.
    CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1) override;
    // A loaded texture goes to the released list, any other to its pool.
    void ReleaseInstance(CBaseObject* object) override;

    // Holds the device and reads quality, size limit and budget from it.
    void SetDevice(CDXDirect3DDevice* device);
    CDXDirect3DDevice* GetDevice() const { return device.Get(); }

    // The texture of that kind and name, else a new unloaded one. No data loaded.
    CTexture* GetTexture(int32_t textureKind, const std::string& name);
    CTexture* GetLoadedTexture(int32_t textureKind, const std::string& name);
    // A registered texture of that name (any kind), else a released one taken
    // back; null when unknown. Names compare exactly.
    CTexture* FindTexture(const std::string& name);
    CTexture* FindTextureOfKind(int32_t textureKind, const std::string& name);
    CTexture* NewTexture(int32_t textureKind);

    // Nonzero on success or when nothing was to be done (a missing texture
    // answers 1 and stays unloaded).
    int LoadTexture(CTexture* texture);
    // The .mmp of the texture's name in that folder only.
    int LoadTexture(CTexture* texture, const std::string& directory);
    // Every registered and released texture loaded again; true when all loads succeeded.
    bool ReloadAll();

    // An empty one-level texture of kind 30 (565), 32 (1555) or 33 (4444);
    // null when the surface cannot be made.
    CTexture* CreateBlankTexture(uint32_t width, uint32_t height, int32_t textureKind);
    CTexture* CreateSmallDynamicTexture();
    // Made once in system memory and kept by the manager.
    CTexture* GetScratchTexture();

    // The extra block of the composed file of that name, else of the archive
    // entry; false (and empty) when neither exists.
    bool ReadExtraBlock(const std::string& name, std::vector<std::byte>& out);
    // Composes the layers into "textures\<name>.mmp" under the work path
    // (or the alternate name's), reusing a file made from the same bytes.
    // 1 when a file of the composition stands, 0 when none was written.
    int ComposeLayers(std::string& outName, const STextureComposition& description, const std::string& name,
                      const std::string& alternateName, uint32_t mipCount, uint32_t fillColour, uint32_t format);

    void DeleteCachedTextures();
    void DeleteReleased();
    // Deletes the oldest released textures while their total passes the budget.
    void TrimReleased();

    uint16_t GetQuality() const { return quality; }
    void SetQuality(uint16_t value) { quality = value; }
    bool HasSmallTextureLimit() const { return smallTextureLimit != 0; }
    uint64_t GetReleasedSize() const { return releasedSize; }
    uint64_t GetReleasedBudget() const { return releasedBudget; }
    void SetReleasedBudget(uint64_t bytes) { releasedBudget = bytes; }
    size_t GetReleasedCount() const { return released.size(); }
    // What went wrong with the last texture that could not be read ("" when none did).
    const std::string& GetLastError() const { return lastError; }
    const std::string& GetWorkPath() const { return workPath; }

private:
    // The answer for a texture that cannot or need not be loaded, else nothing.
    std::optional<int> CheckLoadable(const CTexture* texture) const;
    CTexture* Search(const std::string& name, const int32_t* wantedKind);
    CTexture* TakeBack(std::list<CTexture*>::iterator it);
    void DeleteTexture(CTexture* texture);
    // Parses and loads an image; false (with lastError set) when it is damaged.
    bool LoadMmp(CTexture* texture, std::span<const std::byte> bytes, const std::string& source, bool allowFallback);
    CTexture* MakeBlank(int32_t textureKind, uint32_t surfaceClass, uint32_t width, uint32_t height, uint32_t format,
                        int32_t reportedKind);
    std::string CachePath(const std::string& name) const;

    std::list<CTexture*> released;
    uint64_t releasedSize = 0;
    uint64_t releasedBudget = 0;
    CTexture* scratchTexture = nullptr; // one reference held
    CDXPtr<CDXDirect3DDevice> device;
    uint16_t quality = 0;
    uint32_t smallTextureLimit = 0;
    std::string workPath;
    std::string resourcesPath;
    std::string lastError;
};

// The texture manager the renderer uses (the client world's); null before one is set.
CTextureManager* GetTextureManager();
void SetTextureManager(CTextureManager* manager);
