/*
 * Drives the recording graphics device through its surface, state and drawing calls and reads back
 * what it kept. The fixture builds a primary surface, then a 3D device on its back buffer; the
 * tests add textures, set states and draw between BeginScene and EndScene. Accepted draws and
 * clears land in lists on the device, each draw with the states and textures of its moment. Many
 * tests make calls in the wrong order or with bad arguments and check both the error code and that
 * nothing changed. Surfaces are shared pointers that may outlive the device.
 */
#include "platform/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace platform;

namespace {

// The masks follow the bit count in the order alpha, red, green, blue; an alpha mask of 0 means
// the format has none.
const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k8888 = SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF);
const SPixelFormat kDxt1 = SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '1'));
const SPixelFormat kDxt5 = SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '5'));

// Vertices go to the draw calls as raw memory described by kFormatScreen, so the order and size of
// these fields must fit that format: four floats and two 32-bit colours, 24 bytes in all.
struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};

// The flags say which fields of the description count, so a field that is filled in without its
// flag is ignored. With mipLevels at 0 no chain is asked for and the texture has a single level.
SSurfaceDesc TextureDesc(const SPixelFormat& format, uint32_t width, uint32_t height, uint32_t mipLevels = 0) {
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    desc.caps = caps::kTexture;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = format;
    if (mipLevels > 0) {
        desc.flags |= SSurfaceDesc::kMipMapCount;
        desc.caps |= caps::kMipMap | caps::kComplex;
        desc.mipMapCount = mipLevels;
    }
    return desc;
}

// A recording device with a 3D device on the back buffer of its primary surface.
class GraphicsDeviceTest : public testing::Test {
protected:
    // No width, height or format is given, since a primary surface takes those of the display. The
    // order matters: the back buffer comes into being with the primary, and the 3D device needs it
    // as its target. Entry 1 is the one that can make a device.
    void SetUp() override {
        SSurfaceDesc desc;
        desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kBackBufferCount;
        desc.caps = caps::kPrimarySurface | caps::kFlip | caps::kComplex | caps::k3DDevice;
        desc.backBufferCount = 1;
        ASSERT_EQ(device->CreateSurface(desc, primary), gfx::kOk);
        ASSERT_EQ(device->CreateDevice(1, primary->GetAttachedSurface(caps::kBackBuffer)), gfx::kOk);
    }

    // Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller
    // therefore goes on with a null pointer.
    std::shared_ptr<CGraphicsSurface> Texture(const SPixelFormat& format = k565, uint32_t width = 8,
                                              uint32_t height = 8, uint32_t mipLevels = 0) {
        std::shared_ptr<CGraphicsSurface> out;
        EXPECT_EQ(device->CreateSurface(TextureDesc(format, width, height, mipLevels), out), gfx::kOk);
        return out;
    }

    uint32_t RenderState(uint32_t state) const {
        uint32_t value = 0;
        EXPECT_EQ(device->GetRenderState(state, value), gfx::kOk);
        return value;
    }

    // Held by pointer so that a test can destroy the device while surfaces are still alive.
    // Members go in reverse order, so primary is normally released before the device.
    std::unique_ptr<CRecordingGraphicsDevice> device = std::make_unique<CRecordingGraphicsDevice>();
    std::shared_ptr<CGraphicsSurface> primary;
};

// Between BeginStateBlock and EndStateBlock the setters only note their calls. The device must
// still show its defaults afterwards, with fog off, MODULATE in stage 0 and no texture bound, and
// change only when the block is applied.
TEST_F(GraphicsDeviceTest, AStateBlockRecordsWithoutApplyingUntilItIsApplied) {
    auto texture = Texture();
    ASSERT_EQ(device->BeginStateBlock(), gfx::kOk);
    ASSERT_EQ(device->SetRenderState(RS_FOGENABLE, 1), gfx::kOk);
    ASSERT_EQ(device->SetTextureStageState(0, TSS_COLOROP, TOP_ADD), gfx::kOk);
    ASSERT_EQ(device->SetTexture(0, texture), gfx::kOk);
    uint32_t handle = 0;
    ASSERT_EQ(device->EndStateBlock(handle), gfx::kOk);
    // Handles start at 1, which leaves 0 free to mean that there is no block.
    EXPECT_GE(handle, 1u);

    EXPECT_EQ(RenderState(RS_FOGENABLE), 0u);
    EXPECT_EQ(device->StageState(0, TSS_COLOROP), static_cast<uint32_t>(TOP_MODULATE));
    EXPECT_EQ(device->GetTexture(0), nullptr);

    ASSERT_EQ(device->ApplyStateBlock(handle), gfx::kOk);
    EXPECT_EQ(RenderState(RS_FOGENABLE), 1u);
    EXPECT_EQ(device->StageState(0, TSS_COLOROP), static_cast<uint32_t>(TOP_ADD));
    EXPECT_EQ(device->GetTexture(0), texture.get());
}

