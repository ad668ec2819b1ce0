/*
 * Drives one Direct3D device from start-up to the shown frame. Create picks a driver, opens the
 * device, fills the matrix stacks and sets the starting render states; a frame then runs
 * BeginScene, the draw calls and EndScene, and Present shows it. The draw methods send
 * screen-space vertices to the device under the display lock, while figures and polylines draw
 * themselves on the device they are given. A draw that changes the stage operations or the shade
 * mode puts them back, so that the next draw finds the usual ones. Scene and draw calls return
 * early when there is no device.
 */
#include "render/Visualizator3D.h"

#include "app/GameSettings.h"
#include "app/Statistics.h"
#include "core/FatalError.h"
#include "models/FigureClientSpecific.h"
#include "platform/Clock.h"
#include "render/CameraProjection.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/Polyline.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace platform;

namespace {

// Answer of a shell call made without a device.
constexpr int32_t kNoDeviceResult = -1;
// Shared by all four corners of a picture. Clear resets the depth buffer to 1.0, so a picture lies
// just in front of an empty background.
constexpr float kPictureDepth = 0.9f;
// Serves three purposes: the second colour of the screen vertices, the alpha bits that DrawLines
// forces on, and the clear colour of FillBlack.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// Create pairs this with a greater-than test, so under the start-up states a pixel with alpha 200
// is dropped and one with 201 is drawn.
constexpr uint32_t kAlphaReference = 200;
constexpr uint32_t kAntialiasSortIndependent = 2;
// Frame times from this many milliseconds on are pauses, not frames: never the longest.
constexpr uint32_t kLongestFrameLimit = 1000;
constexpr uint32_t kStatisticsSecond = 1000;

// The sun: white, shining along (5, 5, -8), practically unlimited.
constexpr float kSunRange = 1000000.0f;
// The square of kSunRange, 1000000 * 1000000, and below it the inverse of that square. Create
// writes all three into the sun by hand, so a change to the range must be carried through to both.
constexpr float kSunSquaredRange = 1e12f;
constexpr float kSunInverseSquaredRange = 1e-12f;
const CVector3 kSunColour{1.0f, 1.0f, 1.0f};
const CVector3 kSunDirection{5.0f, 5.0f, -8.0f};


} // namespace

// Starting with the program clock means BeginScene and Create can read the time without a null
// check.
CVisualizator3D::CVisualizator3D() : clock(&ProgramClock()) {}

CVisualizator3D::~CVisualizator3D() {
    // The device and the effects go with the object; the light belongs to the
    // light manager (see the base class).
    if (renderEffects != nullptr)
        renderEffects->Release();
}

// Null brings back the program clock, so the pointer stays usable. Create and BeginScene both read
// this clock; after swapping it in mid-run, the next frame time is the difference between two
// unrelated clocks.
void CVisualizator3D::SetClock(CClock* frameClock) {
    clock = frameClock != nullptr ? frameClock : &ProgramClock();
}

