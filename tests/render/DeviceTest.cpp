/*
 * Drives the Direct3D device, the DirectDraw display under it and their surfaces against a
 * recording graphics back end, so that choices of driver, device and format can be checked from
 * plain data. A test first edits the back end's profile or driver list, then builds the display or
 * device, and last reads back its fields, the recorded device's state or the text of a fatal
 * error. That order matters, because the formats and devices are chosen while the constructor
 * runs. The driver list and the live surface count are shared by the tests, so drivers are
 * enumerated anew and counts are compared with a value taken earlier.
 */
#include "render/DXDirect3DDevice.h"

#include "core/FatalError.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/MmpImage.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MmpWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::MakeFourCC;
using platform::SPixelFormat;
using testing::HasSubstr;

// The masks follow the bit count in the order alpha, red, green, blue; a zero alpha mask means the
// layout has no alpha.
const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k4444 = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
const SPixelFormat k8888 = SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF);

// A device on the recording back end, released at the end of the test.
struct SDeviceFixture {
    // The order of these three fields matters: they are destroyed in reverse, so the device goes
    // first, while its window and the back end still exist.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;

    platform::CRecordingGraphicsBackend& Backend() { return recording.backend; }
    // Changes to the back end's profile must come before this call. A test that sets a 16-bit
    // display format passes 16 for bpp as well, since the two are given separately.
    void Make(bool fullScreen = false, uint32_t backBuffers = 1, uint32_t zDepth = 16, uint32_t bpp = 32) {
        device = CDXPtr<CDXDirect3DDevice>(
            new CDXDirect3DDevice(&window, nullptr, fullScreen, 800, 600, bpp, 0, backBuffers, zDepth, 0));
    }
    // Valid only after a successful Make, since it dereferences the last device the back end made.
    platform::CRecordingGraphicsDevice& Recorder() { return *Backend().lastDevice; }
};

// The fatal text of building a device on the fixture's back end.
std::string FatalTextOfMaking(SDeviceFixture& fixture, bool fullScreen = false, uint32_t backBuffers = 1,
                              uint32_t zDepth = 16, uint32_t bpp = 32) {
    // The fixture is taken by reference, so the profile the caller has prepared is the one the
    // constructor sees.
    return FatalTextOf([&] { fixture.Make(fullScreen, backBuffers, zDepth, bpp); });
}

TEST(DeviceTest, BuildsOnTheDefaultProfile) {
    SDeviceFixture f;
    f.Make();
    CDXDirect3DDevice& d = *f.device;

    // The plain hardware device, never the software one nor the one with transform.
    EXPECT_EQ(d.deviceList[d.chosenDevice].kind, platform::EDeviceKind::Hardware);
    EXPECT_TRUE(d.Device().HasDevice());
    // The render surface must already be bound when the constructor returns, or the first draw
    // would have no target.
    EXPECT_EQ(d.Device().GetRenderTarget(), d.renderSurface->surface);
    EXPECT_EQ(d.zBufferMode, 1u);
    EXPECT_EQ(d.ambientColour, 0xFF000000u);

    const platform::SViewport& viewport = d.Device().Viewport();
    EXPECT_EQ(viewport.x, 0u);
    EXPECT_EQ(viewport.y, 0u);
    EXPECT_EQ(viewport.width, 800u);
    EXPECT_EQ(viewport.height, 600u);

    // Every key of the default formats; the movie format is no texture format.
    for (const uint32_t key : {kFormatKey565, kFormatKey555, kFormatKey1555, kFormatKey4444, kFormatKey8888,
                               MakeFourCC('D', 'X', 'T', '1'), MakeFourCC('D', 'X', 'T', '5')}) {
        SPixelFormat format;
        EXPECT_EQ(d.GetTextureFormat(key, format), 1) << std::hex << key;
    }
    SPixelFormat format;
    EXPECT_EQ(d.GetTextureFormat(MakeFourCC('Y', 'U', 'Y', '2'), format), 0);
    // Seven of the ten entries are looked up by key above; the size also catches an extra entry,
    // such as the movie format slipping in.
    EXPECT_EQ(d.textureFormatTable.size(), 10u);
    // A four-character code keeps its last character in the top byte, so DXT5 is above DXT1 and
    // above the short layout keys.
    EXPECT_EQ(d.highestFormatKey, MakeFourCC('D', 'X', 'T', '5'));

    // A 32-bit display takes a 32-bit z-buffer, attached to the render surface.
    EXPECT_EQ(d.zBufferFormat, SPixelFormat::ZBuffer(32));
    EXPECT_EQ(d.renderSurface->surface->GetAttachedZBuffer(), d.zBuffer->surface);
    EXPECT_EQ(d.smallZBuffer->width, 1u);
    EXPECT_EQ(d.smallZBuffer->height, 1u);
}

