// The soft shadow of a 3D object. The object's figures are flattened along
// the light gathered around it into a light-aligned plane, filled into the
// one shared 64 x 64 scratch texture, copied into the object's own texture
// and laid on the ground (and bridges) as a decal. Objects with cached static
// lighting keep their shadow until it is marked dirty; all others rebuild it
// every frame.
//
// The point buffers are shared by every object, so a shadow is never built
// twice at once; the projection and the rasterising walk the same figures
// with the same skips, so each figure's texel points are its own.

#include "client/Object3DClientSpecific.h"

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "core/FatalError.h"
#include "models/Figure.h"
#include "models/FigureMesh.h"
#include "render/DXDirect3DDevice.h"
#include "render/DXDirectDraw.h"
#include "render/DisplayLock.h"
#include "render/GeometryProcessor.h"
#include "render/GraphicsLib2D.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "world/Object3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>
#include <span>
#include <vector>

namespace {

// The shadow texture's side and the largest texel coordinate on it.
constexpr int32_t kShadowSide = 64;
constexpr float kShadowTexelSpan = 63.0f;
constexpr size_t kShadowRowBytes = kShadowSide * sizeof(uint16_t);
// The point buffers never start smaller than this.
constexpr size_t kMinimumShadowPoints = 4096;
// The lowest the shadow light may come from, and the slope (tan 20 degrees)
// a lower light is raised to.
constexpr float kMinimumElevation = std::numbers::pi_v<float> / 180.0f * 20.0f;
constexpr float kMinimumElevationSlope = 0.36397f;
// Luminance weights of a light's colour.
constexpr float kRedWeight = 0.3f;
constexpr float kGreenWeight = 0.6f;
constexpr float kBlueWeight = 0.1f;
constexpr float kStrongLightFactor = 10.0f;
// White at alpha 128; a unit's alpha scales 128 by its shadow strength.
constexpr uint32_t kShadowDiffuse = 0x80FFFFFFu;
constexpr float kShadowAlpha = 128.0f;
constexpr float kShadowDepthScale = 0.9999f;
// "ShadowQuality" that softens the image.
constexpr int32_t kSoftShadowQuality = 2;

struct SShadowScratch {
    std::vector<SShadowPoint> points;
    std::vector<SShadowTexelPoint> texels;
    // Per figure of the current shadow: where its points start and how many.
    std::vector<std::pair<size_t, size_t>> ranges;
};

float FullStrength(const CObject3D& /*unit*/) {
    return 1.0f;
}

CObject3DClientSpecific::FShadowStrength shadowStrength = &FullStrength;

SShadowScratch& Scratch() {
    static SShadowScratch scratch;
    return scratch;
}

// Grows both point buffers to hold `count` points (never below the minimum).
void GrowPointBuffers(SShadowScratch& scratch, size_t count) {
    const size_t wanted = std::max(count, kMinimumShadowPoints);
    if (scratch.points.size() < wanted)
        scratch.points.resize(wanted);
    if (scratch.texels.size() < wanted)
        scratch.texels.resize(wanted);
}

float Luminance(const CLight& light) {
    return kRedWeight * light.record.diffuse[0] + kGreenWeight * light.record.diffuse[1] +
           kBlueWeight * light.record.diffuse[2];
}

CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Divide(v, length) : v;
}

CQuaternion Conjugate(const CQuaternion& q) {
    return {q.w, -q.x, -q.y, -q.z};
}

float LengthSquared(const CVector3& v) {
    return CVector3::Dot(v, v);
}

// The figures that cast: the draw's own skips (parked far away, hidden).
bool CastsShadow(const CFigure* figure) {
    return figure && LengthSquared(figure->localPosition) <= CObject3DClientSpecific::kParkedDistanceSquared &&
           (figure->flags & CFigure::FlagHidden) == 0;
}

int32_t ToTexel(float value) {
    // Non-finite points (broken geometry) land on the first texel.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32_t>(std::clamp(std::nearbyint(value), -1.0e6f, 1.0e6f));
}