// The order matters: the base class makes the pipeline, the device then shares it, and
// BuildProjection needs both the pipeline and the device's render rectangle. The render states
// follow once the device exists, and the sun and the effects come last.
void CVisualizator3D::Create(CWindow* window, CGameSettings& settings) {
    // The DirectX wrappers throw their exceptions as pointers, which the handler at the end must
    // delete.
    try {
        CVisualizator::Create(window, settings);

        CDXDirectDraw::EnumerateDrivers();
        // The hardware 3D driver is the default. A DrawingTarget of -1 keeps it, and any other
        // value is taken as an index into the list enumerated just before.
        const DirectDrawDriver* driver = CDXDirectDraw::FindHW3DDriver();
        if (settings.DrawingTarget != -1)
            driver = CDXDirectDraw::FindDriverByIndex(settings.DrawingTarget);
        device.Assign(new CDXDirect3DDevice(
            window, driver, settings.FullScreen != 0, static_cast<uint32_t>(settings.VideoWidth),
            static_cast<uint32_t>(settings.VideoHeight), static_cast<uint32_t>(settings.VideoColorDepthInBits), 0, 1,
            static_cast<uint32_t>(settings.VideoZBufferDepthInBits), 0));
        device->pipeline = pipeline;

        // A field of view of 0 asks for the camera's own. The stacks belong to a pipeline made a
        // moment ago, so unlike ApplyCamera this call has nothing to empty first.
        BuildProjection(device->renderRect, 0.0f, kStartAspect);
        GetTLPipeline().SetFogRange(settings.FogDayStartDistance, settings.FarClipDistance);

        CGraphicsDevice& gfx = Gfx();
        gfx.SetRenderState(RS_ZENABLE, device->zBufferMode);
        gfx.SetRenderState(RS_ZWRITEENABLE, 1);
        gfx.SetRenderState(RS_FILLMODE, kFillSolid);
        gfx.SetRenderState(RS_SHADEMODE, kShadeGouraud);

        SDeviceDesc description;
        const int32_t described = gfx.GetDeviceCaps(description);
        if (described != gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(described), "Can't get device description.\n");
        SDriverCaps driverCaps;
        gfx.GetCaps(driverCaps);
        // A driver without mipmaps switches the option off in the caller's settings too, so later
        // readers of the settings see what is really in use.
        if ((driverCaps.surfaceCaps & caps::kMipMap) == 0)
            settings.Mipmapping = 0;

        // Filtering 0 means point sampling, while 1 and 2 both give linear. Any other value leaves
        // the device's own minify and magnify filters untouched.
        const bool knownFiltering = settings.Filtering >= 0 && settings.Filtering <= 2;
        // Two limits apply: the texture stages the device reports and the stages the wrapper keeps
        // track of. The smaller one ends the loop.
        for (uint32_t stage = 0; stage < description.maxSimultaneousTextures && stage < CGraphicsDevice::kStageCount;
             ++stage) {
            if (knownFiltering) {
                const uint32_t filter = settings.Filtering == 0 ? kFilterPoint : kFilterLinear;
                gfx.SetTextureStageState(stage, TSS_MINFILTER, filter);
                gfx.SetTextureStageState(stage, TSS_MAGFILTER, filter);
            }
            // Switching mipmaps off works even with an unknown Filtering value; switching them on
            // needs a known one, otherwise the mip filter stays as the device had it.
            if (settings.Mipmapping == 0)
                gfx.SetTextureStageState(stage, TSS_MIPFILTER, kMipFilterNone);
            else if (knownFiltering)
                gfx.SetTextureStageState(stage, TSS_MIPFILTER, kMipFilterPoint);
        }

        gfx.SetRenderState(RS_ALPHABLENDENABLE, 1);
        gfx.SetRenderState(RS_ALPHATESTENABLE, 1);
        gfx.SetRenderState(RS_ALPHAFUNC, kCompareGreater);
        gfx.SetRenderState(RS_ALPHAREF, kAlphaReference);
        // One and zero make the source replace the destination, so drawing is opaque although
        // blending is enabled, until SetBlendMode picks other factors.
        gfx.SetRenderState(RS_SRCBLEND, BLEND_ONE);
        gfx.SetRenderState(RS_DESTBLEND, BLEND_ZERO);
        gfx.SetRenderState(RS_CULLMODE, kCullClockwise);
        gfx.SetRenderState(RS_SPECULARENABLE, static_cast<uint32_t>(settings.Specular));
        gfx.SetRenderState(RS_DITHERENABLE, static_cast<uint32_t>(settings.Dithering));
        gfx.SetRenderState(RS_TEXTUREPERSPECTIVE, static_cast<uint32_t>(settings.PerspectiveCorrection));
        gfx.SetRenderState(RS_ANTIALIAS, settings.Antialiasing != 0 ? kAntialiasSortIndependent : 0);
        gfx.SetRenderState(RS_FOGENABLE, 1);
        gfx.SetRenderState(RS_FOGVERTEXMODE, kFogLinear);
        gfx.SetRenderState(RS_FOGCOLOR, 0);
        gfx.SetRenderState(RS_EXTENTS, 0);
        // Clipping and lighting are off in the device because the vertices drawn here are already
        // in screen space; light and ambient go to the transform library instead.
        gfx.SetRenderState(RS_CLIPPING, 0);
        gfx.SetRenderState(RS_LIGHTING, 0);
        gfx.SetRenderState(RS_AMBIENT, 0);

        flags |= kFlagCreated;
        frameTime = 0;
        // Starts at a high mark so that the first non-zero frame time replaces it, just as the
        // longest time starts at 0.
        shortestFrameTime = kShortestStart;
        longestFrameTime = 0;
        averageFrameTime = 0;
        totalTime = 0;
        totalFrames = 0;
        secondTime = 0;
        secondFrames = 0;
        // The first BeginScene measures from here, so its frame time covers whatever happens
        // between Create and the first frame.
        previousFrameStart = clock->Now();

        // Without a light manager, or if it gives no light, start-up goes on with no sun held;
        // only the ambient colour is then set.
        if (CLightManager* lights = GetRendererLightManager()) {
            if (auto* sun = static_cast<CLight*>(lights->RegisterInstant(CLight::kDirectionalKind))) {
                sun->SetDirectionalLight(kSunColour, kSunDirection);
                sun->record.range = kSunRange;
                sun->squaredRange = kSunSquaredRange;
                sun->inverseSquaredRange = kSunInverseSquaredRange;
                // SetLight takes a reference of its own, which the base Destroy gives back.
                SetLight(sun);
            }
        }
        SetAmbientColor(kStartAmbient);

        auto* effects = new CRenderEffectManager(gfx, settings.DrawingTarget != 0);
        // The reference is counted by hand here and returned through Release in Destroy or the
        // destructor. The new manager is complete before an older one is released, so a second
        // Create does not leak the first.
        ++effects->refCount;
        if (renderEffects != nullptr)
            renderEffects->Release();
        renderEffects = effects;
    } catch (CDXException* thrown) {
        // Takes ownership of the thrown object, so it is deleted however the scope is left. The
        // text is read while it is still alive.
        const std::unique_ptr<CDXException> owned(thrown);
        ReportFatalError("%s", owned->GetText().c_str());
    }
}