TEST(DeviceTest, CommonStateBlocksSetStageZeroOnly) {
    SDeviceFixture f;
    f.Make();
    platform::CGraphicsDevice& g = f.device->Device();
    struct SRow {
        uint32_t handle;
        uint32_t colour[3];
        uint32_t alpha[3];
    };
    // The table copies the handles, so it must be filled after Make: they are variables that go
    // back to zero when the device is released. Each triple holds the first argument, the
    // operation and the second argument, in that order.
    const SRow rows[] = {
        {StateBlockTexCurrent, {2, 4, 1}, {2, 2, 1}},
        {StateBlockTexDiffuse, {2, 4, 0}, {2, 4, 0}},
        {StateBlockTexDiffuseTexAlpha, {2, 4, 0}, {2, 2, 1}},
        {StateBlockTexDiffuseDiffuseAlpha, {2, 4, 0}, {0, 2, 1}},
    };
    for (const SRow& row : rows) {
        // The 7 is a marker: it is put into stage 1 before each block is applied and must still be
        // there afterwards, which shows that the block leaves that stage alone.
        g.SetTextureStageState(1, platform::TSS_COLOROP, 7);
        ASSERT_EQ(g.ApplyStateBlock(row.handle), platform::gfx::kOk);
        EXPECT_EQ(g.StageState(0, platform::TSS_COLORARG1), row.colour[0]);
        EXPECT_EQ(g.StageState(0, platform::TSS_COLOROP), row.colour[1]);
        EXPECT_EQ(g.StageState(0, platform::TSS_COLORARG2), row.colour[2]);
        EXPECT_EQ(g.StageState(0, platform::TSS_ALPHAARG1), row.alpha[0]);
        EXPECT_EQ(g.StageState(0, platform::TSS_ALPHAOP), row.alpha[1]);
        EXPECT_EQ(g.StageState(0, platform::TSS_ALPHAARG2), row.alpha[2]);
        EXPECT_EQ(g.StageState(1, platform::TSS_COLOROP), 7u);
    }
    // Four blocks in all, so the table above leaves none of them out.
    EXPECT_EQ(g.GetStateBlockCount(), 4u);
}

TEST(DeviceTest, ReleasingTheDeviceReleasesEverySurface) {
    // The counter is global, so the test works with the difference and not with an absolute
    // number.
    const int32_t before = LiveSurfaceCount;
    {
        SDeviceFixture f;
        f.Make();
        // Primary, render, z-buffer and the small z-buffer.
        EXPECT_EQ(LiveSurfaceCount, before + 4);
        // Dropping the pointer here, with the back end still alive, lets the handle be checked
        // straight after the device's destructor.
        f.device.Reset();
        // A handle left over from a dead device would otherwise be applied to the next one.
        EXPECT_EQ(StateBlockTexCurrent, 0u);
    }
    EXPECT_EQ(LiveSurfaceCount, before);
}

