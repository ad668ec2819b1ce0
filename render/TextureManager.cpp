/*
 * Finds, loads, builds, recycles and composes textures on top of the resource manager's
 * registration by key. A lookup by name tries the registered textures first and then the released
 * ones, which are registered again. Loading picks a source, settles the device pixel format and
 * hands the data to the texture. Releasing a texture that is flagged to be kept moves it to a list
 * whose byte total can be trimmed to a budget. Composition blends layers in memory and writes a
 * file that later loads can read. A device must be set before textures can be loaded or blank ones
 * made.
 */
#include "render/TextureManager.h"

#include "app/GameSettings.h"
#include "core/FatalError.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "render/DXDirect3DDevice.h"
#include "render/DXDirectDraw.h"
#include "render/GraphicsLib2D.h"
#include "render/MmpFormat.h"
#include "render/MmpImage.h"
#include "render/Texture.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Not owned: the manager's destructor only clears this pointer when it still names that manager.
CTextureManager* currentManager = nullptr;

constexpr const char* kArchives[] = {"textures.res", "redress.res", "menus.res"};
constexpr uint32_t kSmallTextureSide = 256;
constexpr uint32_t kBudgetShare = 10;
constexpr uint32_t kMaxQuality = 3;

// The format a loose bitmap takes by texture kind.
uint32_t BitmapFormatKey(int32_t textureKind) {
    // The kind decides how much alpha survives from a loose bitmap: 1555 keeps one bit of it, 4444
    // keeps four, and 565, the choice for unlisted kinds, keeps none.
    switch (textureKind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
        return kFormatKey1555;
    case 6:
    case 13:
        return kFormatKey4444;
    default:
        return kFormatKey565;
    }
}

// The conversion mode of a composed texture's 16-bit format.
std::optional<int> ConversionMode(uint32_t format) {
    // Only these three 16-bit formats can be written by ComposeLayers, which gives up on an empty
    // answer.
    switch (format) {
    case mmp::kTag565:
        return CGraphicsProcessor2D::kMode565;
    case mmp::kTag1555:
        return CGraphicsProcessor2D::kMode1555;
    case mmp::kTag4444:
        return CGraphicsProcessor2D::kMode4444;
    default:
        return std::nullopt;
    }
}

// Writes the low byte first whatever the machine's own byte order: 0x01020304 is appended as 04 03
// 02 01.
void Put32(std::vector<std::byte>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

// The .mmp header of a 16-bit image of the tag.
std::vector<std::byte> MmpHeader(uint32_t width, uint32_t height, uint32_t levels, const mmp::STagLayout& layout,
                                 uint32_t extraSize) {
    // The order of the calls below is the file's layout: six values, then mask, shift and bits for
    // each of the four channels, then the size of the extra block. That makes 19 values of 4
    // bytes, 76 bytes in all.
    std::vector<std::byte> out;
    out.reserve(mmp::kHeaderSize);
    Put32(out, mmp::kMagic);
    Put32(out, width);
    Put32(out, height);
    Put32(out, levels);
    Put32(out, layout.tag);
    Put32(out, layout.bitsPerPixel);
    for (const mmp::SChannelLayout* channel : {&layout.alpha, &layout.red, &layout.green, &layout.blue}) {
        Put32(out, channel->mask);
        Put32(out, channel->shift);
        Put32(out, channel->bits);
    }
    Put32(out, extraSize);
    return out;
}

// The image's own format on the device: by FourCC for block tags, by the
// channel layout otherwise.
bool DeviceFormatFor(const CDXDirect3DDevice& device, const SMmpHeader& header, SPixelFormat& out) {
    return device.FindTextureFormat(header.tag, header.alpha.bits, header.red.bits, header.green.bits, header.blue.bits,
                                    out) != 0;
}

} // namespace

CTextureManager* GetTextureManager() {
    return currentManager;
}

void SetTextureManager(CTextureManager* manager) {
    currentManager = manager;
}

CTextureManager::CTextureManager() : CTextureManager(GetGameSettings().WorkPath, GetGameSettings().ResourcesPath) {}

CTextureManager::CTextureManager(std::string workPath_, std::string resourcesPath_)
    : workPath(std::move(workPath_)), resourcesPath(std::move(resourcesPath_)) {}

