#pragma once

// CVisualizator3D: the one global renderer (GetVisualizator) through which
// every frame is drawn.
//
// This is the minimal form the shell needs until the renderer proper replaces
// it: it owns the display (an OpenGL context on the game window), begins and
// ends scenes (publishing the submitted vertex and triangle counts to the
// statistics), clears to black and presents, and answers the device questions
// of start-up and activation (state word, full-screen flag, last result,
// video memory). It draws nothing of the game yet. Main thread only; the
// display lock guards every display call for the threads that draw between
// frames.

#include "core/Dib.h"
#include "render/DisplayLock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CGameSettings;

namespace platform {
class CWindow;
class CDisplay;
} // namespace platform

class CVisualizator3D {
public:
    // Bits of the state word.
    static constexpr uint32_t kStateActive = 1;
    static constexpr uint32_t kStateInitialised = 2;

    enum class EVideoMemory { Video, Texture, NonLocal };

    CVisualizator3D();
    ~CVisualizator3D();
    CVisualizator3D(const CVisualizator3D&) = delete;
    CVisualizator3D& operator=(const CVisualizator3D&) = delete;

    // Creates the display on the window in the settings' mode and sets the
    // initialised flag. A display that cannot be created is fatal.
    void Init(platform::CWindow& window, const CGameSettings& settings);
    // Releases the display at shut-down; the initialised and active flags go with it.
    void ReleaseDevice();
    bool HasDevice() const;

    // The gamma ramp from the three settings; (0, 0, 0) is the neutral ramp.
    // The display keeps its neutral ramp for now; the values are remembered.
    void SetGamma(float brightness, float contrast, float gamma);
    float GetGammaBrightness() const { return gammaBrightness; }
    float GetGammaContrast() const { return gammaContrast; }
    float GetGamma() const { return gammaValue; }

    // False when there is no display to draw into.
    bool BeginScene();
    // Publishes "num verts" and "num trias" of the scene to the statistics.
    void EndScene();
    bool IsInScene() const { return inScene; }

    // Presents the frame; 0 on success, a nonzero code when there is no display.
    int32_t Flip();
    // Fills the display surface with black (movies start and end on black).
    void FillBlack();

    // After re-activation: restores the surfaces and textures (nothing is lost on this display).
    void RestoreSurfaces();
    // Puts the desktop's display mode back; 0 on success.
    int32_t RestoreDisplayMode();
    // Makes the desktop visible for a message box; 0 on success.
    int32_t FlipToGDISurface();
    // Free display memory of a kind, in bytes.
    uint32_t GetAvailableVideoMemory(EVideoMemory kind) const;

    // While set, each flip keeps a copy of the picture it shows, for captured movie frames.
    void SetKeepVisibleCopy(bool keep);
    // Reads the visible picture for a captured movie frame; false without a display.
    bool CaptureDisplaySurface(std::vector<std::byte>& pixels, SSurfacePixels& surface) const;

    bool IsFullScreen() const { return fullScreen; }
    bool IsActive() const { return (state & kStateActive) != 0; }
    void SetActive(bool active);
    bool IsInitialised() const { return (state & kStateInitialised) != 0; }

    // Primitives submitted in the current scene (the drawing code adds to them).
    void AddSubmitted(uint32_t vertices, uint32_t triangles);

    uint32_t state = 0;
    // The display's last result code; the shell stores its own calls' results here.
    int32_t lastResult = 0;
    uint32_t flipCount = 0;

private:
    std::unique_ptr<platform::CDisplay> display;
    bool fullScreen = false;
    bool inScene = false;
    uint32_t sceneVertices = 0;
    uint32_t sceneTriangles = 0;
    float gammaBrightness = 0.0f;
    float gammaContrast = 0.0f;
    float gammaValue = 0.0f;
};

CVisualizator3D& GetVisualizator();
