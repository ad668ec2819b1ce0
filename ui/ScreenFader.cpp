#include "ui/ScreenFader.h"

#include "platform/Clock.h"
#include "platform/GraphicsDevice.h"
#include "render/Visualizator3D.h"

#include <cmath>

namespace {

constexpr uint8_t kOpaqueAlpha = 255;

// Switches the depth test off for the rectangles drawn in its lifetime.
class CDepthTestOff {
public:
    explicit CDepthTestOff(CVisualizator3D& renderer)
        : device(renderer.HasDevice() ? &renderer.GetDevice()->GetDevice() : nullptr) {
        if (device != nullptr)
            device->SetRenderState(platform::RS_ZENABLE, 0);
    }
    ~CDepthTestOff() {
        if (device != nullptr)
            device->SetRenderState(platform::RS_ZENABLE, 1);
    }
    CDepthTestOff(const CDepthTestOff&) = delete;
    CDepthTestOff& operator=(const CDepthTestOff&) = delete;

private:
    platform::CGraphicsDevice* device;
};

} // namespace

uint32_t CScreenFader::Now() const {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

void CScreenFader::StartFade(int32_t fadeLength) {
    // A fade of no length has no rate: it is black at once and stays so,
    // without ever multiplying a frame's time by an infinite rate.
    length = fadeLength;
    rate = fadeLength != 0 ? kOpaque / static_cast<double>(fadeLength) : 0.0;
    value = fadeLength <= 0 ? kOpaque : 0.0;
    lastTime = Now();
    active = true;
}

int CScreenFader::Draw(CVisualizator3D& renderer) {
    const SScreenRect display = renderer.HasDevice() ? renderer.GetDevice()->renderRect : SScreenRect{};
    const int32_t width = display.right - display.left;
    const int32_t height = display.bottom - display.top;

    if (letterbox) {
        const auto bar = static_cast<int32_t>(static_cast<float>(height) * kLetterboxShare);
        const CDepthTestOff depthOff(renderer);
        renderer.DrawRect(0, 0, width, bar, kOpaqueAlpha, false);
        renderer.DrawRect(0, height - bar, width, height, kOpaqueAlpha, false);
    }
    if (!active)
        return 1;

    const uint32_t now = Now();
    if ((value < kOpaque && rate > 0.0) || (value > 0.0 && rate < 0.0)) {
        // Unsigned difference: the clock may wrap between two frames.
        value += static_cast<double>(now - lastTime) * kOpaque / static_cast<double>(length);
        lastTime = now;
    }
    if (value > kOpaque)
        value = kOpaque;
    // A fade from black that has reached clear is over; left at 0 it would
    // never step again and stay active for ever.
    if (value < 0.0 || (value <= 0.0 && rate < 0.0)) {
        value = 0.0;
        active = false;
        return 1;
    }

    const CDepthTestOff depthOff(renderer);
    renderer.DrawRect(0, 0, width, height, static_cast<uint8_t>(value), false);
    return 1;
}