TEST_F(GraphicsDeviceTest, AStateBlockReplaysItsCallsInOrder) {
    ASSERT_EQ(device->BeginStateBlock(), gfx::kOk);
    device->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    device->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // The same state is set twice within one block; replayed in order, the later value wins, so
    // SRCALPHA must come out and not ONE.
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    uint32_t handle = 0;
    ASSERT_EQ(device->EndStateBlock(handle), gfx::kOk);
    // Set outside a block, this takes effect at once and gives the state a third value, so the
    // check below can pass only if applying the block really sets it again.
    device->SetRenderState(RS_SRCBLEND, BLEND_ZERO);
    ASSERT_EQ(device->ApplyStateBlock(handle), gfx::kOk);
    EXPECT_EQ(RenderState(RS_SRCBLEND), static_cast<uint32_t>(BLEND_SRCALPHA));
    EXPECT_EQ(RenderState(RS_DESTBLEND), static_cast<uint32_t>(BLEND_ONE));
}

TEST_F(GraphicsDeviceTest, StateBlockCallsOutOfOrderAreRefused) {
    // Starts at a value no call returned, to show that the refused EndStateBlock writes 0 over it.
    uint32_t handle = 99;
    EXPECT_EQ(device->EndStateBlock(handle), gfx::kNotInBeginStateBlock);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(device->ApplyStateBlock(1), gfx::kInvalidStateBlock);

    ASSERT_EQ(device->BeginStateBlock(), gfx::kOk);
    // A second Begin is refused but does not break off the recording already under way, so the
    // EndStateBlock below still succeeds. While recording, applying a block fails for that reason,
    // before its handle matters.
    EXPECT_EQ(device->BeginStateBlock(), gfx::kInBeginStateBlock);
    EXPECT_EQ(device->ApplyStateBlock(1), gfx::kInBeginStateBlock);
    ASSERT_EQ(device->EndStateBlock(handle), gfx::kOk);

    uint32_t second = 0;
    ASSERT_EQ(device->BeginStateBlock(), gfx::kOk);
    ASSERT_EQ(device->EndStateBlock(second), gfx::kOk);
    // Both blocks are empty, yet each counts and has its own handle. Deleting the first leaves the
    // second usable, and a deleted handle can be neither applied nor deleted again.
    EXPECT_NE(second, handle);
    EXPECT_EQ(device->GetStateBlockCount(), 2u);

    EXPECT_EQ(device->DeleteStateBlock(handle), gfx::kOk);
    EXPECT_EQ(device->ApplyStateBlock(handle), gfx::kInvalidStateBlock);
    EXPECT_EQ(device->DeleteStateBlock(handle), gfx::kInvalidStateBlock);
    EXPECT_EQ(device->ApplyStateBlock(second), gfx::kOk);
    EXPECT_EQ(device->GetStateBlockCount(), 1u);
}

TEST_F(GraphicsDeviceTest, ASurfaceLocksOnceAndEachUnlockRaisesItsVersion) {
    auto texture = Texture();
    const uint64_t before = texture->GetVersion();
    SLockedSurface locked;
    ASSERT_EQ(texture->Lock(locked, lock::kWait), gfx::kOk);
    EXPECT_NE(locked.bits, nullptr);
    // 8 pixels of 2 bytes each make a row of 16 bytes.
    EXPECT_EQ(locked.pitch, 16);
    SLockedSurface again;
    // The refused lock hands out no pointer and leaves the first lock in force. The version still
    // stands at its old value, since it rises only when the surface is unlocked after a possible
    // change.
    EXPECT_EQ(texture->Lock(again, lock::kWait), gfx::kSurfaceBusy);
    EXPECT_EQ(again.bits, nullptr);
    EXPECT_EQ(texture->GetVersion(), before);
    ASSERT_EQ(texture->Unlock(), gfx::kOk);
    EXPECT_EQ(texture->GetVersion(), before + 1);
    // An unlock without a lock must not raise the version, or unchanged pixels would look new to
    // whoever compares versions.
    EXPECT_EQ(texture->Unlock(), gfx::kNotLocked);
    EXPECT_EQ(texture->GetVersion(), before + 1);
}