TEST(DeviceTest, DeviceChoiceFailures) {
    struct SRow {
        const char* name;
        std::vector<platform::EDeviceKind> kinds;
        uint32_t displayBits;
        const char* text;
        const char* code;
    };
    using K = platform::EDeviceKind;
    // In the first row neither kind offered is plain hardware, and the device with transform is
    // not taken as a substitute. In the other two the kind is right and the display depth is what
    // fails.
    const SRow rows[] = {
        {"only a device with transform",
         {K::Software, K::HardwareTransform},
         32,
         "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n",
         "(0x80004005)"},
        {"render depth 24 on a 16/32 device",
         {K::Hardware},
         24,
         "Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n",
         "(0x88760091)"},
        {"render depth 8 maps to no depth",
         {K::Hardware},
         8,
         "Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n",
         "(0x88760091)"},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDeviceFixture f;
        platform::SDeviceProfile& profile = f.Backend().profile;
        // Copied by value before the list is cleared; a reference into the list would dangle after
        // the next line.
        const platform::SDeviceDesc desc = profile.devices[1].desc;
        profile.devices.clear();
        for (const K kind : row.kinds)
            profile.devices.push_back({"d", "d", kind, desc});
        // A row of 32 bits leaves the profile's format as it is. The constructor is still asked
        // for 32 bits in all rows, so the failure comes from the display format.
        if (row.displayBits == 24)
            profile.displayFormat = SPixelFormat::FromMasks(24, 0, 0xFF0000, 0x00FF00, 0x0000FF);
        else if (row.displayBits == 8)
            profile.displayFormat = SPixelFormat::FromMasks(8, 0, 0xE0, 0x1C, 0x03);
        const std::string text = FatalTextOfMaking(f);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The error code is then looked for separately, as more text follows the
        // message.
        EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
        EXPECT_THAT(text, HasSubstr(row.code));
    }
}

TEST(DeviceTest, ZBufferSearchTriesTheDisplayDepthThenTheAskedOne) {
    struct SRow {
        const char* name;
        std::vector<SPixelFormat> formats;
        uint32_t zDepth;
        SPixelFormat expected;
    };
    // The display has 16 bits. With 24 and 16 on offer, 16 wins although 24 was asked for and is
    // listed first. With 32 and 24, nothing has 16, so the asked 24 is found in a second search.
    // In the last row two entries have depth 16 and the earlier one is taken, whatever its second
    // number.
    const SRow rows[] = {
        {"display depth first", {SPixelFormat::ZBuffer(24), SPixelFormat::ZBuffer(16)}, 24, SPixelFormat::ZBuffer(16)},
        {"asked depth second", {SPixelFormat::ZBuffer(32), SPixelFormat::ZBuffer(24)}, 24, SPixelFormat::ZBuffer(24)},
        {"first match in list order",
         {SPixelFormat::ZBuffer(16, 8), SPixelFormat::ZBuffer(16)},
         24,
         SPixelFormat::ZBuffer(16, 8)},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDeviceFixture f;
        f.Backend().profile.displayFormat = k565;
        f.Backend().profile.zBufferFormats = row.formats;
        f.Make(false, 1, row.zDepth, 16);
        EXPECT_EQ(f.device->zBufferFormat, row.expected);
        // The surface itself must have the chosen format, not just the field that reports it.
        EXPECT_EQ(f.device->zBuffer->surface->Desc().pixelFormat, row.expected);
    }
}

TEST(DeviceTest, NoAcceptableZBufferIsFatal) {
    SDeviceFixture f;
    f.Backend().profile.displayFormat = k565;
    f.Backend().profile.zBufferFormats = {SPixelFormat::ZBuffer(32)};
    // Neither the display's 16 nor the asked 24 is on offer, and the deeper 32 is not accepted
    // instead. The message names the asked depth, not the display's.
    EXPECT_EQ(FatalTextOfMaking(f, false, 1, 24, 16), "Can't find acceptable z-buffer format 24:0.\n");
}

TEST(DeviceTest, NoTextureFormatsIsFatal) {
    SDeviceFixture f;
    f.Backend().profile.textureFormats.clear();
    const std::string text = FatalTextOfMaking(f);
    EXPECT_EQ(text.rfind("Choosen HW device have no texture support.\n", 0), 0u) << text;
}