CTextureManager::~CTextureManager() {
    // The scratch texture goes first, since letting go of its reference can still send it through
    // ReleaseInstance, which needs the lists intact.
    CBaseObject::ReleaseAndClear(scratchTexture);
    DeleteReleased();
    // The textures' surfaces go while the device is still held.
    CResourceManager::Destroy();
    if (currentManager == this)
        currentManager = nullptr;
}

std::string CTextureManager::CachePath(const std::string& name) const {
    return workPath + "textures\\" + name + ".mmp";
}

int CTextureManager::Create() {
    if (!CResourceManager::Create())
        return 0;
    // Composed files left by an earlier run are removed before use, so ComposeLayers starts from
    // an empty cache unless a deletion failed.
    DeleteCachedTextures();
    bool all = true;
    for (const char* archive : kArchives) {
        const std::string path = resourcesPath + archive;
        // A missing archive leaves its textures missing; a present one that
        // cannot be read ends the program as every archive does.
        if (platform::FileSize(platform::ResolveDataPath(path)))
            AttachResource(path);
        else {
            Trace("CTextureManager::Create.\n Can't find archive \"%s\".\n", path.c_str());
            all = false;
        }
    }
    // Zero here can also mean that just one archive was absent; those that were found stay
    // attached and usable.
    return all ? 1 : 0;
}

void CTextureManager::Destroy() {
    CBaseObject::ReleaseAndClear(scratchTexture);
    DeleteReleased();
    DeleteCachedTextures();
    device.Reset();
    CResourceManager::Destroy();
}

CBaseObject* CTextureManager::CreateInstant(ETypeID /*kindCode*/) {
    return new CTexture;
}

CBaseObject* CTextureManager::RegisterInstant(ETypeID kindCode, int32_t wantedKey) {
    CBaseObject* object = CResourceManager::RegisterInstant(kindCode, wantedKey);
    if (object == nullptr)
        return nullptr;
    // The class bit is added to whatever flags the base registration left. MakeBlank may replace
    // it afterwards through the class mask.
    switch (kindCode) {
    case kKindStatic:
        object->flags |= CTexture::kClassStatic;
        break;
    case kKindDynamic:
        object->flags |= CTexture::kClassDynamic;
        break;
    case kKindDynamicSmall:
        object->flags |= CTexture::kClassDynamicSmall;
        break;
    default:
        object->flags |= CTexture::kClassOpaque;
        break;
    }
    return object;
}

void CTextureManager::ReleaseInstance(CBaseObject* object) {
    // A texture without a key is already released or pooled: taking it a
    // second time would list it twice and delete it twice.
    if (object == nullptr || object->refCount != 0 || object->GetKey() < 0)
        return;
    auto* texture = static_cast<CTexture*>(object);
    // Without the keep flag the base class takes the texture, and it never enters the released
    // list or its byte total.
    if ((texture->flags & CTexture::kKeepOnRelease) == 0) {
        CResourceManager::ReleaseInstance(object);
        return;
    }
    // Dropping the key takes the texture out of registration, and the -1 marks it as released,
    // which the test at the top relies on. From here on the texture can be reached only through
    // the released list, until TakeBack registers it again.
    UnregisterKey(texture->key);
    texture->key = -1;
    released.push_back(texture);
    releasedSize += texture->size;
    // Priority 0 makes the surface one of the first that texture management may evict from video
    // memory. TakeBack raises it again.
    if (texture->surface && texture->surface->surface)
        texture->surface->surface->SetPriority(0);
}

// Deletes at once, without going through ReleaseInstance. The caller must drop the pointer from
// the released list and adjust releasedSize itself.
void CTextureManager::DeleteTexture(CTexture* texture) {
    texture->Destroy();
    texture->SetOwner(nullptr);
    delete texture;
}

