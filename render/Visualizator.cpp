#include "render/Visualizator.h"

#include "app/GameSettings.h"
#include "core/FatalError.h"
#include "render/DXDirectDraw.h"
#include "render/GeometryProcessor.h"
#include "render/GraphicsLib2D.h"
#include "render/Light.h"
#include "render/TLPipeline.h"

#include <cmath>

namespace {

// A colour channel 0..1 as a byte. Light files give any number: a channel
// beyond the ends is held at them rather than wrapping, and one that is no
// number at all counts as dark.
uint32_t ChannelByte(float value) {
    const float scaled = std::nearbyint(value * 255.0f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

} // namespace

// The held light belongs to the client world's light manager, which may be
// gone when the global renderer is destroyed at exit: Destroy lets go of it,
// the destructor only forgets it.
CVisualizator::~CVisualizator() = default;

void CVisualizator::Create(platform::CWindow*, CGameSettings& settings) {
    pipeline.Assign(new CTLPipeline(settings.WorkPath));
    if (!ProcessorSupportsMMX())
        ReportFatalError("MMX required in this version !!!.\n");
    processor = &GetGraphicsProcessor();
}

void CVisualizator::Destroy() {
    if (light != nullptr) {
        light->Release();
        light = nullptr;
    }
    GetTLPipeline().SetLight(nullptr);
    pipeline.Reset();
    processor = nullptr;
}

void CVisualizator::SetAmbientColor(uint32_t colour) {
    ambientColor = colour;
    GetTLPipeline().SetAmbient(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(colour & 0xFF) / 255.0f);
}

void CVisualizator::SetLight(CLight* newLight) {
    if (newLight != nullptr)
        ++newLight->refCount;
    if (light != nullptr)
        light->Release();
    light = newLight;
    if (pipeline && pipeline->processor != nullptr)
        pipeline->processor->SetLight(light);
}

void CVisualizator::SetLightAndAmbient(CLight* newLight, float red, float green, float blue) {
    SetLight(newLight);
    SetAmbientColor(0xFF000000u | ChannelByte(red) << 16 | ChannelByte(green) << 8 | ChannelByte(blue));
}

void CVisualizator::SetActive(bool active) {
    if (active)
        flags |= kFlagActive;
    else
        flags &= ~kFlagActive;
}