// The alpha-tested texture's texel data, as the textured fill reads it; empty
// when it has no 16-bit pixel memory.
std::span<const std::byte> AlphaSource(const CTexture* texture, uint32_t& rowBytes) {
    if (!texture || !texture->surface || !texture->surface->surface)
        return {};
    const platform::CGraphicsSurface& surface = *texture->surface->surface;
    platform::SSurfaceDesc desc;
    if (surface.GetSurfaceDesc(desc) != platform::gfx::kOk || desc.pixelFormat.bitCount != 16)
        return {};
    const std::vector<std::byte>& pixels = surface.GetPixels();
    rowBytes = static_cast<uint32_t>(platform::CGraphicsSurface::RowBytes(desc.pixelFormat, desc.width));
    // The top level only, never more than the memory holds.
    const size_t level =
        std::min(pixels.size(), platform::CGraphicsSurface::LevelBytes(desc.pixelFormat, desc.width, desc.height));
    return {pixels.data(), level};
}

} // namespace

// ---- Queries ----

void CObject3DClientSpecific::SetShadowStrength(FShadowStrength strength) {
    shadowStrength = strength ? strength : &FullStrength;
}

bool CObject3DClientSpecific::HasShadow() const {
    const CGameSettings& settings = GetGameSettings();
    if (settings.ShadowQuality <= 0 || !host)
        return false;
    switch (host->GetClassId()) {
    case EClassId::Unit:
        return settings.UnitShadow != 0;
    case EClassId::Tree:
        return settings.FloraShadow != 0;
    default:
        return settings.BuildingShadow != 0;
    }
}

bool CObject3DClientSpecific::IsShadowVisible() const {
    if (!HasShadow())
        return false;
    const CTLPipeline* pipeline = GetVisualizator().pipeline.Get();
    if (!pipeline)
        return true;
    // A shadow not built yet (no volume) counts as crossing the view, so the
    // draw gets to build it.
    CBoundingVolume placed = shadowVolume;
    placed.centre = CVector3::Add(placed.centre, host->localPosition);
    return pipeline->ClassifyVolume(placed) != CTLPipeline::kVolumeOutside;
}

void CObject3DClientSpecific::FreeShadow() {
    ReleaseShadow();
}

void CObject3DClientSpecific::ReleaseShadow() {
    ClearShadowDecal();
    ReleaseAndClear(shadowTexture);
    shadowMinX = shadowMinY = shadowMaxX = shadowMaxY = 0.0f;
}

void CObject3DClientSpecific::ClearShadowDecal() {
    shadowPositions.RemoveAll();
    shadowTexCoords.RemoveAll();
    shadowIndices.RemoveAll();
    shadowVertexCount = 0;
    shadowVolume.Clear();
}

CVector3 CObject3DClientSpecific::ShadowLightDirection(CLightManager* lights, const CVector3& at) {
    CVector3 sum{};
    if (lights) {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(lights); object; object = walk.Next()) {
            const auto* light = dynamic_cast<const CLight*>(object);
            if (!light || (light->flags & (kLightNoShadow | kLightSwitchedOff)) != 0)
                continue;
            if (light->GetKind() == CLight::kPointKind) {
                const CVector3 away = CVector3::Subtract(at, light->worldPosition);
                const float d2 = LengthSquared(away);
                if (!(d2 < light->squaredRange))
                    continue;
                float weight = (1.0f - d2 * light->inverseSquaredRange) * Luminance(*light);
                if ((light->flags & kLightStrong) != 0)
                    weight *= kStrongLightFactor;
                const CVector3 direction = d2 > 0.0f ? CVector3::Divide(away, std::sqrt(d2)) : CVector3{};
                sum = CVector3::Add(sum, CVector3::Scale(direction, weight));
            } else {
                const CVector3 direction{light->record.direction[0], light->record.direction[1],
                                         light->record.direction[2]};
                sum = CVector3::Add(sum, CVector3::Scale(direction, Luminance(*light)));
            }
        }
    }
    CVector3 light = Normalised(sum);
    if (!(LengthSquared(light) > 0.0f) || !std::isfinite(light.x + light.y + light.z))
        return {0.0f, 0.0f, -1.0f};
    const float horizontal = std::sqrt(light.x * light.x + light.y * light.y);
    if (std::atan2(std::fabs(light.z), horizontal) < kMinimumElevation) {
        light.z = -kMinimumElevationSlope * horizontal;
        light = Normalised(light);
    }
    return light;
}