void CTextureManager::SetDevice(CDXDirect3DDevice* newDevice) {
    device.Assign(newDevice);
    if (newDevice == nullptr) {
        // Without a device these are fixed fallbacks; releasedBudget keeps its earlier value.
        quality = 2;
        smallTextureLimit = 1;
        return;
    }
    const int32_t setting = GetGameSettings().TextureQuality;
    // Settings 0, 1 and 2 are taken as they are, and anything else, negative values included,
    // becomes 3. LoadMmp uses the number as the count of largest mip levels to skip.
    quality = static_cast<uint16_t>(setting >= 0 && setting <= 2 ? setting : static_cast<int32_t>(kMaxQuality));
    platform::SDeviceDesc desc;
    const int32_t result = newDevice->GetDevice().GetDeviceCaps(desc);
    if (result != platform::gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't get device description.\n");
    // The limit is lifted only when both sides may exceed 256. A device that allows 2048x256 still
    // gets 1, because its height does not pass 256.
    smallTextureLimit = desc.maxTextureWidth > kSmallTextureSide && desc.maxTextureHeight > kSmallTextureSide ? 0 : 1;
    uint32_t total = 0;
    uint32_t free = 0;
    newDevice->GetDevice().GetAvailableVidMem(platform::caps::kTexture | platform::caps::kVideoMemory, total, free);
    // The share is taken from the total texture memory, not from what is free now: a total of
    // 40,000,000 bytes gives a budget of 4,000,000. Nothing is trimmed at this point.
    releasedBudget = total / kBudgetShare;
}

// Moves a released texture back among the registered ones, undoing ReleaseInstance. The list entry
// is erased, so the caller's iterator is invalid afterwards.
CTexture* CTextureManager::TakeBack(std::list<CTexture*>::iterator it) {
    CTexture* texture = *it;
    released.erase(it);
    // The subtraction is capped so that the unsigned total cannot wrap below zero if the texture's
    // size changed while it was listed.
    releasedSize -= std::min(releasedSize, texture->size);
    RegisterObject(texture);
    if (texture->surface && texture->surface->surface)
        texture->surface->surface->SetPriority(CTexture::kPriorityInUse);
    return texture;
}

// Registered textures win over released ones, and a null wantedKind accepts any kind. Both passes
// are linear and return the first match.
CTexture* CTextureManager::Search(const std::string& name, const int32_t* wantedKind) {
    for (CBaseObject* object : instances) {
        auto* texture = static_cast<CTexture*>(object);
        if (texture->name == name && (wantedKind == nullptr || texture->kind == *wantedKind))
            return texture;
    }
    for (auto it = released.begin(); it != released.end(); ++it)
        if ((*it)->name == name && (wantedKind == nullptr || (*it)->kind == *wantedKind))
            return TakeBack(it);
    return nullptr;
}

CTexture* CTextureManager::FindTexture(const std::string& name) {
    return Search(name, nullptr);
}

CTexture* CTextureManager::FindTextureOfKind(int32_t textureKind, const std::string& name) {
    return Search(name, &textureKind);
}

CTexture* CTextureManager::NewTexture(int32_t textureKind) {
    return static_cast<CTexture*>(RegisterInstant(textureKind));
}

CTexture* CTextureManager::GetTexture(int32_t textureKind, const std::string& name) {
    CTexture* texture = FindTextureOfKind(textureKind, name);
    if (texture == nullptr) {
        texture = NewTexture(textureKind);
        if (texture == nullptr)
            return nullptr;
    }
    // A new texture has to be named here, as the name is what later searches and the loading paths
    // go by. For one that was found, this changes nothing.
    texture->name = name;
    return texture;
}

CTexture* CTextureManager::GetLoadedTexture(int32_t textureKind, const std::string& name) {
    // The name alone decides here, so the result can be of another kind than the one asked for;
    // textureKind counts only when a new texture has to be made.
    CTexture* texture = FindTexture(name);
    if (texture == nullptr)
        texture = GetTexture(textureKind, name);
    // The load's answer is dropped. The caller may therefore receive an unloaded texture, or null
    // when none could be registered.
    LoadTexture(texture);
    return texture;
}

bool CTextureManager::LoadMmp(CTexture* texture, std::span<const std::byte> bytes, const std::string& source,
                              bool allowFallback) {
    std::string fault;
    const std::optional<CMmpImage> image = CMmpImage::TryParse(bytes, source, &fault);
    if (!image) {
        // The message stays until another damaged file replaces it; a later success does not clear
        // it.
        lastError = "Damaged texture file \"" + source + "\": " + fault;
        Trace("CTextureManager::LoadTexture.\n %s\n", lastError.c_str());
        return false;
    }
    SPixelFormat format;
    bool found = DeviceFormatFor(*device, image->Header(), format);
    // A 32-bit image that the device cannot hold directly may settle for 4444, but only when the
    // caller allows it, which LoadTexture does for archive entries alone.
    if (!found && allowFallback && image->Header().tag == mmp::kTag8888)
        found = device->GetTextureFormat(kFormatKey4444, format) != 0;
    if (!found)
        ReportFatalError("CTextureManager::LoadTexture.\n Can't find texture format for texture \"%s\".\n",
                         texture->name.c_str());
    texture->pixelFormat = format;
    // At least one level must remain. With quality 2, an image of 5 levels skips 2, while an image
    // of 2 levels skips only 1.
    const uint32_t skip = std::min<uint32_t>(quality, image->Header().levelCount - 1);
    CTexture::SLoadLimits limits;
    limits.smallTextureLimit = smallTextureLimit != 0;
    limits.mipmapping = GetGameSettings().Mipmapping != 0;
    texture->LoadImage(*device, *image, skip, limits);
    return true;
}

// The order of the tests counts: null is ruled out before the texture is touched, and a texture
// that is already loaded answers 1 even when no device is set.
std::optional<int> CTextureManager::CheckLoadable(const CTexture* texture) const {
    if (texture == nullptr) {
        Trace("CTextureManager::LoadTexture.\n Can't load texture to NULL pointer.\n");
        return 0;
    }
    if (texture->IsLoaded()) {
        Trace("Load already loaded texture \"%s\".\n", texture->name.c_str());
        return 1;
    }
    if (!device) {
        Trace("CTextureManager::LoadTexture.\n No device for texture \"%s\".\n", texture->name.c_str());
        return 0;
    }
    return std::nullopt;
}

int CTextureManager::LoadTexture(CTexture* texture) {
    // An answer of 0 is tested as a value inside the optional, so it ends the call just as 1 does.
    if (const std::optional<int> answer = CheckLoadable(texture))
        return *answer;

    // A loose bitmap settles the matter: once it exists, the archives and the composed file are
    // not tried, even if loading it fails.
    const std::string bitmap = workPath + "textures\\" + texture->name + ".bmp";
    if (platform::FileSize(platform::ResolveDataPath(bitmap))) {
        const uint32_t formatKey = BitmapFormatKey(texture->kind);
        SPixelFormat format;
        if (device->GetTextureFormat(formatKey, format) == 0)
            ReportFatalError("CTextureManager::LoadTexture.\n Can't find desired texture format %d for texture "
                             "\"%s\".\n",
                             static_cast<int>(formatKey), texture->name.c_str());
        texture->pixelFormat = format;
        return texture->Load(bitmap);
    }

    const std::string entry = texture->name + ".mmp";
    uint32_t entrySize = 0;
    if (const std::byte* data = OpenFile(entry, &entrySize)) {
        const bool usable = LoadMmp(texture, {data, entrySize}, entry, true);
        // The entry is closed only after LoadMmp is done with it, because the parser reads
        // straight from these bytes.
        CloseFile(data);
        if (usable)
            return 1;
    }

    // A damaged archive image acts as a missing one: the composed file may still serve.
    const std::string cached = CachePath(texture->name);
    const std::optional<std::vector<std::byte>> file = platform::ReadWholeFile(cached);
    if (!file) {
        Trace("CTextureManager::LoadTexture.\n Can't find texture \"%s\"\n", texture->name.c_str());
        return 1;
    }
    // The result is ignored, so a damaged composed file also answers 1. Callers learn whether data
    // arrived from IsLoaded and GetLastError.
    LoadMmp(texture, *file, cached, false);
    return 1;
}

// Unlike the other overload, this one looks at neither loose bitmaps nor archives, and the
// directory must already end with a separator.
int CTextureManager::LoadTexture(CTexture* texture, const std::string& directory) {
    if (const std::optional<int> answer = CheckLoadable(texture))
        return *answer;
    const std::string path = directory + texture->name + ".mmp";
    const std::optional<std::vector<std::byte>> file = platform::ReadWholeFile(path);
    if (!file) {
        Trace("CTextureManager::LoadTexture.\n Can't find texture \"%s\" in directory \"%s\"\n", texture->name.c_str(),
              directory.c_str());
        return 1;
    }
    LoadMmp(texture, *file, path, false);
    return 1;
}

bool CTextureManager::ReloadAll() {
    bool all = true;
    // The pointers are copied first so that the loads do not run while iterating over the
    // registered and released containers.
    std::vector<CTexture*> every;
    for (CBaseObject* object : instances)
        every.push_back(static_cast<CTexture*>(object));
    every.insert(every.end(), released.begin(), released.end());
    for (CTexture* texture : every)
        texture->flags &= ~CTexture::kLoaded;
    for (CTexture* texture : every)
        if (LoadTexture(texture) == 0)
            all = false;
    return all;
}

CTexture* CTextureManager::MakeBlank(int32_t textureKind, uint32_t surfaceClass, uint32_t width, uint32_t height,
                                     uint32_t format, int32_t reportedKind) {
    if (!device)
        return nullptr;
    SPixelFormat pixelFormat;
    // The format is looked up before a texture is registered, so there is nothing to undo at this
    // point. reportedKind serves only this message.
    if (device->GetTextureFormat(format, pixelFormat) == 0)
        ReportFatalError("Can't find texture format %d.\n", static_cast<int>(reportedKind));
    CTexture* texture = NewTexture(textureKind);
    if (texture == nullptr)
        return nullptr;
    // A surfaceClass of 0 keeps the class that RegisterInstant chose from the kind. Otherwise the
    // old class bits are cleared first, so that two classes are never combined.
    if (surfaceClass != 0)
        texture->flags = (texture->flags & ~CTexture::kClassMask) | surfaceClass;
    texture->pixelFormat = pixelFormat;

    const uint32_t textureClass = texture->GetSurfaceClass();
    uint32_t caps = platform::caps::kTexture;
    uint32_t caps2 = CTexture::SurfaceHint(textureClass);
    // System memory and texture management exclude each other in DirectDraw, so the surface asks
    // for exactly one of them.
    if (textureClass & CTexture::kClassSystemMemory)
        caps |= platform::caps::kSystemMemory;
    else
        caps2 |= platform::caps::kTextureManage;
    CDXPtr<CDXDirectDrawSurface> held(
        CTexture::MakeSurface(*device, CTexture::SurfaceDesc(width, height, pixelFormat, caps, caps2, 1)));
    if (!held) {
        // The texture is already registered by now. Raising its count gives Release a reference to
        // take away, and so it leaves by the ordinary release path.
        ++texture->refCount;
        texture->Release();
        return nullptr;
    }
    texture->surface = held;
    texture->width = width;
    texture->height = height;
    // The size is in bytes and is worked out in 64 bits: 16 bits at 64x64 give 65,536 bits, or
    // 8,192 bytes. The released list's accounting depends on it.
    texture->size = uint64_t{pixelFormat.bitCount} * width * height / 8;
    return texture;
}

CTexture* CTextureManager::CreateBlankTexture(uint32_t width, uint32_t height, int32_t textureKind) {
    uint32_t format = 0;
    switch (textureKind) {
    case kKindBlank565:
        format = kFormatKey565;
        break;
    case kKindBlank1555:
        format = kFormatKey1555;
        break;
    case kKindBlank4444:
        format = kFormatKey4444;
        break;
    default:
        // For other kinds no surface is made and the width and height go unused; the caller gets a
        // registered, empty texture.
        return NewTexture(textureKind);
    }
    return MakeBlank(textureKind, 0, width, height, format, textureKind);
}

CTexture* CTextureManager::CreateSmallDynamicTexture() {
    return MakeBlank(kKindSmallDynamic, CTexture::kClassDynamicSmall, kSmallDynamicSide, kSmallDynamicSide,
                     kFormatKey4444, kKindBlank4444);
}

CTexture* CTextureManager::GetScratchTexture() {
    if (scratchTexture == nullptr) {
        scratchTexture = MakeBlank(kKindSmallDynamic, CTexture::kClassSystemMemory, kSmallDynamicSide,
                                   kSmallDynamicSide, kFormatKey4444, kKindBlank4444);
        // This reference belongs to the manager and is given up in Destroy or the destructor.
        // Every caller shares the one texture. If it could not be made, the pointer stays null and
        // the next call tries again.
        if (scratchTexture != nullptr)
            ++scratchTexture->refCount;
    }
    return scratchTexture;
}

// The composed file comes before the archive entry here, the reverse of LoadTexture. A damaged
// composed file ends the search with false and the archive is not asked.
bool CTextureManager::ReadExtraBlock(const std::string& name, std::vector<std::byte>& out) {
    out.clear();
    const std::string cached = CachePath(name);
    if (const std::optional<std::vector<std::byte>> file = platform::ReadWholeFile(cached)) {
        std::string fault;
        const std::optional<CMmpImage> image = CMmpImage::TryParse(*file, cached, &fault);
        if (!image) {
            lastError = "Damaged texture file \"" + cached + "\": " + fault;
            return false;
        }
        out.assign(image->ExtraBlock().begin(), image->ExtraBlock().end());
        return true;
    }
    const std::string entry = name + ".mmp";
    uint32_t entrySize = 0;
    const std::byte* data = OpenFile(entry, &entrySize);
    if (data == nullptr)
        return false;
    std::string fault;
    const std::optional<CMmpImage> image = CMmpImage::TryParse({data, entrySize}, entry, &fault);
    // The block is copied out before the entry is closed, so the result does not depend on the
    // archive's memory.
    if (image)
        out.assign(image->ExtraBlock().begin(), image->ExtraBlock().end());
    else
        lastError = "Damaged texture file \"" + entry + "\": " + fault;
    CloseFile(data);
    return image.has_value();
}

int CTextureManager::ComposeLayers(std::string& outName, const STextureComposition& description,
                                   const std::string& name, const std::string& alternateName, uint32_t mipCount,
                                   uint32_t fillColour, uint32_t format) {
    // An existing composed file stands when its extra block is the
    // description's bytes; a damaged one never does and is written again.
    struct SCached {
        bool exists = false;
        bool matches = false;
    };
    auto lookCached = [&description](const std::string& path) {
        SCached cached;
        const std::optional<std::vector<std::byte>> file = platform::ReadWholeFile(path);
        if (!file)
            return cached;
        cached.exists = true;
        const std::optional<CMmpImage> image = CMmpImage::TryParse(*file, path);
        // Only the extra block is compared. A call with the same bytes but another fill colour,
        // format or mip count reuses the old file, so the bytes must cover everything that tells
        // two compositions apart.
        cached.matches = image && std::ranges::equal(image->ExtraBlock(), description.bytes);
        return cached;
    };

    std::string path = CachePath(name);
    outName = name;
    const SCached own = lookCached(path);
    if (own.matches)
        return 1;
    // The alternate is considered only while the own file is absent. If the alternate matches, it
    // is reused; if it is absent too, the new file goes under the alternate name; if it holds
    // something else, it is left alone and the own name is written. An own file that does not
    // match is overwritten in place.
    if (!own.exists && alternateName != name) {
        const std::string alternatePath = CachePath(alternateName);
        const SCached alternate = lookCached(alternatePath);
        if (alternate.matches) {
            outName = alternateName;
            return 1;
        }
        if (!alternate.exists) {
            outName = alternateName;
            path = alternatePath;
        }
    }

    // With nothing to draw, a file at the chosen path would be out of date, so it is removed.
    if (description.layerNames.empty()) {
        platform::RemoveFile(path);
        return 0;
    }
    const mmp::STagLayout* layout = mmp::FindTagLayout(format);
    const std::optional<int> mode = ConversionMode(format);
    const uint32_t side = description.size;
    if (layout == nullptr || !mode || side == 0) {
        Trace("CTextureManager::ComposeLayers.\n Can't compose texture \"%s\" in format %u.\n", outName.c_str(),
              format);
        return 0;
    }

    const uint64_t pixelCount = uint64_t{side} * side;
    // Each pixel starts as the fill colour, and the layers are decoded one after another into this
    // same buffer.
    std::vector<uint32_t> buffer(static_cast<size_t>(pixelCount), fillColour);
    CGraphicsProcessor2D& processor = GetGraphicsProcessor();
    bool anyLayer = false;
    for (const std::string& layerName : description.layerNames) {
        const std::string entry = layerName + ".mmp";
        uint32_t entrySize = 0;
        const std::byte* data = OpenFile(entry, &entrySize);
        if (data == nullptr) {
            Trace("Can't find texture \"%s\" for layer composition.\n", layerName.c_str());
            continue;
        }
        std::string fault;
        const std::optional<CMmpImage> layer = CMmpImage::TryParse({data, entrySize}, entry, &fault);
        if (!layer) {
            lastError = "Damaged texture file \"" + entry + "\": " + fault;
            Trace("CTextureManager::ComposeLayers.\n %s\n", lastError.c_str());
            CloseFile(data);
            continue;
        }
        // The decoder is told to produce side times side pixels, so a layer of any other size must
        // be stopped before it.
        if (layer->Header().width != side || layer->Header().height != side) {
            CloseFile(data);
            ReportFatalError("Texture \"%s\" dimentions are incorrect.\n", layerName.c_str());
        }
        processor.DecodePicture(buffer, layer->PixelData(), static_cast<uint32_t>(pixelCount),
                                layer->Header().tag == mmp::kTagPnt3);
        CloseFile(data);
        anyLayer = true;
    }
    // When every layer was missing or damaged, no file is written; one usable layer is enough to
    // go on.
    if (!anyLayer)
        return 0;

    // Never more levels than the side halves into, so the file reads back.
    const uint32_t levels = std::min(std::max(mipCount, 1u), static_cast<uint32_t>(std::bit_width(side)));

    std::vector<std::byte> file =
        MmpHeader(side, side, levels, *layout, static_cast<uint32_t>(description.bytes.size()));
    // The extra block sits between the header and the pixels, and the next call compares it with
    // its own description.
    file.insert(file.end(), description.bytes.begin(), description.bytes.end());
    uint32_t levelSide = side;
    for (uint32_t level = 0; level < levels; ++level) {
        if (level > 0) {
            // Each level is halved from the 32-bit pixels of the one before, not from converted
            // 16-bit data, so rounding to the format does not build up. An odd side rounds down,
            // 25 to 12.
            const uint32_t newSide = levelSide / 2;
            std::vector<uint32_t> halved(size_t{newSide} * newSide);
            processor.HalvePicture(halved, buffer, newSide);
            buffer = std::move(halved);
            levelSide = newSide;
        }
        const size_t count = size_t{levelSide} * levelSide;
        std::vector<std::byte> row(count * 2);
        // The whole level is passed as a single row of count pixels, each taking 2 bytes in the
        // result.
        processor.ConvertRow(row, std::as_bytes(std::span<const uint32_t>(buffer)), *mode,
                             static_cast<uint32_t>(count));
        file.insert(file.end(), row.begin(), row.end());
    }
    if (!platform::WriteWholeFile(path, file))
        ReportFatalError("Can't open file \"%s\" to write result texture.\n", path.c_str());
    return 1;
}

void CTextureManager::DeleteCachedTextures() {
    const std::string folder = workPath + "textures\\";
    // Only .mmp files match, so loose bitmaps in the same folder stay.
    for (const std::string& file : platform::ListFiles(folder, "*.mmp")) {
        const std::string path = folder + file;
        // Cleared so that the trace cannot show an error left over from an earlier call.
        errno = 0;
        if (!platform::RemoveFile(path))
            Trace("Can't delete file \"%s\" due to %d.\n", path.c_str(), errno);
    }
}

void CTextureManager::DeleteReleased() {
    for (CTexture* texture : released)
        DeleteTexture(texture);
    // The list still holds dangling pointers after the loop, so it is emptied before anything can
    // search it.
    released.clear();
    releasedSize = 0;
}

void CTextureManager::TrimReleased() {
    // Releasing a texture does not trim, so the total may stand above the budget until this runs.
    // With a budget of 100 and sizes 60, 50 and 40, oldest first, dropping the 60 leaves 90 and
    // the loop stops. A total equal to the budget is kept.
    while (releasedSize > releasedBudget && !released.empty()) {
        CTexture* oldest = released.front();
        released.pop_front();
        releasedSize -= std::min(releasedSize, oldest->size);
        DeleteTexture(oldest);
    }
}
