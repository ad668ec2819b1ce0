/*
 * Moves the game's settings between one in-memory object and the settings store. VisitSettings
 * names each stored value with its section, key and kind, and calls a visitor for it: CLoader
 * copies from the registry into the fields, CSaver copies the fields back. Load opens the key,
 * reports lines that were not understood and then visits; Save visits first and then flushes once,
 * which is the step whose failure it reports. The kinds of value with a special stored form, such
 * as colours, flips and the resolution, are converted inside the visitors, so a change to one
 * conversion needs its counterpart changed too.
 */
#include "app/GameSettings.h"

#include "app/LogChannel.h"
#include "core/IniFile.h"
#include "core/WinRegistry.h"
#include "platform/SettingsStore.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The default colours in the class are built with the same factor, so a colour loaded as 236 is
// the very same float as a default written as 236 * (1.0f / 255).
constexpr float kColourScale = 1.0f / 255;
// Lines of the settings file reported one by one; a damaged file of
// thousands of lines gets one line for the rest instead of flooding the log.
constexpr size_t kMaxReportedLines = 20;

// Truncation toward zero that stays defined for values beyond the 32-bit range.
int32_t TruncateToInt(float value) {
    // NaN compares false with both limits below and would otherwise reach the cast, where the
    // result is undefined.
    if (std::isnan(value))
        return 0;
    // INT32_MAX has no exact float form; 2147483648 (2 to the 31st) has one and is the first value
    // that no longer fits, hence >=.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    // Drops the fraction on either side of zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int32_t>(value);
}

std::string FormatResolution(int32_t width, int32_t height) {
    // Two 32-bit numbers take at most 11 characters each, so with the x and the terminator 24
    // bytes are enough.
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", static_cast<int>(width), static_cast<int>(height));
    return text;
}

