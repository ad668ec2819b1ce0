// Rain and snow: the fade between modes, the columns of drops and flakes
// derived from the clock, and their one draw call. Nothing here keeps per-drop
// state or reads a clock of its own: the time is the client world's tick
// count plus its draw fraction.

#include "environment/Weather.h"

#include "audio/SoundManager.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/MsRand.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// Draws rain as three-point streaks and snow as single points widened into small triangles.
// SetMode records a target and starts a fade; each Draw then calls PlaceFrame, which advances the
// fade and lets PlaceRain or PlaceSnow refill points and tiles, and Output transforms, culls,
// projects and draws them. Points and tiles are filled in step and share pointCount, so they are
// valid for one frame only. Create must size the buffers before a frame is placed, and world must
// be set for anything to fall.
constexpr const char* kTextureName = "RainSnow";
constexpr const char* kRainSound = "nature\\rain\\circle.wav";
constexpr int32_t kRainSoundPriority = 1000;
constexpr int32_t kFullVolume = 100;
constexpr float kPi = 3.14159f;
// One entry per drop or flake. An 81 x 81 grid gives at most 6561 of them, well inside this room.
constexpr int32_t kTileRoom = 32768;

// StartFrame turns positions into column numbers by multiplying by 2, the inverse of this spacing,
// so the two must change together.
constexpr float kColumnSpacing = 0.5f;
// The height at cycle position 0, before jitter. Drops are above it in the first half of a cycle
// and below it in the second.
constexpr float kCentreHeight = 40.0f;
constexpr float kBandHalfHeight = 30.0f;
// A rain drop outside the band is moved into it by whole steps of this.
constexpr float kBandStep = 60.0f;
constexpr float kRainFall = 0.5f;
constexpr float kSnowFall = 0.1f;
// Fall speed times cycle length is 100 height units for both kinds when the drift has no z: 200 x
// 0.5 for rain and 1000 x 0.1 for snow.
constexpr float kRainCycle = 200.0f;
constexpr float kSnowCycle = 1000.0f;
// Keeps a cycle number's low six bits, 0 to 63, for comparison with a level that runs from 0 to
// kFullLevel, which is 64.
constexpr int32_t kLevelMask = 63;
constexpr float kStreakHalfWidth = 0.033f;
constexpr float kStreakLength = 1.0f;
constexpr float kJitterScale = 128.0f;
constexpr float kJitterHeight = 10.0f;
// A drop whose streak starts nearer than this depth is left out.
constexpr float kNearestRainDepth = 4.0f;
constexpr float kSwayPeriod = 50.0f;
constexpr float kSwayShift = 1000.0f;
constexpr float kNoiseRms = 0.5f;
// A flake's three corners around its transformed point.
constexpr float kFlakeHalfWidth = 0.1f;
constexpr float kFlakeDown = 0.06f;
constexpr float kFlakeUp = 0.14f;
constexpr uint32_t kDiffuse = 0xFFFFFFFFu;
constexpr uint32_t kSpecular = 0xFF000000u;
// Grid centres beyond this are no place a camera stands; they are held here
// so that the column arithmetic stays defined.
constexpr float kFarthestCentre = 1.0e6f;

constexpr int32_t kRainPhase[32] = {17, 43,  456, 942, 32,  234, 865, 95, 321, 47,  909, 284, 543, 396, 193, 120,
                                    98, 784, 633, 10,  259, 77,  118, 66, 921, 849, 356, 80,  475, 235, 213, 826};
constexpr int32_t kSnowPhase[32] = {5417,  2343,  34456, 12942, 8832,  12234, 45865, 8395,  45321, 8847,  99009,
                                    55284, 76543, 45396, 12193, 98120, 6798,  79784, 11633, 5710,  54259, 3477,
                                    78118, 1266,  97821, 80949, 35786, 8780,  78475, 72235, 34213, 92826};

// Rounds to a whole column number. The clamp and the finite test come before the cast because
// converting a float that int32_t cannot hold is undefined; NaN and infinity become column 0.
int32_t NearestColumn(float value) {
    const float held = std::isfinite(value) ? std::clamp(value, -kFarthestCentre, kFarthestCentre) : 0.0f;
    return static_cast<int32_t>(std::nearbyint(held));
}

