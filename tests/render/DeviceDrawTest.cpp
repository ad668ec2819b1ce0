/*
 * Drives the device's mesh, culled, effect and two-pass draws against a recording back end and
 * checks the vertices, indices, render states and textures that each draw call received. A fixture
 * sets up device, pipeline and open scene, and the tests read the recorded draws and the device's
 * counters afterwards. Mesh and culled draws start from clip-space points, while effect draws send
 * a ready screen-space triangle, so the two halves can fail independently. Recorded draws hold the
 * states at the time of the call, whereas the device's own state queries show what is left behind.
 * Effects must be taken off the device before what they refer to goes away.
 */
#include "render/DXDirect3DDevice.h"

#include "models/BoundingVolume.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/GeometryProcessor.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::CGraphicsDevice;
using platform::SRecordedDraw;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;

// A device on the recording back end in a scene, with a pipeline whose clip
// matrix is the identity (the view volume is -1..1 in x and y, 0..1 in z) and
// whose screen matrix maps clip space onto the 800 x 600 target.
struct SDrawFixture {
    // The order of these members matters: the recording back end has to be in place before the
    // device is created, and reverse destruction releases the device first, then the window, then
    // the back end.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;

    // The pipeline and its matrices are set before BeginScene, so a test can draw as soon as the
    // fixture exists. Tests that loop over rows build a new fixture for each row, which starts the
    // draw list and the counters afresh.
    SDrawFixture() {
        device =
            CDXPtr<CDXDirect3DDevice>(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        device->pipeline = CDXPtr<CTLPipeline>(new CTLPipeline(""));
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        // The viewport goes into matrix slot 1 and the identity into slot 2, so clip coordinates
        // in a test equal the positions it passes in, and expected pixels can be worked out by
        // hand.
        device->pipeline->PushMatrix(1, viewport);
        device->pipeline->PushMatrix(2, CMatrix4{});
        CGeometryProcessor& library = *device->pipeline->processor;
        library.SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
        library.SetProjection(CMatrix4{});
        // The range 0 to 2 is chosen so that a vertex at eye distance 1 gets half fog, which the
        // constant colour test checks as the byte 0x80.
        library.SetFogRange(0.0f, 2.0f);
        Device().BeginScene();
    }
    // The scene is closed in the destructor body, while the device member is still alive.
    ~SDrawFixture() { Device().EndScene(); }

    CGraphicsDevice& Device() { return device->Device(); }
    // Returns the live list of the device created last, not a copy. It belongs to this fixture as
    // long as the test creates no second device.
    std::vector<SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }

    // Each call makes a separate 4 x 4 surface of 16 bits, with colour masks of 5, 6 and 5 bits.
    // Tests tell the surfaces apart by id, so the pixels are left unset.
    CDXPtr<CDXDirectDrawSurface> Texture() {
        platform::SSurfaceDesc desc;
        desc.flags = platform::SSurfaceDesc::kCaps | platform::SSurfaceDesc::kWidth | platform::SSurfaceDesc::kHeight |
                     platform::SSurfaceDesc::kPixelFormat;
        desc.caps = platform::caps::kTexture;
        desc.width = 4;
        desc.height = 4;
        desc.pixelFormat = platform::SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
        CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
        s->CreateDDSurface(device.Get(), desc);
        return s;
    }
};

// ---- Mesh records ----

// Positions in one block, corners i -> (position i, colour i, texture coordinate i).
struct SMesh {
    // Two blocks of four positions give room for eight points, which matches the eight entries of
    // the colour and texture coordinate arrays.
    std::array<SPositionBlock, 2> blocks{};
    std::array<uint32_t, 8> diffuse{};
    std::array<uint32_t, 8> specular{};
    std::array<STexCoord, 8> texCoords{};
    std::vector<uint16_t> corners;
    std::vector<uint16_t> indices;

    // Takes one to eight points. With none, the index of the last point would wrap around; with
    // more than eight, the corners would refer past the arrays.
    explicit SMesh(const std::vector<CVector3>& points, std::vector<uint16_t> triangleIndices)
        : indices(std::move(triangleIndices)) {
        for (size_t i = 0; i < 8; ++i) {
            // Slots past the last point repeat it, so the padding adds no new position to the
            // mesh. With three points, slots 3 to 7 all hold point 2.
            const CVector3 p = points[std::min(i, points.size() - 1)];
            blocks[i / 4].Set(static_cast<int32_t>(i % 4), p);
            // Colours and texture coordinates carry the slot number, so a drawn vertex shows which
            // source entry it came from: slot 2 has diffuse 0xFF000002 and coordinates (2, 1).
            diffuse[i] = 0xFF000000u | static_cast<uint32_t>(i);
            specular[i] = 0x11000000u | static_cast<uint32_t>(i);
            texCoords[i] = {static_cast<float>(i), static_cast<float>(i) * 0.5f};
        }
        // A corner is three indices, for position, colour and texture coordinate, all equal here.
        // That is why Record divides the size of this array by three to get the corner count.
        for (uint16_t i = 0; i < points.size(); ++i)
            corners.insert(corners.end(), {i, i, i});
    }

