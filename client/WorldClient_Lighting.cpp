// Lighting by the hour of the world clock: the light files' colour tables,
// the sun's colour and direction, the ambient, sky and fog colours and the
// fog distance handed to the renderer and the sky each time the lighting is
// applied, and the terrain relit at most once per whole hour (sooner only
// after a map load or when the clock passed midnight). A cave keeps one
// fixed lighting. Also the server's global light and water-level ramps,
// which go on to the terrain and the weather.
//
// Light files are read from "config\" of the work path only: a name that
// would leave that folder is refused, since the island part of a zone's
// light file comes from data. Only a regular file of profile size is read.

#include "client/WorldClient.h"

#include "core/StringUtil.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/IniFile.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "platform/FileSystem.h"
#include "render/GeometryProcessor.h"
#include "render/Light.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr int32_t kHours = 24;
// Where a light key carries its hour: its fifth and sixth characters.
constexpr size_t kHourOffset = 4;
constexpr size_t kShortestKey = kHourOffset + 2;
constexpr float kChannelScale = 255.0f;
// An ambient entry of pure black means "a dimmer copy of the sun".
constexpr float kAmbientFromSun = 0.8f;
// Fog starts nearer from this hour of the evening until this hour of the
// morning; it moves over four hours on each side.
constexpr float kDayStart = 6.0f;
constexpr float kDayEnd = 18.0f;
constexpr float kNightEnd = 2.0f;
constexpr float kNightStart = 22.0f;
constexpr float kFogShiftHours = 4.0f;
// The sun stands lowest (30 degrees) at 4 and 20 o'clock, highest (60) at
// noon, and the night's light source climbs to 75 degrees at midnight.
constexpr float kLowSunHourMorning = 4.0f;
constexpr float kLowSunHourEvening = 20.0f;
constexpr float kLowSunDegrees = 30.0f;
constexpr float kNightRiseDegrees = 45.0f;
constexpr float kNightRiseHours = 4.0f;
// A cave's fixed light falls steeply from one side.
const CVector3 kCaveLightDirection{0.5f, 0.5f, -0.70710677f};

const char* const kSectionNames[3] = {"sunlight", "ambient", "sky"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The hour a light key names, or -1 for a key that names none (too short,
// not two digits, past 23).
int32_t HourOfKey(const std::string& key) {
    if (key.size() < kShortestKey)
        return -1;
    const char high = key[kHourOffset];
    const char low = key[kHourOffset + 1];
    if (!IsDigit(high) || !IsDigit(low))
        return -1;
    const int32_t hour = (high - '0') * 10 + (low - '0');
    return hour < kHours ? hour : -1;
}

CWorldClient::SColour Lerp(const CWorldClient::SColour& from, const CWorldClient::SColour& to, float f) {
    return {from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f, from[2] + (to[2] - from[2]) * f, 1.0f};
}

bool IsBlack(const CWorldClient::SColour& colour) {
    return colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f;
}

CWorldClient::SColour Scaled(const CWorldClient::SColour& colour, float factor) {
    return {colour[0] * factor, colour[1] * factor, colour[2] * factor, 1.0f};
}

// 0xFFRRGGBB, each channel rounded to a byte; a channel beyond 0..1 is held at
// its byte's ends rather than spilling into its neighbour.
uint32_t ColourWord(const CWorldClient::SColour& colour) {
    uint32_t word = 0xFF000000u;
    for (int channel = 0; channel < 3; ++channel) {
        const float value = std::clamp(std::nearbyint(colour[channel] * kChannelScale), 0.0f, kChannelScale);
        word |= static_cast<uint32_t>(value) << (16 - 8 * channel);
    }
    return word;
}

float FogStartAt(float t, float dayStart, float nightStart) {
    if (t >= kDayStart && t <= kDayEnd)
        return dayStart;
    if (t > kNightEnd && t < kDayStart)
        return nightStart + (t - kNightEnd) / kFogShiftHours * (dayStart - nightStart);
    if (t > kDayEnd && t < kNightStart)
        return dayStart - (t - kDayEnd) / kFogShiftHours * (dayStart - nightStart);
    return nightStart;
}

float SunElevationDegrees(float t) {
    if (t >= kLowSunHourMorning && t <= kLowSunHourEvening)
        return (2.0f - 2.0f * std::fabs(t - 12.0f) / 16.0f) * kLowSunDegrees;
    if (t < kLowSunHourMorning)
        return kLowSunDegrees + kNightRiseDegrees * (kLowSunHourMorning - t) / kNightRiseHours;
    return kLowSunDegrees + kNightRiseDegrees * (t - kLowSunHourEvening) / kNightRiseHours;
}

CVector3 SunDirectionAt(float t) {
    const float azimuth = 2.0f * std::numbers::pi_v<float> * t / static_cast<float>(kHours);
    const float elevation = SunElevationDegrees(t) * std::numbers::pi_v<float> / 180.0f;
    return {std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation), -std::sin(elevation)};
}

} // namespace