// The phase table entry of column (c, r): the index is taken modulo 32 as a
// positive number whatever the signs.
uint32_t PhaseIndex(int32_t c, int32_t r) {
    // Unsigned arithmetic wraps instead of overflowing, so negative columns work: c = -3 and r =
    // -10 give 9 - 10 = -1, which masks to 31.
    const auto uc = static_cast<uint32_t>(c);
    return (uc * uc + static_cast<uint32_t>(r)) & 31u;
}

// Low 8 bits of factor x u as 0..255, minus 128.
float Jitter(int32_t factor, int32_t u) {
    // The result runs from -128 to 127 and depends on the cycle number alone. With factor -59, u =
    // 1 gives 197 - 128 = 69, which DropPosition turns into a shift of about 0.27 in x.
    const uint32_t product = static_cast<uint32_t>(factor) * static_cast<uint32_t>(u);
    return static_cast<float>(static_cast<int32_t>(product & 0xFFu) - 128);
}

// Picks the nearest cycle, not the one below, so the position left over runs from minus half to
// plus half a cycle. For s = 950 and a cycle of 200 the quotient 4.75 gives cycle 5 and position
// -50. The clamp keeps the cast within int32_t.
int32_t CycleNumber(float s, float cycle) {
    const float q = s / cycle;
    return static_cast<int32_t>(std::nearbyint(std::isfinite(q) ? std::clamp(q, -2.0e9f, 2.0e9f) : 0.0f));
}

// A drop's or flake's place from its column, cycle number, cycle position and height.
CVector3 DropPosition(int32_t c, int32_t r, int32_t u, float v, float h, const CVector3& drift) {
    // Drift is movement per tick and v is in ticks from the cycle's middle, so a drop crosses its
    // own column, jitter aside, at v = 0. The jitter changes only with u, which gives a drop a
    // fresh place each cycle and a steady path within it.
    return {kColumnSpacing * static_cast<float>(c) + v * drift.x + 0.5f * Jitter(-59, u) / kJitterScale,
            kColumnSpacing * static_cast<float>(r) + v * drift.y + 0.5f * Jitter(67, u) / kJitterScale,
            h + kJitterHeight * Jitter(-127, u) / kJitterScale};
}

} // namespace

// ---- CNoiseCurve ----

void CNoiseCurve::Finish(float rms) {
    // Each sample becomes 0.7 of its smoothed neighbour plus 0.3 of itself. The second pass runs
    // backwards, which offsets the lag the forward pass adds.
    for (int32_t i = 1; i < kSamples; ++i)
        samples[i] = 0.7f * samples[i - 1] + 0.3f * samples[i];
    for (int32_t i = kSamples - 2; i >= 0; --i)
        samples[i] = 0.7f * samples[i + 1] + 0.3f * samples[i];
    // Ascending order reads each sample before it is overwritten. The last 20 keep their values,
    // so samples 108 to 127 equal samples 88 to 107.
    for (int32_t i = 0; i < kSamples - 20; ++i)
        samples[i] = samples[i + 20];
    float sum = 0.0f;
    for (float sample : samples)
        sum += sample * sample;
    const float spread = std::sqrt(sum / static_cast<float>(kSamples));
    // A curve of zeros has no spread to divide by and stays zero.
    const float scale = spread > 0.0f ? rms / spread : 0.0f;
    for (float& sample : samples)
        sample *= scale;

    // Central difference inside the curve, one-sided at the two ends where a neighbour is lacking.
    // Neighbouring pieces use the same slope at their shared sample, which makes the joins smooth.
    const auto slope = [this](int32_t j) {
        if (j == 0)
            return samples[1] - samples[0];
        if (j == kSamples - 1)
            return samples[kSamples - 1] - samples[kSamples - 2];
        return (samples[j + 1] - samples[j - 1]) / 2.0f;
    };
    segments.fill(CCubic{});
    for (int32_t k = 0; k < kSamples - 1; ++k) {
        const float m0 = slope(k);
        const float m1 = slope(k + 1);
        // These coefficients make the piece start at sample k with slope m0 and reach sample k + 1
        // with slope m1. For samples 0 and 1 with slopes 1 and 0, d = 0, c3 = -1 and c2 = 1, so t
        // = 1 gives 1 + 1 - 1 = 1 and a slope of 1 + 2 - 3 = 0.
        const float d = samples[k + 1] - samples[k] - m0;
        CCubic& piece = segments[k];
        piece.c0 = samples[k];
        piece.c1 = m0;
        piece.c3 = m1 - m0 - 2.0f * d;
        piece.c2 = d - piece.c3;
    }
}

