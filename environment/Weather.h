#pragma once

// CWeather: rain or snow around the camera and the looping rain sound.
//
// The client world embeds exactly one: it creates it with itself, passes on
// the server's weather changes (mode and transition time) and global light
// (the drift of drops and flakes), and draws it once a frame in its
// transparent pass. Nothing is simulated per tick: every frame derives each
// drop or flake from the clock and its column's hash, so the only state is
// the buffers and the fade. Drops fill an 81 x 81 grid of columns 0.5 apart
// centred on the camera; each column holds at most one drop whose height
// follows a repeating cycle, and the level decides which cycles show.
//
// It owns its buffers and one counted texture; the world pointer is not
// owned. It never saves state. Main thread only (the device draw runs under
// the display lock, which the cursor thread also takes).

#include "core/AlignedArray.h"
#include "core/BaseObject.h"
#include "core/Math.h"
#include "render/Texture.h"
#include "core/TransformTypes.h"

#include <array>
#include <cstdint>

class CVisualizator3D;
class CWorldClient;

// One cubic piece c0 + c1 t + c2 t^2 + c3 t^3.
struct CCubic {
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float c3 = 0.0f;

    float Evaluate(float t) const { return c0 + t * (c1 + t * (c2 + t * c3)); }
};

// A smooth random function of one variable: 128 smoothed random samples
// joined by Hermite pieces. Snow sways along five of them.
class CNoiseCurve {
public:
    static constexpr int32_t kSamples = 128;
    // Positions from here on read 0.
    static constexpr int32_t kReadableSegments = 124;

    // Fills the curve from the generator's next 128 values, scaled to the rms.
    template <class Generator> void Build(float rms, Generator& generator);
    // The curve at a position; 0 outside [0, 124).
    float At(float position) const;

    std::array<float, kSamples> samples{};
    std::array<CCubic, kSamples> segments{};

private:
    void Finish(float rms);
};

template <class Generator> void CNoiseCurve::Build(float rms, Generator& generator) {
    for (float& sample : samples)
        sample = static_cast<float>(generator.Next() - 16383);
    Finish(rms);
}

class CWeather : public CBaseObject {
public:
    enum EMode : int32_t { ModeNone = 0, ModeRain = 1, ModeSnow = 2 };

    static constexpr int32_t kColumns = 81;
    static constexpr int32_t kFullLevel = 64;
    static constexpr int32_t kPointBlocks = 32768;
    static constexpr int32_t kVertexRoom = 0x18000;
    static constexpr int32_t kTextureKind = 6;
    // The fall speed that is added to the drift's z is kept at least this
    // fast downwards, so that a drift lifting the drops cannot stop them.
    static constexpr float kSlowestFall = -0.01f;

    CWeather();
    ~CWeather() override;

    // Prepares the buffers; the client world sets `world` after it. Answers 1.
    int Create() override;
    void Destroy() override { Reset(); }
    int Segment() override { return 0; }
    const char* GetClassName() const override { return "CWeather"; }
    EClassId GetClassId() const override { return EClassId::Weather; }

    // Stops the rain sound and forgets the texture, the world, the drift and
    // the modes; the level is full again.
    void Reset();
    // A weather change to the mode over the duration in ticks (0: at once, on
    // the next frame).
    void SetMode(int32_t mode, float duration);
    // The server's global light: the drift is the vector times the level.
    void SetGlobalLight(const CVector3& vector, float level);
    // The per-frame step: 0 without a world or for an unknown mode, else 1.
    int Draw(CVisualizator3D& renderer);
    // Draw's first half: advances the fade to the world's tick and places
    // this frame's drops or flakes without drawing them. Answers the mode
    // placed, 0 when nothing falls or the mode is unknown.
    int32_t PlaceFrame();

    // The mode being drawn.
    int32_t GetMode() const { return currentMode; }
    int32_t GetTargetMode() const { return targetMode; }
    int32_t GetLevel() const { return level; }
    int32_t GetSoundHandle() const { return soundHandle; }
    const CVector3& GetDrift() const { return drift; }
    int32_t GetPointCount() const { return pointCount; }
    float GetFadeDuration() const { return fadeDuration; }
    const std::array<int32_t, kColumns>& GetColumnOffsets() const { return columnOffsets; }

    // The five snow sway curves, built once from the C run-time sequence.
    static const std::array<CNoiseCurve, 5>& NoiseCurves();

    CWorldClient* world = nullptr;

private:
    // Stays at -1 while no rain loop plays.
    static constexpr int32_t kNoSound = -1;

    void UpdateFade(float now);
    // This frame's drops (three points each) or flakes (one point each).
    void PlaceRain();
    void PlaceSnow();
    // Transforms the points and draws the kept drops or flakes.
    int Output(CVisualizator3D& renderer, bool rain);
    void AppendPoint(const CVector3& point);
    void StopSound();
    // What one frame's drops share: the time, the fall velocity's z, the grid
    // centre and the height band around the eye.
    struct SFrame {
        float time = 0.0f;
        float fall = 0.0f;
        int32_t gridX = 0;
        int32_t gridY = 0;
        float low = 0.0f;
        float high = 0.0f;
    };
    SFrame StartFrame(float fallSpeed) const;

    CTexturePtr texture;
    int32_t soundHandle = kNoSound;
    int32_t currentMode = ModeNone;
    int32_t targetMode = ModeNone;
    int32_t level = kFullLevel;
    float fadeStart = 0.0f;
    float fadeDuration = 0.0f;
    CVector3 drift;
    std::array<int32_t, kColumns> columnOffsets{};
    int32_t pointCount = 0;

    CAlignedArray<SPositionBlock> points;
    CAlignedArray<STransformedPoint> transformed;
    CAlignedArray<uint8_t> clipFlags;
    CAlignedArray<uint8_t> tiles;
    CAlignedArray<STexturedScreenVertex> vertices;
    CAlignedArray<uint16_t> indices;
};