// The base class goes first, to detach the light from the transform library and drop the pipeline.
// The effects were built on the device's graphics interface, so they are released before this
// object lets go of the device.
void CVisualizator3D::Destroy() {
    CVisualizator::Destroy();
    flags &= ~kFlagCreated;
    if (renderEffects != nullptr) {
        renderEffects->Release();
        renderEffects = nullptr;
    }
    device.Reset();
}

// Pushes onto the stacks without emptying them, so a second call on filled stacks would multiply
// onto the old matrices; ApplyCamera empties them for that reason. The near and far planes come
// from the camera projection, as does the field of view when 0 is passed.
void CVisualizator3D::BuildProjection(const SScreenRect& viewport, float fieldOfView, float aspect) {
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float cameraFieldOfView = 0.0f;
    GetCameraProjection(nearPlane, farPlane, cameraFieldOfView);
    if (fieldOfView == 0.0f)
        fieldOfView = cameraFieldOfView;
    CMatrix4 projection;
    CMatrix4 viewportMatrix;
    CMatrix4 flip;
    CTLPipeline::BuildProjection(projection, fieldOfView, aspect, nearPlane, farPlane);
    CTLPipeline::BuildViewport(viewportMatrix, viewport);
    CTLPipeline::BuildFlipY(flip);
    CTLPipeline& stacks = *pipeline;
    stacks.PushMatrix(CTLPipeline::kStackProjection, projection);
    stacks.PushMatrix(CTLPipeline::kStackViewport, viewportMatrix);
    stacks.PushMatrix(CTLPipeline::kStackFlip, flip);
    // The screen stacks hold the whole chain of viewport, flip and projection. The clip stacks
    // below leave out the viewport and so stop at clip space. The push order is the multiplication
    // order and must not change.
    for (int32_t stack : {CTLPipeline::kStackScreen, CTLPipeline::kStackScreen0})
        stacks.PushMatrix(stack, viewportMatrix).PushMatrix(stack, flip).PushMatrix(stack, projection);
    for (int32_t stack : {CTLPipeline::kStackClip, CTLPipeline::kStackClip5})
        stacks.PushMatrix(stack, flip).PushMatrix(stack, projection);
    CGeometryProcessor& library = GetTLPipeline();
    // The transform library gets the same projection transposed, plus the viewport size, so it
    // must be updated whenever the stacks are.
    library.SetProjection(Transposed(projection));
    library.SetViewportSize(static_cast<float>(viewport.right - viewport.left),
                            static_cast<float>(viewport.bottom - viewport.top));
}

// Rebuilds every matrix for a new viewport or field of view. An 800 by 600 viewport gives an
// aspect of about 1.333; one with no height falls back to the start aspect instead of dividing by
// zero.
void CVisualizator3D::ApplyCamera(const SScreenRect& viewport, float fieldOfView) {
    if (!pipeline)
        return;
    pipeline->EmptyStacks();
    const float height = static_cast<float>(viewport.bottom - viewport.top);
    const float aspect = height != 0.0f ? static_cast<float>(viewport.right - viewport.left) / height : kStartAspect;
    BuildProjection(viewport, fieldOfView, aspect);
}