// Every stored value in the order it is read and written. Load and Save are
// two visitors of this one list, so a value can never be read under one name
// and written under another.
// TSettings is CGameSettings (loading) or const CGameSettings (saving).
template <typename TSettings, typename TVisitor> void VisitSettings(TSettings& s, TVisitor& v) {
    // Section names come from the settings object itself. A visitor has to offer every method
    // called below; the loader takes the fields by reference and changes them, while the saver
    // only reads them.
    const std::string& path = s.PathSection;
    v.Text(path, "Work path", s.WorkPath);
    v.Text(path, "Resources path", s.ResourcesPath);
    v.Text(path, "CD-ROM Path", s.CdRomPath);

    const std::string& general = s.GeneralSection;
    v.Number(general, "DrawingTarget", s.DrawingTarget);
    // One stored text covers both fields, so width and height are read and written together.
    v.Resolution(general, "VideoResolution", s.VideoWidth, s.VideoHeight);
    v.Number(general, "VideoColorDepthInBits", s.VideoColorDepthInBits);
    v.Number(general, "VideoZBufferDepthInBits", s.VideoZBufferDepthInBits);
    v.Number(general, "VideoRefreshRate", s.VideoRefreshRate);
    v.Number(general, "FullScreen", s.FullScreen);
    // Loading takes the stored number, but saving writes 0 whatever the field holds, so a value
    // set by hand lasts for one run.
    v.StoredAsZero(general, "Joystick", s.Joystick);
    v.Number(general, "Video", s.Video);
    v.Number(general, "Audio", s.Audio);
    v.Number(general, "AudioStreaming", s.AudioStreaming);
    v.Number(general, "AudioSFX", s.AudioSFX);
    v.Number(general, "AudioSpeech", s.AudioSpeech);
    v.Number(general, "Antialiasing", s.Antialiasing);
    v.Number(general, "Dithering", s.Dithering);
    v.Number(general, "Specular", s.Specular);
    v.Number(general, "TextureQuality", s.TextureQuality);
    v.Number(general, "Mipmapping", s.Mipmapping);
    v.Number(general, "Filtering", s.Filtering);
    v.Number(general, "PerspectiveCorrection", s.PerspectiveCorrection);
    v.Number(general, "ShowParticles", s.ShowParticles);
    v.Number(general, "FPSIndependentCursor", s.FPSIndependentCursor);
    v.Number(general, "AutomaticQuantization", s.AutomaticQuantization);
    v.Number(general, "MovieCapturingFPS", s.MovieCapturingFPS);
    v.Real(general, "Brightness", s.Brightness);
    v.Real(general, "Contrast", s.Contrast);
    v.Real(general, "Gamma", s.Gamma);
    v.Number(general, "Reverse Stereo", s.ReverseStereo);

    const std::string& shadow = s.ShadowSection;
    v.Number(shadow, "ShadowQuality", s.ShadowQuality);
    v.Number(shadow, "HeroShadow", s.HeroShadow);
    v.Number(shadow, "UnitShadow", s.UnitShadow);
    v.Number(shadow, "BuildingShadow", s.BuildingShadow);
    v.Number(shadow, "FloraShadow", s.FloraShadow);
    v.Number(shadow, "OtherShadow", s.OtherShadow);
    // The terrain section has a key of the same name; only the section keeps the two apart, and
    // they fill different fields.
    v.Number(shadow, "LightingFreq", s.ShadowLightingFreq);
    v.Number(shadow, "FloraSpecialLight", s.FloraSpecialLight);

    const std::string& terrain = s.TerrainSection;
    v.Real(terrain, "LOD1", s.LOD1);
    v.Real(terrain, "LOD2", s.LOD2);
    v.Real(terrain, "BorderFogDistance", s.BorderFogDistance);
    v.Number(terrain, "EnableWaterWaves", s.EnableWaterWaves);
    v.Number(terrain, "EnableDynamicLights", s.EnableDynamicLights);
    v.Number(terrain, "EnableSelfShadowing", s.EnableSelfShadowing);
    v.Number(terrain, "LightingFreq", s.TerrainLightingFreq);
    v.Number(terrain, "ShadowingFreq", s.ShadowingFreq);
    v.Number(terrain, "EnableFootprints", s.EnableFootprints);
    v.Number(terrain, "EnableBloodprints", s.EnableBloodprints);
    v.Number(terrain, "EnableFireprints", s.EnableFireprints);
    v.Number(terrain, "EnableBloodprintsRelight", s.EnableBloodprintsRelight);

    const std::string& statistics = s.StatisticsOutputSection;
    v.Number(statistics, "CreateOutputInfo", s.CreateOutputInfo);
    v.Number(statistics, "NumberOfFrames", s.NumberOfFrames);

    const std::string& camera = s.CameraSection;
    // The field is a factor of -1.0 or 1.0, while the store holds 1 for reversed and 0 for not.
    v.FlipAxis(camera, "CameraFlipXAxis", s.CameraFlipXAxis);
    v.FlipAxis(camera, "CameraFlipYAxis", s.CameraFlipYAxis);
    v.Real(camera, "CameraMinHeight", s.CameraMinHeight);
    v.Real(camera, "CameraMaxHeight", s.CameraMaxHeight);
    v.Real(camera, "CameraDefaultHeight", s.CameraDefaultHeight);
    v.Real(camera, "CameraDefaultXDeploy", s.CameraDefaultXDeploy);
    v.Real(camera, "CameraDefaultYDeploy", s.CameraDefaultYDeploy);
    v.Real(camera, "CameraMinDistanceToCarrier", s.CameraMinDistanceToCarrier);
    v.Real(camera, "CameraMaxDistanceToCarrier", s.CameraMaxDistanceToCarrier);
    v.Real(camera, "CameraMinLimitDistanceToCarrier", s.CameraMinLimitDistanceToCarrier);
    v.Real(camera, "CameraMaxLimitDistanceToCarrier", s.CameraMaxLimitDistanceToCarrier);
    v.Real(camera, "CameraDefaultDistanceToCarrier", s.CameraDefaultDistanceToCarrier);
    v.Real(camera, "NearClipDistance", s.NearClipDistance);
    v.Real(camera, "FarClipDistance", s.FarClipDistance);
    v.Real(camera, "CameraDefaultMinPitch", s.CameraDefaultMinPitch);
    v.Real(camera, "CameraDefaultMaxPitch", s.CameraDefaultMaxPitch);
    v.Real(camera, "CameraBriefingMinDistanceToCarrier", s.CameraBriefingMinDistanceToCarrier);
    v.Real(camera, "CameraBriefingMaxDistanceToCarrier", s.CameraBriefingMaxDistanceToCarrier);
    v.Real(camera, "CameraBriefingMinLimitDistanceToCarrier", s.CameraBriefingMinLimitDistanceToCarrier);
    v.Real(camera, "CameraBriefingMaxLimitDistanceToCarrier", s.CameraBriefingMaxLimitDistanceToCarrier);
    v.Real(camera, "CameraBriefingMinPitch", s.CameraBriefingMinPitch);
    v.Real(camera, "CameraBriefingMaxPitch", s.CameraBriefingMaxPitch);
    v.Number(camera, "CameraBorderScrollArea", s.CameraBorderScrollArea);
    v.Number(camera, "CameraFrameSelectionSensetiveArea", s.CameraFrameSelectionSensetiveArea);
    v.Real(camera, "CameraTerrainSensetiveArea", s.CameraTerrainSensetiveArea);
    v.Real(camera, "CameraDefaultScrollSpeed", s.CameraDefaultScrollSpeed);
    v.Real(camera, "CameraDefaultScrollPowerMouse", s.CameraDefaultScrollPowerMouse);
    v.Real(camera, "CameraDefaultScrollPowerKeyboard", s.CameraDefaultScrollPowerKeyboard);
    v.Real(camera, "CameraDefaultRotateSpeed", s.CameraDefaultRotateSpeed);
    v.Real(camera, "CameraDefaultRotatePowerMouse", s.CameraDefaultRotatePowerMouse);
    v.Real(camera, "CameraDefaultRotatePowerKeyboard", s.CameraDefaultRotatePowerKeyboard);
    v.Real(camera, "CameraDefaultPitchSpeed", s.CameraDefaultPitchSpeed);
    v.Real(camera, "CameraDefaultPitchPowerMouse", s.CameraDefaultPitchPowerMouse);
    v.Real(camera, "CameraDefaultPitchPowerKeyboard", s.CameraDefaultPitchPowerKeyboard);
    v.Real(camera, "CameraDefaultZoomSpeed", s.CameraDefaultZoomSpeed);
    v.Real(camera, "CameraDefaultZoomPowerMouse", s.CameraDefaultZoomPowerMouse);
    v.Real(camera, "CameraDefaultZoomPowerKeyboard", s.CameraDefaultZoomPowerKeyboard);
    // The index is part of the key, as in "CameraShortcut 0 AxisX". Changing the prefix or its
    // spaces would orphan the views already stored.
    for (int i = 0; i < CGameSettings::kCameraShortcutCount; ++i) {
        // Deduces a const reference when saving and a writable one when loading, so the loop
        // serves both directions.
        auto& shortcut = s.CameraShortcuts[i];
        const std::string prefix = "CameraShortcut " + std::to_string(i) + " ";
        v.Real(camera, prefix + "AxisX", shortcut.axisX);
        v.Real(camera, prefix + "AxisY", shortcut.axisY);
        v.Real(camera, prefix + "AxisZ", shortcut.axisZ);
        v.Real(camera, prefix + "Angle", shortcut.angle);
        v.Real(camera, prefix + "Distance", shortcut.distance);
        v.Real(camera, prefix + "Pitch", shortcut.pitch);
    }

    const std::string& game = s.GameSpecificSection;
    v.Real(game, "DefaultWindForce", s.DefaultWindForce);
    v.Number(game, "DefaultTimeScale", s.DefaultTimeScale);
    v.Number(game, "UseSWCursors", s.UseSWCursors);
    v.Number(game, "SelectionType", s.SelectionType);
    v.Real(game, "CornerSize", s.CornerSize);
    v.Number(game, "DrawVisibleOnly", s.DrawVisibleOnly);
    v.Number(game, "DrawPath", s.DrawPath);
    v.Number(game, "DrawFlyingHP", s.DrawFlyingHP);
    v.Number(game, "ShowTutorial", s.ShowTutorial);
    v.Number(game, "Autosave", s.Autosave);
    v.Real(game, "ToolTip Time", s.ToolTipTime);
    v.Number(game, "SwitchFilters", s.SwitchFilters);
    v.Text(game, "Font CharSet", s.FontCharSet);
    v.Number(game, "Keyboard Layout", s.KeyboardLayout);
    v.Real(game, "ObjectsLightingCoeff", s.ObjectsLightingCoeff);
    v.Colour(game, "Hero Light R", s.HeroLightR);
    v.Colour(game, "Hero Light G", s.HeroLightG);
    v.Colour(game, "Hero Light B", s.HeroLightB);
    v.Radius(game, "Hero Light Radius", s.HeroLightRadius);
    v.Colour(game, "Quest Light R", s.QuestLightR);
    v.Colour(game, "Quest Light G", s.QuestLightG);
    v.Colour(game, "Quest Light B", s.QuestLightB);
    v.Radius(game, "Quest Light Radius", s.QuestLightRadius);
    // One key feeds two fields: loading sets both, saving uses only the first.
    v.Difficulty(game, "Difficulty Level", s.DifficultyLevel, s.CurrentDifficultyLevel);
    v.Text(game, "DefaultMapName", s.DefaultMapName);
    v.Text(game, "DefaultStreamingSound", s.DefaultStreamingSound);
    v.Real(game, "FogNightStartDistance", s.FogNightStartDistance);
    v.Real(game, "FogDayStartDistance", s.FogDayStartDistance);

    v.Text(s.NetworkSection, "Master Server Name", s.MasterServerName);
    v.Number(s.NetworkSection, "Session Port", s.SessionPort);
    v.Text(s.NetworkSection, "Login User Name", s.LoginUserName);
    v.Text(s.NetworkSection, "Login Password", s.LoginPassword);
}

