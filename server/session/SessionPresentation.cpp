/*
 * Passes a zone script's camera, movie and background colour requests on to the world access, the
 * movie player and the renderer, keeping no state between calls.
 */
#include "server/session/SessionPresentation.h"

#include "audio/MoviePlayer.h"
#include "render/Visualizator3D.h"
#include "server/WorldAccess.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kChannelMax = 255.0f;
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t Channel(float component) {
    // Clamping after rounding keeps each channel within its byte, so 1.2 gives 306 and then 255,
    // and a negative component gives 0.
    return static_cast<uint32_t>(std::clamp(std::nearbyint(component * kChannelMax), 0.0f, kChannelMax));
}

} // namespace

bool CSessionPresentation::PlayCamera(const std::string& pathName) {
    // No gap check: a script's path plays as its keys are.
    return CWorldAccess::PlayCamera(pathName, 0) != 0;
}

bool CSessionPresentation::IsCameraPlaying() {
    return CWorldAccess::IsCameraPlaying();
}

void CSessionPresentation::PlayMovie(const std::string& path) {
    ::PlayMovie(path, false, true, true);
}

void CSessionPresentation::SetBackgroundColour(float red, float green, float blue) {
    GetVisualizator().SetFogColor(OpaqueColour(red, green, blue));
}

// For example (1, 0.5, 0) gives 0xFFFF8000: 127.5 rounds to 128 in the default rounding mode.
uint32_t CSessionPresentation::OpaqueColour(float red, float green, float blue) {
    return kOpaque | Channel(red) << 16 | Channel(green) << 8 | Channel(blue);
}

CSessionPresentation& GetSessionPresentation() {
    static CSessionPresentation presentation;
    return presentation;
}