// ---- The draw ----

int CObject3DClientSpecific::DrawShadow(int32_t /*pass*/) {
    if (!HasShadow() || (host->flags & kOwnerNoShadow) != 0 || host->IsHidden())
        return 1;
    CWorldClient* world = GetClientWorld();
    if (!shadowTexture) {
        CTextureManager* manager = world ? world->GetTextures() : nullptr;
        CTexture* made = manager ? manager->CreateSmallDynamicTexture() : nullptr;
        if (!made)
            ReportFatalError("Can't create texture for shadow rendering!\n");
        ++made->refCount;
        shadowTexture = made;
        char name[16];
        std::snprintf(name, sizeof name, "SR%d", static_cast<int>(host->GetKey()));
        shadowTexture->name = name;
        flags |= kShadowDirty;
    }

    const uint32_t lighting = host->flags & (kOwnerStaticLighting | kOwnerLightingCached);
    const bool rebuild =
        (host->flags & kOwnerStaticLighting) == 0 || lighting == kOwnerStaticLighting || (flags & kShadowDirty) != 0;
    if (rebuild) {
        const CVector3 light = ShadowLightDirection(world ? world->GetLights() : nullptr, host->localPosition);
        CQuaternion alignment;
        RotationToXAxis(light, alignment);
        bool onBridges = true;
        for (const CFigure* figure : host->figures)
            if (CastsShadow(figure) && (figure->bounds.flags & CWorldClient::kFigureFlagBridge) != 0)
                onBridges = false;
        if (RasterizeShadow(light, alignment))
            BuildShadowDecal(light, alignment, onBridges);
        else
            ClearShadowDecal();
        flags &= ~kShadowDirty;
    }

    if (shadowVertexCount <= 0)
        return 1;
    CVisualizator3D& renderer = GetVisualizator();
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (!device)
        return 1;
    uint32_t diffuse = kShadowDiffuse;
    if (host->GetClassId() == EClassId::Unit) {
        const float strength = shadowStrength(*host);
        const float alpha = std::isfinite(strength) ? std::clamp(strength * kShadowAlpha, 0.0f, 255.0f) : 0.0f;
        diffuse = (static_cast<uint32_t>(std::nearbyint(alpha)) << 24) | (kShadowDiffuse & 0x00FFFFFFu);
    }
    renderer.SetTexture(0, shadowTexture);
    const uint32_t fade = std::min<uint32_t>(BorderFadeAt(host->localPosition.x, host->localPosition.y), 255u);
    device->DrawCulled(shadowPositions.GetData(), shadowTexCoords.GetData(),
                       static_cast<uint32_t>(shadowPositions.GetSize()), shadowIndices.GetData(),
                       static_cast<uint32_t>(shadowIndices.GetSize()), diffuse, fade << 24, nullptr, kShadowDepthScale);
    return 1;
}