// Reads each value with the field's current value as the fallback. Values
// stored as whole numbers but kept otherwise (factors, colours, radii) change
// the field only when the stored number differs from the field's own stored
// form, so a missing value keeps the field exactly.
class CLoader {
public:
    // Only a reference is kept, so the registry object must outlive the loader, as the local one
    // in Load does.
    explicit CLoader(const CWinRegistry& reg) : registry(reg) {}

    void Text(const std::string& section, const std::string& key, std::string& field) {
        field = registry.GetStringInt(section, key, field);
    }
    void Number(const std::string& section, const std::string& key, int32_t& field) {
        // Signed fields travel as unsigned 32-bit numbers with the same bits: a NumberOfFrames of
        // -1 is passed as 4294967295 and comes back as -1.
        field = static_cast<int32_t>(registry.GetDWordInt(section, key, static_cast<uint32_t>(field)));
    }
    void StoredAsZero(const std::string& section, const std::string& key, int32_t& field) {
        Number(section, key, field);
    }
    void Real(const std::string& section, const std::string& key, float& field) {
        field = registry.GetBinInt(section, key, field);
    }
    void Resolution(const std::string& section, const std::string& key, int32_t& width, int32_t& height) {
        // The current size in text form is the fallback, so a missing value goes through the same
        // parsing and leaves both fields as they were.
        const std::string text = registry.GetStringInt(section, key, FormatResolution(width, height));
        const size_t x = text.find('x');
        // Only a lower-case x separates the sides; a text without one keeps the previous size.
        if (x == std::string::npos)
            return;
        // "1024x768" is split at the first x into 1024 and 768. The views point into the local
        // text, which outlives both calls.
        const int32_t newWidth = ParseDecimalInt(std::string_view(text).substr(0, x));
        const int32_t newHeight = ParseDecimalInt(std::string_view(text).substr(x + 1));
        // A side of 0 or less, or beyond any display, would only break the window: keep the previous size.
        if (newWidth <= 0 || newHeight <= 0 || newWidth > CGameSettings::kMaxVideoSide ||
            newHeight > CGameSettings::kMaxVideoSide)
            return;
        // Assigned only after both sides have passed, so a bad height can never leave a new width
        // beside an old height.
        width = newWidth;
        height = newHeight;
    }
    void FlipAxis(const std::string& section, const std::string& key, float& factor) {
        const uint32_t stored = FlipStored(factor);
        const uint32_t value = registry.GetDWordInt(section, key, stored);
        // Any number other than 0 means reversed, not just 1. When the stored form is unchanged
        // the factor is left alone.
        if (value != stored)
            factor = value != 0 ? -1.0f : 1.0f;
    }
    void Colour(const std::string& section, const std::string& key, float& field) {
        // A field of 0.5 has the stored form 127. If the store also says 127 the field stays 0.5,
        // where converting back would turn it into about 0.498.
        const uint32_t stored = static_cast<uint32_t>(TruncateToInt(field * 255));
        const uint32_t value = registry.GetDWordInt(section, key, stored);
        // The step through int32_t restores the sign of a number that was saved from a negative
        // field; without it such a number would become a huge positive colour. Nothing limits the
        // result to 0..1.
        if (value != stored)
            field = static_cast<float>(static_cast<int32_t>(value)) * kColourScale;
    }
    void Radius(const std::string& section, const std::string& key, float& field) {
        // A radius of 10.7 has the stored form 10, so reading 10 keeps 10.7, while reading 12 sets
        // exactly 12.
        const uint32_t stored = static_cast<uint32_t>(TruncateToInt(field));
        const uint32_t value = registry.GetDWordInt(section, key, stored);
        if (value != stored)
            field = static_cast<float>(static_cast<int32_t>(value));
    }
    void Difficulty(const std::string& section, const std::string& key, int32_t& stored, int32_t& working) {
        Number(section, key, stored);
        // Runs after the read, so the working level follows the stored one even when the key is
        // missing; an earlier working value is overwritten.
        working = stored;
    }