// The colour is stored before the device check, because Clear also uses the field as its
// background. Fog and background therefore match, and far objects fade into it.
int32_t CVisualizator3D::SetFogColor(uint32_t colour) {
    fogColor = colour;
    if (!device)
        return 1;
    if (Gfx().SetRenderState(RS_FOGCOLOR, colour) != gfx::kOk)
        ReportFatalError("Can't set fog color 0x%X.\n", colour);
    return 1;
}

// The base class stores the colour and informs the transform library; the device keeps a copy of
// its own, which must follow each change.
void CVisualizator3D::SetAmbientColor(uint32_t colour) {
    CVisualizator::SetAmbientColor(colour);
    if (device)
        device->ambientColour = colour;
}

uint32_t CVisualizator3D::GetZBufferMode() const {
    return device ? device->zBufferMode : 0;
}

// Either factor being refused is fatal. The setting stays in force for later draws, so a caller
// that needs opaque drawing again must set one and zero itself.
int32_t CVisualizator3D::SetBlendMode(uint32_t source, uint32_t destination) {
    if (!device)
        return 1;
    const int32_t sourceResult = Gfx().SetRenderState(RS_SRCBLEND, source);
    if (sourceResult != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(sourceResult), "Can't set source alpha blend mode.\n");
    const int32_t destinationResult = Gfx().SetRenderState(RS_DESTBLEND, destination);
    if (destinationResult != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(destinationResult), "Can't set destination alpha blend mode.\n");
    return 1;
}

// An unknown stage is ignored and still answers 1, so the result does not tell whether a texture
// was bound.
int32_t CVisualizator3D::SetTexture(uint32_t stage, CTexture* texture) {
    if (!device || stage >= CGraphicsDevice::kStageCount)
        return 1;
    // The device compares surfaces: a texture without one unbinds the stage.
    device->SetStageSurface(stage, texture != nullptr ? texture->GetSurface() : nullptr);
    return 1;
}

// Answers 0 when inactive or without a device, and the caller should then skip the frame.
// Otherwise it updates the timing, clears the buffers, resets the counters and opens the scene.
int32_t CVisualizator3D::BeginScene() {
    if (!IsActive() || !device)
        return 0;
    const uint32_t now = clock->Now();
    frameStart = now;
    // Measured from start to start. EndScene moves previousFrameStart on, so a frame that was
    // begun but never ended is counted into the next one.
    frameTime = now - previousFrameStart;
    // Zero is skipped because two frames can fall within one clock tick, which would pin the
    // shortest time at 0 for good.
    if (frameTime < shortestFrameTime && frameTime != 0)
        shortestFrameTime = frameTime;
    if (frameTime > longestFrameTime && frameTime < kLongestFrameLimit)
        longestFrameTime = frameTime;
    // Long pauses are kept out of the longest time but do count in the totals and in the running
    // second.
    totalTime += frameTime;
    secondTime += frameTime;
    ++totalFrames;
    ++secondFrames;
    // Averages over at least a second's worth of frames: 50 frames of 20 ms reach 1000, and 1000 /
    // 50 gives 20. The division drops fractions.
    if (secondTime >= kStatisticsSecond) {
        averageFrameTime = secondFrames != 0 ? secondTime / secondFrames : 0;
        secondTime = 0;
        secondFrames = 0;
    }

    // Takes and frees the display lock by itself, before the scene is opened.
    Clear();
    device->vertexCounter = 0;
    device->triangleCounter = 0;
    device->drawCallCounter = 0;
    device->textureChangeCounter = 0;

    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    const int32_t begun = Gfx().BeginScene();
    // A scene is still open, for instance after a frame without EndScene. What was batched is
    // drawn into it, then it is closed and a new one begun.
    if (begun == gfx::kSceneInScene) {
        device->FlushBatch();
        device->FlushSecondBatch();
        const int32_t ended = Gfx().EndScene();
        // A failed scene end is tolerated here and in EndScene; other errors are fatal.
        if (ended != gfx::kOk && ended != gfx::kSceneEndFailed)
            ReportFatalHResult(static_cast<uint32_t>(ended), "Can't end scene.\n");
        Gfx().BeginScene();
    } else if (begun != gfx::kOk) {
        ReportFatalHResult(static_cast<uint32_t>(begun), "Can't begin scene.\n");
    }
    return 1;
}