TEST_F(GraphicsDeviceTest, AMipChainHalvesEachLevel) {
    auto texture = Texture(k565, 64, 32, 5);
    // 64 x 32 with 5 levels halves down to 4 x 2. The levels hang on one another, each reached
    // from the one before it, and the walk ends in a null pointer after the last.
    const uint32_t expected[][2] = {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}};
    std::shared_ptr<CGraphicsSurface> level = texture;
    for (const auto& size : expected) {
        ASSERT_TRUE(level);
        SSurfaceDesc desc;
        level->GetSurfaceDesc(desc);
        EXPECT_EQ(desc.width, size[0]);
        EXPECT_EQ(desc.height, size[1]);
        // Two bytes per pixel in the 565 format: the first level takes 64 * 32 * 2 = 4096 bytes.
        EXPECT_EQ(level->GetPixels().size(), size_t{size[0]} * size[1] * 2);
        level = level->GetAttachedSurface(caps::kMipMap);
    }
    EXPECT_FALSE(level);
}

TEST_F(GraphicsDeviceTest, BlockFormatLevelsTakeWholeBlocks) {
    struct SRow {
        SPixelFormat format;
        uint32_t width, height;
        size_t bytes;
        int32_t pitch;
    };
    // Both formats store blocks of 4 x 4 pixels, 8 bytes each in DXT1 and 16 in DXT5, and a
    // started block counts whole. A 6 x 5 DXT1 level needs 2 x 2 blocks, so 32 bytes, and its
    // pitch is one row of blocks, 2 * 8 = 16 bytes.
    const SRow rows[] = {
        {kDxt1, 64, 32, 1024, 128}, {kDxt1, 8, 4, 16, 16}, {kDxt1, 4, 4, 8, 8},   {kDxt1, 2, 2, 8, 8},
        {kDxt1, 1, 1, 8, 8},        {kDxt1, 6, 5, 32, 16}, {kDxt5, 4, 4, 16, 16}, {kDxt5, 8, 8, 64, 32},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format.fourCC << " " << row.width << "x" << row.height);
        EXPECT_EQ(CGraphicsSurface::LevelBytes(row.format, row.width, row.height), row.bytes);
        EXPECT_EQ(CGraphicsSurface::RowBytes(row.format, row.width), row.pitch);
    }
    // The last levels of a block-compressed chain still hold one block.
    auto texture = Texture(kDxt1, 8, 8, 4);
    std::shared_ptr<CGraphicsSurface> level = texture;
    // 8 x 8 is four blocks, 32 bytes. The levels of 4 x 4, 2 x 2 and 1 x 1 each take one block of
    // 8 bytes, so the size stops shrinking although the picture does not.
    for (const size_t bytes : {32u, 8u, 8u, 8u}) {
        ASSERT_TRUE(level);
        EXPECT_EQ(level->GetPixels().size(), bytes);
        level = level->GetAttachedSurface(caps::kMipMap);
    }
}