    // The exact comparison means that only -1.0 counts as reversed; any other factor is stored as
    // 0. CSaver calls this as well, so both directions agree on the stored form.
    static uint32_t FlipStored(float factor) { return factor == -1.0f ? 1 : 0; }

private:
    const CWinRegistry& registry;
};

// Writes each value in its stored form; failures are silent.
class CSaver {
public:
    // Like the loader, this borrows the registry, which must live until the visit is over.
    explicit CSaver(CWinRegistry& reg) : registry(reg) {}

    void Text(const std::string& section, const std::string& key, const std::string& field) {
        registry.SetStringInt(section, key, field);
    }
    void Number(const std::string& section, const std::string& key, int32_t field) {
        registry.SetDWordInt(section, key, static_cast<uint32_t>(field));
    }
    // The field is left unnamed because it is ignored; the parameter stays so that the shared list
    // can call both visitors alike.
    void StoredAsZero(const std::string& section, const std::string& key, int32_t) { Number(section, key, 0); }
    void Real(const std::string& section, const std::string& key, float field) {
        registry.SetBinInt(section, key, field);
    }
    void Resolution(const std::string& section, const std::string& key, int32_t width, int32_t height) {
        registry.SetStringInt(section, key, FormatResolution(width, height));
    }
    void FlipAxis(const std::string& section, const std::string& key, float factor) {
        registry.SetDWordInt(section, key, CLoader::FlipStored(factor));
    }
    void Colour(const std::string& section, const std::string& key, float field) {
        // Truncates instead of rounding, using the same expression as the loader's comparison; if
        // the two differed, an unchanged colour could look changed on loading. 0.5 is written as
        // 127.
        Number(section, key, TruncateToInt(field * 255));
    }
    void Radius(const std::string& section, const std::string& key, float field) {
        Number(section, key, TruncateToInt(field));
    }
    // The working level is ignored, so a level changed only for the current game does not reach
    // the store.
    void Difficulty(const std::string& section, const std::string& key, int32_t stored, int32_t) {
        Number(section, key, stored);
    }

private:
    CWinRegistry& registry;
};

