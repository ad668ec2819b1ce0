/*
 * Turns positions, corners and texture coordinates into screen vertices and hands them to the
 * graphics device. Mesh and culled draws follow one route: transform blocks of four points, build
 * vertices in the scratch arrays and, if the shape crosses the volume, clip and project them. The
 * last step goes to the effect draw or the two-pass draw, which set states and textures before the
 * primitive call. The current effect is held by a reference count. The scratch arrays are filled
 * before the display lock is taken, so these draws have to come one at a time.
 */
#include "render/DXDirect3DDevice.h"

// The device's draws: vertices under the current render effect (one pass, or
// one pass per state block with the three blend states kept and restored),
// two-texture draws, meshes transformed (and clipped when they cross the view
// volume) by the transform library, and volume-tested quads. Every draw goes
// through one primitive call under the display lock and adds to the frame
// counters; the device's answer is kept as the last result, never checked.
//
// The scratch arrays are shared by all mesh and culled draws and only grow,
// so a frame allocates nothing once its largest mesh has been drawn.

#include "models/BoundingVolume.h"
#include "render/DisplayLock.h"
#include "render/GeometryProcessor.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

namespace {

constexpr uint32_t kGeneratedCoordinates = 0xFFFF; // an index above this carries a generation mode
// Clipping can turn one corner or index into several; room for ten of each is made up front.
constexpr int32_t kClipReserve = 10;

// The first two arrays hold one entry per transformed point, the next two one per mesh corner, or
// per point in a culled draw. The clipper is given the last three as arrays, not as spans, because
// its output can be longer than its input.
struct SScratch {
    CAlignedArray<STransformedPoint> points;
    CAlignedArray<uint8_t> pointFlags;
    CAlignedArray<STexturedScreenVertex> vertices;
    CAlignedArray<uint8_t> vertexFlags;
    CAlignedArray<uint16_t> clippedIndices;
};

// Built on the first call and kept until the program ends. The vertices of one draw are good only
// until the next mesh or culled draw fills the same arrays.
SScratch& Scratch() {
    static SScratch scratch;
    return scratch;
}

// Sets the size (never shrinking the storage; a size of 0 keeps it too).
template <typename T> void Size(CAlignedArray<T>& array, int64_t n) {
    // A count of 0 becomes 1, so an array can have a size of 1 with nothing meaningful in it.
    // Callers therefore pass their own counts to spans and draws, not the array's size.
    const int32_t wanted = static_cast<int32_t>(std::clamp<int64_t>(n, 1, INT32_MAX));
    array.SetSize(wanted);
}

// Sets the larger size first so that the storage grows, then the size wanted. For 300 corners that
// cross the volume the reserve is 3000: the array reports 300, and the clipper can add up to 2700
// more without a new allocation.
template <typename T> void Reserve(CAlignedArray<T>& array, int64_t n, int64_t reserve) {
    Size(array, reserve);
    Size(array, n);
}

// Rounds in the current rounding mode; by default a half goes to the even number, so 30.5 gives 30
// and 31.5 gives 32. Values beyond the range of int32_t stop at its ends, because converting them
// directly is undefined behaviour.
int32_t RoundToPixel(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    // The comparison is negated so that NaN, which compares false with everything, also ends here
    // and gives INT32_MIN.
    if (!(r > INT32_MIN))
        return INT32_MIN;
    if (!(r < INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(r);
}

// The final draw of a mesh: under the effect, or in two passes of two surfaces.
struct SFinalDraw {
    // The two surfaces are read only when twoPass is set. A default object, as DrawMesh passes it,
    // draws under the current effect.
    CDXDirectDrawSurface* first = nullptr;
    CDXDirectDrawSurface* second = nullptr;
    bool twoPass = false;

    void operator()(CDXDirect3DDevice& device, const STexturedScreenVertex* vertices, uint32_t vertexCount,
                    const uint16_t* indices, uint32_t indexCount) const {
        if (twoPass)
            device.DrawTwoPass(first, second, platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat, vertices,
                               vertexCount, indices, indexCount, 0);
        else
            device.DrawWithEffect(platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat, vertices, vertexCount,
                                  indices, indexCount, 0);
    }
};

} // namespace

// ---- Binding that knows textures and effects ----

void CDXDirect3DDevice::SetStageTexture(uint32_t stage, CTexture* texture) {
    // A null texture is passed on as a null surface, so callers need no check of their own.
    SetStageSurface(stage, texture != nullptr ? texture->GetSurface() : nullptr);
}

// Tries the cached texture first, then a lookup by name. An empty name, a missing manager or an
// unknown name gives the stage a null surface, so it does not keep the texture of an earlier draw.
void CDXDirect3DDevice::BindTexture(uint32_t stage, CEffectStageTexture& texture) {
    if (texture.cached != nullptr) {
        SetStageTexture(stage, texture.cached);
        return;
    }
    if (texture.name.empty()) {
        SetStageSurface(stage, nullptr);
        return;
    }
    CTextureManager* manager = GetTextureManager();
    CTexture* found = manager != nullptr ? manager->FindTexture(texture.name) : nullptr;
    // A failed lookup is not remembered: the next draw asks again and finds the texture once the
    // manager has it.
    if (found == nullptr) {
        SetStageSurface(stage, nullptr);
        return;
    }
    // Stored in the effect instance's own entry, so later draws take the first branch and skip the
    // lookup.
    texture.SetCached(found);
    SetStageTexture(stage, found);
}

void CDXDirect3DDevice::SetEffect(CRenderEffectInstance* effect) {
    // The new reference is taken before the old one is let go. Setting the same effect again at a
    // count of 1 goes to 2 and back to 1; in the other order it would reach 0 while still wanted.
    if (effect != nullptr)
        ++effect->refCount;
    CRenderEffectInstance* old = currentEffect;
    currentEffect = effect;
    if (old != nullptr)
        old->Release();
    // With no effect, DrawWithEffect changes no stage states, so a second stage left on by the
    // last effect has to be switched off here. lastResult keeps the answer to the second call
    // only.
    if (effect == nullptr) {
        Device().SetTextureStageState(1, platform::TSS_COLOROP, platform::TOP_DISABLE);
        lastResult = Device().SetTextureStageState(1, platform::TSS_ALPHAOP, platform::TOP_DISABLE);
    }
}

// ---- Effect and two-pass draws ----

namespace {

// One primitive call under the display lock, counted.
void DrawPrimitiveCounted(CDXDirect3DDevice& device, uint32_t primitiveType, uint32_t vertexFormat,
                          const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                          uint32_t flags) {
    {
        // The lock covers the device call alone; the counters are updated after it is released.
        std::lock_guard guard(GetDisplayLock());
        device.lastResult = device.Device().DrawIndexedPrimitive(primitiveType, vertexFormat, vertices, vertexCount,
                                                                 indices, indexCount, flags);
    }
    // Counts triangles as in a triangle list: 36 indices add 12.
    device.CountDraw(vertexCount, indexCount / 3);
}

} // namespace

// Without an instance the draw uses the device's states as they stand; an instance without an
// effect adds only its blend. With an effect, fewer than two state blocks mean one pass and more
// mean one pass per block. The return value is 1 in each case; the device's own answer is in
// lastResult.
int32_t CDXDirect3DDevice::DrawWithEffect(uint32_t primitiveType, uint32_t vertexFormat, const void* vertices,
                                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                          uint32_t flags) {
    platform::CGraphicsDevice& device = Device();
    const auto draw = [&] {
        DrawPrimitiveCounted(*this, primitiveType, vertexFormat, vertices, vertexCount, indices, indexCount, flags);
    };
    CRenderEffectInstance* instance = currentEffect;
    CRenderEffect* effect = instance != nullptr ? instance->effect : nullptr;
    if (instance == nullptr) {
        draw();
        return 1;
    }
    const size_t blockCount = effect != nullptr ? effect->stateBlocks.size() : 0;
    // Without blend, blending is switched off only for a single pass. With two or more blocks the
    // states are left alone here, so that the caller's values can be kept below.
    if (instance->blend) {
        device.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
        device.SetRenderState(platform::RS_SRCBLEND, instance->sourceBlend);
        device.SetRenderState(platform::RS_DESTBLEND, instance->destinationBlend);
    } else if (blockCount < 2) {
        device.SetRenderState(platform::RS_ALPHABLENDENABLE, 0);
    }
    if (effect == nullptr) {
        draw();
        return 1;
    }

    // An instance with fewer stage textures than its effect's stages leaves the rest as they are.
    std::vector<CEffectStageTexture>& textures = instance->stageTextures;
    const auto stageTexture = [&](size_t i) { return i < textures.size() ? &textures[i] : nullptr; };
    // A negative count becomes 0 and one above the device's stage count is cut to it, so the stage
    // loops stay within the stages the device has.
    const uint32_t firstPassStages =
        static_cast<uint32_t>(std::clamp<int32_t>(effect->firstPassStages, 0, platform::CGraphicsDevice::kStageCount));

    if (blockCount >= 2) {
        // These are read after the instance's own blend was set above. For an instance with blend,
        // the values put back at the end are therefore its own; for one without, they are the
        // caller's.
        uint32_t keptEnable = 0;
        uint32_t keptSource = 0;
        uint32_t keptDestination = 0;
        device.GetRenderState(platform::RS_ALPHABLENDENABLE, keptEnable);
        device.GetRenderState(platform::RS_SRCBLEND, keptSource);
        device.GetRenderState(platform::RS_DESTBLEND, keptDestination);
        // The first pass is blended too, with the instance's factors, whatever its blend flag
        // says.
        device.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
        device.SetRenderState(platform::RS_SRCBLEND, instance->sourceBlend);
        device.SetRenderState(platform::RS_DESTBLEND, instance->destinationBlend);

        // The block is applied before the per-stage settings, so that the instance's coordinate
        // indices and textures win over what the block may hold for the same stages.
        device.ApplyStateBlock(effect->stateBlocks[0]);
        for (uint32_t stage = 0; stage < firstPassStages; ++stage) {
            CEffectStageTexture* texture = stageTexture(stage);
            if (texture == nullptr)
                continue;
            // A plain index such as 1 leaves the transform flags as they are; one above 0xFFFF
            // also needs the two-component texture transform switched on.
            if (texture->texCoordIndex > kGeneratedCoordinates)
                device.SetTextureStageState(stage, platform::TSS_TEXTURETRANSFORMFLAGS,
                                            platform::kTextureTransformCount2);
            device.SetTextureStageState(stage, platform::TSS_TEXCOORDINDEX, texture->texCoordIndex);
            BindTexture(stage, *texture);
        }
        draw();

        // Later passes use stage 0 only, each with one texture that follows those of the first
        // pass. With two first-pass stages and three blocks, pass 1 takes entry 2 + 1 - 1 = 2 and
        // pass 2 takes entry 3.
        for (size_t pass = 1; pass < blockCount; ++pass) {
            device.ApplyStateBlock(effect->stateBlocks[pass]);
            CEffectStageTexture* texture = stageTexture(firstPassStages + pass - 1);
            // A pass with no texture entry still draws, with whatever its state block and the
            // earlier passes left on stage 0.
            if (texture != nullptr) {
                if (texture->texCoordIndex > kGeneratedCoordinates)
                    device.SetTextureStageState(0, platform::TSS_TEXTURETRANSFORMFLAGS,
                                                platform::kTextureTransformCount2);
                device.SetTextureStageState(0, platform::TSS_TEXCOORDINDEX, texture->texCoordIndex);
                BindTexture(0, *texture);
            }
            draw();
        }

        device.SetRenderState(platform::RS_ALPHABLENDENABLE, keptEnable);
        device.SetRenderState(platform::RS_SRCBLEND, keptSource);
        device.SetRenderState(platform::RS_DESTBLEND, keptDestination);
        return 1;
    }

    // An effect without blocks draws over the states already set; only its textures and the blend
    // are applied.
    if (blockCount == 1)
        device.ApplyStateBlock(effect->stateBlocks[0]);
    for (uint32_t stage = 0; stage < firstPassStages; ++stage) {
        CEffectStageTexture* texture = stageTexture(stage);
        if (texture == nullptr)
            continue;
        device.SetTextureStageState(stage, platform::TSS_TEXCOORDINDEX, texture->texCoordIndex);
        if (texture->texCoordIndex > kGeneratedCoordinates)
            device.SetTextureStageState(stage, platform::TSS_TEXTURETRANSFORMFLAGS, platform::kTextureTransformCount2);
        BindTexture(stage, *texture);
    }
    draw();
    return 1;
}

int32_t CDXDirect3DDevice::DrawTwoPass(CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
                                       uint32_t primitiveType, uint32_t vertexFormat, const void* vertices,
                                       uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                       uint32_t flags) {
    platform::CGraphicsDevice& device = Device();
    // The first pass blends as the device is set at that moment. Since blending is left on at the
    // end, a caller that wants an opaque first pass has to turn it off before each call.
    SetStageSurface(0, first);
    DrawPrimitiveCounted(*this, primitiveType, vertexFormat, vertices, vertexCount, indices, indexCount, flags);
    // The second texture is laid over the first by its alpha; the blend stays for the caller.
    device.SetRenderState(platform::RS_SRCBLEND, platform::BLEND_SRCALPHA);
    device.SetRenderState(platform::RS_DESTBLEND, platform::BLEND_INVSRCALPHA);
    device.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
    SetStageSurface(0, second);
    device.SetTextureStageState(0, platform::TSS_TEXCOORDINDEX, 0);
    DrawPrimitiveCounted(*this, primitiveType, vertexFormat, vertices, vertexCount, indices, indexCount, flags);
    return 1;
}

// ---- Mesh and culled draws ----

namespace {

// Answers kAllOutside when there was nothing to draw, kAllInside after a draw without clipping,
// and kSomeOutside once the clipper was needed, even if it left nothing. finalDraw decides only
// how the finished vertices reach the device.
int32_t DrawMeshWith(CDXDirect3DDevice& device, const CMeshDrawRecord& record, const SFinalDraw& finalDraw) {
    if (!device.pipeline || record.positions == nullptr || record.positionBlockCount == 0)
        return kAllOutside;
    const CTLPipeline& pipeline = *device.pipeline;
    const CGeometryProcessor& processor = *pipeline.processor;
    SScratch& s = Scratch();

    // Positions come four to a block, so 25 blocks give 100 points. The product is made in 64 bits
    // so that a large block count cannot wrap.
    const int64_t pointCount = int64_t{4} * record.positionBlockCount;
    Size(s.points, pointCount);
    const std::span<const SPositionBlock> blocks(record.positions, record.positionBlockCount);
    const std::span<STransformedPoint> points(s.points.GetData(), static_cast<size_t>(pointCount));
    int32_t answer = kAllInside;
    // A mesh without this flag is taken as wholly inside: it goes through the screen stack and
    // gets no point flags. With the flag it goes through the clip stack, and the answer decides
    // whether clipping is needed.
    if ((record.flags & CMeshDrawRecord::kMayCross) != 0) {
        Size(s.pointFlags, pointCount);
        answer = processor.TransformClip(pipeline.Top(CTLPipeline::kStackClip), blocks, points,
                                         std::span<uint8_t>(s.pointFlags.GetData(), static_cast<size_t>(pointCount)));
    } else {
        processor.Transform(pipeline.Top(CTLPipeline::kStackScreen), blocks, points);
    }
    if (answer == kAllOutside)
        return kAllOutside;

    const uint32_t colourCount = 4 * record.colourBlockCount;
    // The colours are written into the record's own arrays and stay there after the draw. Only the
    // low byte of alpha counts and it lands in the top byte of specular: 0x80 gives 0x80000000.
    if ((record.flags & CMeshDrawRecord::kConstantColour) != 0) {
        if (record.diffuse != nullptr)
            std::fill_n(record.diffuse, colourCount, device.ambientColour);
        if (record.specular != nullptr)
            std::fill_n(record.specular, colourCount, (record.alpha & 0xFFu) << 24);
    }

    // One screen vertex per corner; a corner naming a position or colour the
    // record does not have takes zeros there.
    const uint32_t cornerCount = record.corners != nullptr ? record.cornerCount : 0;
    const bool offset = record.uOffset != 0.0f || record.vOffset != 0.0f;
    const bool crossing = answer != kAllInside;
    Reserve(s.vertices, cornerCount, crossing ? int64_t{kClipReserve} * cornerCount : cornerCount);
    if (crossing)
        Reserve(s.vertexFlags, cornerCount, int64_t{kClipReserve} * cornerCount);
    for (uint32_t c = 0; c < cornerCount; ++c) {
        // A corner is three indices in a row, for position, colour and texture coordinate: corner
        // 2 reads entries 6, 7 and 8.
        const uint16_t position = record.corners[3 * c];
        const uint16_t colour = record.corners[3 * c + 1];
        const uint16_t texCoord = record.corners[3 * c + 2];
        STexturedScreenVertex& v = s.vertices[static_cast<int32_t>(c)];
        v = {};
        if (position < pointCount) {
            const STransformedPoint& p = s.points[position];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.rhw = p.rhw;
        }
        if (colour < colourCount) {
            v.diffuse = record.diffuse != nullptr ? record.diffuse[colour] : 0;
            v.specular = record.specular != nullptr ? record.specular[colour] : 0;
        }
        if (record.texCoords != nullptr) {
            v.u = record.texCoords[texCoord].u;
            v.v = record.texCoords[texCoord].v;
            if (offset) {
                v.u += record.uOffset;
                v.v += record.vOffset;
            }
        }
        // The clipper works on corners, so each takes over the flag of its point. A corner without
        // a position is marked outside, so that its zeros do not pass for a visible point.
        if (crossing)
            s.vertexFlags[static_cast<int32_t>(c)] =
                position < pointCount ? s.pointFlags[position] : static_cast<uint8_t>(kOutsideMask);
    }

    // With an answer of kAllInside the points are used as screen coordinates, so no projection
    // follows. The rectangle covers the transformed points, including those that no corner names.
    if (!crossing) {
        if ((record.flags & CMeshDrawRecord::kScreenRect) != 0)
            device.ComputeScreenRect(s.points.GetData(), static_cast<uint32_t>(pointCount));
        if (device.VertexFogFlag != 0)
            processor.ApplyFog(std::span<STexturedScreenVertex>(s.vertices.GetData(), cornerCount));
        finalDraw(device, s.vertices.GetData(), cornerCount, record.indices, record.indexCount);
        return kAllInside;
    }

    // Goes in as the number of corners and comes back as the number of vertices after clipping.
    int32_t vertexCount = static_cast<int32_t>(cornerCount);
    int32_t indexCount = 0;
    Reserve(s.clippedIndices, record.indexCount, int64_t{kClipReserve} * record.indexCount);
    processor.ClipTriangles(
        s.vertices, s.vertexFlags,
        std::span<const uint16_t>(record.indices, record.indices != nullptr ? record.indexCount : 0), s.clippedIndices,
        vertexCount, indexCount);
    if (vertexCount == 0 || indexCount == 0)
        return kSomeOutside;
    Size(s.vertices, vertexCount);
    Size(s.clippedIndices, indexCount);
    const std::span<STexturedScreenVertex> clipped(s.vertices.GetData(), static_cast<size_t>(vertexCount));
    // Projection waits for clipping, because a perspective divide has no useful result for points
    // at or behind the eye. Fog and the rectangle come later still, since they work on projected
    // vertices.
    processor.ProjectVertices(clipped);
    if (device.VertexFogFlag != 0)
        processor.ApplyFog(clipped);
    // Vertices flagged as outside can remain in the array after clipping; passing the flags keeps
    // them from stretching the rectangle.
    if ((record.flags & CMeshDrawRecord::kScreenRect) != 0)
        device.ComputeScreenRect(s.vertices.GetData(), static_cast<uint32_t>(vertexCount), s.vertexFlags.GetData());
    finalDraw(device, s.vertices.GetData(), static_cast<uint32_t>(vertexCount), s.clippedIndices.GetData(),
              static_cast<uint32_t>(indexCount));
    return kSomeOutside;
}

} // namespace

int32_t CDXDirect3DDevice::DrawMesh(const CMeshDrawRecord& record) {
    return DrawMeshWith(*this, record, SFinalDraw{});
}

int32_t CDXDirect3DDevice::DrawMeshTwoPass(CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
                                           const CMeshDrawRecord& record) {
    return DrawMeshWith(*this, record, SFinalDraw{first, second, true});
}

// Makes one vertex per transformed point, without a corner table: a block gives four, so indices
// 0, 1, 2, 0, 2, 3 draw it as a quad. texCoords, when given, needs four entries per block. One
// diffuse and one specular colour serve the whole draw, and the answers mean the same as for a
// mesh.
int32_t CDXDirect3DDevice::DrawCulled(const SPositionBlock* positions, const STexCoord* texCoords, uint32_t blockCount,
                                      const uint16_t* indices, uint32_t indexCount, uint32_t diffuse, uint32_t specular,
                                      const CBoundingVolume* volume, float depthScale) {
    if (!pipeline || positions == nullptr || blockCount == 0)
        return kAllOutside;
    const CGeometryProcessor& library = *pipeline->processor;
    SScratch& s = Scratch();
    const int64_t pointCount = int64_t{4} * blockCount;
    Size(s.points, pointCount);
    Size(s.pointFlags, pointCount);
    const int32_t answer =
        pipeline->TransformCulled(std::span<const SPositionBlock>(positions, blockCount),
                                  std::span<STransformedPoint>(s.points.GetData(), static_cast<size_t>(pointCount)),
                                  std::span<uint8_t>(s.pointFlags.GetData(), static_cast<size_t>(pointCount)), volume);
    if (answer == kAllOutside)
        return kAllOutside;

    const bool crossing = answer != kAllInside;
    Reserve(s.vertices, pointCount, crossing ? kClipReserve * pointCount : pointCount);
    for (int32_t i = 0; i < static_cast<int32_t>(pointCount); ++i) {
        const STransformedPoint& p = s.points[i];
        const STexCoord uv = texCoords != nullptr ? texCoords[i] : STexCoord{0.0f, 0.0f};
        s.vertices[i] = {p.x, p.y, p.z, p.rhw, diffuse, specular, uv.u, uv.v};
    }
    // Used after projection in the clipped path, so that clipping and projection work on the
    // unscaled depth. A scale of 1 skips the loop.
    const auto scaleDepth = [&](int32_t count) {
        if (depthScale != 1.0f)
            for (int32_t i = 0; i < count; ++i)
                s.vertices[i].z *= depthScale;
    };

    if (!crossing) {
        scaleDepth(static_cast<int32_t>(pointCount));
        DrawWithEffect(platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat, s.vertices.GetData(),
                       static_cast<uint32_t>(pointCount), indices, indexCount, 0);
        return kAllInside;
    }

    // Vertices and points match one to one here, so the flags are copied unchanged. They move to
    // vertexFlags because that is the array given spare room for the clipper.
    Reserve(s.vertexFlags, pointCount, kClipReserve * pointCount);
    std::copy_n(s.pointFlags.GetData(), pointCount, s.vertexFlags.GetData());
    Reserve(s.clippedIndices, indexCount, int64_t{kClipReserve} * indexCount);
    int32_t vertexCount = static_cast<int32_t>(pointCount);
    int32_t clippedCount = 0;
    library.ClipTriangles(s.vertices, s.vertexFlags,
                          std::span<const uint16_t>(indices, indices != nullptr ? indexCount : 0), s.clippedIndices,
                          vertexCount, clippedCount);
    if (vertexCount == 0 || clippedCount == 0)
        return kSomeOutside;
    Size(s.vertices, vertexCount);
    library.ProjectVertices(std::span<STexturedScreenVertex>(s.vertices.GetData(), static_cast<size_t>(vertexCount)));
    scaleDepth(vertexCount);
    DrawWithEffect(platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat, s.vertices.GetData(),
                   static_cast<uint32_t>(vertexCount), s.clippedIndices.GetData(), static_cast<uint32_t>(clippedCount),
                   0);
    return kSomeOutside;
}

// ---- Screen rectangle ----

namespace {

// The limits start inside out, so the first point sets all four sides. Points (10.4, 20.6) and
// (30.2, 5.0) give left 10, top 5, right 30 and bottom 21.
struct SBounds {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    bool any = false;

    void Add(float x, float y) {
        // The running value stands first on purpose: std::min and std::max return their first
        // argument when the other is NaN. Swapped, a NaN coordinate would replace the limit found
        // so far.
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        any = true;
    }
    SScreenRect Rect() const {
        // Without this an empty set would give the inverted start values, rounded to the ends of
        // the integer range.
        if (!any)
            return {};
        return {RoundToPixel(minX), RoundToPixel(minY), RoundToPixel(maxX), RoundToPixel(maxY)};
    }
};

} // namespace

// Replaces the rectangle of the previous call. With flags, only vertices whose flag is 0 count; if
// none is left, the rectangle is all zeros.
void CDXDirect3DDevice::ComputeScreenRect(const STexturedScreenVertex* vertices, uint32_t count, const uint8_t* flags) {
    SBounds bounds;
    for (uint32_t i = 0; i < count; ++i)
        if (flags == nullptr || flags[i] == 0)
            bounds.Add(vertices[i].x, vertices[i].y);
    screenRect = bounds.Rect();
}

void CDXDirect3DDevice::ComputeScreenRect(const STransformedPoint* points, uint32_t count) {
    SBounds bounds;
    for (uint32_t i = 0; i < count; ++i)
        bounds.Add(points[i].x, points[i].y);
    screenRect = bounds.Rect();
}