float CNoiseCurve::At(float position) const {
    // Written as a negated range test so that NaN fails it too and reads 0. Inside the range,
    // position 3.25 evaluates segment 3 at 0.25.
    if (!(position > -1.0f && position < static_cast<float>(kReadableSegments)))
        return 0.0f;
    const auto n = static_cast<int32_t>(position);
    return segments[n].Evaluate(position - static_cast<float>(n));
}

const std::array<CNoiseCurve, 5>& CWeather::NoiseCurves() {
    // The C run-time sequence as it stands before anything seeds it; our own
    // copy, so the program's shared generator is not moved by it.
    static const std::array<CNoiseCurve, 5> curves = [] {
        std::array<CNoiseCurve, 5> built;
        CMsRand generator(1);
        // The curves draw on one generator in turn, 128 values each, so changing their order or
        // number of samples changes the curves that follow.
        for (CNoiseCurve& curve : built)
            curve.Build(kNoiseRms, generator);
        return built;
    }();
    return curves;
}

// ---- Life cycle ----

CWeather::CWeather() {
    Reset();
}

CWeather::~CWeather() {
    Reset();
}

int CWeather::Create() {
    points.SetSize(kPointBlocks);
    tiles.SetSize(kTileRoom);
    vertices.SetSize(kVertexRoom);
    indices.SetSize(kVertexRoom);
    // Fills the offsets as 40, -40, 39, -39, down to 1, -1 and finally 0. The placing loops follow
    // this order, so points are stored from the grid's rim inwards.
    for (int32_t i = 0; i < kColumns - 1; i += 2) {
        columnOffsets[i] = kColumns / 2 - i / 2;
        columnOffsets[i + 1] = -(kColumns / 2 - i / 2);
    }
    columnOffsets[kColumns - 1] = 0;
    static constexpr float kCorners[3][2] = {{0.02f, 0.02f}, {0.98f, 0.02f}, {0.5f, 0.98f}};
    for (int32_t i = 0; i < kVertexRoom; ++i) {
        const float* corner = kCorners[i % 3];
        // Starting values only: Output's emit overwrites all of a vertex's fields before it is
        // drawn.
        vertices[i] = {
            0.0f, 0.0f, 0.0f, 0.0f, kDiffuse, kSpecular, 0.25f * corner[0], 1.0f - 0.25f * (1.0f - corner[1])};
        // Vertices are drawn in stored order. At most 6561 x 3 = 19683 are used in a frame, so the
        // indices in use fit 16 bits.
        indices[i] = static_cast<uint16_t>(i);
    }
    return 1;
}

// Does nothing when no loop is held, so it can be called repeatedly. Clearing the handle
// afterwards keeps a stale one from being stopped or given a volume later.
void CWeather::StopSound() {
    if (soundHandle == kNoSound)
        return;
    CSoundManager& sounds = world ? world->GetSounds() : GetSoundManager();
    sounds.StopSound(soundHandle);
    soundHandle = kNoSound;
}

void CWeather::Reset() {
    // Must come before world is cleared, because the loop is stopped through the world's sound
    // manager when there is one.
    StopSound();
    texture.Reset();
    world = nullptr;
    drift = {};
    currentMode = ModeNone;
    targetMode = ModeNone;
    fadeStart = 0.0f;
    fadeDuration = 0.0f;
    pointCount = 0;
    level = kFullLevel;
}

void CWeather::SetMode(int32_t mode, float duration) {
    texture.Set(kTextureKind, kTextureName);
    // A change to ModeNone leaves the loop playing so that UpdateFade can lower its volume and
    // stop it at the end.
    if (soundHandle != kNoSound && mode != ModeNone)
        StopSound();
    if (mode == ModeRain) {
        SSoundParams params;
        params.sampleName = kRainSound;
        params.priority = kRainSoundPriority;
        // Starts silent; UpdateFade raises the volume as the fade proceeds.
        params.volume = 0;
        params.pan = 0;
        params.loop = true;
        CSoundManager& sounds = world ? world->GetSounds() : GetSoundManager();
        soundHandle = sounds.PlaySound(std::move(params));
    }
    targetMode = mode;
    // With nothing falling, the new mode must be current at once, or PlaceFrame would return early
    // and the fade would never advance. Otherwise the old mode goes on being drawn until the fade
    // ends.
    if (currentMode == ModeNone)
        currentMode = mode;
    fadeStart = world ? static_cast<float>(world->tickCounter) : 0.0f;
    fadeDuration = duration;
}

void CWeather::SetGlobalLight(const CVector3& vector, float lightLevel) {
    drift = CVector3::Scale(vector, lightLevel);
}