// Batched triangles must be flushed while the scene is still open, or they would miss this frame.
// The statistics follow, and then the start time is handed on for the next frame's timing.
int32_t CVisualizator3D::EndScene() {
    if (!device)
        return 1;
    device->FlushBatch();
    device->FlushSecondBatch();
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        const int32_t ended = Gfx().EndScene();
        if (ended != gfx::kOk && ended != gfx::kSceneEndFailed)
            ReportFatalHResult(static_cast<uint32_t>(ended), "Can't end scene.\n");
    }
    // 64 characters hold any of the three numbers. At 20 ms a frame the rate prints as "50".
    char text[64];
    // Two frames within one millisecond give an infinite rate; it prints as "inf".
    std::snprintf(text, sizeof text, "%g", 1000.0 / static_cast<double>(frameTime));
    GetStatistics().Set("FPS", text);
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(device->vertexCounter));
    GetStatistics().Set("num verts", text);
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(device->triangleCounter));
    GetStatistics().Set("num trias", text);
    // Uses the time taken in BeginScene rather than the present time, so the drawing itself is
    // part of the next frame time.
    previousFrameStart = frameStart;
    return 1;
}

// Clears to the fog colour, the farthest depth 1.0 and stencil 0. The stencil flag is added only
// for a depth format that has one. A failure is not fatal; it is left in the device's lastResult.
int32_t CVisualizator3D::Clear() {
    if (!device)
        return 1;
    uint32_t clearFlags = kClearTarget | kClearZBuffer;
    // A z format's red mask holds its stencil depth.
    if ((device->zBufferFormat.flags & SPixelFormat::kStencilBuffer) != 0 && device->zBufferFormat.redMask != 0)
        clearFlags |= kClearStencil;
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    device->lastResult = Gfx().Clear(clearFlags, fogColor, 1.0f, 0);
    return 1;
}

// The vertices must be STexturedScreenVertex, as both the fog and the draw call read them so. The
// buffer is not const: the fog pass works on the caller's own vertices, not on a copy.
int32_t CVisualizator3D::DrawTriangles(void* vertices, uint32_t vertexCount, const uint16_t* indices,
                                       uint32_t indexCount) {
    if (!device)
        return 1;
    if (device->VertexFogFlag != 0)
        GetTLPipeline().ApplyFog(std::span(static_cast<STexturedScreenVertex*>(vertices), vertexCount));
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        device->lastResult = Gfx().DrawIndexedPrimitive(PT_TRIANGLELIST, kFormatTexturedScreen, vertices, vertexCount,
                                                        indices, indexCount, 0);
    }
    // Three indices make a triangle, so 6 indices count as 2.
    device->CountDraw(vertexCount, indexCount / 3);
    return 1;
}

// A missing texture answers 0, a missing device 1. The place is in screen pixels: a texture 64
// wide at x = 10 with scale 2 ends at 138. The texture stays bound to stage 0 afterwards.
int32_t CVisualizator3D::DrawPicture(CTexture* texture, float x, float y, float scale) {
    if (texture == nullptr)
        return 0;
    if (!device)
        return 1;
    SetTexture(0, texture);
    const float right = x + static_cast<float>(texture->GetWidth()) * scale;
    const float bottom = y + static_cast<float>(texture->GetHeight()) * scale;
    // Corners go round counter-clockwise on the screen: the start-up cull mode
    // drops clockwise triangles, which would hide every picture.
    const STexturedScreenVertex strip[4] = {
        {x, y, kPictureDepth, 1.0f, kOpaqueWhite, kOpaqueBlack, 0.0f, 0.0f},
        {x, bottom, kPictureDepth, 1.0f, kOpaqueWhite, kOpaqueBlack, 0.0f, 1.0f},
        {right, y, kPictureDepth, 1.0f, kOpaqueWhite, kOpaqueBlack, 1.0f, 0.0f},
        {right, bottom, kPictureDepth, 1.0f, kOpaqueWhite, kOpaqueBlack, 1.0f, 1.0f},
    };
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        device->lastResult = Gfx().DrawPrimitive(PT_TRIANGLESTRIP, kFormatTexturedScreen, strip, 4, 0);
    }
    device->CountDraw(4, 1);
    return 1;
}

// Has no device check of its own; the caller must have made one.
void CVisualizator3D::ClearStageZero() {
    device->SetStageSurface(0, nullptr);
}

// Colour and alpha are switched together. TOP_DISABLE on stage 0 leaves the plain vertex colour,
// whatever texture is bound, and TOP_MODULATE is what the draws here restore afterwards. Needs a
// device.
void CVisualizator3D::SetStageOps(uint32_t op) {
    Gfx().SetTextureStageState(0, TSS_COLOROP, op);
    Gfx().SetTextureStageState(0, TSS_ALPHAOP, op);
}