TEST(DeviceTest, LaterFormatOfOneLayoutReplacesTheEarlier) {
    SDeviceFixture f;
    // The same channel widths as k565 with red and blue swapped. The key is built from widths and
    // not positions, so both formats land on one key.
    const SPixelFormat bgr565 = SPixelFormat::FromMasks(16, 0, 0x001F, 0x07E0, 0xF800);
    f.Backend().profile.textureFormats = {k565, SPixelFormat::FromFourCC(MakeFourCC('U', 'Y', 'V', 'Y')), bgr565,
                                          SPixelFormat::FromMasks(32, 0, 0xFF0000, 0x00FF00, 0x0000FF)};
    f.Make();
    SPixelFormat format;
    ASSERT_EQ(f.device->GetTextureFormat(kFormatKey565, format), 1);
    // The swapped layout comes later in the profile's list and so overwrites k565 under the shared
    // key.
    EXPECT_EQ(format, bgr565);
    // The 888 layout without alpha and the movie format are no keys.
    EXPECT_EQ(f.device->textureFormatTable.size(), 1u);
    EXPECT_EQ(f.device->highestFormatKey, kFormatKey565);
}

TEST(DeviceTest, FindTextureFormatByTagAndLayout) {
    const uint32_t dxt1 = MakeFourCC('D', 'X', 'T', '1');
    struct SRow {
        const char* name;
        bool deviceHasDxt1;
        uint32_t tag;
        uint32_t bits[4]; // alpha, red, green, blue
        int32_t found;
        SPixelFormat expected;
    };
    // A block code is looked up first by itself and then by its channel widths: without DXT1,
    // widths 0, 5, 6, 5 lead to k565, while four zero widths lead to nothing. The packed picture's
    // tag gives no result even with widths 8, 8, 8, 8, which the device does support, so the
    // fallback is not open to all tags.
    const SRow rows[] = {
        {"block tag by its code", true, dxt1, {0, 5, 6, 5}, 1, SPixelFormat::FromFourCC(dxt1)},
        {"missing block format falls back to the layout", false, dxt1, {0, 5, 6, 5}, 1, k565},
        {"missing block format and no layout", false, dxt1, {0, 0, 0, 0}, 0, {}},
        {"8888 tag as a key", true, 0x8888, {8, 8, 8, 8}, 1, k8888},
        {"4444 tag as a key", true, 0x4444, {4, 4, 4, 4}, 1, k4444},
        {"packed picture finds nothing", true, MakeFourCC('P', 'N', 'T', '3'), {8, 8, 8, 8}, 0, {}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDeviceFixture f;
        auto& formats = f.Backend().profile.textureFormats;
        // This must happen before Make, which builds the lookup table from the list.
        if (!row.deviceHasDxt1)
            std::erase(formats, SPixelFormat::FromFourCC(dxt1));
        f.Make();
        SPixelFormat out;
        EXPECT_EQ(f.device->FindTextureFormat(row.tag, row.bits[0], row.bits[1], row.bits[2], row.bits[3], out),
                  row.found);
        // On a miss the output format is not checked, so callers should look at the result before
        // they use it.
        if (row.found == 1) {
            EXPECT_EQ(out, row.expected);
        }
    }
}

TEST(DeviceTest, TooManyBackBuffersIsFatal) {
    SDeviceFixture f;
    // Eleven is the smallest count over the limit of ten.
    EXPECT_EQ(FatalTextOfMaking(f, false, 11),
              "Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
}

TEST(DeviceTest, NoWindowIsFatal) {
    // The fixture always passes its own window, so this test sets up the back end alone and builds
    // the device by hand.
    platform::CScopedRecordingBackend recording;
    const std::string text = FatalTextOf(
        [] { CDXPtr<CDXDirect3DDevice> d(new CDXDirect3DDevice(nullptr, nullptr, false, 800, 600, 32, 0, 1, 16, 0)); });
    EXPECT_EQ(text, "CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
}

TEST(DeviceTest, SurfacesAndPresentByMode) {
    struct SRow {
        const char* name;
        bool fullScreen;
        uint32_t backBuffers;
        bool renderIsPrimary;
        uint32_t presents;
    };
    // With no back buffer the render surface and the primary surface are one and the same, so
    // there is nothing to bring to the screen: Present still returns 0, but the device records no
    // present.
    const SRow rows[] = {
        {"windowed with a back buffer blits", false, 1, false, 1},
        {"windowed without back buffers", false, 0, true, 0},
        {"full screen with a back buffer flips", true, 1, false, 1},
        {"full screen without back buffers", true, 0, true, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDeviceFixture f;
        f.Make(row.fullScreen, row.backBuffers);
        CDXDirect3DDevice& d = *f.device;
        EXPECT_EQ(d.IsFullScreen(), row.fullScreen);
        // The flags follow the window mode alone; the number of back buffers does not change them.
        EXPECT_EQ(d.cooperativeFlags, row.fullScreen ? 0x11u : 0x8u);
        EXPECT_EQ(d.renderSurface->surface == d.primarySurface->surface, row.renderIsPrimary);
        EXPECT_EQ(d.Present(), 0);
        EXPECT_EQ(f.Recorder().GetPresentCount(), row.presents);
    }
}

TEST(DeviceTest, DriverChoiceByCaps) {
    using platform::SDriverCaps;
    const SDriverCaps none{};
    const SDriverCaps hw3d{SDriverCaps::k3D, 0, platform::caps::k3DDevice, 0, 0};
    const SDriverCaps hw3dAgp{SDriverCaps::k3D, SDriverCaps::kNonLocalVidMem, platform::caps::k3DDevice, 0, 0};
    // Claims 3D and non-local memory but lacks the surface capability for a 3D device, so it must
    // be passed over in spite of its memory.
    const SDriverCaps noSurface3D{SDriverCaps::k3D, SDriverCaps::kNonLocalVidMem, 0, 0, 0};
    struct SRow {
        const char* name;
        std::vector<SDriverCaps> caps;
        int32_t expected; // -1 fatal
    };
    // A driver with 3D and non-local memory wins wherever it stands. Without one, the last driver
    // with 3D is taken: two plain 3D drivers followed by one without 3D give index 1.
    const SRow rows[] = {
        {"non-local memory wins though first", {hw3dAgp, hw3d}, 0},
        {"non-local memory wins though last", {hw3d, hw3dAgp}, 1},
        {"else the last with 3D", {hw3d, hw3d, none}, 1},
        {"3D needs the 3D surface too", {noSurface3D, hw3d}, 1},
        {"none with 3D", {none, noSurface3D}, -1},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        platform::CScopedRecordingBackend recording;
        // One driver per entry of caps, as the two lists are matched by index.
        recording.backend.drivers.assign(row.caps.size(), {"d", "d", false});
        recording.backend.driverCaps = row.caps;
        // Starts the global list afresh from the back end. If it appended instead, the last row
        // would find the 3D drivers of the rows before it.
        CDXDirectDraw::EnumerateDrivers();
        if (row.expected < 0) {
            EXPECT_EQ(FatalTextOf([] { CDXDirectDraw::FindHW3DDriver(); }), "Can't find any driver with HW 3D.\n");
        } else {
            // Compares addresses: the result points into the global list, so enumerating again may
            // leave it dangling.
            EXPECT_EQ(CDXDirectDraw::FindHW3DDriver(), &DirectDrawDriverList()[static_cast<size_t>(row.expected)]);
        }
    }
}

TEST(DeviceTest, DriverByIndexWalksARingWithAnEmptyHead) {
    platform::CScopedRecordingBackend recording;
    recording.backend.drivers = {{"a", "a", true}, {"b", "b", false}, {"c", "c", false}};
    recording.backend.driverCaps.resize(3);
    CDXDirectDraw::EnumerateDrivers();
    ASSERT_EQ(DirectDrawDriverList().size(), 3u);
    // The driver flagged true in the back end is listed without a GUID, the next one with a GUID.
    EXPECT_FALSE(DirectDrawDriverList()[0].hasGuid);
    EXPECT_TRUE(DirectDrawDriverList()[1].hasGuid);
    // Three drivers and the empty head make a ring of four places, so an index counts modulo 4.
    // Place 3 is the head and is fatal: 3 and -1 both land there. Index -2 lands on place 2, 4 and
    // -4 on place 0, and 5 on place 1.
    const struct {
        int32_t index;
        int32_t expected; // -1 fatal
    } rows[] = {{0, 0}, {2, 2}, {3, -1}, {-1, -1}, {-2, 2}, {4, 0}, {-4, 0}, {5, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        if (row.expected < 0) {
            EXPECT_EQ(FatalTextOf([&] { CDXDirectDraw::FindDriverByIndex(row.index); }),
                      "Can't find driver by index.\n");
        } else {
            EXPECT_EQ(CDXDirectDraw::FindDriverByIndex(row.index),
                      &DirectDrawDriverList()[static_cast<size_t>(row.expected)]);
        }
    }
}

TEST(DeviceTest, TheChosenDriverMakesTheDisplay) {
    platform::CScopedRecordingBackend recording;
    recording.backend.drivers = {{"a", "a", true}, {"b", "b", false}};
    // Added entries get the profile's own caps, so the second driver can carry the device as well
    // as the default one.
    recording.backend.driverCaps.resize(2, recording.backend.profile.driverCaps);
    CDXDirectDraw::EnumerateDrivers();
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> d(
        new CDXDirect3DDevice(&window, &DirectDrawDriverList()[1], false, 640, 480, 32, 0, 1, 16, 0));
    // The second list entry must reach the back end as index 1; falling back to the default driver
    // would show here.
    EXPECT_EQ(recording.backend.lastDriver, 1u);
    EXPECT_EQ(d->renderSurface->width, 640u);
    EXPECT_EQ(d->renderSurface->height, 480u);
}

// A texture surface of the device in a format of its own.
CDXPtr<CDXDirectDrawSurface> MakeTexture(CDXDirect3DDevice& d, uint32_t side = 8) {
    platform::SSurfaceDesc desc;
    desc.flags = platform::SSurfaceDesc::kCaps | platform::SSurfaceDesc::kWidth | platform::SSurfaceDesc::kHeight |
                 platform::SSurfaceDesc::kPixelFormat;
    desc.caps = platform::caps::kTexture;
    desc.width = side;
    desc.height = side;
    desc.pixelFormat = k565;
    CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
    s->CreateDDSurface(&d, desc);
    return s;
}

TEST(DeviceTest, BindingWhatAStageHoldsCountsNothing) {
    SDeviceFixture f;
    f.Make();
    CDXDirect3DDevice& d = *f.device;
    CDXPtr<CDXDirectDrawSurface> a = MakeTexture(d);
    CDXPtr<CDXDirectDrawSurface> b = MakeTexture(d);

    // Setting null on an empty stage is no change either, so the counter stays at 0.
    d.SetStageSurface(0, nullptr); // already empty
    EXPECT_EQ(d.textureChangeCounter, 0u);
    d.SetStageSurface(0, a.Get());
    d.SetStageSurface(0, a.Get());
    EXPECT_EQ(d.textureChangeCounter, 1u);
    EXPECT_EQ(d.Device().GetTexture(0), a->surface.get());
    d.SetStageSurface(1, a.Get());
    d.SetStageSurface(0, b.Get());
    d.SetStageSurface(0, nullptr);
    // The count goes to 1 for the first bind and stays there for the repeat. It then rises to 2
    // for the same surface on stage 1, 3 for the other surface on stage 0 and 4 for clearing stage
    // 0. Repeats are judged stage by stage, and clearing a filled stage counts.
    EXPECT_EQ(d.textureChangeCounter, 4u);
    EXPECT_EQ(d.Device().GetTexture(0), nullptr);
    EXPECT_EQ(d.Device().GetTexture(1), a->surface.get());
}

TEST(DeviceTest, FlushingEmptyBatchesDrawsNothing) {
    SDeviceFixture f;
    f.Make();
    CDXDirect3DDevice& d = *f.device;
    // Flushing must be harmless with nothing queued: no empty draw may reach the device or raise
    // the counter.
    d.FlushBatch();
    d.FlushSecondBatch();
    EXPECT_TRUE(f.Recorder().draws.empty());
    EXPECT_EQ(d.drawCallCounter, 0u);
}

// A 0x8888 picture of w x h pixels, pixel i = colours[i % size].
std::vector<std::byte> Picture8888(uint32_t w, uint32_t h, const std::vector<uint32_t>& colours) {
    SMmpFile file = SMmpFile::ForTag(0x8888, w, h);
    // Widened before the multiplication, so that the product is not computed in 32 bits.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = colours[i % colours.size()];
    file.pixels = mmp_pixels::Pixels32(pixels);
    return file.Build();
}

// Copies the bytes because the offset may not be aligned for a 32-bit read. There is no range
// check: offset + 4 must not exceed the size.
uint32_t Read32(const std::vector<std::byte>& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

uint16_t Read16(const std::vector<std::byte>& bytes, size_t offset) {
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

TEST(DeviceTest, PictureLoadsInto32And16BitDisplays) {
    // Four pixels a row with two colours in turn: even columns hold the first colour and odd
    // columns the second, in both rows.
    const std::vector<std::byte> bytes = Picture8888(4, 2, {0xFFFF8040, 0x80123456});
    const CMmpImage picture = CMmpImage::Parse(bytes, "picture.mmp");
    struct SRow {
        const char* name;
        SPixelFormat display;
        uint32_t first;
        uint32_t second;
    };
    // For 565 the low bits of each channel and the alpha are dropped. 0xFFFF8040 gives red 31,
    // green 32 and blue 8, which is 0xF800 + 0x0400 + 0x08 = 0xFC08. 0x80123456 gives 2, 13 and
    // 10, which is 0x11AA.
    const SRow rows[] = {
        {"32-bit copies", k8888, 0xFFFF8040, 0x80123456},
        {"565 converts", k565, 0xFC08, ((0x12 >> 3) << 11) | ((0x34 >> 2) << 5) | (0x56 >> 3)},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SDeviceFixture f;
        f.Backend().profile.displayFormat = row.display;
        f.Make(false, 1, 16, row.display.bitCount);
        const int32_t live = LiveSurfaceCount;
        CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
        s->CreateFromPicture(f.device.Get(), picture, false);
        // Exactly one more live surface: a helper surface left behind by the load would make it
        // two.
        EXPECT_EQ(LiveSurfaceCount, live + 1);
        EXPECT_EQ(s->width, 4u);
        EXPECT_EQ(s->height, 2u);
        const std::vector<std::byte>& pixels = s->surface->GetPixels();
        const uint32_t pitch = static_cast<uint32_t>(s->surface->Desc().pitch);
        if (row.display.bitCount == 32) {
            EXPECT_EQ(Read32(pixels, 0), row.first);
            EXPECT_EQ(Read32(pixels, 4), row.second);
            // The last pixel of the second row, column 3 at 4 bytes each. Going through the pitch
            // catches a copy that takes rows to be tightly packed.
            EXPECT_EQ(Read32(pixels, pitch + 12), row.second);
        } else {
            EXPECT_EQ(Read16(pixels, 0), row.first);
            EXPECT_EQ(Read16(pixels, 2), row.second);
            EXPECT_EQ(Read16(pixels, pitch + 6), row.second);
        }
        EXPECT_FALSE(s->surface->IsLocked());
    }
}

TEST(DeviceTest, PictureLoadFailures) {
    SDeviceFixture f;
    f.Make();
    const std::vector<std::byte> wide = Picture8888(128, 64, {0xFF000000});
    const CMmpImage widePicture = CMmpImage::Parse(wide, "wide.mmp");
    SMmpFile file = SMmpFile::ForTag(0x4444, 2, 2);
    file.pixels = mmp_pixels::Pixels16(std::vector<uint16_t>(4, 0xFFFF));
    const std::vector<std::byte> bytes4444 = file.Build();
    const CMmpImage picture4444 = CMmpImage::Parse(bytes4444, "small.mmp");

    CDXPtr<CDXDirectDrawSurface> tall(new CDXDirectDrawSurface);
    // A picture of 128 x 64 meets a surface of 64 x 128. The pixel counts are equal, so the sides
    // themselves have to be compared.
    tall->CreateDDSurface(f.device.Get(), 64, 128);
    EXPECT_EQ(FatalTextOf([&] { tall->LoadPicture(&widePicture, false); }),
              "Dimentions of the DD surface are differ from dimentions of the MMP file");
    EXPECT_EQ(FatalTextOf([&] { tall->LoadPicture(nullptr, false); }), "Can't load picture from NULL pointer.\n");
    // This picture is 2 x 2 and does not fit the surface either, yet the message is about the
    // format, so the format is checked before the size.
    EXPECT_EQ(FatalTextOf([&] { tall->LoadPicture(&picture4444, false); }),
              "Can't load picture from non-8888 format.\n");
    CDXPtr<CDXDirectDrawSurface> orphan(new CDXDirectDrawSurface);
    EXPECT_EQ(FatalTextOf([&] { orphan->CreateDDSurface(nullptr, 4, 4); }),
              "CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
}

TEST(DeviceTest, FailedSurfaceCreationThrowsWithTheSize) {
    SDeviceFixture f;
    f.Make();
    CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
    const int32_t live = LiveSurfaceCount;
    try {
        s->CreateDDSurface(f.device.Get(), 0, 7);
        FAIL() << "no exception";
    } catch (CDXException* raised) {
        const std::unique_ptr<CDXException> owned(raised);
        EXPECT_EQ(owned->GetText(), "Can't create DDSurface 0:7 with default BPP.\n");
    }
    // The wrapper was made before the count was taken, so this checks the failed creation alone.
    EXPECT_EQ(LiveSurfaceCount, live);
    EXPECT_FALSE(s->surface);
}

TEST(DeviceTest, WrappingNothingIsFatal) {
    SDeviceFixture f;
    f.Make();
    CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
    EXPECT_EQ(FatalTextOf([&] { s->Wrap(f.device.Get(), nullptr); }), "Creating DXDDSurface from empty DDSurface!\n");
}

TEST(DeviceTest, PictureIntoA24BitSurfaceIsFatal) {
    platform::CScopedRecordingBackend recording;
    recording.backend.profile.displayFormat = SPixelFormat::FromMasks(24, 0, 0xFF0000, 0x00FF00, 0x0000FF);
    platform::CWindow window;
    // Built as a bare display, because the 3D device refuses a 24-bit depth in its constructor and
    // would never get as far as loading a picture.
    CDXPtr<CDXDirectDraw> display(new CDXDirectDraw(&window, nullptr, false, 64, 64, 24, 0, 1, false));
    EXPECT_EQ(display->renderSurface->bitDepth, 24u);
    const std::vector<std::byte> bytes = Picture8888(4, 4, {0xFF00FF00});
    const CMmpImage picture = CMmpImage::Parse(bytes, "picture.mmp");
    CDXPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface);
    EXPECT_EQ(FatalTextOf([&] { s->CreateFromPicture(display.Get(), picture, true); }),
              "Can't load picture to 24bit surface! Only 32bit and 16bit supported\n");
    // The surface is not left locked behind the report.
    ASSERT_TRUE(s->surface);
    EXPECT_FALSE(s->surface->IsLocked());
}

TEST(DeviceTest, DriverWithoutCapsIsFatal) {
    platform::CScopedRecordingBackend recording;
    recording.backend.drivers = {{"a", "first display", true}, {"b", "second display", false}};
    // Caps for one driver out of two, so asking for those of the second fails. That ends the
    // search with a fatal error instead of skipping the driver, and the message quotes the
    // driver's second string.
    recording.backend.driverCaps.resize(1);
    CDXDirectDraw::EnumerateDrivers();
    const std::string text = FatalTextOf([] { CDXDirectDraw::FindHW3DDriver(); });
    EXPECT_EQ(text.rfind("Can't get caps from IDirectDraw# object for driver \"second display\".\n", 0), 0u) << text;
}

TEST(DeviceTest, DisplayTheBackEndCannotMakeIsFatal) {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    // An entry made by hand and never enumerated, so the back end has no driver to match it.
    const DirectDrawDriver gone{5, true, "gone", "a driver no longer there"};
    const std::string text = FatalTextOf(
        [&] { CDXPtr<CDXDirect3DDevice> d(new CDXDirect3DDevice(&window, &gone, false, 800, 600, 32, 0, 1, 16, 0)); });
    EXPECT_EQ(text.rfind("Can't create IDirectDraw# object.\n (0x80004005)", 0), 0u) << text;
}

} // namespace