void CWeather::UpdateFade(float now) {
    if (fadeDuration != 0.0f) {
        const float t = (now - fadeStart) / fadeDuration;
        if (t <= 1.0f) {
            // Half a cosine wave eases both ends of the fade. A quarter of the way in, f is about
            // 0.15, giving volume 15 and level 9; when fading to ModeNone it is about 0.85, giving
            // 85 and 55.
            const float c = std::cos(kPi * t);
            const float f = targetMode != ModeNone ? (1.0f - c) / 2.0f : (1.0f + c) / 2.0f;
            if (soundHandle != kNoSound && world)
                world->GetSounds().SetSoundVolume(soundHandle, static_cast<int32_t>(std::nearbyint(f * 100.0f)), 0);
            level = static_cast<int32_t>(std::nearbyint(f * static_cast<float>(kFullLevel)));
            return;
        }
    }
    // Reached when the fade has run out or the duration is 0. Zeroing the duration below keeps
    // later frames on this path until the next SetMode.
    currentMode = targetMode;
    if (currentMode == ModeRain && soundHandle != kNoSound && world)
        world->GetSounds().SetSoundVolume(soundHandle, kFullVolume, 0);
    if (currentMode == ModeNone)
        StopSound();
    level = kFullLevel;
    fadeDuration = 0.0f;
}

// ---- Drawing ----

CWeather::SFrame CWeather::StartFrame(float fallSpeed) const {
    SFrame frame;
    frame.time = static_cast<float>(world->tickCounter) + world->GetInterpolationFraction();
    const CCamera* camera = world->GetCamera();
    const CVector3 eye = camera != nullptr ? camera->localPosition : ::GetCamera().localPosition;
    // The result is at most -0.01, so the division below cannot be by zero and the fall is always
    // downwards.
    frame.fall = std::min(drift.z - fallSpeed, kSlowestFall);
    // The columns whose drops pass the eye's height near the eye.
    const float k = (eye.z - kCentreHeight) / frame.fall;
    // Shifts the grid against the drift, so that drops at eye height surround the eye. With eye.z
    // = 10 and fall = -0.5, k is 60 ticks; a drift.x of 0.1 carries drops 6 units by then, so for
    // eye.x = 20 the centre is the column at x = 14, number 28.
    frame.gridX = NearestColumn(2.0f * (eye.x - drift.x * k));
    frame.gridY = NearestColumn(2.0f * (eye.y - drift.y * k));
    frame.low = std::max(eye.z - kBandHalfHeight, 0.0f);
    frame.high = eye.z + kBandHalfHeight;
    return frame;
}

int CWeather::Draw(CVisualizator3D& renderer) {
    if (world == nullptr)
        return 0;
    if (currentMode == ModeNone)
        return 1;
    const int32_t placed = PlaceFrame();
    // Tested again because PlaceFrame may just have finished a fade to ModeNone.
    if (currentMode == ModeNone)
        return 1;
    if (texture) {
        texture.Load();
        renderer.SetTexture(0, texture.Get());
    }
    if (placed == ModeNone)
        return 0;
    return Output(renderer, placed == ModeRain);
}

int32_t CWeather::PlaceFrame() {
    pointCount = 0;
    if (world == nullptr || currentMode == ModeNone)
        return ModeNone;
    // Has to run before the mode is read, since it can switch currentMode and sets the level the
    // placing loops use.
    UpdateFade(static_cast<float>(world->tickCounter));
    if (currentMode == ModeRain) {
        PlaceRain();
        return ModeRain;
    }
    if (currentMode == ModeSnow) {
        PlaceSnow();
        return ModeSnow;
    }
    return ModeNone;
}

void CWeather::AppendPoint(const CVector3& point) {
    const int32_t block = pointCount / 4;
    const int32_t lane = pointCount % 4;
    // A point without room is dropped and not counted.
    if (block >= points.GetSize())
        return;
    SPositionBlock& target = points[block];
    target.Set(lane, point);
    target.w[lane] = 1.0f;
    // The unused lanes of the last block repeat the latest point.
    for (int32_t rest = lane + 1; rest < SPositionBlock::kLanes; ++rest) {
        target.Set(rest, point);
        target.w[rest] = 1.0f;
    }
    ++pointCount;
}

