/*
 * Checks how CGameSettings moves its fields to and from the settings store: the defaults it
 * writes, the fields it keeps when a stored value is absent or unusable, and what it reports about
 * files it cannot read or write. The fixture gives each test its own settings folder. Tests reach
 * the stored data through the registry class, through a store loaded straight from the file, or as
 * raw file text. Two tables drive the parameterized tests: one places a single value, loads,
 * checks the fields, saves and checks the stored form; the other makes a save fail and checks that
 * the old file and the messages are right.
 */
#include "app/GameSettings.h"

#include "core/WinRegistry.h"
#include "tests/app/LogCapture.h"
#include "platform/SettingsStore.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::CSettingsStore;
using platform::ESettingsType;
using platform::SSettingsValue;

// Each Load and Save here uses this path, and a section is a subkey joined to it with a backslash.
// The file texts written by hand below spell the same path with doubled backslashes, so a change
// here has to be repeated there.
constexpr const char* kRoot = "Software\\Drumlek\\Quorvane";

// Points the settings store at a fresh folder for each test.
class GameSettingsTest : public ::testing::Test {
protected:
    // Always a path inside the test's own folder. The failed-save test asks CSettingsStore::FileOf
    // instead, because one of its cases points QV_SETTINGS_DIR elsewhere.
    std::filesystem::path StoreFile() const { return dir.Path() / "HKEY_CURRENT_USER.settings"; }

    // Loads the file into a new store on each call, so the checks see what reached the disk and
    // not what a CWinRegistry object may still hold.
    CSettingsStore Store() const {
        CSettingsStore store;
        EXPECT_TRUE(store.Load(StoreFile()));
        return store;
    }

    // The registry key of the settings, for placing values before a Load or checking them after a Save.
    CWinRegistry& Registry() {
        // The key is opened on first use and then stays open for the test, so tests that write the
        // file by hand or block it do not open it beforehand. EXPECT is used because ASSERT needs
        // a function that returns void.
        if (!registry.IsOpen()) {
            EXPECT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRoot), 1);
        }
        return registry;
    }

    // Declared before the registry, so it is set up first and destroyed last: the registry object
    // is gone before its folder is.
    CScopedSettingsDir dir;
    CWinRegistry registry;
};

// One stored value with its section, type and default.
struct SExpected {
    std::string section;
    std::string key;
    ESettingsType type;
    std::string text;
    uint32_t number = 0;
    float real = 0;
};

SExpected T(std::string section, std::string key, std::string text) {
    return {std::move(section), std::move(key), ESettingsType::Text, std::move(text)};
}
SExpected N(std::string section, std::string key, int32_t number) {
    // Numbers are compared in unsigned form, so a default of -1, as for NumberOfFrames, becomes
    // 0xFFFFFFFF here.
    return {std::move(section), std::move(key), ESettingsType::Number, {}, static_cast<uint32_t>(number)};
}
SExpected R(std::string section, std::string key, float real) {
    // Reals are stored as four bytes of type Binary; the float kept here is turned into those
    // bytes only in Matches.
    return {std::move(section), std::move(key), ESettingsType::Binary, {}, 0, real};
}