// The settings file as the player would look for it, quoted.
std::string QuotedSettingsFile() {
    const std::filesystem::path file = platform::CSettingsStore::FileOf(RegistryRootName(ERegistryRoot::CurrentUser));
    return '"' + file.string() + '"';
}

// Why the settings key could not be opened: no folder, or a file that cannot be read.
std::string UnopenedStoreText() {
    // An empty path means there is no folder to look in. It is tested first because the other
    // message would then quote an empty file name.
    if (platform::CSettingsStore::FileOf(RegistryRootName(ERegistryRoot::CurrentUser)).empty())
        return "No settings folder (neither XDG_CONFIG_HOME nor HOME is set)";
    return "Settings file " + QuotedSettingsFile() + " cannot be read";
}

} // namespace

void CGameSettings::Load(std::string_view rootKeyPath) {
    CWinRegistry registry;
    // On failure no field is touched, the working difficulty included, so the object goes on with
    // the values it already had.
    if (!registry.Open(ERegistryRoot::CurrentUser, rootKeyPath)) {
        ReportSettingsProblem(UnopenedStoreText() + ": the settings keep their defaults");
        return;
    }
    const std::vector<uint32_t> unread = registry.TakeUnreadLines();
    // With 25 lines not understood, the first 20 are named by number and one further message
    // covers the remaining 5. These reports do not stop the load: the values are still read
    // afterwards.
    for (size_t i = 0; i < unread.size() && i < kMaxReportedLines; ++i)
        ReportSettingsProblem("Settings file " + QuotedSettingsFile() + ", line " + std::to_string(unread[i]) +
                              ": not understood, kept as it stands");
    if (unread.size() > kMaxReportedLines)
        ReportSettingsProblem("Settings file " + QuotedSettingsFile() + ": " +
                              std::to_string(unread.size() - kMaxReportedLines) +
                              " more lines not understood, kept as they stand");
    CLoader loader(registry);
    // The object is not const here, so the list hands the loader fields it can change.
    VisitSettings(*this, loader);
}