void CWeather::PlaceRain() {
    const SFrame frame = StartFrame(kRainFall);
    const float vz = frame.fall;
    const float speed = std::sqrt(drift.x * drift.x + drift.y * drift.y + vz * vz);
    // The streak's upper end is set back against the drift, so it leans along the drop's path. The
    // speed is never zero because vz is at most -0.01.
    const float ex = -drift.x / speed;
    const float ey = -drift.y / speed;

    pointCount = 0;
    for (int32_t a : columnOffsets) {
        const int32_t r = frame.gridY + a;
        for (int32_t b : columnOffsets) {
            const int32_t c = frame.gridX + b;
            // Built from the absolute column numbers, not the offsets a and b, so a drop stays put
            // in the world while the camera moves the grid. The mask keeps the phase within 0 to
            // 65535 for negative columns too.
            const uint32_t phase = (static_cast<uint32_t>(kRainPhase[PhaseIndex(c, r)]) +
                                    172u * static_cast<uint32_t>(c) + 13u * static_cast<uint32_t>(r)) &
                                   0xFFFFu;
            const float s = static_cast<float>(phase) + frame.time;
            const int32_t u = CycleNumber(s, kRainCycle);
            const float v = s - kRainCycle * static_cast<float>(u);
            // At level 64 every cycle passes; at 16 only those whose low six bits are 0 to 15 do,
            // a quarter of them.
            if ((u & kLevelMask) >= level)
                continue;
            float h = kCentreHeight + v * vz;
            if (!std::isfinite(h))
                continue;
            // Whole steps of 60 into the band, as many as the drop lies outside it.
            if (h > frame.high)
                h -= kBandStep * std::ceil((h - frame.high) / kBandStep);
            if (h < frame.low)
                h += kBandStep * std::ceil((frame.low - h) / kBandStep);
            const CVector3 place = DropPosition(c, r, u, v, h, drift);
            const float x = place.x;
            const float y = place.y;
            const float z = place.z;
            const int32_t drop = pointCount / 3;
            if (drop >= tiles.GetSize())
                continue;
            // The cycle's low two bits choose one of four texture tiles, side by side in u. The
            // entry is indexed by drop, so it must be written before the drop's three points
            // advance pointCount.
            tiles[drop] = static_cast<uint8_t>(u & 3);
            // The streak is widened across the axis along which its column lies farther from the
            // grid centre, which turns its broad side that way. Swapping the sign on opposite
            // sides keeps the same winding as seen from the centre.
            if (std::abs(b) > std::abs(a)) {
                const float first = b < 0 ? -kStreakHalfWidth : kStreakHalfWidth;
                AppendPoint({x, y + first, z});
                AppendPoint({x, y - first, z});
            } else {
                const float first = a > 0 ? -kStreakHalfWidth : kStreakHalfWidth;
                AppendPoint({x + first, y, z});
                AppendPoint({x - first, y, z});
            }
            AppendPoint({x + ex, y + ey, z + kStreakLength});
        }
    }
}

void CWeather::PlaceSnow() {
    const SFrame frame = StartFrame(kSnowFall);
    const float vz = frame.fall;
    const std::array<CNoiseCurve, 5>& sway = NoiseCurves();

    pointCount = 0;
    for (int32_t a : columnOffsets) {
        const int32_t r = frame.gridY + a;
        for (int32_t b : columnOffsets) {
            const int32_t c = frame.gridX + b;
            const uint32_t phase = (static_cast<uint32_t>(kSnowPhase[PhaseIndex(c, r)]) -
                                    30064u * static_cast<uint32_t>(c) + 17843u * static_cast<uint32_t>(r)) &
                                   0xFFFFu;
            const float s = static_cast<float>(phase) + frame.time;
            const int32_t u = CycleNumber(s, kSnowCycle);
            const float v = s - kSnowCycle * static_cast<float>(u);
            if ((u & kLevelMask) >= level)
                continue;
            const float h = kCentreHeight + v * vz;
            // Flakes outside the band are skipped, not moved into it as rain is; a NaN height
            // fails the test as well.
            if (!(h >= frame.low && h <= frame.high))
                continue;
            const CVector3 place = DropPosition(c, r, u, v, h, drift);
            const float x = place.x;
            const float y = place.y;
            const float z = place.z;
            // Sway depends on the flake's place, not on time directly, so it changes as the flake
            // falls and drifts. Since fmod keeps the dividend's sign, the shift of 1000 keeps the
            // curve position from going negative for x down to -1000: x = -3 reads position 47.
            const CVector3 swayed{x + sway[0].At(z) + sway[2].At(std::fmod(x + kSwayShift, kSwayPeriod)),
                                  y + sway[1].At(z) + sway[3].At(std::fmod(y + kSwayShift, kSwayPeriod)),
                                  z + sway[4].At(z)};
            if (pointCount >= tiles.GetSize())
                continue;
            tiles[pointCount] = static_cast<uint8_t>(u & 3);
            AppendPoint(swayed);
        }
    }
}

