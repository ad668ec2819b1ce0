#pragma once

// CGameSettings: the one global settings object (GetGameSettings). It holds
// display, sound, shadow, terrain, camera, interface, light, difficulty, path
// and network values, starts with the built-in defaults, is read from the
// settings store once at start-up (after the command line has written its
// values, so stored values win) and written back once at exit. Every other
// part of the game reads the fields directly; the options screen also writes
// them.
//
// Load and Save go through CWinRegistry below HKEY_CURRENT_USER, one subkey
// per section: the settings file is read once and written once. A key that
// cannot be opened or a value that is missing or of another type leaves the
// field as it was. Single values fail silently; what the player must know of
// is reported (ReportSettingsProblem): a settings file that cannot be read,
// each of its lines that the store does not understand (kept as it stands),
// and a save that fails (the previous file stays). Both walk the same list of
// values, so they can never disagree on a name, section or type.
// The object never validates the values it hands out beyond the window size;
// the users of each value interpret it.

#include <cstdint>
#include <string>
#include <string_view>

class CGameSettings {
public:
    // One stored camera view of the four shortcut keys.
    struct SCameraShortcut {
        float distance = 30.0f;
        float axisX = 0.0f;
        float axisY = 0.0f;
        float axisZ = 1.0f;
        float angle = 0.0f;
        // Radians, the unit the camera keeps its pitch in: 45 degrees.
        float pitch = 0.785398163f;
    };

    static constexpr int kCameraShortcutCount = 4;
    // Stored resolutions with a side of 0, below 0 or above this never reach the window.
    static constexpr int32_t kMaxVideoSide = 16384;

    CGameSettings() = default;

    // Reads every value from the key below HKEY_CURRENT_USER; each read falls
    // back to the field's current value. Also sets the working difficulty.
    void Load(std::string_view rootKeyPath);
    // Writes every value, creating the key and its sections as needed, then
    // the settings file once. False (and reported) when the file could not be written.
    bool Save(std::string_view rootKeyPath) const;

    // The working difficulty as an index into a table of that many entries
    // (0 for an empty table): stored values may lie outside any table.
    int32_t GetDifficultyIndex(int32_t tableSize) const;

    // Sections (subkeys of the root key).
    std::string StatisticsOutputSection = "Statistics Output Settings";
    std::string GameSpecificSection = "Game Specific Settings";
    std::string TerrainSection = "Terrain Settings";
    std::string GeneralSection = "General Settings";
    std::string CameraSection = "Camera Settings";
    std::string ShadowSection = "Shadow Settings";
    std::string PathSection = "Path Settings";
    std::string NetworkSection = "Network Settings";

    // Folders, each ending with a backslash.
    std::string WorkPath = ".\\";
    std::string ResourcesPath = ".\\res\\";
    std::string CdRomPath = ".\\";

    // General Settings.
    int32_t DrawingTarget = 0;
    int32_t VideoWidth = 800; // "VideoResolution", stored as "%dx%d"
    int32_t VideoHeight = 600;
    int32_t VideoColorDepthInBits = 16;
    int32_t VideoZBufferDepthInBits = 16;
    int32_t VideoRefreshRate = 0;
    int32_t FullScreen = 1;
    int32_t Joystick = 0; // read, but always stored as 0
    int32_t Video = 0;
    int32_t Audio = 1;
    int32_t AudioStreaming = 100;
    int32_t AudioSFX = 100;
    int32_t AudioSpeech = 100;
    int32_t Antialiasing = 0;
    int32_t Dithering = 0;
    int32_t Specular = 0;
    int32_t TextureQuality = 1;
    int32_t Mipmapping = 0;
    int32_t Filtering = 1;
    int32_t PerspectiveCorrection = 1;
    int32_t ShowParticles = 1;
    int32_t FPSIndependentCursor = 1;
    int32_t AutomaticQuantization = 0;
    int32_t MovieCapturingFPS = 15;
    float Brightness = 0.0f;
    float Contrast = 0.0f;
    float Gamma = 0.0f;
    int32_t ReverseStereo = 0;

    // Shadow Settings.
    int32_t ShadowQuality = 0;
    int32_t HeroShadow = 1;
    int32_t UnitShadow = 1;
    int32_t BuildingShadow = 0;
    int32_t FloraShadow = 0;
    int32_t OtherShadow = 0;
    int32_t ShadowLightingFreq = 10000; // "LightingFreq" of the shadow section
    int32_t FloraSpecialLight = 0;

    // Terrain Settings.
    float LOD1 = 40.0f;
    float LOD2 = 75.0f;
    float BorderFogDistance = 32.0f;
    int32_t EnableWaterWaves = 1;
    int32_t EnableDynamicLights = 1;
    int32_t EnableSelfShadowing = 0;
    int32_t TerrainLightingFreq = 1000; // "LightingFreq" of the terrain section
    int32_t ShadowingFreq = 6000;
    int32_t EnableFootprints = 1;
    int32_t EnableBloodprints = 1;
    int32_t EnableFireprints = 1;
    int32_t EnableBloodprintsRelight = 0;