bool CObject3DClientSpecific::RasterizeShadow(const CVector3& light, const CQuaternion& alignment) {
    CVisualizator3D& renderer = GetVisualizator();
    const CTLPipeline* pipeline = renderer.pipeline.Get();
    if (!pipeline || !pipeline->processor)
        return false;
    SShadowScratch& scratch = Scratch();
    GrowPointBuffers(scratch, 0);
    scratch.ranges.clear();

    // The owner turned so that the light's horizontal part runs along +x,
    // then flattened along the light onto its own ground plane. The owner's
    // own placement is left as it is: the turn lives only in this matrix.
    CMatrix4 projection;
    CTLPipeline::BuildShadowProjection(projection, light);
    CQuaternion turned = host->localOrientation;
    turned.PreMultiply(alignment);
    CMatrix4 flattened;
    CMatrix4::Multiply(flattened, projection, CMatrix4::Placement(turned, {}));

    SShadowExtent extent;
    size_t used = 0;
    CFigureMeshBase* mesh = host->figureMesh;
    for (CFigure* figure : host->figures) {
        if (!CastsShadow(figure))
            continue;
        CMatrix4 matrix;
        CMatrix4::Multiply(matrix, flattened, CMatrix4::Placement(figure->localOrientation, figure->localPosition));
        size_t needed = figure->positions.size() * SPositionBlock::kLanes;
        SFigurePartGeometry geometry;
        if (mesh && mesh->GetPartGeometry(figure->name, geometry))
            needed = static_cast<size_t>(std::max(geometry.blockCount, 0)) * SPositionBlock::kLanes;
        GrowPointBuffers(scratch, used + needed);
        const std::span<SShadowPoint> out = std::span(scratch.points).subspan(used);
        int32_t written = 0;
        if (mesh) {
            const std::span<const CVector3> offsets(figure->vertexOffsets.GetData(),
                                                    static_cast<size_t>(figure->vertexOffsets.GetSize()));
            written = mesh->ProjectShadow(figure->name, offsets, matrix, out, extent);
        } else {
            written = figure->ProjectShadow(*pipeline->processor, matrix, out, extent);
        }
        scratch.ranges.emplace_back(used, static_cast<size_t>(std::max(written, 0)));
        used += static_cast<size_t>(std::max(written, 0));
    }

    shadowMinX = extent.minX;
    shadowMinY = extent.minY;
    shadowMaxX = extent.maxX;
    shadowMaxY = extent.maxY;
    const float width = extent.maxX - extent.minX;
    const float height = extent.maxY - extent.minY;
    // Nothing cast, or a shadow without width or depth: no texel mapping exists.
    if (used == 0 || !std::isfinite(width) || !std::isfinite(height) || !(width > 0.0f) || !(height > 0.0f))
        return false;
    const float sx = kShadowTexelSpan / width;
    const float sy = kShadowTexelSpan / height;
    const float ox = -sx * extent.minX;
    const float oy = -sy * extent.minY;
    for (size_t i = 0; i < used; ++i)
        scratch.texels[i] = {ToTexel(sx * scratch.points[i].x + ox), ToTexel(sy * scratch.points[i].y + oy)};

    CWorldClient* world = GetClientWorld();
    CTextureManager* manager = world ? world->GetTextures() : nullptr;
    CTexture* target = manager ? manager->GetScratchTexture() : nullptr;
    if (!target)
        ReportFatalError("Can't create texture for shadow rendering!\n");
    std::unique_lock display(GetDisplayLock());
    platform::SLockedSurface locked;
    platform::CGraphicsSurface* surface = target->surface ? target->surface->surface.get() : nullptr;
    if (!surface || surface->Lock(locked, platform::lock::kWait | platform::lock::kWriteOnly) != platform::gfx::kOk)
        ReportFatalError("Can't lock render surface for texture \"%s\"\n", target->name.c_str());
    if (!locked.bits || locked.width < kShadowSide || locked.height < kShadowSide || locked.pitch < 0 ||
        static_cast<size_t>(locked.pitch) < kShadowRowBytes) {
        surface->Unlock();
        ReportFatalError("Can't lock render surface for texture \"%s\"\n", target->name.c_str());
    }
    const size_t pitch = static_cast<size_t>(locked.pitch);
    const std::span<std::byte> bits(locked.bits, pitch * (kShadowSide - 1) + kShadowRowBytes);
    for (int32_t row = 0; row < kShadowSide; ++row)
        std::memset(bits.data() + pitch * static_cast<size_t>(row), 0, kShadowRowBytes);

    STriangleRecord record;
    record.destination = bits;
    record.pitch = static_cast<uint32_t>(pitch);
    record.width = kShadowSide;
    record.height = kShadowSide;
    if (primarySlot && primarySlot->texture && (primarySlot->texture->flags & kTextureAlphaTested) != 0)
        record.texture = AlphaSource(primarySlot->texture, record.textureRowBytes);

    const CGraphicsProcessor2D& rasteriser = GetGraphicsProcessor();
    size_t figureIndex = 0;
    for (CFigure* figure : host->figures) {
        if (!CastsShadow(figure))
            continue;
        const auto [first, count] = scratch.ranges[figureIndex++];
        if (count == 0)
            continue;
        const std::span<const SShadowTexelPoint> points = std::span(scratch.texels).subspan(first, count);
        if (mesh)
            mesh->RasterizeShadow(figure->name, points, record);
        else
            figure->RasterizeShadow(rasteriser, points, record);
    }
    if (GetGameSettings().ShadowQuality == kSoftShadowQuality) {
        // The filters take the image packed; the surface's rows may lie wider apart.
        std::array<std::byte, kShadowRowBytes * kShadowSide> packed;
        for (int32_t row = 0; row < kShadowSide; ++row)
            std::memcpy(packed.data() + kShadowRowBytes * static_cast<size_t>(row),
                        bits.data() + pitch * static_cast<size_t>(row), kShadowRowBytes);
        rasteriser.FilterBitmapA(packed, kShadowSide, kShadowSide);
        rasteriser.FilterBitmapB(packed, kShadowSide, kShadowSide);
        for (int32_t row = 0; row < kShadowSide; ++row)
            std::memcpy(bits.data() + pitch * static_cast<size_t>(row),
                        packed.data() + kShadowRowBytes * static_cast<size_t>(row), kShadowRowBytes);
    }
    surface->Unlock();
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (device && shadowTexture && shadowTexture->surface && shadowTexture->surface->surface)
        device->GetDevice().Load(*shadowTexture->surface->surface, *surface);
    return true;
}