// Fills with black at the given alpha and, if framed, adds a white outline. Reversed edges answer
// 0, but equal ones are accepted.
int32_t CVisualizator3D::DrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha,
                                  bool framed) {
    if (right < left || bottom < top)
        return 0;
    if (!device)
        return 1;
    // Only the alpha bits are set, so the colour is black: alpha 128 gives 0x80000000.
    const uint32_t shade = static_cast<uint32_t>(alpha) << 24;
    // The frame takes the outer pixel: with left 10 and right 20 the fill runs from 11 to 19 and
    // the outline from 10 to 20.
    const int32_t inset = framed ? 1 : 0;
    const auto fx = [](int32_t v) { return static_cast<float>(v); };
    const float l = fx(left + inset);
    const float t = fx(top + inset);
    const float r = fx(right - inset);
    const float b = fx(bottom - inset);
    // Counter-clockwise on the screen, as the pictures, so the cull mode keeps it.
    const SScreenVertex quad[4] = {
        {l, t, 0.0f, 1.0f, shade, kOpaqueBlack},
        {l, b, 0.0f, 1.0f, shade, kOpaqueBlack},
        {r, b, 0.0f, 1.0f, shade, kOpaqueBlack},
        {r, t, 0.0f, 1.0f, shade, kOpaqueBlack},
    };
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal and keep the same winding.
    static constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
    ClearStageZero();
    CGraphicsDevice& gfx = Gfx();
    gfx.SetRenderState(RS_ZBIAS, 0);
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        device->lastResult = gfx.DrawIndexedPrimitive(PT_TRIANGLELIST, kFormatScreen, quad, 4, kQuadIndices, 6, 0);
    }
    device->CountDraw(4, 2);
    if (framed) {
        // The fifth point repeats the first, because a line strip does not close itself.
        const SScreenVertex frame[5] = {
            {fx(left), fx(top), 0.0f, 1.0f, kOpaqueWhite, kOpaqueBlack},
            {fx(right), fx(top), 0.0f, 1.0f, kOpaqueWhite, kOpaqueBlack},
            {fx(right), fx(bottom), 0.0f, 1.0f, kOpaqueWhite, kOpaqueBlack},
            {fx(left), fx(bottom), 0.0f, 1.0f, kOpaqueWhite, kOpaqueBlack},
            {fx(left), fx(top), 0.0f, 1.0f, kOpaqueWhite, kOpaqueBlack},
        };
        gfx.SetRenderState(RS_SHADEMODE, kShadeFlat);
        // Fill and frame share depth 0, so the bias decides in favour of the frame. It goes back
        // to 0 afterwards, as do the other states changed here.
        gfx.SetRenderState(RS_ZBIAS, 1);
        SetStageOps(TOP_DISABLE);
        {
            std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
            device->lastResult = gfx.DrawPrimitive(PT_LINESTRIP, kFormatScreen, frame, 5, 0);
        }
        device->CountDraw(5, 1);
        SetStageOps(TOP_MODULATE);
        gfx.SetRenderState(RS_SHADEMODE, kShadeGouraud);
        gfx.SetRenderState(RS_ZBIAS, 0);
    }
    return 1;
}

// Joins the points in order, so n points give n - 1 segments and the shape is not closed. Fewer
// than two points, or none at all, answer 0.
int32_t CVisualizator3D::DrawLines(const SScreenPoint* points, int32_t count, uint32_t colour) {
    if (count < 2 || points == nullptr)
        return 0;
    if (!device)
        return 1;
    std::vector<SScreenVertex> strip(static_cast<size_t>(count));
    // The caller's alpha is overridden: 0x00FF0000 becomes 0xFFFF0000, so colours given without
    // alpha still show.
    for (int32_t i = 0; i < count; ++i)
        strip[static_cast<size_t>(i)] = {static_cast<float>(points[i].x),
                                         static_cast<float>(points[i].y),
                                         0.0f,
                                         1.0f,
                                         colour | kOpaqueBlack,
                                         kOpaqueBlack};
    SetStageOps(TOP_DISABLE);
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        device->lastResult =
            Gfx().DrawPrimitive(PT_LINESTRIP, kFormatScreen, strip.data(), static_cast<uint32_t>(count), 0);
    }
    device->CountDraw(static_cast<uint32_t>(count), static_cast<uint32_t>(count) / 3);
    SetStageOps(TOP_MODULATE);
    return 1;
}