int CWeather::Output(CVisualizator3D& renderer, bool rain) {
    // Rounds up to whole blocks: five points make two blocks and eight lanes. The drawing loops
    // stop at pointCount, so the filler lanes are never drawn.
    const int32_t blocks = (pointCount + 3) / 4;
    if (blocks == 0 || !renderer.pipeline || renderer.pipeline->processor == nullptr)
        return 1;
    const int32_t lanes = blocks * SPositionBlock::kLanes;
    transformed.SetSize(lanes);
    clipFlags.SetSize(lanes);
    const CMatrix4& clip = renderer.pipeline->Top(CTLPipeline::kStackClip);
    const std::span<const SPositionBlock> blockSpan(points.GetData(), static_cast<size_t>(blocks));
    const std::span<STransformedPoint> out(transformed.GetData(), static_cast<size_t>(lanes));
    const int32_t summary =
        renderer.pipeline->processor->TransformClip(clip, blockSpan, out, std::span(clipFlags.GetData(), out.size()));
    if (summary == kAllOutside)
        return 1;
    if (summary == kAllInside) {
        // The library projected them already; the drops are built in clip
        // space and projected when they are finished.
        for (int32_t i = 0; i < lanes; ++i) {
            const CVector3 p = points[i / 4].Get(i % 4);
            transformed[i] = {RowDot(clip, 0, p), RowDot(clip, 1, p), RowDot(clip, 2, p), RowDot(clip, 3, p)};
        }
    }

    int32_t vertexCount = 0;
    // Offsets are added in clip space before the division by w, so flakes face the screen and
    // shrink with distance. Until ProjectVertices runs, rhw still carries the clip-space w.
    const auto emit = [&](const STransformedPoint& p, float dx, float dy, float u, float v) {
        STexturedScreenVertex& vertex = vertices[vertexCount++];
        vertex.x = p.x + dx;
        vertex.y = p.y + dy;
        vertex.z = p.z;
        vertex.rhw = p.rhw;
        // The device's fog step writes into the specular alpha: start afresh.
        vertex.diffuse = kDiffuse;
        vertex.specular = kSpecular;
        vertex.u = u;
        vertex.v = v;
    };
    if (rain) {
        for (int32_t first = 0; first + 2 < pointCount; first += 3) {
            // A streak with any flagged point is left out whole, so no triangle has to be cut at
            // the view's edge.
            if (clipFlags[first] != 0 || clipFlags[first + 1] != 0 || clipFlags[first + 2] != 0)
                continue;
            if (!(transformed[first].z >= kNearestRainDepth))
                continue;
            // Tile 2 starts at u = 0.5, so its corners lie at 0.5, 0.75 and 0.625. Rain uses the
            // texture's rows from v = 0.75 down to 1, snow those from 0.5 to 0.74.
            const float t = 0.25f * static_cast<float>(tiles[first / 3]);
            emit(transformed[first], 0.0f, 0.0f, t, 0.75f);
            emit(transformed[first + 1], 0.0f, 0.0f, t + 0.25f, 0.75f);
            emit(transformed[first + 2], 0.0f, 0.0f, t + 0.125f, 1.0f);
        }
    } else {
        for (int32_t i = 0; i < pointCount; ++i) {
            if (clipFlags[i] != 0)
                continue;
            const float t = 0.25f * static_cast<float>(tiles[i]);
            emit(transformed[i], -kFlakeHalfWidth, -kFlakeDown, t, 0.5f);
            emit(transformed[i], kFlakeHalfWidth, -kFlakeDown, t + 0.25f, 0.5f);
            emit(transformed[i], 0.0f, kFlakeUp, t + 0.125f, 0.74f);
        }
    }
    if (vertexCount == 0)
        return 1;
    const std::span<STexturedScreenVertex> finished(vertices.GetData(), static_cast<size_t>(vertexCount));
    renderer.pipeline->processor->ProjectVertices(finished);
    renderer.DrawTriangles(vertices.GetData(), static_cast<uint32_t>(vertexCount), indices.GetData(),
                           static_cast<uint32_t>(vertexCount));
    return 1;
}
