/*
 * Runs the 3D renderer against a graphics device that records calls instead of showing them, then
 * checks the recorded draws, clears, render states and counters. The fixture prepares the client
 * world, the camera and a stepped clock. A test then changes settings or driver capabilities,
 * calls Start to create the renderer, and usually calls BeginFrame to open a scene with empty
 * records. After drawing, it compares the vertices and indices, and the states as they were at the
 * draw, with values worked out by hand. The camera, world client, pipeline and statistics are
 * reached through global accessors, so the fixture sets up the camera and world before each test.
 */
#include "render/Visualizator3D.h"

#include "app/GameSettings.h"
#include "app/Statistics.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Light.h"
#include "render/Polyline.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The renderer on a recording device of 800x600, with the client world's
// managers and a camera looking down +z from the origin (the pipeline has no
// view matrix, so world points are eye points).
class VisualizatorTest : public ::testing::Test {
protected:
    // Only prepares; the renderer is not created here, so that a test can still change settings or
    // driver capabilities before it calls Start.
    void SetUp() override {
        // The client world reads the lightning table from the resources.
        UseServerTestResources();
        GetWorldClient().Create();
        CCamera& camera = GetCamera();
        // Later tests rely on these planes: a sprite at z = 1 lies before the near plane at 2 and
        // must vanish, while points at z = 10 to 20 lie well inside the range.
        camera.nearClipDistance = 2.0f;
        camera.farClipDistance = 100.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        settings.FullScreen = 0;
        // The clock has to be in place before Create, because the first frame time is measured
        // from creation, at 1000 on this clock.
        visualizator.SetClock(&clock);
    }
    // The renderer goes first, then the world it was created over. Some tests have already called
    // Destroy themselves, and one ends Create fatally, so Destroy must also work when there is no
    // device.
    void TearDown() override {
        visualizator.Destroy();
        GetWorldClient().Destroy();
    }

    // Create reads the settings and driver capabilities, so changes to them must come before this
    // call. It can run again after Destroy, and then points device at the newest recording device.
    void Start() {
        visualizator.Create(&window, settings);
        ASSERT_TRUE(visualizator.HasDevice());
        device = recording.backend.lastDevice;
        ASSERT_NE(device, nullptr);
    }
    // A begun scene with the device's records emptied.
    void BeginFrame() {
        // A new renderer is inactive, and BeginScene answers 0 and does nothing in that state.
        visualizator.SetActive(true);
        ASSERT_EQ(visualizator.BeginScene(), 1);
        // Beginning the scene records a clear of its own. Emptying both lists afterwards lets a
        // test count from zero and use draws[0] for its own first draw.
        device->draws.clear();
        device->clears.clear();
    }
    // Gives the state as it stands now. A recorded draw's RenderState gives the value at the
    // moment of that draw; comparing the two shows that a temporary change was made and then
    // undone.
    uint32_t State(uint32_t state) const { return device->RenderStates()[state]; }

    // Declared before the window and the renderer, so it is constructed before them and destroyed
    // after them. Its driver lists may be edited until Start.
    CScopedRecordingBackend recording;
    // The device's window; the recording device never shows it.
    CWindow window;
    // Create can write to these as well as read them: Mipmapping drops to 0 when the driver cannot
    // do it.
    CGameSettings settings;
    CSteppedClock clock{1000};
    CVisualizator3D visualizator;
    // Borrowed from the recording backend, not owned. It is null until Start and belongs to the
    // most recently created device.
    CRecordingGraphicsDevice* device = nullptr;
};

TEST_F(VisualizatorTest, StartsAt800x600WithItsStatesAmbientAndTheSun) {
    // These settings show up in the table below. PerspectiveCorrection 0 turns
    // RS_TEXTUREPERSPECTIVE off, and Antialiasing 1 becomes RS_ANTIALIAS 2 rather than 1.
    settings.Specular = 1;
    settings.Dithering = 1;
    settings.Antialiasing = 1;
    settings.PerspectiveCorrection = 0;
    Start();
    EXPECT_TRUE(visualizator.IsCreated());
    EXPECT_FALSE(visualizator.IsActive());
    const SScreenRect& rect = visualizator.device->renderRect;
    EXPECT_EQ(rect.right - rect.left, 800);
    EXPECT_EQ(rect.bottom - rect.top, 600);

    // The states a draw may count on when it starts. Blending is enabled, but the factors ONE and
    // ZERO write the source colour unchanged, so draws that need real blending set other factors
    // and put these back.
    const struct {
        uint32_t state;
        uint32_t value;
    } expected[] = {
        {RS_ZENABLE, visualizator.GetZBufferMode()},
        {RS_ZWRITEENABLE, 1},
        {RS_FILLMODE, kFillSolid},
        {RS_SHADEMODE, kShadeGouraud},
        {RS_ALPHABLENDENABLE, 1},
        {RS_ALPHATESTENABLE, 1},
        {RS_ALPHAFUNC, kCompareGreater},
        {RS_ALPHAREF, 200},
        {RS_SRCBLEND, BLEND_ONE},
        {RS_DESTBLEND, BLEND_ZERO},
        {RS_CULLMODE, kCullClockwise},
        {RS_SPECULARENABLE, 1},
        {RS_DITHERENABLE, 1},
        {RS_TEXTUREPERSPECTIVE, 0},
        {RS_ANTIALIAS, 2},
        {RS_FOGENABLE, 1},
        {RS_FOGVERTEXMODE, kFogLinear},
        {RS_FOGCOLOR, 0},
        {RS_EXTENTS, 0},
        {RS_CLIPPING, 0},
        {RS_LIGHTING, 0},
        {RS_AMBIENT, 0},
    };
    for (const auto& row : expected)
        EXPECT_EQ(State(row.state), row.value) << "render state " << row.state;
    // The first row of the table takes its expected value from the renderer itself, so the mode is
    // pinned to a number here.
    EXPECT_EQ(visualizator.GetZBufferMode(), 1u);

    // The default ambient, 0x32 or 50 in each colour channel, is kept both in the renderer and in
    // its device object, while the RS_AMBIENT render state above stays 0.
    EXPECT_EQ(visualizator.ambientColor, 0xFF323232u);
    EXPECT_EQ(visualizator.device->ambientColour, 0xFF323232u);

    const CLight* sun = visualizator.GetLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->kind, CLight::kDirectionalKind);
    const CVector3 direction{sun->record.direction[0], sun->record.direction[1], sun->record.direction[2]};
    const CVector3 along{5.0f, 5.0f, -8.0f};
    // A zero cross product means the two vectors are parallel, and the positive dot product below
    // rules out the opposite direction. The length is left open, so a normalised direction passes
    // too.
    const CVector3 cross = CVector3::Cross(direction, along);
    EXPECT_NEAR(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z, 0.0f, 1e-6f);
    EXPECT_GT(CVector3::Dot(direction, along), 0.0f);
    EXPECT_EQ(sun->record.range, 1000000.0f);
    EXPECT_EQ(GetTLPipeline().GetLight(), sun);

    // The projection's 4:3 perspective sits on stack 6; stack 1 maps the view centre to the screen centre.
    STransformedPoint centre{};
    // The point lies on the view axis, so whatever the field of view it must land at half of 800
    // and half of 600.
    GetTLPipeline().TransformPoints(visualizator.pipeline->Top(1), std::vector<CVector3>{{0.0f, 0.0f, 10.0f}},
                                    std::span(&centre, 1));
    EXPECT_NEAR(centre.x, 400.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 300.0f, 1e-3f);
}