    // The record points into this mesh's arrays, so the mesh must outlive it and must not be
    // copied in its place. The method is not const because a draw with constant colour writes back
    // into the diffuse and specular arrays.
    CMeshDrawRecord Record(uint32_t flags) {
        CMeshDrawRecord r;
        r.positions = blocks.data();
        // Both blocks are passed even for a three-point mesh; the repeated points fill the unused
        // slots.
        r.positionBlockCount = 2;
        r.colourBlockCount = 2;
        r.diffuse = diffuse.data();
        r.specular = specular.data();
        r.texCoords = texCoords.data();
        r.corners = corners.data();
        r.cornerCount = static_cast<uint32_t>(corners.size() / 3);
        r.indices = indices.data();
        r.indexCount = static_cast<uint32_t>(indices.size());
        r.flags = flags;
        return r;
    }
};

// The quad spans half of the view volume in x and y at depth 0.5, so it covers pixels 200 to 600
// across and 150 to 450 down.
SMesh InsideQuad() {
    return SMesh({{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
                 {0, 1, 2, 0, 2, 3});
}

// The expected answers are 0 for a mesh drawn whole, 1 for one that crosses the volume and 2 for
// one wholly outside. Answer 1 does not promise a draw, so the number of draws is a separate
// column.
TEST(DeviceDrawTest, MeshAnswersByTheViewVolume) {
    struct SRow {
        const char* name;
        SMesh mesh;
        uint32_t flags;
        int32_t answer;
        size_t draws;
    };
    // In the row that is clipped to nothing, one triangle lies past x = 1 and the other past x =
    // -1. No single face has all six points outside, so the mesh counts as crossing, and the
    // clipper then removes both triangles.
    const SRow rows[] = {
        {"inside without the test", InsideQuad(), 0, 0, 1},
        {"inside with the test", InsideQuad(), CMeshDrawRecord::kMayCross, 0, 1},
        {"wholly outside", SMesh({{2, 0, 0.5f}, {3, 0, 0.5f}, {3, 1, 0.5f}}, {0, 1, 2}), CMeshDrawRecord::kMayCross, 2,
         0},
        // Each triangle lies beyond a face of its own: crossing, yet nothing is left.
        {"crossing, clipped to nothing",
         SMesh({{2, 0, 0.5f}, {3, 0, 0.5f}, {3, 0.5f, 0.5f}, {-2, 0, 0.5f}, {-3, 0, 0.5f}, {-3, 0.5f, 0.5f}},
               {0, 1, 2, 3, 4, 5}),
         CMeshDrawRecord::kMayCross, 1, 0},
        {"crossing, clipped", SMesh({{0, 0, 0.5f}, {2, 0, 0.5f}, {0, 0.5f, 0.5f}}, {0, 1, 2}),
         CMeshDrawRecord::kMayCross, 1, 1},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDrawFixture f;
        // The rows are const and Record needs a mesh it may write to, so each row works on its own
        // copy.
        SMesh mesh = row.mesh;
        EXPECT_EQ(f.device->DrawMesh(mesh.Record(row.flags)), row.answer);
        ASSERT_EQ(f.Draws().size(), row.draws);
        EXPECT_EQ(f.device->drawCallCounter, row.draws);
        // A mesh that yields no triangles must leave the counters alone, not count an empty draw.
        if (row.draws == 0) {
            EXPECT_EQ(f.device->vertexCounter, 0u);
            EXPECT_EQ(f.device->triangleCounter, 0u);
            continue;
        }
        const SRecordedDraw& draw = f.Draws()[0];
        EXPECT_EQ(draw.format, STexturedScreenVertex::kFormat);
        EXPECT_EQ(draw.type, platform::PT_TRIANGLELIST);
        EXPECT_EQ(f.device->vertexCounter, draw.vertexCount);
        EXPECT_EQ(f.device->triangleCounter, draw.indices.size() / 3);
        // Every vertex a triangle uses lies on the target.
        for (const uint16_t i : draw.indices) {
            const auto v = draw.Vertex<STexturedScreenVertex>(i);
            EXPECT_GE(v.x, 0.0f);
            EXPECT_LE(v.x, static_cast<float>(kWidth));
            EXPECT_EQ(v.rhw, 1.0f);
        }
    }
}

// With no flags the quad is drawn without the view test, so four vertices and the original index
// order come out unchanged.
TEST(DeviceDrawTest, MeshVerticesTakeCornersColoursAndOffsets) {
    SDrawFixture f;
    SMesh mesh = InsideQuad();
    CMeshDrawRecord record = mesh.Record(0);
    record.uOffset = 0.25f;
    EXPECT_EQ(f.device->DrawMesh(record), 0);
    ASSERT_EQ(f.Draws().size(), 1u);
    const SRecordedDraw& draw = f.Draws()[0];
    ASSERT_EQ(draw.vertexCount, 4u);
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const auto v2 = draw.Vertex<STexturedScreenVertex>(2);
    // (0.5, 0.5) in clip space is three quarters across and a quarter down.
    EXPECT_EQ(v2.x, 600.0f);
    // The y axis turns over on the way to the screen: (1 - 0.5) / 2 x 600 = 150, while x is (0.5 +
    // 1) / 2 x 800 = 600.
    EXPECT_EQ(v2.y, 150.0f);
    EXPECT_EQ(v2.z, 0.5f);
    EXPECT_EQ(v2.diffuse, 0xFF000002u);
    EXPECT_EQ(v2.specular, 0x11000002u);
    // Slot 2 has u = 2 and the record adds 0.25. The offset applies to u alone, so v stays at 2 x
    // 0.5 = 1.
    EXPECT_EQ(v2.u, 2.25f);
    EXPECT_EQ(v2.v, 1.0f);
}

TEST(DeviceDrawTest, ConstantColourFogAndScreenRectangle) {
    SDrawFixture f;
    f.device->ambientColour = 0xFF405060;
    f.device->VertexFogFlag = 1;
    SMesh mesh = InsideQuad();
    CMeshDrawRecord record = mesh.Record(CMeshDrawRecord::kConstantColour | CMeshDrawRecord::kScreenRect);
    // The value is wider than a byte on purpose: just its low byte 0xC3 may reach the top byte of
    // the specular colour, and the extra bit must drop out.
    record.alpha = 0x1C3;
    EXPECT_EQ(f.device->DrawMesh(record), 0);
    // The record's colours themselves are overwritten.
    EXPECT_EQ(mesh.diffuse[7], 0xFF405060u);
    // Slot 7 is padding that the quad never uses, so this shows that whole colour blocks are
    // filled and not merely the colours in use.
    EXPECT_EQ(mesh.specular[7], 0xC3000000u);
    ASSERT_EQ(f.Draws().size(), 1u);
    const auto v0 = f.Draws()[0].Vertex<STexturedScreenVertex>(0);
    EXPECT_EQ(v0.diffuse, 0xFF405060u);
    // Fog half way: the eye distance 1 lies midway in the fog range 0..2.
    EXPECT_EQ(v0.specular, 0x80000000u);
    // The rectangle is the quad's extent in pixels: x from -0.5 to 0.5 gives 200 to 600, and y
    // from 0.5 down to -0.5 gives 150 to 450.
    EXPECT_EQ(f.device->screenRect.left, 200);
    EXPECT_EQ(f.device->screenRect.top, 150);
    EXPECT_EQ(f.device->screenRect.right, 600);
    EXPECT_EQ(f.device->screenRect.bottom, 450);
}

TEST(DeviceDrawTest, ClippedMeshRectangleCoversOnlyInsideVertices) {
    SDrawFixture f;
    SMesh mesh({{0, 0, 0.5f}, {2, 0, 0.5f}, {0, 0.5f, 0.5f}}, {0, 1, 2});
    EXPECT_EQ(f.device->DrawMesh(mesh.Record(CMeshDrawRecord::kMayCross | CMeshDrawRecord::kScreenRect)), 1);
    ASSERT_EQ(f.Draws().size(), 1u);
    // Cutting off the corner at x = 2 adds vertices where the triangle's edges meet x = 1, so
    // there are more than the three passed in.
    EXPECT_GT(f.Draws()[0].vertexCount, 3u);
    // The outside corner (x = 2) is not counted; the cut at x = 1 is the right edge.
    EXPECT_EQ(f.device->screenRect.left, 400);
    EXPECT_EQ(f.device->screenRect.right, 800);
    // The top comes from the corner at y = 0.5, (1 - 0.5) / 2 x 600 = 150, and the bottom from y =
    // 0, which is 300.
    EXPECT_EQ(f.device->screenRect.top, 150);
    EXPECT_EQ(f.device->screenRect.bottom, 300);
}

TEST(DeviceDrawTest, ScreenRectangleWithoutQualifyingVertexIsEmpty) {
    SDrawFixture f;
    // The rectangle starts with nonzero values so that a call that leaves it untouched would not
    // pass for an empty result.
    f.device->screenRect = {1, 2, 3, 4};
    const STexturedScreenVertex vertices[2] = {{10, 20, 0, 1, 0, 0, 0, 0}, {30, 40, 0, 1, 0, 0, 0, 0}};
    // Both points lie on the target in pixels, yet one outside flag of any kind shown here, side
    // or near, disqualifies a vertex.
    const uint8_t flags[2] = {kOutsideXMin, kOutsideNear};
    f.device->ComputeScreenRect(vertices, 2, flags);
    EXPECT_EQ(f.device->screenRect.left, 0);
    EXPECT_EQ(f.device->screenRect.top, 0);
    EXPECT_EQ(f.device->screenRect.right, 0);
    EXPECT_EQ(f.device->screenRect.bottom, 0);
    // Without flags every vertex counts, so the same two points now reach to 30 and 40.
    f.device->ComputeScreenRect(vertices, 2, nullptr);
    EXPECT_EQ(f.device->screenRect.right, 30);
    EXPECT_EQ(f.device->screenRect.bottom, 40);
}

// The depth scale is applied to the final z: 0.5 x 0.99 for both whole and clipped quads. The
// answers have the same meaning as for DrawMesh.
TEST(DeviceDrawTest, CulledDrawScalesDepth) {
    // A quad inside the view volume and one whose right half lies beyond x = 1.
    const auto quad = [](float right) {
        SPositionBlock block{};
        block.Set(0, {-0.5f, -0.5f, 0.5f});
        block.Set(1, {right, -0.5f, 0.5f});
        block.Set(2, {right, 0.5f, 0.5f});
        block.Set(3, {-0.5f, 0.5f, 0.5f});
        return block;
    };
    const SPositionBlock inner = quad(0.5f);
    // This quad runs from -0.5 to 2.5, so the face x = 1 cuts it exactly in the middle.
    const SPositionBlock crossing = quad(2.5f);
    const STexCoord uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    CBoundingVolume inside;
    inside.flags = CBoundingVolume::SphereValid;
    inside.centre = {0.0f, 0.0f, 0.5f};
    inside.radius = 0.5f;
    // The outside row pairs this sphere with the quad that is itself inside. The expected answer 2
    // therefore shows that the volume decides and the vertices are not consulted.
    CBoundingVolume outside = inside;
    outside.centre = {5.0f, 0.0f, 0.5f};
    struct SRow {
        const char* name;
        const SPositionBlock* block;
        const CBoundingVolume* volume;
        float scale;
        int32_t answer;
        float z;
    };
    const SRow rows[] = {
        {"scale 1 keeps z", &inner, &inside, 1.0f, 0, 0.5f},
        {"scale 0.99", &inner, &inside, 0.99f, 0, 0.5f * 0.99f},
        {"no volume, all inside", &inner, nullptr, 0.99f, 0, 0.5f * 0.99f},
        {"no volume, clipped", &crossing, nullptr, 0.99f, 1, 0.5f * 0.99f},
        {"outside", &inner, &outside, 0.99f, 2, 0.0f},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDrawFixture f;
        EXPECT_EQ(f.device->DrawCulled(row.block, uv, 1, indices, 6, 0xFFAABBCC, 0xFF000000, row.volume, row.scale),
                  row.answer);
        if (row.answer == 2) {
            EXPECT_TRUE(f.Draws().empty());
            EXPECT_EQ(f.device->drawCallCounter, 0u);
            continue;
        }
        ASSERT_EQ(f.Draws().size(), 1u);
        const SRecordedDraw& draw = f.Draws()[0];
        // The vertex count grows past four exactly when the quad was clipped, since the cut points
        // are added to the original ones.
        ASSERT_EQ(draw.vertexCount > 4, row.answer == 1);
        for (const uint16_t i : draw.indices) {
            const auto v = draw.Vertex<STexturedScreenVertex>(i);
            EXPECT_EQ(v.z, row.z);
            EXPECT_EQ(v.diffuse, 0xFFAABBCCu);
            EXPECT_LE(v.x, static_cast<float>(kWidth));
            // Original vertices keep their slots after clipping, so indices below four can be
            // compared with the input coordinates. Higher indices are cut points with interpolated
            // coordinates, which have no input entry.
            if (i < 4) {
                EXPECT_EQ(v.u, uv[i].u);
            }
        }
    }
}

// ---- Effects ----

// A state block of stage states and render states recorded on the device.
uint32_t RecordBlock(CGraphicsDevice& device, const std::vector<std::array<uint32_t, 3>>& stageStates,
                     const std::vector<std::array<uint32_t, 2>>& renderStates) {
    // States set between the begin and end calls go into the block, and the handle that comes back
    // is what an effect stores for a pass. A stage entry is stage, state, value; a render entry is
    // state, value.
    device.BeginStateBlock();
    for (const auto& s : stageStates)
        device.SetTextureStageState(s[0], s[1], s[2]);
    for (const auto& r : renderStates)
        device.SetRenderState(r[0], r[1]);
    uint32_t handle = 0;
    device.EndStateBlock(handle);
    return handle;
}

// The vertices are already in pixels with rhw 1, so the effect tests need no matrices or clipping.
const STexturedScreenVertex kTriangle[3] = {
    {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {10, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0}, {0, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
const uint16_t kTriangleIndices[3] = {0, 1, 2};

// The result is passed through; the tests expect 1 from a completed draw, unlike DrawMesh, where a
// mesh drawn whole answers 0.
int32_t DrawTriangle(CDXDirect3DDevice& device) {
    return device.DrawWithEffect(platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat, kTriangle, 3,
                                 kTriangleIndices, 3, 0);
}

// An instance of an effect with the given blocks, first-pass stage count and stage textures.
CRenderEffectInstance* MakeInstance(std::vector<uint32_t> blocks, int32_t firstPass,
                                    std::vector<CEffectStageTexture> textures, bool blend) {
    // The instance is made with plain new and no test deletes it: each hands it to SetEffect and
    // later clears it with SetEffect(nullptr).
    auto* instance = new CRenderEffectInstance;
    instance->SetEffect(new CRenderEffect(std::move(blocks), firstPass, 100));
    instance->stageTextures = std::move(textures);
    instance->blend = blend;
    // The blend factors are filled in even when the blend flag is off, because an effect with
    // several passes uses them for its first pass regardless of the flag.
    instance->sourceBlend = platform::BLEND_SRCALPHA;
    instance->destinationBlend = platform::BLEND_INVSRCALPHA;
    return instance;
}

TEST(DeviceDrawTest, NoEffectDrawsWithTheCurrentStates) {
    SDrawFixture f;
    // Blending is switched on by hand, so finding it on in the recorded draw shows that drawing
    // without an effect does not reset states.
    f.Device().SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
    EXPECT_EQ(DrawTriangle(*f.device), 1);
    ASSERT_EQ(f.Draws().size(), 1u);
    EXPECT_EQ(f.Draws()[0].RenderState(platform::RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(f.device->vertexCounter, 3u);
    EXPECT_EQ(f.device->triangleCounter, 1u);
    EXPECT_EQ(f.device->drawCallCounter, 1u);
}

TEST(DeviceDrawTest, SinglePassEffect) {
    SDrawFixture f;
    CGraphicsDevice& g = f.Device();
    const uint32_t block = RecordBlock(g, {{0, platform::TSS_COLOROP, platform::TOP_MODULATE}}, {});
    CDXPtr<CDXDirectDrawSurface> texture = f.Texture();
    auto cached = std::make_unique<CTexture>();
    cached->surface = texture;
    std::vector<CEffectStageTexture> textures(2);
    textures[0].texCoordIndex = 0x10001; // generated coordinates
    textures[0].SetCached(cached.get());
    textures[1] = CEffectStageTexture(1, ""); // an empty name unbinds
    CDXPtr<CDXDirectDrawSurface> other = f.Texture();
    // A surface is bound to stage 1 beforehand, and blending is turned on below, so that the
    // unbinding and the switching off are visible changes and not just defaults.
    f.device->SetStageSurface(1, other.Get());
    g.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);

    CRenderEffectInstance* instance = MakeInstance({block}, 2, std::move(textures), false);
    f.device->SetEffect(instance);
    EXPECT_EQ(DrawTriangle(*f.device), 1);
    ASSERT_EQ(f.Draws().size(), 1u);
    const SRecordedDraw& draw = f.Draws()[0];
    // One block and no blend flag: blending off.
    EXPECT_EQ(draw.RenderState(platform::RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(draw.StageState(0, platform::TSS_COLOROP), platform::TOP_MODULATE);
    EXPECT_EQ(draw.StageState(0, platform::TSS_TEXCOORDINDEX), 0x10001u);
    // A coordinate index with bits above the low 16 asks for generated coordinates, and the stage
    // then gets a two-component texture transform as well.
    EXPECT_EQ(draw.StageState(0, platform::TSS_TEXTURETRANSFORMFLAGS), platform::kTextureTransformCount2);
    EXPECT_EQ(draw.StageState(1, platform::TSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(draw.textures[0], texture->surface->GetId());
    EXPECT_EQ(draw.textures[1], 0u);

    f.device->SetEffect(nullptr);
    // Taking the effect off must disable stage 1, which it used, or the second texture stage would
    // leak into later draws.
    EXPECT_EQ(g.StageState(1, platform::TSS_COLOROP), platform::TOP_DISABLE);
    EXPECT_EQ(g.StageState(1, platform::TSS_ALPHAOP), platform::TOP_DISABLE);
}

TEST(DeviceDrawTest, MultiPassEffectRestoresTheBlendStates) {
    SDrawFixture f;
    CGraphicsDevice& g = f.Device();
    const uint32_t first = RecordBlock(g, {{0, platform::TSS_COLOROP, platform::TOP_SELECTARG1}}, {});
    const uint32_t second = RecordBlock(
        g, {}, {{platform::RS_SRCBLEND, platform::BLEND_ONE}, {platform::RS_DESTBLEND, platform::BLEND_ONE}});
    const uint32_t third = RecordBlock(
        g, {},
        {{platform::RS_SRCBLEND, platform::BLEND_DESTCOLOR}, {platform::RS_DESTBLEND, platform::BLEND_SRCCOLOR}});
    CDXPtr<CDXDirectDrawSurface> a = f.Texture();
    CDXPtr<CDXDirectDrawSurface> b = f.Texture();
    auto ta = std::make_unique<CTexture>();
    ta->surface = a;
    auto tb = std::make_unique<CTexture>();
    tb->surface = b;
    // The first pass uses one stage, so the list holds one texture for it and then one for each
    // further pass. Those later textures are bound to stage 0, which is why the checks on the
    // second and third draws look there.
    std::vector<CEffectStageTexture> textures(3);
    textures[0].SetCached(ta.get());
    textures[1].texCoordIndex = 1;
    textures[1].SetCached(tb.get());
    textures[2] = CEffectStageTexture(0x20000, "no such texture");

    // These values differ from what any pass sets, so finding them again after the draw proves a
    // restore. They are set after the blocks are recorded and before the effect draws.
    g.SetRenderState(platform::RS_ALPHABLENDENABLE, 0);
    g.SetRenderState(platform::RS_SRCBLEND, platform::BLEND_ZERO);
    g.SetRenderState(platform::RS_DESTBLEND, platform::BLEND_INVDESTCOLOR);
    CRenderEffectInstance* instance = MakeInstance({first, second, third}, 1, std::move(textures), false);
    f.device->SetEffect(instance);
    EXPECT_EQ(DrawTriangle(*f.device), 1);

    ASSERT_EQ(f.Draws().size(), 3u);
    const SRecordedDraw& p0 = f.Draws()[0];
    // The instance's blend flag is off, but having more than one block turns blending on, with the
    // instance's own factors for the first pass.
    EXPECT_EQ(p0.RenderState(platform::RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(p0.RenderState(platform::RS_SRCBLEND), platform::BLEND_SRCALPHA);
    EXPECT_EQ(p0.RenderState(platform::RS_DESTBLEND), platform::BLEND_INVSRCALPHA);
    EXPECT_EQ(p0.textures[0], a->surface->GetId());
    const SRecordedDraw& p1 = f.Draws()[1];
    EXPECT_EQ(p1.RenderState(platform::RS_SRCBLEND), platform::BLEND_ONE);
    EXPECT_EQ(p1.RenderState(platform::RS_DESTBLEND), platform::BLEND_ONE);
    EXPECT_EQ(p1.StageState(0, platform::TSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(p1.textures[0], b->surface->GetId());
    const SRecordedDraw& p2 = f.Draws()[2];
    EXPECT_EQ(p2.RenderState(platform::RS_SRCBLEND), platform::BLEND_DESTCOLOR);
    EXPECT_EQ(p2.RenderState(platform::RS_DESTBLEND), platform::BLEND_SRCCOLOR);
    EXPECT_EQ(p2.StageState(0, platform::TSS_TEXTURETRANSFORMFLAGS), platform::kTextureTransformCount2);
    // Without a texture manager the named texture is not found: the stage is unbound.
    EXPECT_EQ(p2.textures[0], 0u);

    EXPECT_EQ(g.RenderStates()[platform::RS_ALPHABLENDENABLE], 0u);
    EXPECT_EQ(g.RenderStates()[platform::RS_SRCBLEND], platform::BLEND_ZERO);
    EXPECT_EQ(g.RenderStates()[platform::RS_DESTBLEND], platform::BLEND_INVDESTCOLOR);
    // Each pass counts as a full draw, so one triangle in three passes gives three calls and three
    // triangles.
    EXPECT_EQ(f.device->drawCallCounter, 3u);
    EXPECT_EQ(f.device->triangleCounter, 3u);
    f.device->SetEffect(nullptr);
}

TEST(DeviceDrawTest, TwoPassDrawLaysTheSecondTextureByAlpha) {
    SDrawFixture f;
    CDXPtr<CDXDirectDrawSurface> a = f.Texture();
    CDXPtr<CDXDirectDrawSurface> b = f.Texture();
    // The coordinate index starts at 1 so that the second pass has something to reset; it must
    // read coordinate set 0.
    f.Device().SetTextureStageState(0, platform::TSS_TEXCOORDINDEX, 1);
    EXPECT_EQ(f.device->DrawTwoPass(a.Get(), b.Get(), platform::PT_TRIANGLELIST, STexturedScreenVertex::kFormat,
                                    kTriangle, 3, kTriangleIndices, 3, 0),
              1);
    ASSERT_EQ(f.Draws().size(), 2u);
    EXPECT_EQ(f.Draws()[0].textures[0], a->surface->GetId());
    EXPECT_EQ(f.Draws()[1].textures[0], b->surface->GetId());
    EXPECT_EQ(f.Draws()[1].RenderState(platform::RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(f.Draws()[1].RenderState(platform::RS_SRCBLEND), platform::BLEND_SRCALPHA);
    EXPECT_EQ(f.Draws()[1].RenderState(platform::RS_DESTBLEND), platform::BLEND_INVSRCALPHA);
    EXPECT_EQ(f.Draws()[1].StageState(0, platform::TSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(f.device->drawCallCounter, 2u);
    EXPECT_EQ(f.device->textureChangeCounter, 2u);
}

TEST(DeviceDrawTest, MeshTwoPassEndsInTwoDraws) {
    SDrawFixture f;
    CDXPtr<CDXDirectDrawSurface> a = f.Texture();
    CDXPtr<CDXDirectDrawSurface> b = f.Texture();
    SMesh mesh = InsideQuad();
    // The answer is still the view answer, 0 for a quad drawn whole, while the two triangles are
    // counted once a pass, giving four.
    EXPECT_EQ(f.device->DrawMeshTwoPass(a.Get(), b.Get(), mesh.Record(0)), 0);
    ASSERT_EQ(f.Draws().size(), 2u);
    EXPECT_EQ(f.Draws()[1].vertexCount, 4u);
    EXPECT_EQ(f.device->triangleCounter, 4u);
}

TEST(DeviceDrawTest, DefaultEffectsPassesByTheDevice) {
    struct SRow {
        const char* name;
        int32_t id;
        bool singleTexture;
        std::vector<std::array<uint32_t, 2>> laterBlends; // source and destination of each further pass
    };
    // With one texture a pass, effect 5 needs three passes. With two textures the additive pass
    // disappears into the first one, leaving just the light map's multiplying blend to follow.
    const SRow rows[] = {
        {"glow and light map, one texture a pass",
         5,
         true,
         {{platform::BLEND_ONE, platform::BLEND_ONE}, {platform::BLEND_DESTCOLOR, platform::BLEND_SRCCOLOR}}},
        {"glow and light map on two textures", 5, false, {{platform::BLEND_DESTCOLOR, platform::BLEND_SRCCOLOR}}},
        {"additive glow on two textures", 3, false, {}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDrawFixture f;
        CGraphicsDevice& g = f.Device();
        CRenderEffectManager manager(g, row.singleTexture);
        CRenderEffect* effect = manager.GetDefaultEffect(row.id);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->stateBlocks.size(), row.laterBlends.size() + 1);
        auto* instance = new CRenderEffectInstance;
        instance->SetEffect(effect);
        // One texture slot is needed for each stage of the first pass plus one for each later
        // pass. For the second row that is the first-pass stage count plus one.
        instance->stageTextures.resize(static_cast<size_t>(effect->firstPassStages) + row.laterBlends.size());
        g.SetRenderState(platform::RS_ALPHABLENDENABLE, 0);
        g.SetRenderState(platform::RS_SRCBLEND, platform::BLEND_SRCALPHA);
        g.SetRenderState(platform::RS_DESTBLEND, platform::BLEND_INVSRCALPHA);
        f.device->SetEffect(instance);
        DrawTriangle(*f.device);
        ASSERT_EQ(f.Draws().size(), row.laterBlends.size() + 1);
        for (size_t pass = 0; pass < row.laterBlends.size(); ++pass) {
            EXPECT_EQ(f.Draws()[pass + 1].RenderState(platform::RS_SRCBLEND), row.laterBlends[pass][0]);
            EXPECT_EQ(f.Draws()[pass + 1].RenderState(platform::RS_DESTBLEND), row.laterBlends[pass][1]);
        }
        if (row.id == 3) {
            EXPECT_EQ(effect->firstPassStages, 2);
            EXPECT_EQ(f.Draws()[0].StageState(1, platform::TSS_COLOROP), platform::TOP_ADD);
        }
        EXPECT_EQ(g.RenderStates()[platform::RS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(g.RenderStates()[platform::RS_SRCBLEND], platform::BLEND_SRCALPHA);
        EXPECT_EQ(g.RenderStates()[platform::RS_DESTBLEND], platform::BLEND_INVSRCALPHA);
        // The manager is declared after the fixture and so is destroyed before it; the effect is
        // taken off the device while the manager still exists.
        f.device->SetEffect(nullptr);
    }
}

TEST(DeviceDrawTest, NamedStageTexturesAreLookedUpOnceAndCached) {
    SDrawFixture f;
    CTempDir dir;
    const std::string path = dir.Path().string() + "/";
    CTextureManager manager(path, path);
    manager.SetDevice(f.device.Get());
    // The manager is installed globally because BindTexture looks names up there. The name is
    // given to the texture by hand, so the lookup finds it without any image file.
    SetTextureManager(&manager);
    CTexture* glow = manager.CreateBlankTexture(8, 8, 30);
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->GetSurface(), nullptr);
    glow->name = "glow";

    CEffectStageTexture found(0, "glow");
    CEffectStageTexture missing(0, "missing");
    f.device->BindTexture(0, found);
    EXPECT_EQ(found.cached, glow);
    EXPECT_EQ(f.Device().GetTexture(0), glow->GetSurface()->surface.get());
    // A failed lookup still changes the stage: the texture bound just before is removed, and
    // nothing is cached.
    f.device->BindTexture(0, missing);
    EXPECT_EQ(missing.cached, nullptr);
    EXPECT_EQ(f.Device().GetTexture(0), nullptr);
    // A cached texture binds without a lookup, even after its name changed.
    glow->name = "renamed";
    f.device->BindTexture(1, found);
    EXPECT_EQ(f.Device().GetTexture(1), glow->GetSurface()->surface.get());
    // All three binds count as changes, including the one that unbinds.
    EXPECT_EQ(f.device->textureChangeCounter, 3u);

    // The cached reference is dropped first, then the global pointer to this local manager and its
    // link to the device. A pointer left behind would dangle, and the multi-pass test relies on no
    // manager being installed.
    found.SetCached(nullptr);
    SetTextureManager(nullptr);
    manager.SetDevice(nullptr);
}

TEST(DeviceDrawTest, BlendFlagSetsTheInstancesBlendOnOnePass) {
    SDrawFixture f;
    CGraphicsDevice& g = f.Device();
    const uint32_t block = RecordBlock(g, {{0, platform::TSS_COLOROP, platform::TOP_SELECTARG1}}, {});
    // Blending starts off, so the effect's flag alone accounts for it being on in the draw. In
    // contrast to the multi-pass case, nothing is restored afterwards.
    g.SetRenderState(platform::RS_ALPHABLENDENABLE, 0);
    f.device->SetEffect(MakeInstance({block}, 1, {CEffectStageTexture(0, "")}, true));
    DrawTriangle(*f.device);
    ASSERT_EQ(f.Draws().size(), 1u);
    EXPECT_EQ(f.Draws()[0].RenderState(platform::RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(f.Draws()[0].RenderState(platform::RS_SRCBLEND), platform::BLEND_SRCALPHA);
    EXPECT_EQ(f.Draws()[0].RenderState(platform::RS_DESTBLEND), platform::BLEND_INVSRCALPHA);
    // One pass leaves its blend for the next draw.
    EXPECT_EQ(g.RenderStates()[platform::RS_ALPHABLENDENABLE], 1u);
    f.device->SetEffect(nullptr);
}

} // namespace