bool CGameSettings::Save(std::string_view rootKeyPath) const {
    CWinRegistry registry;
    if (!registry.Open(ERegistryRoot::CurrentUser, rootKeyPath)) {
        ReportSettingsProblem(UnopenedStoreText() + ": the settings were not saved");
        // Returns before any value is set, so a failed open leaves nothing half written.
        return false;
    }
    CSaver saver(registry);
    // Save is const, so the same list is built for a const object and the compiler rejects a saver
    // that tries to change a field.
    VisitSettings(*this, saver);
    std::error_code failure;
    // Has to follow the visit, since the setters only hand over values and this call writes the
    // file. Its result alone decides what Save returns; a single value that could not be set does
    // not show here.
    if (registry.Flush(&failure))
        return true;
    ReportSettingsProblem("Settings could not be saved to " + QuotedSettingsFile() + ": " + failure.message() +
                          "; the previous file is kept");
    return false;
}

void ReportSettingsProblem(const std::string& text) {
    // This comes first and happens in every case; the environment variable below only decides who
    // writes the copy on standard error.
    Log(ELogChannel::Console) << text << std::endl;
    // The console channel copies its text to standard error itself when asked to.
    const char* copied = std::getenv("QV_CONSOLE_LOG");
    // Only the first character counts, so "1" and "10" both leave the copy to the channel, while
    // an unset, empty or "0" variable has it written here. Without the test the line would appear
    // twice.
    if (copied == nullptr || copied[0] != '1') {
        std::fprintf(stderr, "%s\n", text.c_str());
        // Pushes the line out at once, even if standard error has been given a buffer, so it is
        // not lost when the program ends abruptly.
        std::fflush(stderr);
    }
}

int32_t CGameSettings::GetDifficultyIndex(int32_t tableSize) const {
    // For an empty table the 0 returned is not a usable index, so a caller whose table may be
    // empty must check that before using it.
    if (tableSize <= 0 || CurrentDifficultyLevel < 0)
        return 0;
    // With a table of 3 entries, level 1 stays 1 and level 5 becomes 2, the last entry; a level of
    // -1 has already become 0 above.
    return CurrentDifficultyLevel >= tableSize ? tableSize - 1 : CurrentDifficultyLevel;
}

CGameSettings& GetGameSettings() {
    // Built with its defaults on the first call and shared by all later ones, so a caller that
    // runs before Load sees the defaults. The language makes the construction itself thread-safe,
    // but later access to the fields has no lock.
    static CGameSettings settings;
    return settings;
}