TEST_F(VisualizatorTest, TextureFiltersFollowTheSettingsAndTheDriver) {
    // Filtering 0 gives point filtering; 1 and 2 both give linear for minifying and magnifying. In
    // the last row mipmapping is asked for but the driver lacks it, so the mip filter is off and
    // the setting itself is changed to 0.
    const struct {
        const char* name;
        int32_t filtering;
        int32_t mipmapping;
        bool driverMipmaps;
        uint32_t minMag;
        uint32_t mip;
        int32_t mipmappingAfter;
    } rows[] = {
        {"point with mipmaps", 0, 1, true, kFilterPoint, kMipFilterPoint, 1},
        {"linear without mipmaps", 1, 0, true, kFilterLinear, kMipFilterNone, 0},
        {"driver cannot mipmap", 2, 1, false, kFilterLinear, kMipFilterNone, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        settings.Filtering = row.filtering;
        settings.Mipmapping = row.mipmapping;
        // The bit is set or cleared in each driver, so the outcome does not depend on which one
        // Create picks.
        for (SDriverCaps& driver : recording.backend.driverCaps)
            driver.surfaceCaps =
                row.driverMipmaps ? driver.surfaceCaps | caps::kMipMap : driver.surfaceCaps & ~caps::kMipMap;
        Start();
        for (uint32_t stage = 0; stage < 2; ++stage) {
            EXPECT_EQ(device->StageState(stage, TSS_MINFILTER), row.minMag);
            EXPECT_EQ(device->StageState(stage, TSS_MAGFILTER), row.minMag);
            EXPECT_EQ(device->StageState(stage, TSS_MIPFILTER), row.mip);
        }
        EXPECT_EQ(settings.Mipmapping, row.mipmappingAfter);
        // The next row needs a fresh Create, since the filters under test are checked right after
        // start-up.
        visualizator.Destroy();
    }
}

TEST_F(VisualizatorTest, WithoutADriverStartUpIsFatal) {
    // Both lists are emptied so that they still match, leaving Create nothing to choose from.
    recording.backend.drivers.clear();
    recording.backend.driverCaps.clear();
    EXPECT_EQ(FatalTextOf([this] { visualizator.Create(&window, settings); }), "Can't find any driver with HW 3D.\n");
}

TEST_F(VisualizatorTest, FrameWithRectAndPictureRecordsStatesAndCounters) {
    Start();
    visualizator.SetFogColor(0xFF405060u);
    BeginFrame();

    // A 16 by 8 texture is built by hand. Its masks give five bits of red, six of green and five
    // of blue, with no alpha.
    CTexture texture;
    texture.width = 16;
    texture.height = 8;
    auto* surface = new CDXDirectDrawSurface();
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    desc.caps = caps::kTexture | caps::kSystemMemory;
    desc.width = 16;
    desc.height = 8;
    desc.pixelFormat = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
    surface->CreateDDSurface(visualizator.device.Get(), desc);
    texture.surface.Assign(surface);

    // The fifth argument is the opacity: 0x80 becomes the alpha of a black fill, 0x80000000. With
    // the last argument false there is no frame, so the call makes one draw.
    ASSERT_EQ(visualizator.DrawRect(10, 20, 110, 70, 0x80, false), 1);
    ASSERT_EQ(visualizator.DrawPicture(&texture, 5.0f, 6.0f, 2.0f), 1);
    ASSERT_EQ(visualizator.EndScene(), 1);

    ASSERT_EQ(device->draws.size(), 2u);
    const SRecordedDraw& rect = device->draws[0];
    EXPECT_EQ(rect.type, PT_TRIANGLELIST);
    EXPECT_EQ(rect.format, kFormatScreen);
    EXPECT_EQ(rect.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(rect.textures[0], 0u);
    EXPECT_EQ(rect.RenderState(RS_ZBIAS), 0u);
    // Counter-clockwise on the screen (y down), so the start-up cull mode keeps them.
    const float corners[4][2] = {{10, 20}, {10, 70}, {110, 70}, {110, 20}};
    for (size_t i = 0; i < 4; ++i) {
        const auto v = rect.Vertex<SScreenVertex>(i);
        EXPECT_EQ(v.x, corners[i][0]);
        EXPECT_EQ(v.y, corners[i][1]);
        // Screen vertices are already projected: rhw 1 means no perspective, and depth 0 is the
        // near end of the range that BeginScene clears to 1.
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.diffuse, 0x80000000u);
        EXPECT_EQ(v.specular, kOpaqueBlack);
    }

    const SRecordedDraw& picture = device->draws[1];
    EXPECT_EQ(picture.type, PT_TRIANGLESTRIP);
    EXPECT_EQ(picture.format, kFormatTexturedScreen);
    EXPECT_EQ(picture.textures[0], surface->surface->GetId());
    // Each row is x, y, u, v. At scale 2 the 16 by 8 texture covers 32 by 16 pixels, so from (5,
    // 6) it reaches 5 + 32 = 37 and 6 + 16 = 22. The strip runs top left, bottom left, top right,
    // bottom right.
    const float strip[4][4] = {{5, 6, 0, 0}, {5, 22, 0, 1}, {37, 6, 1, 0}, {37, 22, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        const auto v = picture.Vertex<STexturedScreenVertex>(i);
        EXPECT_EQ(v.x, strip[i][0]);
        EXPECT_EQ(v.y, strip[i][1]);
        EXPECT_EQ(v.u, strip[i][2]);
        EXPECT_EQ(v.v, strip[i][3]);
        EXPECT_EQ(v.z, 0.9f);
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(v.specular, kOpaqueBlack);
    }

    // The statistics hold text, not numbers. Eight is the four corners of the rectangle plus the
    // four of the picture.
    EXPECT_EQ(GetStatistics().Get("num verts"), std::optional<std::string>("8"));
    EXPECT_EQ(GetStatistics().Get("num trias"), std::optional<std::string>("3"));
    EXPECT_EQ(visualizator.device->drawCallCounter, 2u);
    EXPECT_FALSE(device->IsInScene());
}

TEST_F(VisualizatorTest, BeginSceneClearsToTheFogColour) {
    Start();
    visualizator.SetFogColor(0xFF405060u);
    EXPECT_EQ(State(RS_FOGCOLOR), 0xFF405060u);
    // The scene is begun directly here, because BeginFrame would throw away the recorded clear
    // that this test looks at.
    visualizator.SetActive(true);
    ASSERT_EQ(visualizator.BeginScene(), 1);
    ASSERT_EQ(device->clears.size(), 1u);
    EXPECT_EQ(device->clears[0].colour, 0xFF405060u);
    // The mask lets further clear flags be present; what matters is that colour and depth are both
    // cleared.
    EXPECT_EQ(device->clears[0].flags & (kClearTarget | kClearZBuffer), kClearTarget | kClearZBuffer);
    EXPECT_EQ(device->clears[0].z, 1.0f);
    EXPECT_TRUE(device->IsInScene());
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, BeginSceneInsideABegunSceneEndsItAndBeginsAgain) {
    Start();
    visualizator.SetActive(true);
    // The scene is opened on the device itself, past the renderer. The device answers 0 for
    // success, while the renderer's own BeginScene answers 1.
    ASSERT_EQ(device->BeginScene(), 0);
    // The inner check runs inside the catcher, and an empty text means that no fatal error was
    // raised.
    EXPECT_EQ(FatalTextOf([this] { EXPECT_EQ(visualizator.BeginScene(), 1); }), "");
    EXPECT_TRUE(device->IsInScene());
    visualizator.EndScene();
    // A single EndScene is enough, which shows that the scene left open was closed and not nested.
    EXPECT_FALSE(device->IsInScene());
}

TEST_F(VisualizatorTest, TextureBindingChangesOnlyWhenTheSurfaceDoes) {
    Start();
    CTexture texture;
    auto* surface = new CDXDirectDrawSurface();
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    desc.caps = caps::kTexture | caps::kSystemMemory;
    desc.width = 4;
    desc.height = 4;
    desc.pixelFormat = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
    surface->CreateDDSurface(visualizator.device.Get(), desc);
    texture.surface.Assign(surface);
    CTexture unloaded;

    // Start-up may already have counted changes, so the test measures from here. The first binding
    // adds one and repeating it adds none; the texture without a surface adds one by unbinding,
    // and the null after it adds none, giving two in all.
    const uint32_t changes = visualizator.device->textureChangeCounter;
    visualizator.SetTexture(0, &texture);
    visualizator.SetTexture(0, &texture);
    EXPECT_EQ(visualizator.device->textureChangeCounter, changes + 1);
    EXPECT_EQ(device->GetTexture(0), surface->surface.get());
    // A texture without a surface unbinds, like null; a second null changes nothing.
    visualizator.SetTexture(0, &unloaded);
    visualizator.SetTexture(0, nullptr);
    EXPECT_EQ(visualizator.device->textureChangeCounter, changes + 2);
    EXPECT_EQ(device->GetTexture(0), nullptr);
}

TEST_F(VisualizatorTest, LightAndAmbientTakeRoundedChannels) {
    Start();
    CLight* sun = visualizator.GetLight();
    ASSERT_NE(sun, nullptr);
    // The renderer already holds this light. Taking it again must balance the new reference
    // against the release of the old one, or the count would drift with each call.
    const int32_t count = sun->refCount;
    visualizator.SetLightAndAmbient(sun, 1.0f, 0.5f, 0.2f);
    EXPECT_EQ(sun->refCount, count) << "holding the held light again keeps one reference";
    // 127.5 rounds to even, 51 exactly.
    EXPECT_EQ(visualizator.ambientColor, 0xFFFF8033u);
    EXPECT_EQ(visualizator.device->ambientColour, 0xFFFF8033u);
}

// A light file's numbers are not bound to 0..255: a channel beyond either
// end stays at that end instead of wrapping into another colour.
TEST_F(VisualizatorTest, AmbientChannelsBeyondTheirRangeStayAtItsEnds) {
    Start();
    CLight* sun = visualizator.GetLight();
    // Channels are scaled by 255 and then limited: 256/255 gives 256 and stays at 255. A channel
    // of 3e9 or -3e9 is beyond int32_t once scaled, so it has to be limited before it becomes an
    // integer. Infinity ends at 255, and not-a-number, which fails ordered comparisons, must come
    // out as 0.
    const struct {
        const char* what;
        float red, green, blue;
        uint32_t ambient;
    } rows[] = {
        {"a little above white", 256.0f / 255.0f, 0.0f, 0.0f, 0xFFFF0000u},
        {"far above white", 1000.0f / 255.0f, 0.5f, 3e9f, 0xFFFF80FFu},
        {"below black", -20.0f / 255.0f, -1.0f, 0.2f, 0xFF000033u},
        {"far below black", -3e9f, 1.0f, -1e30f, 0xFF00FF00u},
        {"not a number", std::nanf(""), 1.0f, INFINITY, 0xFF00FFFFu},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        visualizator.SetLightAndAmbient(sun, row.red, row.green, row.blue);
        EXPECT_EQ(visualizator.ambientColor, row.ambient);
    }
}

TEST_F(VisualizatorTest, ApplyCameraFitsTheProjectionToTheViewRectangle) {
    Start();
    // A stray matrix is left on a stack that ApplyCamera does not fill, to prove that it empties
    // the stacks before pushing its own.
    visualizator.pipeline->PushMatrix(3, CMatrix4{});
    // A field of view of 0 means the camera's own angle is used.
    visualizator.ApplyCamera({0, 0, 400, 200}, 0.0f);
    EXPECT_EQ(visualizator.pipeline->Count(3), 0) << "every stack starts empty";
    EXPECT_EQ(GetTLPipeline().GetViewportWidth(), 400.0f);
    EXPECT_EQ(GetTLPipeline().GetViewportHeight(), 200.0f);
    STransformedPoint centre{};
    GetTLPipeline().TransformPoints(visualizator.pipeline->Top(1), std::vector<CVector3>{{0.0f, 0.0f, 10.0f}},
                                    std::span(&centre, 1));
    EXPECT_NEAR(centre.x, 200.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 100.0f, 1e-3f);
    // The aspect follows the rectangle: a point as far off the axis one way as the other lies as many pixels
    // off the centre across as down.
    STransformedPoint corner{};
    GetTLPipeline().TransformPoints(visualizator.pipeline->Top(1), std::vector<CVector3>{{1.0f, 1.0f, 10.0f}},
                                    std::span(&corner, 1));
    // The rectangle is twice as wide as it is high, so a projection with a fixed aspect would
    // stretch one axis and fail here. Only the vertical offset is taken without its sign; the
    // point must still land to the right of the centre.
    EXPECT_NEAR(std::fabs(corner.y - centre.y) / (corner.x - centre.x), 1.0f, 1e-3f);

    // A field of view given replaces the camera's: a narrower one magnifies.
    visualizator.ApplyCamera({0, 0, 400, 200}, 0.2f);
    STransformedPoint narrow{};
    GetTLPipeline().TransformPoints(visualizator.pipeline->Top(1), std::vector<CVector3>{{1.0f, 1.0f, 10.0f}},
                                    std::span(&narrow, 1));
    // The angle given, 0.2, is well below the camera's 2π/7, about 0.9, so the same point moves
    // further from the centre.
    EXPECT_GT(narrow.x - 200.0f, corner.x - centre.x);
    // These stacks must each hold a matrix after ApplyCamera. Stack 1 is already proven by the
    // Top(1) calls above.
    for (int32_t stack : {0, 2, 5, 6, 7, 8})
        EXPECT_GT(visualizator.pipeline->Count(stack), 0) << stack;
}

TEST_F(VisualizatorTest, EmptyShapesAnswerZeroAndDrawNothing) {
    Start();
    BeginFrame();
    // Each call below fails in one way: a right edge of 9 left of 10, a bottom edge of 9 above 10,
    // a line with a single point, and a null picture. All must answer 0 without reaching the
    // device.
    const SScreenPoint one[1] = {{5, 5}};
    EXPECT_EQ(visualizator.DrawRect(10, 10, 9, 20, 0xFF, false), 0);
    EXPECT_EQ(visualizator.DrawRect(10, 10, 20, 9, 0xFF, true), 0);
    EXPECT_EQ(visualizator.DrawLines(one, 1, 0xFF0000), 0);
    EXPECT_EQ(visualizator.DrawPicture(nullptr, 0.0f, 0.0f, 1.0f), 0);
    EXPECT_TRUE(device->draws.empty());
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, FramedRectangleFillsInsideAndDrawsAWhiteFrame) {
    Start();
    BeginFrame();
    ASSERT_EQ(visualizator.DrawRect(10, 20, 30, 40, 0x40, true), 1);
    ASSERT_EQ(device->draws.size(), 2u);
    // With a frame the fill shrinks by one pixel on each side: 10 to 30 becomes 11 to 29, and 20
    // to 40 becomes 21 to 39. Vertex 2 is the corner opposite vertex 0.
    const auto fill = device->draws[0].Vertex<SScreenVertex>(0);
    EXPECT_EQ(fill.x, 11.0f);
    EXPECT_EQ(fill.y, 21.0f);
    EXPECT_EQ(device->draws[0].Vertex<SScreenVertex>(2).x, 29.0f);
    EXPECT_EQ(device->draws[0].Vertex<SScreenVertex>(2).y, 39.0f);

    const SRecordedDraw& frame = device->draws[1];
    EXPECT_EQ(frame.type, PT_LINESTRIP);
    // Four corners plus the first one again, since a line strip does not close itself.
    ASSERT_EQ(frame.vertexCount, 5u);
    EXPECT_EQ(frame.Vertex<SScreenVertex>(0).x, frame.Vertex<SScreenVertex>(4).x);
    EXPECT_EQ(frame.Vertex<SScreenVertex>(0).y, frame.Vertex<SScreenVertex>(4).y);
    EXPECT_EQ(frame.Vertex<SScreenVertex>(2).x, 30.0f);
    EXPECT_EQ(frame.Vertex<SScreenVertex>(2).y, 40.0f);
    EXPECT_EQ(frame.Vertex<SScreenVertex>(1).diffuse, 0xFFFFFFFFu);
    // These are the states at the moment of the draw. With both operations of stage 0 disabled no
    // texture is applied, and the lines show the plain vertex colour.
    EXPECT_EQ(frame.RenderState(RS_SHADEMODE), kShadeFlat);
    EXPECT_EQ(frame.RenderState(RS_ZBIAS), 1u);
    EXPECT_EQ(frame.StageState(0, TSS_COLOROP), TOP_DISABLE);
    EXPECT_EQ(frame.StageState(0, TSS_ALPHAOP), TOP_DISABLE);
    // Afterwards the states are back.
    EXPECT_EQ(State(RS_SHADEMODE), kShadeGouraud);
    EXPECT_EQ(State(RS_ZBIAS), 0u);
    EXPECT_EQ(device->StageState(0, TSS_COLOROP), TOP_MODULATE);
    EXPECT_EQ(device->StageState(0, TSS_ALPHAOP), TOP_MODULATE);
    // Four vertices of the fill and five of the frame.
    EXPECT_EQ(visualizator.device->vertexCounter, 9u);
    EXPECT_EQ(visualizator.device->triangleCounter, 3u);
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, LinesDrawOneOpaqueStrip) {
    Start();
    BeginFrame();
    const SScreenPoint points[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    // The colour comes in with a zero alpha byte, and the strip must still be opaque: 0x00123456
    // is drawn as 0xFF123456.
    ASSERT_EQ(visualizator.DrawLines(points, 4, 0x00123456u), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& strip = device->draws[0];
    EXPECT_EQ(strip.type, PT_LINESTRIP);
    ASSERT_EQ(strip.vertexCount, 4u);
    EXPECT_EQ(strip.Vertex<SScreenVertex>(3).x, 7.0f);
    EXPECT_EQ(strip.Vertex<SScreenVertex>(3).y, 8.0f);
    EXPECT_EQ(strip.Vertex<SScreenVertex>(0).diffuse, 0xFF123456u);
    EXPECT_EQ(strip.StageState(0, TSS_COLOROP), TOP_DISABLE);
    EXPECT_EQ(device->StageState(0, TSS_COLOROP), TOP_MODULATE);
    // Line draws move the triangle counter too: this strip is the scene's only draw and leaves it
    // at one.
    EXPECT_EQ(visualizator.device->triangleCounter, 1u);
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, GammaRamps) {
    Start();
    // With all three values at 0 the ramp is the identity: entry i is i * 256, so the last one is
    // 255 * 256 = 65280.
    ASSERT_TRUE(visualizator.SetGamma(0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(device->Gamma().red[i], i * 256) << i;
        ASSERT_EQ(device->Gamma().blue[i], i * 256) << i;
    }
    // Full brightness saturates the upper half of the ramp. Entry 127 is still below the top, and
    // from 128 on the entries stay at 65280 instead of wrapping round in 16 bits.
    ASSERT_TRUE(visualizator.SetGamma(1.0f, 0.0f, 0.0f));
    EXPECT_LT(device->Gamma().green[127], 65280);
    for (size_t i = 128; i < 256; ++i)
        ASSERT_EQ(device->Gamma().green[i], 65280) << i;
    // Contrast steepens the ramp about its middle; gamma lifts the dark end.
    EXPECT_EQ(CVisualizator3D::GammaRampEntry(0, 0.0f, 1.0f, 0.0f), 0);
    // The arguments after the index are brightness, contrast and gamma. Contrast leaves both ends
    // of the ramp fixed, and the gamma checks compare entry 64 with its identity value, 64 * 256.
    EXPECT_EQ(CVisualizator3D::GammaRampEntry(255, 0.0f, 1.0f, 0.0f), 65280);
    EXPECT_GT(CVisualizator3D::GammaRampEntry(64, 0.0f, 0.0f, 1.0f), 64 * 256);
    EXPECT_LT(CVisualizator3D::GammaRampEntry(64, 0.0f, 0.0f, -1.0f), 64 * 256);

    float b = 0.0f;
    float c = 0.0f;
    float g = 0.0f;
    visualizator.GetGamma(b, c, g);
    // The renderer remembers the values of the last accepted call, here the brightness of 1.
    EXPECT_EQ(b, 1.0f);
}

TEST_F(VisualizatorTest, WithoutGammaSupportSetGammaAnswersFalseAndKeepsTheValues) {
    for (SDriverCaps& driver : recording.backend.driverCaps)
        driver.caps2 = 0;
    Start();
    // Written directly because SetGamma refuses to store anything here. A value that is not the
    // default shows that the refused call left it alone.
    visualizator.gammaBrightness = 0.25f;
    EXPECT_FALSE(visualizator.SetGamma(0.5f, 0.5f, 0.5f));
    float b = 0.0f;
    // Starting at 1 proves that GetGamma really writes the zeros read back below.
    float c = 1.0f;
    float g = 1.0f;
    visualizator.GetGamma(b, c, g);
    EXPECT_EQ(b, 0.25f);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(g, 0.0f);
    visualizator.Destroy();
    EXPECT_FALSE(visualizator.SetGamma(0.0f, 0.0f, 0.0f)) << "no device";
}

TEST_F(VisualizatorTest, BeginSceneWhileInactiveTouchesNothing) {
    Start();
    // Time has to pass first, otherwise a frame time of 0 would prove nothing.
    clock.Advance(40);
    EXPECT_EQ(visualizator.BeginScene(), 0);
    EXPECT_TRUE(device->clears.empty());
    EXPECT_FALSE(device->IsInScene());
    EXPECT_EQ(visualizator.totalFrames, 0u);
    EXPECT_EQ(visualizator.GetFrameTime(), 0u);
    // The start of the last frame stays at the creation time, so the refused call does not swallow
    // the 40 ms.
    EXPECT_EQ(visualizator.previousFrameStart, 1000u);
}

TEST_F(VisualizatorTest, FrameTimeStatistics) {
    Start();
    visualizator.SetActive(true);
    // Frame times: the first measures from creation.
    for (uint32_t step : {16u, 0u, 1500u, 20u}) {
        // The clock moves between scenes and stands still within them, so the step is the whole
        // distance from one BeginScene to the next.
        clock.Advance(step);
        ASSERT_EQ(visualizator.BeginScene(), 1);
        ASSERT_EQ(visualizator.EndScene(), 1);
        EXPECT_EQ(visualizator.GetFrameTime(), step);
        // A frame of 0 ms has no finite rate. The text is read inside the loop because the next
        // frame replaces it.
        if (step == 0) {
            EXPECT_EQ(GetStatistics().Get("FPS"), std::optional<std::string>("inf"));
        }
    }
    // The rate follows the last frame alone: 1000 / 20 = 50.
    EXPECT_EQ(GetStatistics().Get("FPS"), std::optional<std::string>("50"));
    EXPECT_EQ(visualizator.shortestFrameTime, 16u) << "0 never counts as the shortest";
    EXPECT_EQ(visualizator.longestFrameTime, 20u) << "a second or more never counts as the longest";
    EXPECT_EQ(visualizator.totalFrames, 4u);
    // The total is 16 + 0 + 1500 + 20, so it includes the frames that the shortest and longest
    // times leave out.
    EXPECT_EQ(visualizator.totalTime, 1536u);
    // The second completed with the third frame: 1516 ms over three frames.
    EXPECT_EQ(visualizator.averageFrameTime, 505u);
    // The count started again once the second was complete, so it holds just the fourth frame.
    EXPECT_EQ(visualizator.secondFrames, 1u);
}

// A sprite's look: its index as colour, the whole texture.
const float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Two parallel arrays: a sprite's centre and look share one index, so they must grow together. Add
// uses a small last value, 0.2, which keeps the sprites off the screen edges, where clipping would
// change the vertex counts.
struct SSpriteSet {
    std::vector<SSpriteCentre> centres;
    std::vector<SSpriteLook> looks;
    void Add(float x, float z, uint32_t colour) {
        centres.push_back({x, 0.0f, z, 0.2f});
        looks.push_back({colour, kWholeTexture});
    }
};

TEST_F(VisualizatorTest, SixHundredSpritesDrawInBatchesOf511And89) {
    Start();
    BeginFrame();
    SSpriteSet sprites;
    for (uint32_t i = 0; i < 600; ++i)
        sprites.Add(0.0f, 10.0f + static_cast<float>(i % 7), i);
    ASSERT_EQ(visualizator.DrawSprites(false, 600, sprites.centres.data(), sprites.looks.data()), 1);
    // A batch holds at most 511 sprites, so 600 become 511 and 89, with four vertices and six
    // indices for each sprite.
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[0].vertexCount, 4u * 511);
    EXPECT_EQ(device->draws[0].indices.size(), 6u * 511);
    EXPECT_EQ(device->draws[1].vertexCount, 4u * 89);
    EXPECT_EQ(device->draws[1].indices.size(), 6u * 89);
    // Indices count from 0 again in the second batch, because each draw brings its own vertices.
    const SRecordedDraw& second = device->draws[1];
    EXPECT_EQ((std::vector<uint16_t>(second.indices.begin(), second.indices.begin() + 6)),
              (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(second.Vertex<STexturedScreenVertex>(1).u, 1.0f);
    EXPECT_EQ(second.Vertex<STexturedScreenVertex>(3).v, 1.0f);
    visualizator.EndScene();
}

// Sorted farthest first, equal depths in their input order, a sprite between
// the eye and the near plane dropped; by merge sort (few) and radix sort (many).
class SpriteOrderTest : public VisualizatorTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SpriteOrderTest, FarthestFirstStableAndBehindTheEyeDropped) {
    const int32_t count = GetParam();
    Start();
    BeginFrame();
    SSpriteSet sprites;
    // Depths repeat as 10, 15, 20 and the colour is the input index, so that a sprite can be
    // recognised after sorting.
    for (int32_t i = 0; i < count; ++i)
        sprites.Add(0.0f, 10.0f + 5.0f * static_cast<float>(i % 3), static_cast<uint32_t>(i));
    // If it were not dropped, its colour would appear in the drawn list and break the comparison.
    sprites.Add(0.0f, 1.0f, 0xDEAD); // nearer than the near plane
    const auto total = static_cast<int32_t>(sprites.centres.size());
    ASSERT_EQ(visualizator.DrawSprites(false, total, sprites.centres.data(), sprites.looks.data()), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& draw = device->draws[0];

    // Remainder 2 is the farthest group, at depth 20. Within a group the indices rise, which only
    // a stable sort guarantees: for seven sprites the order is 2, 5, 1, 4, 0, 3, 6.
    std::vector<uint32_t> expected;
    for (int32_t group : {2, 1, 0})
        for (int32_t i = 0; i < count; ++i)
            if (i % 3 == group)
                expected.push_back(static_cast<uint32_t>(i));
    // The sprites' first corners, in the order their triangles are drawn.
    std::vector<uint32_t> drawn;
    // Reading through the indices gives the true drawing order, whether the renderer sorts the
    // vertices or the indices.
    for (size_t t = 0; t < draw.indices.size(); t += 6)
        drawn.push_back(draw.Vertex<STexturedScreenVertex>(draw.indices[t]).diffuse);
    EXPECT_EQ(drawn, expected);
    visualizator.EndScene();
}

// One count for each sorting method. Even 300 sprites and the extra one fit into a single batch of
// 511, so the test can expect one draw.
INSTANTIATE_TEST_SUITE_P(MergeAndRadix, SpriteOrderTest, ::testing::Values(7, 300));

TEST_F(VisualizatorTest, AdditiveSpritesRestoreTheBlendStates) {
    Start();
    BeginFrame();
    SSpriteSet sprites;
    sprites.Add(0.0f, 10.0f, 1);
    visualizator.DrawSprites(true, 1, sprites.centres.data(), sprites.looks.data());
    ASSERT_EQ(device->draws.size(), 1u);
    // Additive sprites are weighted by their alpha and added to what is already there. The resting
    // factors must return afterwards, or later draws would blend as well.
    EXPECT_EQ(device->draws[0].RenderState(RS_SRCBLEND), BLEND_SRCALPHA);
    EXPECT_EQ(device->draws[0].RenderState(RS_DESTBLEND), BLEND_ONE);
    EXPECT_EQ(State(RS_SRCBLEND), BLEND_ONE);
    EXPECT_EQ(State(RS_DESTBLEND), BLEND_ZERO);
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, SpritesCrossingTheScreenEdgeAreClipped) {
    Start();
    BeginFrame();
    SSpriteSet sprites;
    sprites.Add(0.0f, 10.0f, 1);
    // Wide enough to cross the right edge of the screen.
    sprites.centres.push_back({4.5f, 0.0f, 10.0f, 3.0f});
    sprites.looks.push_back({2, kWholeTexture});
    visualizator.DrawSprites(false, 2, sprites.centres.data(), sprites.looks.data());
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& draw = device->draws[0];
    // Two whole sprites would need exactly 8 vertices, so anything above that comes from cutting
    // the wide one at the edge.
    EXPECT_GT(draw.vertexCount, 8u) << "clipping adds vertices on the edge";
    // The vertices are checked through the indices, since those are the ones that triangles
    // actually use.
    for (uint16_t index : draw.indices)
        EXPECT_LE(draw.Vertex<STexturedScreenVertex>(index).x, 800.0f + 1e-3f);
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, RibbonsOfModeTwoOrOnePointDrawNothing) {
    Start();
    BeginFrame();
    const CVector3 points[3] = {{-1.0f, 0.0f, 10.0f}, {0.0f, 0.5f, 10.0f}, {1.0f, 0.0f, 10.0f}};
    // Unlike the empty rectangles and lines, a ribbon with nothing to draw still answers 1, so the
    // result does not tell whether anything was drawn.
    EXPECT_EQ(visualizator.DrawRibbon({3, points}, 2, 1.0f, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_EQ(visualizator.DrawRibbon({1, points}, 0, 1.0f, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_TRUE(device->draws.empty());
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, RibbonFacesTheViewerAndFadesAtItsEnds) {
    Start();
    BeginFrame();
    const CVector3 points[3] = {{-1.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 10.0f}};
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        device->draws.clear();
        // The last two numbers are where v starts and how far it runs, so the edges get 0.25 and
        // 0.25 + 0.5 = 0.75. The u length before them is 0, which puts the whole ribbon at the
        // fixed u of 0.875.
        ASSERT_EQ(visualizator.DrawRibbon({3, points}, mode, 1.0f, 0.0f, 0.25f, 0.5f), 1);
        ASSERT_EQ(device->draws.size(), 1u);
        const SRecordedDraw& draw = device->draws[0];
        ASSERT_EQ(draw.vertexCount, 6u);
        // Each point gives two vertices, one for each edge, and each segment two triangles: points
        // 0 and 1 share 0, 1, 2 and 2, 1, 3.
        EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
        for (size_t i = 0; i < 6; ++i) {
            const auto v = draw.Vertex<STexturedScreenVertex>(i);
            EXPECT_EQ(v.u, 0.875f) << "no u length";
            EXPECT_EQ(v.v, i % 2 == 0 ? 0.25f : 0.75f);
            // Both vertices of the first and the last point have zero alpha, and the middle point
            // is fully opaque, so the ribbon fades out towards its ends.
            EXPECT_EQ(v.diffuse, (i < 2 || i >= 4) ? 0x00FFFFFFu : 0xFFFFFFFFu);
        }
        // A horizontal line: the two edges lie above and below it by the same amount.
        const auto top = draw.Vertex<STexturedScreenVertex>(2);
        const auto bottom = draw.Vertex<STexturedScreenVertex>(3);
        EXPECT_NEAR(top.x, 400.0f, 1e-3f);
        EXPECT_NEAR(top.y + bottom.y, 600.0f, 1e-3f);
        EXPECT_GT(std::fabs(top.y - bottom.y), 0.0f);
        EXPECT_EQ(draw.RenderState(RS_SRCBLEND), BLEND_SRCALPHA);
        EXPECT_EQ(draw.RenderState(RS_DESTBLEND), BLEND_ONE);
        EXPECT_EQ(State(RS_SRCBLEND), BLEND_ONE);
    }
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, RibbonUAdvancesAlongItsPoints) {
    Start();
    BeginFrame();
    const CVector3 points[3] = {{-1.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 10.0f}};
    ASSERT_EQ(visualizator.DrawRibbon({3, points}, 0, 1.0f, 2.0f, 0.0f, 1.0f), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    // A u length of 2 is spread over two segments, so u rises by 1 a point, and both edges of a
    // point share it.
    const float us[6] = {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(device->draws[0].Vertex<STexturedScreenVertex>(i).u, us[i]);
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, ClippedRibbonLeavesOutSegmentsWhollyOutsideAndStartsANewRun) {
    Start();
    BeginFrame();
    // Points 1 and 2 lie far beyond the right edge of the view.
    const CVector3 points[4] = {{0.0f, 0.0f, 10.0f}, {100.0f, 0.0f, 10.0f}, {100.0f, 1.0f, 10.0f}, {0.0f, 1.0f, 10.0f}};
    ASSERT_EQ(visualizator.DrawRibbon({4, points}, 1, 1.0f, 3.0f, 0.0f, 1.0f), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& draw = device->draws[0];
    ASSERT_EQ(draw.vertexCount, 8u);
    // The segment between points 1 and 2 is left out, so no triangle joins vertices 2 and 3 to 4
    // and 5. The outer segments have one end in view and are kept.
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    // u still advances over the left-out segment: the second run starts at 2.
    const float us[8] = {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f};
    // The segments are 100, 1 and 100 long, yet u rises by 1 over each: it follows the number of
    // the point, 3 / (4 - 1) a step, and not the distance.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(i).u, us[i]) << i;
    EXPECT_NEAR(draw.Vertex<STexturedScreenVertex>(0).x, 400.0f, 30.0f);

    device->draws.clear();
    const CVector3 outside[2] = {{100.0f, 0.0f, 10.0f}, {100.0f, 1.0f, 10.0f}};
    EXPECT_EQ(visualizator.DrawRibbon({2, outside}, 1, 1.0f, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_TRUE(device->draws.empty()) << "wholly outside";
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, EndingASceneThatWasNeverBegunIsFatal) {
    Start();
    const std::string text = FatalTextOf([this] { visualizator.EndScene(); });
    // Searching backwards from position 0 tests only the start of the text, so further detail may
    // follow the message.
    EXPECT_EQ(text.rfind("Can't end scene.\n", 0), 0u) << text;
}

TEST_F(VisualizatorTest, MarkerDrawsTwoTrianglesOfGreenOnTheGround) {
    Start();
    BeginFrame();
    const CVector3 centre{0.0f, 0.0f, 10.0f};
    ASSERT_EQ(visualizator.DrawMarker(centre, 0.6f, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& draw = device->draws[0];
    ASSERT_EQ(draw.indices.size(), 18u);
    // a = 0.2: the outer triangle (0.6, 0.4), (-0.6, 0.4), (0, -1), the inner (0.4, 0.28), (-0.4, 0.28),
    // (0, 0.8), at height 10.3.
    const CVector3 corners[6] = {{0.6f, 0.4f, 10.3f},  {-0.6f, 0.4f, 10.3f},  {0.0f, -1.0f, 10.3f},
                                 {0.4f, 0.28f, 10.3f}, {-0.4f, 0.28f, 10.3f}, {0.0f, 0.8f, 10.3f}};
    // Six triangles, two for each side: an outer edge such as 0-1 is joined to the inner edge 3-4
    // by 0, 4, 3 and 0, 1, 4.
    const uint16_t order[18] = {0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 3, 5, 2, 0, 3};
    const CMatrix4& screen = visualizator.pipeline->Top(1);
    for (size_t j = 0; j < 18; ++j) {
        const CVector3& p = corners[order[j]];
        // The expected position is projected by hand with the matrix on top of stack 1: rows 0 and
        // 1 give x and y, and row 3 the w to divide by.
        const float w = RowDot(screen, 3, p);
        // Vertices are looked up through the draw's own indices, so the test holds whether or not
        // corners are shared between triangles.
        const auto v = draw.Vertex<STexturedScreenVertex>(draw.indices[j]);
        EXPECT_NEAR(v.x, RowDot(screen, 0, p) / w, 1e-2f) << j;
        EXPECT_NEAR(v.y, RowDot(screen, 1, p) / w, 1e-2f) << j;
        EXPECT_EQ(v.diffuse, 0x8000FF00u);
    }
    visualizator.EndScene();
}

TEST_F(VisualizatorTest, PolylineBlocksRepeatTheLastPoint) {
    CPolyline one;
    EXPECT_EQ(one.Append({1.0f, 2.0f, 3.0f}), 1);
    ASSERT_EQ(one.GetBlocks().GetSize(), 1);
    // A block holds four points, one in each lane. With a single point the three spare lanes
    // repeat it, so a block can be processed whole without unset values.
    for (int32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(one.GetBlocks()[0].x[lane], 1.0f);
        EXPECT_EQ(one.GetBlocks()[0].z[lane], 3.0f);
        EXPECT_EQ(one.GetBlocks()[0].w[lane], 1.0f);
    }
    CPolyline five;
    for (int32_t i = 0; i < 5; ++i)
        five.Append({static_cast<float>(i), 0.0f, 10.0f});
    ASSERT_EQ(five.GetBlocks().GetSize(), 2);
    for (int32_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(five.GetBlocks()[1].x[lane], 4.0f);
    // Point 3 replaced the copy that had filled its lane, so repeats remain only after the last
    // point.
    EXPECT_EQ(five.GetBlocks()[0].x[3], 3.0f);
}

TEST_F(VisualizatorTest, PolylinesDrawWhollyInsideOnlyAndOpaque) {
    Start();
    BeginFrame();
    CPolyline one;
    one.colour = 0x00FF0000u;
    one.Append({0.0f, 0.0f, 10.0f});
    ASSERT_EQ(visualizator.DrawPolyline(one), 1);
    ASSERT_EQ(device->draws.size(), 1u);
    const SRecordedDraw& strip = device->draws[0];
    EXPECT_EQ(strip.type, PT_LINESTRIP);
    // Whole blocks are drawn, so a single point becomes a strip of four equal vertices.
    ASSERT_EQ(strip.vertexCount, 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(strip.Vertex<SScreenVertex>(i).x, 400.0f, 1e-3f);
        EXPECT_EQ(strip.Vertex<SScreenVertex>(i).diffuse, 0xFFFF0000u);
    }
    EXPECT_EQ(strip.RenderState(RS_SHADEMODE), kShadeFlat);
    EXPECT_EQ(strip.StageState(0, TSS_COLOROP), TOP_DISABLE);
    EXPECT_EQ(State(RS_SHADEMODE), kShadeGouraud);
    EXPECT_EQ(device->StageState(0, TSS_ALPHAOP), TOP_MODULATE);

    CPolyline five;
    for (int32_t i = 0; i < 5; ++i)
        five.Append({static_cast<float>(i) * 0.1f, 0.0f, 10.0f});
    visualizator.DrawPolyline(five);
    ASSERT_EQ(device->draws.size(), 2u);
    // Five points take two blocks, which makes eight vertices, the last four of them the same
    // point.
    EXPECT_EQ(device->draws[1].vertexCount, 8u);

    CPolyline partlyOutside;
    partlyOutside.Append({0.0f, 0.0f, 10.0f});
    // This point is behind the eye. The line is not cut at the view's edge: one point outside
    // drops the whole polyline, and the count stays at the two earlier draws.
    partlyOutside.Append({0.0f, 0.0f, -10.0f});
    visualizator.DrawPolyline(partlyOutside);
    EXPECT_EQ(device->draws.size(), 2u) << "a polyline partly outside the view is not drawn";
    visualizator.EndScene();
}

} // namespace