void CObject3DClientSpecific::BuildShadowDecal(const CVector3& light, const CQuaternion& alignment, bool onBridges) {
    CWorldClient* world = GetClientWorld();
    if (!world) {
        ClearShadowDecal();
        return;
    }
    // The extent's corners turned back out of the light-aligned frame, laid
    // at the owner's height: columns 3 (origin), 2 (U end) and 0 (V end)
    // span the texture's u and v.
    const CQuaternion back = Conjugate(alignment);
    const CVector3& p = host->localPosition;
    const std::array<CVector3, 4> corners = {CVector3{shadowMinX, shadowMaxY, 0.0f},
                                             {shadowMaxX, shadowMaxY, 0.0f},
                                             {shadowMaxX, shadowMinY, 0.0f},
                                             {shadowMinX, shadowMinY, 0.0f}};
    CMatrix4 box;
    for (int32_t i = 0; i < 4; ++i) {
        const CVector3 turned = back.RotateVector(corners[static_cast<size_t>(i)]);
        box.m[0][i] = turned.x + p.x;
        box.m[1][i] = turned.y + p.y;
        box.m[2][i] = p.z;
        box.m[3][i] = 1.0f;
    }
    const CVector3 centre = CVector3::Add(host->localOrientation.RotateVector(host->bounds.centre), p);
    shadowVertexCount = world->BuildDecal(light, centre, host->bounds.radius, box, shadowPositions, shadowTexCoords,
                                          shadowIndices, onBridges);
    const CTLPipeline* pipeline = GetVisualizator().pipeline.Get();
    if (shadowVertexCount > 0 && pipeline && pipeline->processor) {
        pipeline->processor->ComputeBounds(
            shadowVolume, std::span(shadowPositions.GetData(), static_cast<size_t>(shadowPositions.GetSize())),
            shadowVertexCount);
        shadowVolume.centre = CVector3::Subtract(shadowVolume.centre, p);
    } else {
        shadowVolume.Clear();
    }
}