// The companion of a client figure is always a CFigureClientSpecific; its
// passes are reached through its table of operations, as the renderer's
// library is linked before the models'.
namespace {

// Null stands for nothing to draw: no figure, a hidden one, or one without a companion. Both
// figure draws turn that into an answer of 1.
CFigureClientSpecific* DrawingCompanion(CFigure* figure) {
    if (figure == nullptr || (figure->flags & CFigure::FlagHidden) != 0)
        return nullptr;
    return static_cast<CFigureClientSpecific*>(figure->GetSpecific());
}

} // namespace

// The answer is the companion's own once it draws; the companion gets the device itself and may
// change its states.
int32_t CVisualizator3D::DrawFigure(CFigure* figure, std::span<CLight* const> lights, const CMaterial& material,
                                    uint32_t fog, SScreenRect* rect, CTexture* textureA, CTexture* textureB) {
    CFigureClientSpecific* companion = DrawingCompanion(figure);
    if (companion == nullptr || !device)
        return 1;
    return companion->Draw(*device, lights, material, fog, rect, textureA, textureB);
}

int32_t CVisualizator3D::DrawFigureRect(CFigure* figure, const CQuaternion&, const CVector3&, float, uint32_t fog,
                                        SScreenRect* rect) {
    CFigureClientSpecific* companion = DrawingCompanion(figure);
    if (companion == nullptr || !device)
        return 1;
    return companion->DrawPlain(*device, fog, rect);
}

// Needs the pipeline as well as the device, since the polyline is given both.
int32_t CVisualizator3D::DrawPolyline(CPolyline& polyline) {
    if (!device || !pipeline)
        return 1;
    return polyline.Draw(*pipeline, *device);
}

// Each setting is clamped to -1..1 and halved. Contrast gives a slope k around the middle: +1
// gives k = 3 and offset -1, so inputs below a third turn black and above two thirds white; -1
// gives k = 1/3, squeezing the output into the middle third. Gamma sets the exponent and
// brightness shifts the result by up to half.
uint16_t CVisualizator3D::GammaRampEntry(int32_t i, float brightness, float contrast, float gamma) {
    const double b = std::clamp(brightness, -1.0f, 1.0f) / 2.0;
    const double c = std::clamp(contrast, -1.0f, 1.0f) / 2.0;
    const double g = std::clamp(gamma, -1.0f, 1.0f) / 2.0;
    double k = 4.0 * std::fabs(c) + 1.0;
    if (c < 0.0)
        k = 1.0 / k;
    const double offset = (1.0 - k) / 2.0;
    // Positive gamma lowers the exponent and brightens the mid-tones: +1 gives 1 / 3.5, about
    // 0.29. Negative gamma raises it: -1 gives 1 / 0.75, about 1.33.
    double power = 1.0;
    if (g > 0.0)
        power = 1.0 / (5.0 * g + 1.0);
    else if (g < 0.0)
        power = 1.0 / (0.5 * g + 1.0);
    double v = std::clamp(std::pow(static_cast<double>(i) / 255.0, power) * k + offset, 0.0, 1.0);
    // Clamped a second time because brightness is added after the contrast step and can leave 0..1
    // again.
    v = std::clamp(v + b, 0.0, 1.0);
    // 65280 is 255 * 256, so with all settings at 0 entry i comes to about i * 256, a straight
    // ramp.
    return static_cast<uint16_t>(v * 65280.0);
}

// False without a device, or when the driver has no gamma for the primary surface; the stored
// values then stay as they were. Past that point they are kept unclamped even if setting the ramp
// fails, and GetGamma returns them.
bool CVisualizator3D::SetGamma(float brightness, float contrast, float gamma) {
    if (!device)
        return false;
    SDriverCaps driverCaps;
    Gfx().GetCaps(driverCaps);
    if ((driverCaps.caps2 & SDriverCaps::kPrimaryGamma) == 0)
        return false;
    gammaBrightness = brightness;
    gammaContrast = contrast;
    gammaValue = gamma;
    SGammaRamp ramp;
    // The same entry goes to all three channels, so the ramp does not tint the picture.
    for (int32_t i = 0; i < 256; ++i) {
        const uint16_t entry = GammaRampEntry(i, brightness, contrast, gamma);
        ramp.red[static_cast<size_t>(i)] = entry;
        ramp.green[static_cast<size_t>(i)] = entry;
        ramp.blue[static_cast<size_t>(i)] = entry;
    }
    const bool calibrate = (driverCaps.caps2 & SDriverCaps::kCanCalibrateGamma) != 0;
    return Gfx().SetGammaRamp(ramp, calibrate) == gfx::kOk;
}