TEST_F(GraphicsDeviceTest, SurfacesWithoutMemoryCannotBeLocked) {
    SSurfaceDesc zDesc;
    zDesc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    zDesc.caps = caps::kZBuffer;
    zDesc.width = 800;
    zDesc.height = 600;
    zDesc.pixelFormat = SPixelFormat::ZBuffer(16);
    std::shared_ptr<CGraphicsSurface> zBuffer;
    ASSERT_EQ(device->CreateSurface(zDesc, zBuffer), gfx::kOk);
    auto back = primary->GetAttachedSurface(caps::kBackBuffer);
    // The z-buffer and both display surfaces hold no pixels on the program's side, so even a
    // correct lock must fail on them.
    for (CGraphicsSurface* surface : {zBuffer.get(), primary.get(), back.get()}) {
        EXPECT_FALSE(surface->HasMemory());
        SLockedSurface locked;
        EXPECT_EQ(surface->Lock(locked, lock::kWait), gfx::kFail);
    }
    // The attached z-buffer is found through its own getter afterwards. A texture offered the same
    // way is refused by its kind, however well it is formed.
    EXPECT_EQ(back->AddAttachedSurface(zBuffer), gfx::kOk);
    EXPECT_EQ(back->GetAttachedZBuffer(), zBuffer);
    // Only a z-buffer attaches as one.
    EXPECT_EQ(back->AddAttachedSurface(Texture()), gfx::kInvalidParams);
    // The primary takes the display's size and format.
    SSurfaceDesc desc;
    primary->GetSurfaceDesc(desc);
    EXPECT_EQ(desc.width, 800u);
    EXPECT_EQ(desc.height, 600u);
}

TEST_F(GraphicsDeviceTest, SurfacesAreRefusedForFormatsTheDeviceLacks) {
    struct SRow {
        const char* name;
        SSurfaceDesc desc;
        int32_t result;
    };
    // TextureDesc serves as the base and the caps are then overwritten, so these rows differ from
    // a valid texture only in what they test.
    SSurfaceDesc zOdd = TextureDesc(SPixelFormat::ZBuffer(15), 8, 8);
    zOdd.caps = caps::kZBuffer;
    SSurfaceDesc plainFourCC = TextureDesc(kDxt1, 8, 8);
    plainFourCC.caps = caps::kOffscreenPlain;
    SSurfaceDesc noSize = TextureDesc(k565, 8, 8);
    // The height field still holds 8; only its flag is cleared, which is enough for the surface to
    // count as having no height.
    noSize.flags &= ~SSurfaceDesc::kHeight;
    // The results tell two causes apart: kUnsupported for a well-formed request the device has no
    // format for, kInvalidParams for a description that is itself incomplete or has a zero size.
    const SRow rows[] = {
        {"texture in an unlisted format", TextureDesc(SPixelFormat::FromMasks(24, 0, 0xFF0000, 0xFF00, 0xFF), 8, 8),
         gfx::kUnsupported},
        {"z-buffer in an unlisted depth", zOdd, gfx::kUnsupported},
        {"plain surface in a block format", plainFourCC, gfx::kUnsupported},
        {"no height", noSize, gfx::kInvalidParams},
        {"zero width", TextureDesc(k565, 0, 8), gfx::kInvalidParams},
        {"listed texture format", TextureDesc(k8888, 8, 8), gfx::kOk},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<CGraphicsSurface> out;
        EXPECT_EQ(device->CreateSurface(row.desc, out), row.result);
        // A surface is handed out exactly when the call succeeds, so a caller never receives a
        // half-made one.
        EXPECT_EQ(out != nullptr, row.result == gfx::kOk);
    }
}

TEST_F(GraphicsDeviceTest, LoadCopiesEveryLevel) {
    auto source = Texture(k565, 16, 16, 3);
    auto destination = Texture(k565, 16, 16, 3);
    uint8_t fill = 1;
    // Each level is filled with a different byte, 1, 2 and 3, so a copy that skipped a level or
    // repeated the first one would be noticed.
    for (auto level = source; level; level = level->GetAttachedSurface(caps::kMipMap), ++fill) {
        SLockedSurface locked;
        ASSERT_EQ(level->Lock(locked, 0), gfx::kOk);
        std::memset(locked.bits, fill, level->GetPixels().size());
        level->Unlock();
    }
    const uint64_t before = destination->GetVersion();
    ASSERT_EQ(device->Load(*destination, *source), gfx::kOk);
    // Loading changes the pixels without a lock by the caller, so it has to raise the version by
    // itself.
    EXPECT_GT(destination->GetVersion(), before);
    auto from = source;
    // Both chains are walked in step. The ASSERT stops the loop before a source chain that is too
    // short would be followed through a null pointer.
    for (auto to = destination; to; to = to->GetAttachedSurface(caps::kMipMap)) {
        ASSERT_TRUE(from);
        EXPECT_EQ(to->GetPixels(), from->GetPixels());
        from = from->GetAttachedSurface(caps::kMipMap);
    }
    // Another size or format is refused.
    EXPECT_EQ(device->Load(*Texture(k565, 8, 8), *source), gfx::kInvalidParams);
    // The sizes agree here and only the formats differ: Load copies but does not convert.
    EXPECT_EQ(device->Load(*Texture(k8888, 16, 16), *Texture(k565, 16, 16)), gfx::kInvalidParams);
}