// Every value with its section, type and default, in the order they are written.
std::vector<SExpected> DefaultTable() {
    // A section name has to equal the last part of its key in the store exactly, since the rows
    // are picked by comparing whole paths.
    const std::string path = "Path Settings", general = "General Settings", shadow = "Shadow Settings",
                      terrain = "Terrain Settings", statistics = "Statistics Output Settings",
                      camera = "Camera Settings", game = "Game Specific Settings", network = "Network Settings";
    std::vector<SExpected> rows = {
        T(path, "Work path", ".\\"),
        T(path, "Resources path", ".\\res\\"),
        T(path, "CD-ROM Path", ".\\"),
        N(general, "DrawingTarget", 0),
        T(general, "VideoResolution", "800x600"),
        N(general, "VideoColorDepthInBits", 16),
        N(general, "VideoZBufferDepthInBits", 16),
        N(general, "VideoRefreshRate", 0),
        N(general, "FullScreen", 1),
        N(general, "Joystick", 0),
        N(general, "Video", 0),
        N(general, "Audio", 1),
        N(general, "AudioStreaming", 100),
        N(general, "AudioSFX", 100),
        N(general, "AudioSpeech", 100),
        N(general, "Antialiasing", 0),
        N(general, "Dithering", 0),
        N(general, "Specular", 0),
        N(general, "TextureQuality", 1),
        N(general, "Mipmapping", 0),
        N(general, "Filtering", 1),
        N(general, "PerspectiveCorrection", 1),
        N(general, "ShowParticles", 1),
        N(general, "FPSIndependentCursor", 1),
        N(general, "AutomaticQuantization", 0),
        N(general, "MovieCapturingFPS", 15),
        R(general, "Brightness", 0.0f),
        R(general, "Contrast", 0.0f),
        R(general, "Gamma", 0.0f),
        N(general, "Reverse Stereo", 0),
        N(shadow, "ShadowQuality", 0),
        N(shadow, "HeroShadow", 1),
        N(shadow, "UnitShadow", 1),
        N(shadow, "BuildingShadow", 0),
        N(shadow, "FloraShadow", 0),
        N(shadow, "OtherShadow", 0),
        N(shadow, "LightingFreq", 10000),
        N(shadow, "FloraSpecialLight", 0),
        R(terrain, "LOD1", 40.0f),
        R(terrain, "LOD2", 75.0f),
        R(terrain, "BorderFogDistance", 32.0f),
        N(terrain, "EnableWaterWaves", 1),
        N(terrain, "EnableDynamicLights", 1),
        N(terrain, "EnableSelfShadowing", 0),
        N(terrain, "LightingFreq", 1000),
        N(terrain, "ShadowingFreq", 6000),
        N(terrain, "EnableFootprints", 1),
        N(terrain, "EnableBloodprints", 1),
        N(terrain, "EnableFireprints", 1),
        N(terrain, "EnableBloodprintsRelight", 0),
        N(statistics, "CreateOutputInfo", 0),
        N(statistics, "NumberOfFrames", -1),
        N(camera, "CameraFlipXAxis", 0),
        N(camera, "CameraFlipYAxis", 0),
        R(camera, "CameraMinHeight", 4.0f),
        R(camera, "CameraMaxHeight", 100.0f),
        R(camera, "CameraDefaultHeight", 30.0f),
        R(camera, "CameraDefaultXDeploy", 0.0f),
        R(camera, "CameraDefaultYDeploy", 0.0f),
        R(camera, "CameraMinDistanceToCarrier", 4.0f),
        R(camera, "CameraMaxDistanceToCarrier", 100.0f),
        R(camera, "CameraMinLimitDistanceToCarrier", 3.0f),
        R(camera, "CameraMaxLimitDistanceToCarrier", 80.0f),
        R(camera, "CameraDefaultDistanceToCarrier", 30.0f),
        R(camera, "NearClipDistance", 2.0f),
        R(camera, "FarClipDistance", 100.0f),
        R(camera, "CameraDefaultMinPitch", 20.0f),
        R(camera, "CameraDefaultMaxPitch", 80.0f),
        R(camera, "CameraBriefingMinDistanceToCarrier", 4.0f),
        R(camera, "CameraBriefingMaxDistanceToCarrier", 100.0f),
        R(camera, "CameraBriefingMinLimitDistanceToCarrier", 3.0f),
        R(camera, "CameraBriefingMaxLimitDistanceToCarrier", 80.0f),
        R(camera, "CameraBriefingMinPitch", 30.0f),
        R(camera, "CameraBriefingMaxPitch", 60.0f),
        N(camera, "CameraBorderScrollArea", 5),
        N(camera, "CameraFrameSelectionSensetiveArea", 20),
        R(camera, "CameraTerrainSensetiveArea", 10.0f),
        R(camera, "CameraDefaultScrollSpeed", 1.0f),
        R(camera, "CameraDefaultScrollPowerMouse", 1.0f),
        R(camera, "CameraDefaultScrollPowerKeyboard", 0.5f),
        R(camera, "CameraDefaultRotateSpeed", 1.0f),
        R(camera, "CameraDefaultRotatePowerMouse", 1.0f),
        R(camera, "CameraDefaultRotatePowerKeyboard", 0.5f),
        R(camera, "CameraDefaultPitchSpeed", 1.0f),
        R(camera, "CameraDefaultPitchPowerMouse", 1.0f),
        R(camera, "CameraDefaultPitchPowerKeyboard", 0.5f),
        R(camera, "CameraDefaultZoomSpeed", 1.0f),
        R(camera, "CameraDefaultZoomPowerMouse", 1.0f),
        R(camera, "CameraDefaultZoomPowerKeyboard", 0.5f),
    };
    // Adds 24 rows, six for each of four shortcuts, with keys such as "CameraShortcut 0 AxisX".
    // They follow the other camera rows because the order inside a section is checked.
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = "CameraShortcut " + std::to_string(i) + " ";
        rows.push_back(R(camera, prefix + "AxisX", 0.0f));
        rows.push_back(R(camera, prefix + "AxisY", 0.0f));
        rows.push_back(R(camera, prefix + "AxisZ", 1.0f));
        rows.push_back(R(camera, prefix + "Angle", 0.0f));
        rows.push_back(R(camera, prefix + "Distance", 30.0f));
        rows.push_back(R(camera, prefix + "Pitch", 0.785398163f));
    }
    // Order counts only inside a section, as the test picks the rows of one section at a time.
    // Light colours stand here in their stored form, whole numbers that the fields hold as parts
    // of 255: 236 is about 0.925 in HeroLightG.
    const std::vector<SExpected> tail = {
        R(game, "DefaultWindForce", 0.4f),
        N(game, "DefaultTimeScale", 60),
        N(game, "UseSWCursors", 1),
        N(game, "SelectionType", 0),
        R(game, "CornerSize", 0.5f),
        N(game, "DrawVisibleOnly", 1),
        N(game, "DrawPath", 1),
        N(game, "DrawFlyingHP", 1),
        N(game, "ShowTutorial", 1),
        N(game, "Autosave", 1),
        R(game, "ToolTip Time", 0.5f),
        N(game, "SwitchFilters", 1),
        T(game, "Font CharSet", "english"),
        N(game, "Keyboard Layout", 1033),
        R(game, "ObjectsLightingCoeff", 1.0f),
        N(game, "Hero Light R", 255),
        N(game, "Hero Light G", 236),
        N(game, "Hero Light B", 170),
        N(game, "Hero Light Radius", 10),
        N(game, "Quest Light R", 200),
        N(game, "Quest Light G", 255),
        N(game, "Quest Light B", 255),
        N(game, "Quest Light Radius", 10),
        N(game, "Difficulty Level", 0),
        T(game, "DefaultMapName", "none"),
        T(game, "DefaultStreamingSound", "none"),
        R(game, "FogNightStartDistance", 50.0f),
        R(game, "FogDayStartDistance", 90.0f),
        T(network, "Master Server Name", "localhost"),
        N(network, "Session Port", 8888),
        T(network, "Login User Name", "Qnedz"),
        T(network, "Login Password", "Plum kettle sky"),
    };
    rows.insert(rows.end(), tail.begin(), tail.end());
    return rows;
}

