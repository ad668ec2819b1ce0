#include "render/Visualizator3D.h"

#include "app/GameSettings.h"
#include "app/Statistics.h"
#include "core/FatalError.h"
#include "platform/Display.h"
#include "platform/Window.h"

#include <string>

namespace {

// Result of a display call made without a display.
constexpr int32_t kNoDisplayResult = -1;
// Free display memory the stand-in reports: plenty of every kind.
constexpr uint32_t kReportedVideoMemory = 256u * 1024u * 1024u;

} // namespace

CVisualizator3D::CVisualizator3D() = default;

CVisualizator3D::~CVisualizator3D() = default;

void CVisualizator3D::Init(platform::CWindow& window, const CGameSettings& settings) {
    ReleaseDevice();
    auto created = std::make_unique<platform::CDisplay>();
    if (!created->Create(window))
        ReportFatalError("CVisualizator3D::Init.\n Can't create display device: %s\n", created->GetLastError().c_str());
    display = std::move(created);
    fullScreen = settings.FullScreen != 0;
    if (fullScreen)
        window.SetFullScreen(true);
    display->Clear(0.0f, 0.0f, 0.0f);
    lastResult = 0;
    state |= kStateInitialised;
}

void CVisualizator3D::ReleaseDevice() {
    display.reset();
    state &= ~(kStateInitialised | kStateActive);
    inScene = false;
}

bool CVisualizator3D::HasDevice() const {
    return display != nullptr;
}

void CVisualizator3D::SetGamma(float brightness, float contrast, float gamma) {
    gammaBrightness = brightness;
    gammaContrast = contrast;
    gammaValue = gamma;
}

bool CVisualizator3D::BeginScene() {
    if (!display)
        return false;
    display->Clear(0.0f, 0.0f, 0.0f);
    sceneVertices = 0;
    sceneTriangles = 0;
    inScene = true;
    return true;
}

void CVisualizator3D::EndScene() {
    inScene = false;
    GetStatistics().Set("num verts", std::to_string(sceneVertices));
    GetStatistics().Set("num trias", std::to_string(sceneTriangles));
}

void CVisualizator3D::AddSubmitted(uint32_t vertices, uint32_t triangles) {
    sceneVertices += vertices;
    sceneTriangles += triangles;
}

int32_t CVisualizator3D::Flip() {
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    if (!display || !display->Present())
        return kNoDisplayResult;
    ++flipCount;
    return 0;
}

void CVisualizator3D::FillBlack() {
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    if (!display)
        return;
    // The visible screen turns black at once, and so does the picture drawn next.
    display->Clear(0.0f, 0.0f, 0.0f);
    display->Present();
    display->Clear(0.0f, 0.0f, 0.0f);
}

void CVisualizator3D::RestoreSurfaces() {}

int32_t CVisualizator3D::RestoreDisplayMode() {
    return 0;
}

int32_t CVisualizator3D::FlipToGDISurface() {
    return 0;
}

uint32_t CVisualizator3D::GetAvailableVideoMemory(EVideoMemory) const {
    return kReportedVideoMemory;
}

void CVisualizator3D::SetKeepVisibleCopy(bool keep) {
    if (display)
        display->SetKeepVisibleCopy(keep);
}

bool CVisualizator3D::CaptureDisplaySurface(std::vector<std::byte>& pixels, SSurfacePixels& surface) const {
    surface = {};
    int32_t width = 0;
    int32_t height = 0;
    if (!display || !display->ReadVisiblePixels(pixels, width, height))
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

void CVisualizator3D::SetActive(bool active) {
    if (active)
        state |= kStateActive;
    else
        state &= ~kStateActive;
}

CVisualizator3D& GetVisualizator() {
    static CVisualizator3D visualizator;
    return visualizator;
}
