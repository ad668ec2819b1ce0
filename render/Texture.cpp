/*
 * Creates textures from loose bitmaps or .mmp images and guards access to their device surfaces.
 * Both load paths make a system-memory surface and a device surface of the same size, fill the
 * first, and pass it to the second under the display lock. The loaded flag is set only after that
 * transfer, and a texture that has it is not loaded again. The pixel format must be set
 * beforehand, because it shapes both surfaces. The small holder at the end keeps a counted
 * reference and asks the texture manager to load on demand.
 */
#include "render/Texture.h"

#include "core/Dib.h"
#include "core/FatalError.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "render/DXDirect3DDevice.h"
#include "render/DXDirectDraw.h"
#include "render/DisplayLock.h"
#include "render/MmpImage.h"
#include "render/TextureBitmap.h"
#include "render/TextureManager.h"

#include <istream>
#include <memory>
#include <mutex>
#include <span>
#include <streambuf>

namespace {

constexpr uint32_t kWriteLockFlags = platform::lock::kWait | platform::lock::kWriteOnly | platform::lock::kNoSysLock;

// A depth of 0 has a flag of its own, so data known to have no alpha differ from data of an
// unlisted depth, which set no bit.
uint32_t AlphaDepthFlag(uint32_t alphaBits) {
    switch (alphaBits) {
    case 0:
        return CTexture::kAlphaNone;
    case 1:
        return CTexture::kAlpha1;
    case 4:
        return CTexture::kAlpha4;
    case 8:
        return CTexture::kAlpha8;
    default:
        return 0;
    }
}

// A loose bitmap beyond this is refused before a byte of it is read: a
// 4096-pixel square at 32 bits, larger than any texture the game draws,
// still fits below it.
constexpr uint64_t kMaxBitmapFileSize = uint64_t{80} << 20;

// A read-only stream buffer over bytes already in memory.
class CMemoryReadBuffer : public std::streambuf {
public:
    // The whole block is the get area and no refill is defined, so reading past the last byte
    // reports end of file. The bytes are not copied and must outlive the buffer.
    explicit CMemoryReadBuffer(std::span<const std::byte> bytes) {
        // The get area is only read from; nothing is ever put back.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
};

// Only a regular file is read: a pipe in its place would block the load and
// a device would never end.
bool ReadBitmap(const std::string& path, CDib& out) {
    const platform::SFileContent content =
        platform::ReadRegularFile(platform::ResolveDataPath(path), kMaxBitmapFileSize);
    if (content.status != platform::EFileStatus::Ok) {
        // A missing file is not traced here, since the alpha bitmap is optional; the caller
        // reports a missing image itself.
        if (content.status != platform::EFileStatus::Missing)
            Trace("CTexture: bitmap \"%s\" %s.\n", path.c_str(), platform::DescribeFileStatus(content.status));
        return false;
    }
    CMemoryReadBuffer buffer(content.bytes);
    std::istream stream(&buffer);
    return out.Read(stream) == 1;
}

} // namespace

CDXDirectDrawSurface* CTexture::MakeSurface(CDXDirect3DDevice& device, const platform::SSurfaceDesc& desc) {
    // The holder frees the half-made surface if creation throws. On success, ownership passes to
    // the caller as a bare pointer, which the loaders put into a CDXPtr at once.
    auto made = std::make_unique<CDXDirectDrawSurface>();
    try {
        made->CreateDDSurface(&device, desc);
    } catch (CDXException* fault) {
        Trace("CTexture: %s", fault->GetText().c_str());
        // The exception is thrown as a pointer, so the handler has to delete it.
        delete fault;
        return nullptr;
    }
    return made.release();
}

platform::SSurfaceDesc CTexture::SurfaceDesc(uint32_t w, uint32_t h, const SPixelFormat& format, uint32_t caps,
                                             uint32_t caps2, uint32_t levels) {
    platform::SSurfaceDesc desc;
    desc.flags = platform::SSurfaceDesc::kCaps | platform::SSurfaceDesc::kWidth | platform::SSurfaceDesc::kHeight |
                 platform::SSurfaceDesc::kPixelFormat;
    desc.width = w;
    desc.height = h;
    desc.pixelFormat = format;
    desc.caps = caps;
    desc.caps2 = caps2;
    // A single level gets no mip flags at all, so it is described as a plain surface rather than a
    // chain of one.
    if (levels > 1) {
        desc.flags |= platform::SSurfaceDesc::kMipMapCount;
        desc.caps |= platform::caps::kMipMap | platform::caps::kComplex;
        desc.mipMapCount = levels;
    }
    return desc;
}

uint32_t CTexture::SurfaceHint(uint32_t surfaceClass) {
    // Static wins if several class bits are set; no class bit at all gives the opaque hint.
    if (surfaceClass & kClassStatic)
        return platform::caps::kHintStatic;
    if (surfaceClass & (kClassDynamic | kClassDynamicSmall | kClassSystemMemory))
        return platform::caps::kHintDynamic;
    return platform::caps::kOpaque;
}

CTexture::CTexture() = default;

CTexture::~CTexture() {
    // Covers a texture destroyed between LockSurface and UnlockSurface. The mutex belongs to the
    // locking thread, so destruction must then happen on that thread.
    if (surfaceLocked)
        GetDisplayLock().unlock();
}

int CTexture::Create() {
    name.clear();
    surface.Reset();
    clearedWord = 0;
    width = height = 0;
    size = 0;
    pixelFormat = SPixelFormat{};
    extraBlock.clear();
    extraBlock.shrink_to_fit();
    scratch.clear();
    scratch.shrink_to_fit();
    return 1;
}

// The loaded flag goes together with the surface, so a later load runs in full. The name and pixel
// format stay for it, but the surface class bits are cleared too.
void CTexture::Destroy() {
    scratch.clear();
    scratch.shrink_to_fit();
    surface.Reset();
    clearedWord = 0;
    flags = 0;
}

uint32_t CTexture::GetPriority() const {
    return surface && surface->surface ? surface->surface->GetPriority() : 0;
}

int CTexture::Load(const std::string& path) {
    // A loaded texture asked for under another path is not replaced: FillSurface answers 1 and
    // keeps the present picture.
    if (IsLoaded() && name == path) {
        Trace("CTexture::Load.\n Texture \"%s\" already loaded.\n", path.c_str());
        return 1;
    }
    return FillSurface(path, AlphaBitmapPath(path));
}

int CTexture::FillSurface(const std::string& imagePath, const std::string& alphaPath) {
    if (IsLoaded())
        return 1;
    CDib image;
    if (!ReadBitmap(imagePath, image)) {
        Trace("CTexture::FillSurface.\n Can't Load texture %s.\n", imagePath.c_str());
        return 0;
    }
    CDib alphaImage;
    const CDib* alpha = nullptr;
    if (ReadBitmap(alphaPath, alphaImage)) {
        std::string why;
        // An unusable alpha bitmap is traced and then ignored; the picture still loads without it.
        if (IsUsableAlphaBitmap(alphaImage, image, alphaPath, why))
            alpha = &alphaImage;
        else
            Trace("%s\n", why.c_str());
    }

    CTextureManager* manager = GetTextureManager();
    CDXDirect3DDevice* device = manager ? manager->GetDevice() : nullptr;
    if (device == nullptr) {
        Trace("CTexture::FillSurface.\n No device for texture %s.\n", imagePath.c_str());
        return 0;
    }
    const SDibSize dibSize = image.GetSize();
    const auto w = static_cast<uint32_t>(dibSize.width);
    // A bitmap height is negative when its rows run from top to bottom, so -256 describes 256
    // rows.
    const auto h = static_cast<uint32_t>(dibSize.height < 0 ? -dibSize.height : dibSize.height);
    CDXPtr<CDXDirectDrawSurface> system(MakeSurface(
        *device, SurfaceDesc(w, h, pixelFormat, platform::caps::kSystemMemory | platform::caps::kTexture, 0, 1)));
    CDXPtr<CDXDirectDrawSurface> texture(
        MakeSurface(*device, SurfaceDesc(w, h, pixelFormat, platform::caps::kTexture | platform::caps::kWriteOnly,
                                         platform::caps::kD3DTextureManage, 1)));
    // Both surfaces must exist before any member changes, so a refusal here leaves the texture as
    // it was.
    if (!system || !texture)
        return 0;
    width = w;
    height = h;
    surface = texture;

    CPixelFormatInfo info;
    info.Set(&pixelFormat);
    bool filled = false;
    std::string why;
    {
        std::lock_guard<std::recursive_mutex> hold(GetDisplayLock());
        platform::SLockedSurface locked;
        const int32_t result = system->surface->Lock(locked, platform::lock::kWait | platform::lock::kWriteOnly);
        if (result != platform::gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(result), "Can't lock surface.\n");
        // The byte count of the locked level bounds the span handed to the fill.
        const size_t bytes = platform::CGraphicsSurface::LevelBytes(pixelFormat, locked.width, locked.height);
        filled = FillFromBitmaps(image, alpha, info, {locked.bits, bytes}, locked.pitch, why);
    }
    // Unlocking comes before the check of the result, so a failed fill does not leave the surface
    // locked.
    if (system->surface->Unlock() != platform::gfx::kOk)
        ReportFatalError("Can't unlock surface.\n");
    if (!filled) {
        Trace("CTexture::FillSurface.\n %s\n", why.c_str());
        surface.Reset();
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(GetDisplayLock());
        device->GetDevice().Load(*surface->surface, *system->surface);
    }
    // The first factor is widened so the product is formed in 64 bits. A 256 x 256 picture at 16
    // bits counts 131072 bytes.
    size = uint64_t{w} * h * pixelFormat.bitCount / 8;
    flags |= kLoaded;
    return 1;
}

int CTexture::LoadImage(CDXDirect3DDevice& device, const CMmpImage& image, uint32_t skip, const SLoadLimits& limits) {
    if (IsLoaded())
        return 1;
    const SMmpHeader& header = image.Header();
    const uint32_t lastLevel = header.levelCount == 0 ? 0 : header.levelCount - 1;
    // Keeping the skip at or below the last level also keeps the level count subtraction further
    // down from wrapping.
    skip = std::min(skip, lastLevel);
    uint32_t w = header.width >> skip;
    uint32_t h = header.height >> skip;
    if (limits.smallTextureLimit) {
        // The skip never passes the file's last level: a single 512-pixel
        // level is loaded as it is and left to the device.
        while ((w >= 512 || h >= 512) && skip < lastLevel) {
            ++skip;
            w = header.width >> skip;
            h = header.height >> skip;
        }
    }
    // Shifting can take a narrow side to 0: 4 pixels with a skip of 3. A level is at least one
    // pixel each way.
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    uint32_t levels = header.levelCount - skip;
    // An image that states no levels still gets a surface of one.
    if (!limits.mipmapping || levels == 0)
        levels = 1;

    CDXPtr<CDXDirectDrawSurface> system(MakeSurface(
        device, SurfaceDesc(w, h, pixelFormat, platform::caps::kSystemMemory | platform::caps::kTexture, 0, levels)));
    if (!system)
        return 0;
    CDXPtr<CDXDirectDrawSurface> texture(
        MakeSurface(device, SurfaceDesc(w, h, pixelFormat, platform::caps::kTexture | platform::caps::kWriteOnly,
                                        platform::caps::kD3DTextureManage | SurfaceHint(GetSurfaceClass()), levels)));
    if (!texture)
        return 0;
    width = w;
    height = h;
    surface = texture;

    // The size is the number of bytes written over the whole chain, unlike the single-level sum in
    // FillSurface.
    size = FillLevels(*system, image, skip);
    {
        std::lock_guard<std::recursive_mutex> hold(GetDisplayLock());
        device.GetDevice().Load(*surface->surface, *system->surface);
    }
    // Only the alpha bits are replaced; the surface class that chose the hint above stays.
    flags = (flags & ~kAlphaMask) | AlphaDepthFlag(header.alpha.bits) | kLoaded;
    surface->surface->SetPriority(kPriorityInUse);
    const auto extra = image.ExtraBlock();
    // The extra block is copied, so the texture does not depend on the image after the load.
    extraBlock.assign(extra.begin(), extra.end());
    return 1;
}

uint64_t CTexture::FillLevels(CDXDirectDrawSurface& target, const CMmpImage& image, uint32_t skip) {
    // Blocks into a block surface of their own kind are copied; any other
    // block target decodes, so its faults name the unpacking.
    const uint32_t tag = image.Header().tag;
    // The choice affects only the fault texts. Both branches run the same chain fill, which passes
    // each level's own pixel format to the image.
    const bool decode =
        mmp::IsBlockTag(tag) && !((pixelFormat.flags & SPixelFormat::kFourCC) != 0 && pixelFormat.fourCC == tag);
    if (decode)
        return FillChain(target, image, skip, "CTexture::UnpackToSurface\n Can't lock render surface\n",
                         "CTexture::UnpackToSurface\n Can't unlock render surface\n");
    return FillChain(target, image, skip, "CTexture::CopyToSurface\n Can't lock surface\n",
                     "CTexture::CopyToSurface\n Can't unlock surface\n");
}

uint64_t CTexture::FillChain(CDXDirectDrawSurface& target, const CMmpImage& image, uint32_t skip, const char* lockFault,
                             const char* unlockFault) {
    uint64_t written = 0;
    uint32_t level = skip;
    std::shared_ptr<platform::CGraphicsSurface> current = target.surface;
    // Stops at the end of the surface chain or of the image, whichever comes first. With skip 2,
    // the top surface receives image level 2, the next one level 3; with mipmapping off there is
    // just the one surface to fill.
    while (current && level < image.Header().levelCount) {
        platform::SLockedSurface locked;
        if (current->Lock(locked, kWriteLockFlags) != platform::gfx::kOk)
            ReportFatalError("%s", lockFault);
        SMmpTarget memory;
        memory.format = current->Desc().pixelFormat;
        memory.pitch = static_cast<uint32_t>(locked.pitch);
        memory.memory = {locked.bits,
                         platform::CGraphicsSurface::LevelBytes(memory.format, locked.width, locked.height)};
        // One target is passed for one level, because each level is locked separately and has its
        // own pitch and size.
        written += image.FillLevels({&memory, 1}, level);
        if (current->Unlock() != platform::gfx::kOk)
            ReportFatalError("%s", unlockFault);
        current = current->GetAttachedSurface(platform::caps::kMipMap);
        ++level;
    }
    return written;
}

void CTexture::LockSurface(platform::SLockedSurface& out) {
    // The display lock is taken before the surface is touched and deliberately outlives this call.
    // The flag records that, so UnlockSurface or the destructor can give it back.
    GetDisplayLock().lock();
    surfaceLocked = true;
    if (!surface || !surface->surface || surface->surface->Lock(out, kWriteLockFlags) != platform::gfx::kOk)
        ReportFatalError("Can't lock surface.\n");
}

void CTexture::UnlockSurface() {
    if (surfaceLocked) {
        // Clearing the flag keeps the destructor from releasing the lock a second time.
        surfaceLocked = false;
        GetDisplayLock().unlock();
    }
    if (!surface || !surface->surface || surface->surface->Unlock() != platform::gfx::kOk)
        ReportFatalError("Can't unlock surface.\n");
}

CTexturePtr::~CTexturePtr() {
    Reset();
}

void CTexturePtr::Reset() {
    CBaseObject::ReleaseAndClear(texture);
}

void CTexturePtr::Set(int32_t kind, const std::string& textureName) {
    // The old texture is released first, so without a manager or a match the holder ends up empty
    // rather than keeping its former texture.
    Reset();
    CTextureManager* manager = GetTextureManager();
    if (manager == nullptr)
        return;
    CTexture* found = manager->GetTexture(kind, textureName);
    if (found == nullptr)
        return;
    // This count belongs to the holder and is given back by Reset.
    ++found->refCount;
    texture = found;
}

int CTexturePtr::Load() {
    if (texture == nullptr)
        ReportFatalError("Final loading data to NULL texture!\n");
    // A loaded texture needs no manager; otherwise the answer is the manager's, or 0 when there is
    // none.
    if (texture->IsLoaded())
        return 1;
    CTextureManager* manager = GetTextureManager();
    return manager ? manager->LoadTexture(texture) : 0;
}