bool Matches(const SSettingsValue& value, const SExpected& row) {
    // The type has to agree before the contents are compared, so a number stored as the text "1"
    // does not pass for the number 1.
    if (value.name != row.key || value.type != row.type)
        return false;
    switch (row.type) {
    case ESettingsType::Text:
        return value.text == row.text;
    case ESettingsType::Number:
        return value.number == row.number;
    case ESettingsType::Binary: {
        // The shifts lay the bits out lowest byte first on any machine: 1.0f is 0x3F800000 and
        // gives 00 00 80 3F. Comparing bytes also tells -0.0f from 0.0f, which a comparison of
        // floats would not.
        const uint32_t bits = std::bit_cast<uint32_t>(row.real);
        return value.binary ==
               std::array<uint8_t, 4>{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    }
    }
    // Reached only for a type other than the three above, which then matches nothing.
    return false;
}

TEST_F(GameSettingsTest, SavingAfterAnEmptyStoreWritesEveryDefaultInOrder) {
    CGameSettings settings;
    // The store is still empty, so this Load has to leave the constructor's defaults alone for the
    // Save below to write them.
    settings.Load(kRoot);
    settings.Save(kRoot);

    const CSettingsStore store = Store();
    const std::vector<SExpected> expected = DefaultTable();
    // Counts the table rows that found their key. A section absent from the store would never come
    // up in the loop below, and only this sum would show that its rows were not written.
    size_t seen = 0;
    for (const CSettingsStore::SKey& key : store.Keys()) {
        if (key.path == kRoot) {
            // The root key holds sections and no values of its own.
            EXPECT_TRUE(key.values.empty());
            continue;
        }
        // Values of one section appear in the store in the order they were written.
        std::vector<const SExpected*> rows;
        for (const SExpected& row : expected)
            if (key.path == std::string(kRoot) + "\\" + row.section)
                rows.push_back(&row);
        // The sizes have to agree before the next loop, which uses the row's index on key.values
        // and would run past its end if values were missing.
        ASSERT_EQ(key.values.size(), rows.size()) << key.path;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(Matches(key.values[i], *rows[i]))
                << key.path << " value " << i << " \"" << key.values[i].name << "\" expected \"" << rows[i]->key << '"';
        seen += rows.size();
    }
    EXPECT_EQ(seen, expected.size());
    EXPECT_EQ(store.Keys().size(), 9u); // the root key and its eight sections
}

TEST_F(GameSettingsTest, AnEmptyStoreKeepsEveryFieldAsItWas) {
    // Values set before Load (the command line's, or any other) survive when the store lacks them,
    // even those kept in another form than they are stored in.
    CGameSettings settings;
    settings.NumberOfFrames = 25;
    settings.VideoWidth = 1234;
    // Neither this nor the radius of 7.75 survives a trip through its stored form: 0.5 is 127.5
    // parts of 255, and the radius is stored as a whole number. A Load that converted the current
    // value to a stored default and back would change both.
    settings.HeroLightG = 0.5f;
    settings.HeroLightRadius = 7.75f;
    settings.CameraFlipYAxis = -1.0f;
    settings.CameraShortcuts[3].pitch = 12.5f;
    settings.MasterServerName = "master.example:28004";
    settings.Load(kRoot);

    EXPECT_EQ(settings.NumberOfFrames, 25);
    EXPECT_EQ(settings.VideoWidth, 1234);
    // Width and height share one stored text, yet each keeps its own value when that text is
    // absent: the width set above and the default height.
    EXPECT_EQ(settings.VideoHeight, 600);
    EXPECT_EQ(settings.HeroLightG, 0.5f);
    EXPECT_EQ(settings.HeroLightRadius, 7.75f);
    EXPECT_EQ(settings.CameraFlipYAxis, -1.0f);
    EXPECT_EQ(settings.CameraShortcuts[3].pitch, 12.5f);
    EXPECT_EQ(settings.MasterServerName, "master.example:28004");
    EXPECT_EQ(settings.CameraFlipXAxis, 1.0f);
    EXPECT_EQ(settings.DefaultMapName, "none");
}

TEST_F(GameSettingsTest, ChangedValuesComeBackAfterSaveAndLoad) {
    CGameSettings written;
    written.WorkPath = "D:\\Games\\Q\\";
    written.VideoWidth = 1024;
    written.VideoHeight = 768;
    // A negative number passes through the store's unsigned form and has to come back with its
    // sign.
    written.NumberOfFrames = -7;
    written.Gamma = -0.25f;
    written.CameraFlipXAxis = -1.0f;
    // The members are listed as distance, axisX, axisY, axisZ, angle, pitch, which is not the
    // order in which Save writes them. The six values all differ, so a swapped pair would show up
    // below.
    written.CameraShortcuts[2] = {12.0f, 0.5f, -0.5f, 0.0f, 1.25f, 33.0f};
    // An exact multiple of 1/255 is needed, because the store keeps only the whole number 17 and
    // the check below compares without tolerance.
    written.QuestLightB = 17 * (1.0f / 255);
    written.QuestLightRadius = 4.0f;
    written.DifficultyLevel = 2;
    written.FogDayStartDistance = 120.5f;
    // Saves without a Load before it, so Save has to manage with a store that nothing has opened
    // or filled yet.
    written.Save(kRoot);

    // A new object starts from the defaults, so the changed values found in it can only have come
    // from the store.
    CGameSettings read;
    read.Load(kRoot);
    EXPECT_EQ(read.WorkPath, "D:\\Games\\Q\\");
    EXPECT_EQ(read.VideoWidth, 1024);
    EXPECT_EQ(read.VideoHeight, 768);
    EXPECT_EQ(read.NumberOfFrames, -7);
    EXPECT_EQ(read.Gamma, -0.25f);
    EXPECT_EQ(read.CameraFlipXAxis, -1.0f);
    // This field and shortcut 1 below were not changed; they show that a neighbour's value did not
    // spill over.
    EXPECT_EQ(read.CameraFlipYAxis, 1.0f);
    EXPECT_EQ(read.CameraShortcuts[2].distance, 12.0f);
    EXPECT_EQ(read.CameraShortcuts[2].axisX, 0.5f);
    EXPECT_EQ(read.CameraShortcuts[2].axisY, -0.5f);
    EXPECT_EQ(read.CameraShortcuts[2].axisZ, 0.0f);
    EXPECT_EQ(read.CameraShortcuts[2].angle, 1.25f);
    EXPECT_EQ(read.CameraShortcuts[2].pitch, 33.0f);
    EXPECT_EQ(read.CameraShortcuts[1].distance, 30.0f);
    EXPECT_EQ(read.QuestLightB, 17 * (1.0f / 255));
    EXPECT_EQ(read.QuestLightRadius, 4.0f);
    EXPECT_EQ(read.DifficultyLevel, 2);
    // Nothing in this test sets the working copy; Load fills it from the stored level.
    EXPECT_EQ(read.CurrentDifficultyLevel, 2);
    EXPECT_EQ(read.FogDayStartDistance, 120.5f);
}

// One stored value placed before Load: what the field holds afterwards and what Save writes back.
struct SStoredCase {
    const char* name;
    std::function<void(CWinRegistry&)> store;
    std::function<void(const CGameSettings&)> check;
    // May be left empty when only the loaded fields matter; the test then skips it, since calling
    // an empty std::function throws.
    std::function<void(const CWinRegistry&)> checkSaved;
};

// The rows cover values of the wrong type, which count as absent and are replaced on Save, and
// fields held in another form than the stored one. A flip is stored as 0 or 1 and held as 1.0 or
// -1.0, so a stored 5 loads as -1.0 and is saved back as 1.
const SStoredCase kStoredCases[] = {
    {"ResolutionWithX", [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", "1024x768"); },
     [](const CGameSettings& s) {
         EXPECT_EQ(s.VideoWidth, 1024);
         EXPECT_EQ(s.VideoHeight, 768);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("General Settings", "VideoResolution", ""), "1024x768"); }},
    {"ResolutionWithoutX", [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", "1024"); },
     [](const CGameSettings& s) {
         // Without an x there is no height, and the 1024 is not taken as a width on its own.
         EXPECT_EQ(s.VideoWidth, 800);
         EXPECT_EQ(s.VideoHeight, 600);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("General Settings", "VideoResolution", ""), "800x600"); }},
    {"ResolutionWithZeroWidth", [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", "0x768"); },
     [](const CGameSettings& s) {
         // One bad half discards the whole text: the usable 768 is dropped with the zero, so the
         // result is 800x600 and not 800x768.
         EXPECT_EQ(s.VideoWidth, 800);
         EXPECT_EQ(s.VideoHeight, 600);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("General Settings", "VideoResolution", ""), "800x600"); }},
    {"ResolutionWithNegativeHeight",
     [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", "640x-480"); },
     [](const CGameSettings& s) {
         EXPECT_EQ(s.VideoWidth, 800);
         EXPECT_EQ(s.VideoHeight, 600);
     },
     {}},
    {"ResolutionBeyondAnyDisplay",
     [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", "99999999999x768"); },
     [](const CGameSettings& s) {
         // The width does not fit into 32 bits. It has to be refused, not wrapped or cut down to
         // some other number.
         EXPECT_EQ(s.VideoWidth, 800);
         EXPECT_EQ(s.VideoHeight, 600);
     },
     {}},
    {"ResolutionReadLikeAtoi",
     [](CWinRegistry& r) { r.SetStringInt("General Settings", "VideoResolution", " 1280 x1024x32"); },
     [](const CGameSettings& s) {
         // The space before the number and the one after it do no harm, and the part from the
         // second x on is ignored. Save then writes the plain form, 1280x1024.
         EXPECT_EQ(s.VideoWidth, 1280);
         EXPECT_EQ(s.VideoHeight, 1024);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("General Settings", "VideoResolution", ""), "1280x1024"); }},
    {"ResolutionStoredAsNumber", [](CWinRegistry& r) { r.SetDWordInt("General Settings", "VideoResolution", 1024); },
     [](const CGameSettings& s) {
         // The stored 1024 is a number and not a text, so it is not read as a width either.
         EXPECT_EQ(s.VideoWidth, 800);
         EXPECT_EQ(s.VideoHeight, 600);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("General Settings", "VideoResolution", ""), "800x600"); }},
    {"BrightnessStoredAsNumber", [](CWinRegistry& r) { r.SetDWordInt("General Settings", "Brightness", 1); },
     [](const CGameSettings& s) { EXPECT_EQ(s.Brightness, 0.0f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetBinInt("General Settings", "Brightness", 9.0f), 0.0f); }},
    {"WorkPathStoredAsNumber", [](CWinRegistry& r) { r.SetDWordInt("Path Settings", "Work path", 3); },
     [](const CGameSettings& s) { EXPECT_EQ(s.WorkPath, ".\\"); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetStringInt("Path Settings", "Work path", ""), ".\\"); }},
    {"NumberStoredAsText", [](CWinRegistry& r) { r.SetStringInt("Shadow Settings", "HeroShadow", "0"); },
     [](const CGameSettings& s) { EXPECT_EQ(s.HeroShadow, 1); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Shadow Settings", "HeroShadow", 9), 1u); }},
    {"HeroLightG", [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Hero Light G", 236); },
     [](const CGameSettings& s) { EXPECT_NEAR(s.HeroLightG, 0.92549f, 1e-5f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Hero Light G", 0), 236u); }},
    {"QuestLightRAtOne", [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Quest Light R", 1); },
     [](const CGameSettings& s) { EXPECT_EQ(s.QuestLightR, 1.0f / 255); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Quest Light R", 9), 1u); }},
    {"HeroLightBAtZero", [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Hero Light B", 0); },
     [](const CGameSettings& s) { EXPECT_EQ(s.HeroLightB, 0.0f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Hero Light B", 9), 0u); }},
    {"HeroLightRadius", [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Hero Light Radius", 25); },
     [](const CGameSettings& s) { EXPECT_EQ(s.HeroLightRadius, 25.0f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Hero Light Radius", 0), 25u); }},
    {"HugeLightColourStaysDefined",
     [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Hero Light R", 0x7fffffff); },
     [](const CGameSettings& s) { EXPECT_GT(s.HeroLightR, 8000000.0f); },
     [](const CWinRegistry& r) {
         // The field holds about 8421504.5, where floats are a whole 1 apart. 255 times such a
         // float is 2147483520 or 2147483775, never 0x7fffffff, so this result needs Save to stop
         // at the largest int32_t instead of converting a value out of range.
         EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Hero Light R", 0), uint32_t{0x7fffffff});
     }},
    {"FlipXAxisFive", [](CWinRegistry& r) { r.SetDWordInt("Camera Settings", "CameraFlipXAxis", 5); },
     [](const CGameSettings& s) { EXPECT_EQ(s.CameraFlipXAxis, -1.0f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Camera Settings", "CameraFlipXAxis", 0), 1u); }},
    {"FlipYAxisZero", [](CWinRegistry& r) { r.SetDWordInt("Camera Settings", "CameraFlipYAxis", 0); },
     [](const CGameSettings& s) { EXPECT_EQ(s.CameraFlipYAxis, 1.0f); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Camera Settings", "CameraFlipYAxis", 9), 0u); }},
    {"JoystickIsReadButSavedAsZero", [](CWinRegistry& r) { r.SetDWordInt("General Settings", "Joystick", 3); },
     [](const CGameSettings& s) { EXPECT_EQ(s.Joystick, 3); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("General Settings", "Joystick", 9), 0u); }},
    {"NegativeNumber",
     [](CWinRegistry& r) { r.SetDWordInt("Statistics Output Settings", "NumberOfFrames", 0xfffffffeu); },
     [](const CGameSettings& s) { EXPECT_EQ(s.NumberOfFrames, -2); },
     [](const CWinRegistry& r) {
         // 0xfffffffe is -2 as an int32_t, and Save has to give back the same 32 bits.
         EXPECT_EQ(r.GetDWordInt("Statistics Output Settings", "NumberOfFrames", 0), 0xfffffffeu);
     }},
    {"DifficultyFillsTheWorkingCopy",
     [](CWinRegistry& r) { r.SetDWordInt("Game Specific Settings", "Difficulty Level", 2); },
     [](const CGameSettings& s) {
         // One stored value sets two fields: the level that Save writes and the copy that
         // GetDifficultyIndex uses.
         EXPECT_EQ(s.DifficultyLevel, 2);
         EXPECT_EQ(s.CurrentDifficultyLevel, 2);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Game Specific Settings", "Difficulty Level", 0), 2u); }},
    {"ShortcutDistance", [](CWinRegistry& r) { r.SetBinInt("Camera Settings", "CameraShortcut 3 Distance", 55.5f); },
     [](const CGameSettings& s) {
         // The number in the key picks one entry of the array; entry 2 beside it keeps its default
         // of 30.
         EXPECT_EQ(s.CameraShortcuts[3].distance, 55.5f);
         EXPECT_EQ(s.CameraShortcuts[2].distance, 30.0f);
     },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetBinInt("Camera Settings", "CameraShortcut 3 Distance", 0), 55.5f); }},
    {"MasterServerName",
     [](CWinRegistry& r) { r.SetStringInt("Network Settings", "Master Server Name", "10.0.0.7:28004"); },
     [](const CGameSettings& s) { EXPECT_EQ(s.MasterServerName, "10.0.0.7:28004"); },
     [](const CWinRegistry& r) {
         EXPECT_EQ(r.GetStringInt("Network Settings", "Master Server Name", ""), "10.0.0.7:28004");
     }},
    {"SessionPort", [](CWinRegistry& r) { r.SetDWordInt("Network Settings", "Session Port", 0); },
     [](const CGameSettings& s) { EXPECT_EQ(s.SessionPort, 0); },
     [](const CWinRegistry& r) { EXPECT_EQ(r.GetDWordInt("Network Settings", "Session Port", 1), 0u); }},
};

// Adds the case as a parameter to the fixture, so each row runs as a test of its own with a fresh
// folder.
class GameSettingsStoredTest : public GameSettingsTest, public ::testing::WithParamInterface<SStoredCase> {};

TEST_P(GameSettingsStoredTest, LoadsAndSavesBack) {
    const SStoredCase& c = GetParam();
    // The value has to be in the store before Load. The object opened here stays open, so
    // checkSaved later reads Save's result through it.
    c.store(Registry());
    CGameSettings settings;
    settings.Load(kRoot);
    c.check(settings);
    settings.Save(kRoot);
    if (c.checkSaved)
        c.checkSaved(Registry());
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// which binds the name field of each case.
INSTANTIATE_TEST_SUITE_P(Values, GameSettingsStoredTest, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<SStoredCase>& row) { return std::string(row.param.name); });

TEST_F(GameSettingsTest, SaveWritesTheStoredDifficultyNotTheWorkingCopy) {
    CGameSettings settings;
    settings.DifficultyLevel = 1;
    // The two levels differ, so the saved number tells which one was written. A change to the
    // working copy alone is therefore lost at the next Load, which sets both from the store.
    settings.CurrentDifficultyLevel = 3;
    settings.Save(kRoot);
    EXPECT_EQ(Registry().GetDWordInt("Game Specific Settings", "Difficulty Level", 9), 1u);
}

TEST_F(GameSettingsTest, AStoreThatCannotBeOpenedChangesNothing) {
    std::filesystem::create_directories(StoreFile()); // a folder where the store file belongs
    CGameSettings settings;
    settings.VideoWidth = 1234;
    settings.Load(kRoot);
    // The folder in the file's place is empty, so deleting it to make room would succeed; the last
    // check notices if Save does that.
    settings.Save(kRoot);
    EXPECT_EQ(settings.VideoWidth, 1234);
    EXPECT_EQ(settings.WorkPath, ".\\");
    EXPECT_TRUE(std::filesystem::is_directory(StoreFile()));
}

TEST_F(GameSettingsTest, LoadOpensTheRootBelowTheCurrentUser) {
    CWinRegistry other;
    // Puts the same path and value under another root, where Load must not look.
    ASSERT_EQ(other.Open(ERegistryRoot::LocalMachine, kRoot), 1);
    other.SetDWordInt("General Settings", "Audio", 0);
    CGameSettings settings;
    settings.Load(kRoot);
    EXPECT_EQ(settings.Audio, 1);

    Registry().SetDWordInt("General Settings", "Audio", 0);
    // The same value under the current user does change the field. That shows the first Load kept
    // 1 because of the root, not because the value was unusable.
    settings.Load(kRoot);
    EXPECT_EQ(settings.Audio, 0);
}

TEST(GameSettingsDifficultyTest, IndexStaysInsideTheTable) {
    // The level is held between 0 and tableSize - 1: level 3 in a table of 3 gives 2, and -1 gives
    // 0. A size of zero or less also gives 0, which is no valid index into an empty table, so a
    // caller that may have one needs its own check.
    const struct {
        int32_t level;
        int32_t tableSize;
        int32_t index;
    } rows[] = {{0, 3, 0}, {2, 3, 2}, {3, 3, 2}, {1000, 3, 2}, {-1, 3, 0}, {INT32_MIN, 3, 0}, {1, 0, 0}, {1, -4, 0}};
    for (const auto& row : rows) {
        CGameSettings settings;
        // Stays 0 in every row, so an index above 0 can only come from the working copy.
        settings.DifficultyLevel = 0;
        settings.CurrentDifficultyLevel = row.level;
        EXPECT_EQ(settings.GetDifficultyIndex(row.tableSize), row.index)
            << "level " << row.level << ", table of " << row.tableSize;
    }
}

} // namespace

namespace {

std::string FileText(const std::filesystem::path& file) {
    const auto bytes = ReadWholeFile(file);
    // The length is passed along, so a zero byte in the file does not end the text early.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

size_t CountContaining(const std::vector<std::string>& lines, std::string_view part) {
    // Counts lines and not occurrences: a line that holds the part twice counts once.
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& line) { return line.find(part) != line.npos; }));
}

// Start-up and exit touch the settings file once each, however many values there are.
TEST_F(GameSettingsTest, LoadReadsTheFileOnceAndSaveWritesItOnce) {
    // The doubled backslashes reach the file as pairs, the form in which it writes the single
    // backslash of a key path.
    dir.WriteFile("HKEY_CURRENT_USER.settings",
                  "[Software\\\\Drumlek\\\\Quorvane\\\\General Settings]\n\"Audio\"=dword:00000000\n");
    // The counters are static and run on from test to test, so only the difference from these
    // starting values means anything.
    const uint64_t reads = CSettingsStore::FileReadCount();
    const uint64_t writes = CSettingsStore::FileWriteCount();
    CGameSettings settings;
    settings.Load(kRoot);
    EXPECT_EQ(settings.Audio, 0);
    EXPECT_EQ(CSettingsStore::FileReadCount() - reads, 1u);
    // Load alone must not write the file, even though nearly all values are missing from it.
    EXPECT_EQ(CSettingsStore::FileWriteCount() - writes, 0u);
    settings.Audio = 1;
    EXPECT_TRUE(settings.Save(kRoot));
    // The total is still one read, so Save added none. This has to be checked before Store()
    // below, which reads the file itself.
    EXPECT_EQ(CSettingsStore::FileReadCount() - reads, 1u);
    EXPECT_EQ(CSettingsStore::FileWriteCount() - writes, 1u);
    EXPECT_EQ(Store().Find(std::string(kRoot) + "\\General Settings", "Audio")->number, 1u);
}

// A typo made by hand costs the value for this run, never the line: it is
// reported once, naming the file and the line, and written back as it stands.
TEST_F(GameSettingsTest, AHandEditedTypoIsKeptAndReportedOnce) {
    // The value ends in the letter O instead of a zero, so it is not a hexadecimal number.
    const std::string typo = "\"FullScreen\"=dword:O";
    dir.WriteFile("HKEY_CURRENT_USER.settings", "# mine\n"
                                                "[Software\\\\Drumlek\\\\Quorvane\\\\General Settings]\n"
                                                "\"Audio\"=dword:00000000\n" +
                                                    typo + "\n");
    CLogCapture console;
    ::testing::internal::CaptureStderr();
    CGameSettings settings;
    settings.Load(kRoot);
    // Loads again on purpose: the count of 1 below holds only if the second Load does not repeat
    // the message.
    settings.Load(kRoot);
    const bool saved = settings.Save(kRoot);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(settings.Audio, 0);
    // The field keeps its default, while Audio from the good line above the typo is still taken.
    EXPECT_EQ(settings.FullScreen, 1);
    EXPECT_TRUE(saved);
    const std::string where = "\"" + StoreFile().string() + "\", line 4:";
    EXPECT_EQ(CountContaining(console.received, where), 1u) << ::testing::PrintToString(console.received);
    // No other message may appear, so Save has to stay silent about the line it carries over.
    EXPECT_EQ(console.received.size(), 1u) << ::testing::PrintToString(console.received);
    EXPECT_NE(errors.find(where), std::string::npos) << errors;
    // The line breaks on both sides show that the whole line is unchanged, with nothing put before
    // or after it.
    EXPECT_NE(FileText(StoreFile()).find("\n" + typo + "\n"), std::string::npos) << FileText(StoreFile());
}

// A damaged file (a binary one in its place, say) does not flood the log.
TEST_F(GameSettingsTest, ThousandsOfUnreadLinesGetOneLineForTheRest) {
    std::string garbage;
    // The space after \x7f is needed: a hex escape takes in all hex digits that follow it.
    for (int i = 0; i < 1000; ++i)
        garbage += "\x01\x7f garbage " + std::to_string(i) + "\n";
    dir.WriteFile("HKEY_CURRENT_USER.settings", garbage);
    CLogCapture console;
    ::testing::internal::CaptureStderr();
    CGameSettings settings;
    settings.Load(kRoot);
    ::testing::internal::GetCapturedStderr();

    // Twenty lines are reported singly and one more sums up the remaining 1000 - 20 = 980. ASSERT
    // guards the indexes up to 20 used below.
    ASSERT_EQ(console.received.size(), 21u);
    EXPECT_NE(console.received[0].find(", line 1:"), std::string::npos) << console.received[0];
    EXPECT_NE(console.received[19].find(", line 20:"), std::string::npos) << console.received[19];
    EXPECT_NE(console.received[20].find(": 980 more lines"), std::string::npos) << console.received[20];
}

// A save that fails keeps the previous file and says so on the console and on
// standard error, naming the file.
struct SFailedSave {
    const char* name;
    // Prepares the failure; answers what the settings file must still hold afterwards.
    std::function<std::string(CScopedSettingsDir&)> prepare;
    // Largest size in bytes that a file may grow to during the save; RLIM_INFINITY means that no
    // limit is set.
    rlim_t fileSizeLimit;
};

const SFailedSave kFailedSaves[] = {
    {"FolderIsAFile",
     [](CScopedSettingsDir& dir) {
         // A plain file takes the folder's place, so nothing can be created below it. The empty
         // answer stands for no earlier file, and the test then checks that none has appeared.
         const auto blocker = dir.WriteFile("blocker", "in the folder's place");
         setenv("QV_SETTINGS_DIR", blocker.c_str(), 1);
         return std::string();
     },
     RLIM_INFINITY},
    {"DiskFull",
     [](CScopedSettingsDir& dir) {
         const std::string previous =
             "[Software\\\\Drumlek\\\\Quorvane\\\\General Settings]\n\"Audio\"=dword:00000000\n";
         // This short file fits well below the limit of 1024 bytes, but the more than one hundred
         // values of a full save do not, so writing stops partway.
         dir.WriteFile("HKEY_CURRENT_USER.settings", previous);
         return previous;
     },
     1024},
};

class GameSettingsFailedSaveTest : public GameSettingsTest, public ::testing::WithParamInterface<SFailedSave> {};

TEST_P(GameSettingsFailedSaveTest, KeepsThePreviousFileAndSaysSo) {
    const std::string previous = GetParam().prepare(dir);
    // Asked only after prepare, which may have changed the folder; StoreFile() would still name
    // the old place.
    const std::filesystem::path file = CSettingsStore::FileOf("HKEY_CURRENT_USER");
    CGameSettings settings;
    settings.Load(kRoot);
    settings.VideoWidth = 1024;

    // Capturing starts after Load, so anything Load says about the prepared folder or file stays
    // out of the counts below.
    CLogCapture console;
    ::testing::internal::CaptureStderr();
    // Starts as true, so the check for false below can only pass through Save's own answer.
    bool saved = true;
    {
        // The limit lasts only for this block. A file size limit holds for the whole process, so
        // it has to be gone before captured output is read back and results are written.
        std::optional<CScopedFileSizeLimit> full;
        if (GetParam().fileSizeLimit != RLIM_INFINITY)
            full.emplace(GetParam().fileSizeLimit);
        saved = settings.Save(kRoot);
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(saved);
    const std::string named = "could not be saved to \"" + file.string() + "\"";
    EXPECT_EQ(CountContaining(console.received, named), 1u) << ::testing::PrintToString(console.received);
    EXPECT_NE(errors.find(named), std::string::npos) << errors;
    // In the other case the path leads through a plain file, for which exists() answers false
    // instead of throwing.
    if (!previous.empty())
        EXPECT_EQ(FileText(file), previous);
    else
        EXPECT_FALSE(std::filesystem::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Cases, GameSettingsFailedSaveTest, ::testing::ValuesIn(kFailedSaves),
                         [](const ::testing::TestParamInfo<SFailedSave>& row) { return std::string(row.param.name); });

} // namespace