TEST_F(GraphicsDeviceTest, DrawsAreRefusedOutsideAScene) {
    const SScreenVertex triangle[3] = {};
    // The arguments are valid, so the scene that was never opened is the only cause of the
    // refusal; the same call succeeds after BeginScene.
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, triangle, 3, 0), gfx::kSceneNotInScene);
    const uint16_t indices[] = {0, 1, 2};
    EXPECT_EQ(device->DrawIndexedPrimitive(PT_TRIANGLELIST, kFormatScreen, triangle, 3, indices, 3, 0),
              gfx::kSceneNotInScene);
    EXPECT_EQ(device->EndScene(), gfx::kSceneNotInScene);
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    EXPECT_EQ(device->BeginScene(), gfx::kSceneInScene);
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, triangle, 3, 0), gfx::kOk);
    EXPECT_EQ(device->EndScene(), gfx::kOk);
    // Only the draw made inside the scene was kept; the two refused ones left no record.
    EXPECT_EQ(device->draws.size(), 1u);
}

TEST_F(GraphicsDeviceTest, BadDrawArgumentsAreRefusedAndNothingIsDrawn) {
    const SScreenVertex triangle[3] = {};
    // With 3 vertices the highest valid index is 2. An unchecked 3 would read past the end of the
    // vertex array.
    const uint16_t pastTheEnd[] = {0, 1, 3};
    const uint16_t valid[] = {0, 1, 2};
    // The scene is opened first, so each refusal below must come from the arguments and not from a
    // missing scene.
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    struct SRow {
        const char* name;
        uint32_t type, format;
        const uint16_t* indices;
        uint32_t indexCount;
    };
    const SRow rows[] = {
        {"an index past the vertices", PT_TRIANGLELIST, kFormatScreen, pastTheEnd, 3},
        {"no indices but a count", PT_TRIANGLELIST, kFormatScreen, nullptr, 3},
        {"unknown primitive", 7, kFormatScreen, valid, 3},
        {"primitive zero", 0, kFormatScreen, valid, 3},
        {"vertex format the device does not draw", PT_TRIANGLELIST, 0x142, valid, 3},
    };
    // Each row spoils one argument and leaves the others valid, so a refusal points to that one
    // check.
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(device->DrawIndexedPrimitive(row.type, row.format, triangle, 3, row.indices, row.indexCount, 0),
                  gfx::kInvalidParams);
    }
    EXPECT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, nullptr, 3, 0), gfx::kInvalidParams);
    EXPECT_TRUE(device->draws.empty());
    device->EndScene();
}