int CWorldClient::LoadLightsIni(std::string_view name) {
    if (!IsBareFileName(name)) {
        Log(ELogChannel::Graphics) << "Light file \"" << name << "\" refused: not a plain file name" << std::endl;
        return 0;
    }
    const std::string path = WorkPath + "config\\" + std::string(name);
    platform::EFileStatus status = platform::EFileStatus::Missing;
    const CIniDocument ini = CIniDocument::ReadFile(path, &status);
    if (status != platform::EFileStatus::Ok) {
        // Whatever stands in the file's place (a folder, a pipe, a device, a
        // file too large) is passed over as a missing file is.
        if (status != platform::EFileStatus::Missing)
            Log(ELogChannel::Graphics) << "Light file \"" << path << "\" " << platform::DescribeFileStatus(status)
                                       << "; the light tables stay" << std::endl;
        return 1;
    }

    SColourTable* const tables[3] = {&sunTable, &ambientTable, &skyTable};
    std::vector<std::string> keys;
    CAlignedArray<int32_t> numbers;
    for (int section = 0; section < 3; ++section) {
        SColourTable& table = *tables[section];
        ini.GetKeys(kSectionNames[section], keys);
        int32_t previous = 0;
        for (const std::string& hourKey : keys) {
            const int32_t hour = HourOfKey(hourKey);
            if (hour < 0)
                continue;
            numbers.SetSize(0);
            if (!ini.GetNumbers(kSectionNames[section], hourKey, numbers) || numbers.GetSize() < 3)
                continue;
            table[static_cast<size_t>(hour)] = {static_cast<float>(numbers[0]) / kChannelScale,
                                                static_cast<float>(numbers[1]) / kChannelScale,
                                                static_cast<float>(numbers[2]) / kChannelScale, 1.0f};
            // The hours between the last key and this one go in equal steps.
            const SColour& from = table[static_cast<size_t>(previous)];
            const SColour& to = table[static_cast<size_t>(hour)];
            for (int32_t between = previous + 1; between < hour; ++between)
                table[static_cast<size_t>(between)] =
                    Lerp(from, to, static_cast<float>(between - previous) / static_cast<float>(hour - previous));
            previous = hour;
        }
    }
    return 1;
}

int CWorldClient::LoadZoneLightsIni() {
    return LoadLightsIni("Lights" + std::string(lightingMode == 1 ? "Cave" : "") + islandName + ".ini");
}

int CWorldClient::ApplyLighting() {
    CVisualizator3D& renderer = GetVisualizator();
    CLight* sun = renderer.GetLight();
    if (!renderer.IsCreated() || sun == nullptr)
        return 0;
    UpdateZoneExitEffects();

    float t = 0.0f;
    float scale = 0.0f;
    GetTime(t, scale);
    if (t < 0.0f)
        t += static_cast<float>(kHours);
    if (!(t >= 0.0f && t < static_cast<float>(kHours)))
        t = 0.0f;
    if (lastLitHour > t)
        lastLitHour = -1.0f;

    const CGameSettings& settings = GetGameSettings();
    CVector3 direction;
    SColour skyColour;
    float fogStart = settings.FogDayStartDistance;
    if (lightingMode == 1) {
        direction = kCaveLightDirection;
        sunColour = sunTable[0];
        ambientColour = IsBlack(ambientTable[0]) ? Scaled(sunColour, kAmbientFromSun) : ambientTable[0];
        skyColour = skyTable[0];
    } else {
        const int32_t hour = static_cast<int32_t>(t);
        const size_t h = static_cast<size_t>(hour);
        const size_t n = static_cast<size_t>((hour + 1) % kHours);
        const float f = t - static_cast<float>(hour);
        fogStart = FogStartAt(t, settings.FogDayStartDistance, settings.FogNightStartDistance);
        direction = SunDirectionAt(t);
        sunColour = Lerp(sunTable[h], sunTable[n], f);
        ambientColour =
            IsBlack(ambientTable[h]) ? Scaled(sunColour, kAmbientFromSun) : Lerp(ambientTable[h], ambientTable[n], f);
        skyColour = Lerp(skyTable[h], skyTable[n], f);
    }
    ambientForSky = ambientColour;

    GetTLPipeline().SetFogRange(fogStart, settings.FarClipDistance);
    sun->SetDirectionalLight({sunColour[0], sunColour[1], sunColour[2]}, direction);
    renderer.SetLightAndAmbient(sun, ambientColour[0], ambientColour[1], ambientColour[2]);
    // The renderer clears each frame to the fog colour.
    renderer.SetFogColor(ColourWord(skyColour));
    if (sky) {
        if (lightingMode == 1)
            // A cave's dome shows no colour and no glow.
            sky->SetColours(direction, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        else
            sky->SetColours(direction, ambientForSky[0], ambientForSky[1], ambientForSky[2], ambientForSky[3],
                            sunColour[0], sunColour[1], sunColour[2], sunColour[3], skyColour[0], skyColour[1],
                            skyColour[2], skyColour[3]);
    }

    if (t - lastLitHour < 1.0f)
        return 0;
    lastLitHour = std::floor(t);
    if (terrain)
        terrain->SetSunLight(sun, ambientColour);
    return 1;
}

void CWorldClient::SetGlobalLight(const CVector3& direction, float level) {
    CWorld::SetGlobalLight(direction, level);
    if (terrain)
        terrain->SetGlobalLight(direction, level);
    weather.SetGlobalLight(direction, level);
}