void CVisualizator3D::GetGamma(float& brightness, float& contrast, float& gamma) const {
    brightness = gammaBrightness;
    contrast = gammaContrast;
    gamma = gammaValue;
}

// A window first gets its cooperative level and display mode set again, then the surfaces are
// restored, then the textures reloaded. Restoring brings back the memory but not the contents,
// hence the reload.
bool CVisualizator3D::RestoreSurfaces() {
    if (!device)
        return false;
    if (!device->IsFullScreen()) {
        device->SetCooperativeLevel(false, &device->renderRect);
        if (device->primarySurface)
            device->SetDisplayMode(device->primarySurface->width, device->primarySurface->height,
                                   device->primarySurface->bitDepth, 0);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        Gfx().RestoreAllSurfaces();
        for (CDXDirectDrawSurface* surface :
             {device->primarySurface.Get(), device->renderSurface.Get(), device->zBuffer.Get()})
            if (surface != nullptr && surface->surface)
                surface->surface->Restore();
    }
    CTextureManager* textures = GetTextureManager();
    // No texture manager counts as success, as there is nothing to reload.
    return textures == nullptr || textures->ReloadAll();
}

// The result is returned rather than treated as fatal, so the caller can react to a failure.
// flipCount counts successful presents only.
int32_t CVisualizator3D::Present() {
    if (!device)
        return kNoDeviceResult;
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    lastResult = device->Present();
    if (lastResult == gfx::kOk)
        ++flipCount;
    return lastResult;
}

void CVisualizator3D::FillBlack() {
    if (!device)
        return;
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    // The visible screen turns black at once, and so does the picture drawn next.
    Gfx().Clear(kClearTarget, kOpaqueBlack, 1.0f, 0);
    // After this the next buffer to be drawn may be a different one, which is why the clear is
    // done on both sides.
    device->Present();
    Gfx().Clear(kClearTarget, kOpaqueBlack, 1.0f, 0);
}

// Without a device this and FlipToGDISurface answer 0, not the -1 of Present.
int32_t CVisualizator3D::RestoreDisplayMode() {
    return device ? Gfx().RestoreDisplayMode() : 0;
}

int32_t CVisualizator3D::FlipToGDISurface() {
    return device ? Gfx().FlipToGDISurface() : 0;
}

// Kinds other than Texture are answered for video memory as a whole. The total is asked for along
// the way, but only the free amount is returned.
uint32_t CVisualizator3D::GetAvailableVideoMemory(EVideoMemory kind) const {
    if (!device)
        return 0;
    uint32_t wanted = caps::kVideoMemory;
    if (kind == EVideoMemory::Texture)
        wanted = caps::kTexture;
    uint32_t total = 0;
    uint32_t free = 0;
    Gfx().GetAvailableVidMem(wanted, total, free);
    return free;
}

void CVisualizator3D::SetKeepVisibleCopy(bool keep) {
    if (device)
        Gfx().SetKeepVisibleCopy(keep);
}

// The description is emptied first, so a failed capture leaves no old pointer in it. On success
// surface.pixels points into the caller's vector and is valid only while that vector is neither
// resized nor destroyed. Rows are packed at 4 bytes a pixel: a width of 800 gives a pitch of 3200.
bool CVisualizator3D::CaptureDisplaySurface(std::vector<std::byte>& pixels, SSurfacePixels& surface) const {
    surface = {};
    int32_t width = 0;
    int32_t height = 0;
    if (!device || !Gfx().ReadVisiblePixels(pixels, width, height))
        return false;
    surface.width = width;
    surface.height = height;
    surface.pitch = static_cast<int64_t>(width) * 4;
    surface.bitsPerPixel = 32;
    surface.redMask = 0xFF0000;
    surface.greenMask = 0x00FF00;
    surface.blueMask = 0x0000FF;
    surface.pixels = pixels.data();
    return true;
}

bool CVisualizator3D::IsFullScreen() const {
    return device && device->IsFullScreen();
}

// Built on the first call and destroyed at program exit. It has no device until Create is called
// on it.
CVisualizator3D& GetVisualizator() {
    static CVisualizator3D visualizator;
    return visualizator;
}