    // Statistics Output Settings.
    int32_t CreateOutputInfo = 0;
    int32_t NumberOfFrames = -1;

    // Camera Settings. The flip values are factors of the mouse axes: -1.0 reversed, 1.0 not.
    float CameraFlipXAxis = 1.0f;
    float CameraFlipYAxis = 1.0f;
    float CameraMinHeight = 4.0f;
    float CameraMaxHeight = 100.0f;
    float CameraDefaultHeight = 30.0f;
    float CameraDefaultXDeploy = 0.0f;
    float CameraDefaultYDeploy = 0.0f;
    float CameraMinDistanceToCarrier = 4.0f;
    float CameraMaxDistanceToCarrier = 100.0f;
    float CameraMinLimitDistanceToCarrier = 3.0f;
    float CameraMaxLimitDistanceToCarrier = 80.0f;
    float CameraDefaultDistanceToCarrier = 30.0f;
    float NearClipDistance = 2.0f;
    float FarClipDistance = 100.0f;
    float CameraDefaultMinPitch = 20.0f;
    float CameraDefaultMaxPitch = 80.0f;
    float CameraBriefingMinDistanceToCarrier = 4.0f;
    float CameraBriefingMaxDistanceToCarrier = 100.0f;
    float CameraBriefingMinLimitDistanceToCarrier = 3.0f;
    float CameraBriefingMaxLimitDistanceToCarrier = 80.0f;
    float CameraBriefingMinPitch = 30.0f;
    float CameraBriefingMaxPitch = 60.0f;
    int32_t CameraBorderScrollArea = 5;
    int32_t CameraFrameSelectionSensetiveArea = 20;
    float CameraTerrainSensetiveArea = 10.0f;
    float CameraDefaultScrollSpeed = 1.0f;
    float CameraDefaultScrollPowerMouse = 1.0f;
    float CameraDefaultScrollPowerKeyboard = 0.5f;
    float CameraDefaultRotateSpeed = 1.0f;
    float CameraDefaultRotatePowerMouse = 1.0f;
    float CameraDefaultRotatePowerKeyboard = 0.5f;
    float CameraDefaultPitchSpeed = 1.0f;
    float CameraDefaultPitchPowerMouse = 1.0f;
    float CameraDefaultPitchPowerKeyboard = 0.5f;
    float CameraDefaultZoomSpeed = 1.0f;
    float CameraDefaultZoomPowerMouse = 1.0f;
    float CameraDefaultZoomPowerKeyboard = 0.5f;
    SCameraShortcut CameraShortcuts[kCameraShortcutCount];

    // Game Specific Settings.
    float DefaultWindForce = 0.4f;
    int32_t DefaultTimeScale = 60;
    int32_t UseSWCursors = 1;
    int32_t SelectionType = 0;
    float CornerSize = 0.5f;
    int32_t DrawVisibleOnly = 1;
    int32_t DrawPath = 1;
    int32_t DrawFlyingHP = 1;
    int32_t ShowTutorial = 1;
    int32_t Autosave = 1;
    float ToolTipTime = 0.5f;
    int32_t SwitchFilters = 1;
    std::string FontCharSet = "english";
    int32_t KeyboardLayout = 1033;
    float ObjectsLightingCoeff = 1.0f;
    // Light colours are kept as 0..1 (stored 0..255), radii as reals (stored as whole numbers).
    float HeroLightR = 255 * (1.0f / 255);
    float HeroLightG = 236 * (1.0f / 255);
    float HeroLightB = 170 * (1.0f / 255);
    float HeroLightRadius = 10.0f;
    float QuestLightR = 200 * (1.0f / 255);
    float QuestLightG = 255 * (1.0f / 255);
    float QuestLightB = 255 * (1.0f / 255);
    float QuestLightRadius = 10.0f;
    // "Difficulty Level" as stored (read and written here) and the working copy
    // that combat uses; Load sets both, Save writes the stored one.
    int32_t DifficultyLevel = 0;
    int32_t CurrentDifficultyLevel = 0;
    std::string DefaultMapName = "none";
    std::string DefaultStreamingSound = "none";
    float FogNightStartDistance = 50.0f;
    float FogDayStartDistance = 90.0f;

    // Network Settings. The default names this machine, so nothing outside is contacted unasked.
    std::string MasterServerName = "localhost";
    // The UDP port a hosted game's session listens on.
    int32_t SessionPort = 8888;
    // What the client's login record carries; the server only checks that
    // both are printable names.
    std::string LoginUserName = "Qnedz";
    std::string LoginPassword = "Plum kettle sky";
};

// The program's one settings object.
CGameSettings& GetGameSettings();

// One line about the settings, or the files kept beside them, that the player
// should learn of: on the console channel, and on standard error (the game's
// log), since at start-up and at exit no console window shows the channel.
void ReportSettingsProblem(const std::string& text);