TEST_F(GraphicsDeviceTest, EachDrawKeepsTheStateOfItsMoment) {
    auto first = Texture();
    auto second = Texture();
    // The values differ from vertex to vertex, so reading back the diffuse colour of the first and
    // the x of the third shows that the data was stored with the right stride.
    const SScreenVertex triangle[3] = {{1, 2, 0.5f, 1, 0xFF102030, 0}, {3, 4, 0.5f, 1, 0, 0}, {5, 6, 0.5f, 1, 0, 0}};
    ASSERT_EQ(device->BeginScene(), gfx::kOk);
    device->SetTexture(0, first);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, triangle, 3, 0);
    // Changes made after the first draw must not reach its record; the checks on a fail if the
    // device kept a reference to its current state instead of a copy.
    device->SetTexture(0, second);
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(1, TSS_COLOROP, TOP_ADD);
    const uint16_t indices[] = {2, 1, 0};
    device->DrawIndexedPrimitive(PT_TRIANGLEFAN, kFormatScreen, triangle, 3, indices, 3, 0);
    device->EndScene();

    ASSERT_EQ(device->draws.size(), 2u);
    const SRecordedDraw& a = device->draws[0];
    const SRecordedDraw& b = device->draws[1];
    // A record names its textures by id, so it can be compared without holding the surface.
    EXPECT_EQ(a.textures[0], first->GetId());
    EXPECT_EQ(b.textures[0], second->GetId());
    EXPECT_EQ(a.RenderState(RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(b.RenderState(RS_ALPHABLENDENABLE), 0u);
    // Stage 1 starts out disabled, and TOP_ADD was set only after the first draw, so the two
    // records have to disagree.
    EXPECT_EQ(a.StageState(1, TSS_COLOROP), static_cast<uint32_t>(TOP_DISABLE));
    EXPECT_EQ(b.StageState(1, TSS_COLOROP), static_cast<uint32_t>(TOP_ADD));
    EXPECT_EQ(a.Vertex<SScreenVertex>(0).diffuse, 0xFF102030u);
    EXPECT_EQ(a.Vertex<SScreenVertex>(2).x, 5.0f);
    // A draw without indices leaves the list empty, while an indexed one keeps its indices in the
    // order given.
    EXPECT_TRUE(a.indices.empty());
    EXPECT_EQ(b.type, static_cast<uint32_t>(PT_TRIANGLEFAN));
    EXPECT_EQ(b.indices, (std::vector<uint16_t>{2, 1, 0}));
}

TEST_F(GraphicsDeviceTest, OnlyTexturesBindToAStage) {
    SSurfaceDesc plain = TextureDesc(k565, 8, 8);
    plain.caps = caps::kOffscreenPlain;
    std::shared_ptr<CGraphicsSurface> surface;
    ASSERT_EQ(device->CreateSurface(plain, surface), gfx::kOk);
    EXPECT_EQ(device->SetTexture(0, surface), gfx::kInvalidParams);
    EXPECT_EQ(device->SetTexture(0, primary), gfx::kInvalidParams);
    // Stages count from 0, so kStageCount is the first number past the end.
    EXPECT_EQ(device->SetTexture(CGraphicsDevice::kStageCount, Texture()), gfx::kInvalidParams);
    // A texture of another device would alias one of this device's surfaces.
    CRecordingGraphicsDevice other;
    std::shared_ptr<CGraphicsSurface> foreign;
    ASSERT_EQ(other.CreateSurface(TextureDesc(k565, 8, 8), foreign), gfx::kOk);
    // The surface is a proper texture in an accepted format and is refused only because another
    // device made it. None of the refused calls may leave something bound to stage 0.
    EXPECT_EQ(device->SetTexture(0, foreign), gfx::kInvalidParams);
    EXPECT_EQ(device->GetTexture(0), nullptr);
    auto texture = Texture();
    EXPECT_EQ(device->SetTexture(1, texture), gfx::kOk);
    EXPECT_EQ(device->GetTexture(1), texture.get());
    // A bound texture stays alive while the device holds it.
    std::weak_ptr<CGraphicsSurface> watch = texture;
    // Drops the test's own reference, so the binding is the last owner. Unbinding with a null
    // pointer then frees the surface, which the weak pointer shows without keeping it alive
    // itself.
    texture.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(device->SetTexture(1, nullptr), gfx::kOk);
    EXPECT_TRUE(watch.expired());
}

TEST_F(GraphicsDeviceTest, ASurfaceOutlivesItsDevice) {
    auto texture = Texture(k565, 8, 8, 2);
    const int32_t live = device->GetLiveSurfaceCount();
    EXPECT_EQ(live, 4); // primary, back buffer and two texture levels
    // The temporary texture is destroyed at the end of this statement, so the count must be back
    // at its old value: surfaces report to the device when they go.
    Texture().reset();
    EXPECT_EQ(device->GetLiveSurfaceCount(), live);
    device.reset();
    // The device clears the owner of its surviving surfaces when it is destroyed, and it must
    // reach the lower mip levels as well as the top one.
    EXPECT_EQ(texture->GetOwner(), nullptr);
    EXPECT_EQ(texture->GetAttachedSurface(caps::kMipMap)->GetOwner(), nullptr);
    SLockedSurface locked;
    // The pixels belong to the surface and not to the device, so locking and writing still work.
    ASSERT_EQ(texture->Lock(locked, 0), gfx::kOk);
    locked.bits[0] = std::byte{7};
    EXPECT_EQ(texture->Unlock(), gfx::kOk);
    EXPECT_EQ(texture->Flip(), gfx::kInvalidParams);
    texture.reset(); // must not reach the device that is gone
}

TEST_F(GraphicsDeviceTest, ClearsPresentsAndViewportsReachTheDevice) {
    // One pixel wider than the 800 x 600 target is already refused, and so is an empty area with
    // width 0, even though its position is valid.
    EXPECT_EQ(device->SetViewport({0, 0, 801, 600, 0, 1}), gfx::kInvalidParams);
    EXPECT_EQ(device->SetViewport({10, 20, 0, 10, 0, 1}), gfx::kInvalidParams);
    ASSERT_EQ(device->SetViewport({10, 20, 100, 50, 0, 1}), gfx::kOk);
    SViewport viewport;
    device->GetViewport(viewport);
    EXPECT_EQ(viewport.width, 100u);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF112233, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(device->clears.size(), 1u);
    EXPECT_EQ(device->clears[0].colour, 0xFF112233u);
    // Flipping the primary surface is what presents a frame, so the device counts one present.
    EXPECT_EQ(primary->Flip(), gfx::kOk);
    EXPECT_EQ(device->GetPresentCount(), 1u);
}

TEST(GraphicsDeviceGammaTest, TheRampIsKeptOnlyWhereTheDisplayHasOne) {
    // The last entry tells the two ramps apart: this one ends at 255 * 256 = 65280, the identity
    // ramp at 255 * 257 = 65535.
    SGammaRamp ramp;
    for (size_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 256);
    for (const bool withGamma : {true, false}) {
        SCOPED_TRACE(withGamma);
        // The profile is changed before the device is built from it; clearing the one capability
        // bit gives a display without a gamma ramp.
        SDeviceProfile profile = CRecordingGraphicsDevice::DefaultProfile();
        if (!withGamma)
            profile.driverCaps.caps2 &= ~SDriverCaps::kPrimaryGamma;
        CRecordingGraphicsDevice device(profile);
        SGammaRamp read;
        device.GetGammaRamp(read);
        EXPECT_EQ(read.red[255], 255 * 257); // starts as the identity ramp
        EXPECT_EQ(device.SetGammaRamp(ramp, false), withGamma ? gfx::kOk : gfx::kUnsupported);
        device.GetGammaRamp(read);
        // A refused ramp must not be stored either: without the capability, reading back still
        // gives the identity ramp.
        EXPECT_EQ(read.red[255], withGamma ? 255 * 256 : 255 * 257);
    }
}

// Uses a bare device without the fixture, because the fixture already creates the 3D device whose
// absence is tested here.
TEST(GraphicsDeviceCreateTest, OnlyTheHardwareEntryMakesADevice) {
    CRecordingGraphicsDevice device;
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kBackBufferCount;
    desc.caps = caps::kPrimarySurface | caps::kFlip | caps::kComplex;
    desc.backBufferCount = 1;
    std::shared_ptr<CGraphicsSurface> primary;
    ASSERT_EQ(device.CreateSurface(desc, primary), gfx::kOk);
    auto back = primary->GetAttachedSurface(caps::kBackBuffer);
    ASSERT_TRUE(back);
    // Surfaces can be made before there is a 3D device, but scenes and clears need one and fail
    // until CreateDevice has succeeded.
    EXPECT_EQ(device.BeginScene(), gfx::kFail);
    EXPECT_EQ(device.Clear(kClearTarget, 0, 1.0f, 0), gfx::kFail);
    EXPECT_EQ(device.CreateDevice(0, back), gfx::kUnsupported); // software
    EXPECT_EQ(device.CreateDevice(2, back), gfx::kUnsupported); // with transform
    // Entries 0 and 2 exist but are not supported; 3 lies past the list, so it is a bad argument
    // instead.
    EXPECT_EQ(device.CreateDevice(3, back), gfx::kInvalidParams);
    EXPECT_FALSE(device.HasDevice());
    // The failed attempts leave no device behind and do not spoil the back buffer, which still
    // serves as the target here.
    EXPECT_EQ(device.CreateDevice(1, back), gfx::kOk);
    EXPECT_TRUE(device.HasDevice());
}

} // namespace
