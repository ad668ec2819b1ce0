// The options screen: OK writes every row to its settings and the edited key
// table to the global one, Cancel and Esc put back what the preview changed,
// a key taken from another action leaves that action without one, the
// question's format from the data cannot read what it was not given, and the
// groups, rows, key waiting and the slide from the game behave.

#include "screens/OptionsScreen.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "core/TextManager.h"
#include "render/Visualizator3D.h"
#include "screens/MessageBoxScreen.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceSounds.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/ChoiceButton.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"
#include "tools/DemoModels.h"
#include "tools/DemoOptions.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "ui/ScrollBar.h"
#include "core/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using O = COptionsScreen;

// Scan codes of the PC keyboard.
constexpr int32_t kScanEscape = 1;
constexpr int32_t kScanEnter = 0x1C;
constexpr int32_t kScanF1 = 0x3B;
constexpr int32_t kScanF2 = 0x3C;
constexpr int32_t kScanQ = 0x10;
constexpr int32_t kScanT = 0x14;
// Actions of the "game" group (3) and their rows there.
constexpr uint8_t kPause = 1; // row 4
constexpr uint8_t kDecel = 2; // row 3
constexpr uint8_t kAccel = 3; // row 2
constexpr int32_t kGameGroup = 3;

// Fixture that drives the real screen through the window root: tests open it with Open, send mouse
// and key input by coordinates and codes, then compare the screen, the global settings and the
// sound manager. The key table and the sound manager are process-wide, so SetUp clears the first
// and BeforeRootCloses puts both into a known state for the next test.
class OptionsScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        // The menu model the screen shows, in a figure archive of its own.
        SDemoModel menu = BuildDemoModel("tree");
        // The figure archive is keyed by name, so the demo tree has to be renamed before it is
        // packed.
        menu.name = "unmoco1";
        const std::string figures = zoneDir.WriteFile("res/menu.res", BuildDemoFiguresArchive({menu})).string();
        world.GetFigureManager()->AttachResource(figures);
        world.GetClientFigureLibrary()->AttachArchive(figures);
        // The copy must be taken before the fill below, since it is what BeforeRootCloses writes
        // back. An all-zero table means no scan code has an action, so a test starts with just the
        // keys it binds itself.
        savedKeys = GetKeyBindings().scanCodes;
        GetKeyBindings().scanCodes.fill(0);
    }
    // Screens are closed before the globals are restored, so whatever a closing screen still does
    // to the keys or the volumes is overwritten by the values set here.
    void BeforeRootCloses() override {
        root.CloseAllScreens();
        GetKeyBindings().scanCodes = savedKeys;
        GetSoundManager().SetSfxVolume(100);
        GetSoundManager().SetStreamVolume(100);
        GetSoundManager().SetVoiceVolume(100);
        GetSoundManager().SetReverseStereo(false);
    }

    // Pushes a screen made as the menus make it, after `configure`.
    COptionsScreen& Open(const std::function<void(COptionsScreen&)>& configure = {}) {
        // The network flag is set to false first and `configure` runs after it, so a test can turn
        // it back to true. Both happen before PushScreen, because the screen has to know how it
        // was opened when it appears.
        auto made = std::make_unique<COptionsScreen>(root, world);
        made->SetNetworkGameOverride(false);
        if (configure)
            configure(*made);
        // The reference is taken before the move empties `made`. The root owns the screen from
        // then on, so the reference is good until an Update removes the closed screen.
        COptionsScreen& screen = *made;
        root.PushScreen(std::move(made), false, false);
        // Drops the sounds of opening, so a later Take returns just what the test itself caused.
        sounds.Take();
        return screen;
    }
    void Click(int32_t x, int32_t y) {
        root.OnLButtonDown(0, x, y);
        root.OnLButtonUp(0, x, y);
    }
    void ClickOk() { Click(250, 550); }
    void ClickCancel() { Click(550, 550); }
    // Rows are 24 pixels apart and this y lies inside the row: row 3 is clicked at 168 + 72 = 240.
    // The x lies right of the group list, which shares the same row heights and is clicked at x
    // 175.
    void ClickRow(int32_t row) { Click(300, 168 + 24 * row); }
    // Follows the order of window messages: a full click first, which selects the row, then the
    // double-click message in place of a second press.
    void DoubleClickRow(int32_t row) {
        ClickRow(row);
        root.OnLButtonDblClk(0, 300, 168 + 24 * row);
    }
    // Both codes must describe the same key, such as 112 with kScanF1 or 13 with kScanEnter. The
    // key tables are indexed by the scan code.
    void Key(int32_t virtualKey, int32_t scanCode) { root.OnKeyDown(virtualKey, 1, scanCode); }
    // The options screen on top, or null once it closed.
    COptionsScreen* Top() const { return dynamic_cast<COptionsScreen*>(root.GetTopScreen()); }

    CScopedSettingsDir settingsDir;
    CInterfaceSounds sounds{O::kOkSound, O::kCancelSound, O::kSelectSound};
    std::array<uint8_t, CKeyBindings::kScanCodeCount> savedKeys{};
};

// The settings hold results of float arithmetic, such as 30 / 50 for 0.6, so they are compared
// with a tolerance instead of exactly.
bool Near(float value, float expected) {
    return std::abs(value - expected) < 1e-6f;
}

// Each row of the table gets a screen of its own: defaults restored, one control moved, OK
// clicked, then the written settings checked. A row that wrote to a neighbour's setting shows up
// in the checks that also look at an untouched value.
TEST_F(OptionsScreenTest, OkWritesEachRowToItsSettings) {
    using Check = std::function<bool(const CGameSettings&)>;
    // `value` is a slider position or the index of a choice, depending on the option's kind;
    // `check` looks at the setting after OK, in the setting's own units.
    struct SRow {
        int32_t option;
        int32_t value;
        Check check;
    };
    // Several settings are scaled from the row's value. Rubber select is multiplied by 10 (3 gives
    // 30), the tooltip time is divided by 4 (6 gives 1.5), and brightness, contrast and gamma map
    // 0..100 to -1..1, so 75 gives 75 / 50 - 1 = 0.5. A reversed axis is stored as the factor -1,
    // and difficulty goes to two fields.
    const SRow rows[] = {
        {O::kVolumeSfx, 37, [](const CGameSettings& s) { return s.AudioSFX == 37; }},
        {O::kVolumeStream, 12, [](const CGameSettings& s) { return s.AudioStreaming == 12; }},
        {O::kVolumeVoice, 0, [](const CGameSettings& s) { return s.AudioSpeech == 0; }},
        {O::kPowerKeyboard, 30,
         [](const CGameSettings& s) {
             // Position 30 becomes 30 / 50 = 0.6 in all four keyboard powers, while the mouse
             // power keeps its default of 1.0.
             return Near(s.CameraDefaultScrollPowerKeyboard, 0.6f) && Near(s.CameraDefaultPitchPowerKeyboard, 0.6f) &&
                    Near(s.CameraDefaultZoomPowerKeyboard, 0.6f) && Near(s.CameraDefaultRotatePowerKeyboard, 0.6f) &&
                    Near(s.CameraDefaultScrollPowerMouse, 1.0f);
         }},
        {O::kPowerMouse, 75,
         [](const CGameSettings& s) {
             // Position 75 becomes 75 / 50 = 1.5 in all four mouse powers, and the keyboard power
             // stays at its default of 0.5.
             return Near(s.CameraDefaultScrollPowerMouse, 1.5f) && Near(s.CameraDefaultPitchPowerMouse, 1.5f) &&
                    Near(s.CameraDefaultZoomPowerMouse, 1.5f) && Near(s.CameraDefaultRotatePowerMouse, 1.5f) &&
                    Near(s.CameraDefaultScrollPowerKeyboard, 0.5f);
         }},
        {O::kScrollBorder, 7, [](const CGameSettings& s) { return s.CameraBorderScrollArea == 7; }},
        {O::kRubberSelect, 3, [](const CGameSettings& s) { return s.CameraFrameSelectionSensetiveArea == 30; }},
        {O::kShadowUnits, 0, [](const CGameSettings& s) { return s.UnitShadow == 0; }},
        {O::kShadowBuildings, 1, [](const CGameSettings& s) { return s.BuildingShadow == 1; }},
        {O::kShadowFlora, 1, [](const CGameSettings& s) { return s.FloraShadow == 1; }},
        {O::kMarks, 0, [](const CGameSettings& s) { return s.EnableBloodprints == 0; }},
        {O::kFootprints, 0, [](const CGameSettings& s) { return s.EnableFootprints == 0; }},
        {O::kSelectType, 1, [](const CGameSettings& s) { return s.SelectionType == 1; }},
        {O::kShowPath, 0, [](const CGameSettings& s) { return s.DrawPath == 0; }},
        {O::kBrightness, 75, [](const CGameSettings& s) { return Near(s.Brightness, 0.5f); }},
        {O::kContrast, 0, [](const CGameSettings& s) { return Near(s.Contrast, -1.0f); }},
        {O::kGamma, 100, [](const CGameSettings& s) { return Near(s.Gamma, 1.0f); }},
        {O::kShowFlyingHp, 0, [](const CGameSettings& s) { return s.DrawFlyingHP == 0; }},
        {O::kShowTutorial, 0, [](const CGameSettings& s) { return s.ShowTutorial == 0; }},
        {O::kAutosave, 0, [](const CGameSettings& s) { return s.Autosave == 0; }},
        {O::kTooltipTime, 6, [](const CGameSettings& s) { return s.ToolTipTime == 1.5f; }},
        {O::kSwitchFilters, 0, [](const CGameSettings& s) { return s.SwitchFilters == 0; }},
        {O::kCameraReverseX, 1, [](const CGameSettings& s) { return s.CameraFlipXAxis == -1.0f; }},
        {O::kCameraReverseY, 1, [](const CGameSettings& s) { return s.CameraFlipYAxis == -1.0f; }},
        {O::kReverseStereo, 1, [](const CGameSettings& s) { return s.ReverseStereo == 1; }},
        {O::kDifficulty, 1,
         [](const CGameSettings& s) { return s.CurrentDifficultyLevel == 1 && s.DifficultyLevel == 1; }},
    };
    const CGameSettings defaults = GetGameSettings();
    for (const SRow& row : rows) {
        const char* name = O::OptionTable()[static_cast<size_t>(row.option)].name;
        // Undoes what the previous row wrote. Without it the checks on untouched values, such as
        // the default mouse power in the keyboard row, would see the last row's result.
        GetGameSettings() = defaults;
        COptionsScreen& screen = Open();
        // A control is visible only while its group is shown, and the visibility asserts below
        // depend on that.
        screen.SelectGroup(O::OptionTable()[static_cast<size_t>(row.option)].group);
        // GetSlider gives null for an option that is a choice, which is how the loop picks the
        // kind of control to move.
        if (CHorzScrollBar* slider = screen.GetSlider(row.option)) {
            ASSERT_TRUE(slider->IsVisible()) << name;
            slider->SetPosition(row.value);
        } else {
            ASSERT_TRUE(screen.GetChoice(row.option)->IsVisible()) << name;
            screen.GetChoice(row.option)->Select(row.value);
        }
        // A frame runs between moving the control and reading the screen's value, as it would in
        // the game.
        root.Update();
        EXPECT_EQ(screen.GetOptionValue(row.option), row.value) << name;
        ClickOk();
        // The click only requests the close: the result code is there at once, but the screen
        // stays on the stack until the next Update.
        EXPECT_EQ(root.GetCloseResultCode(), O::kResultClosed) << name;
        root.Update();
        EXPECT_EQ(Top(), nullptr) << name;
        EXPECT_TRUE(row.check(GetGameSettings())) << name;
    }
}

// Takes each slider through WriteSettings and ReadSettings for every position from 0 to its range
// inclusive, without opening a screen. A conversion that truncated a product lying just below a
// whole number would fail here.
TEST_F(OptionsScreenTest, EverySliderPositionComesBackFromItsSetting) {
    // Values stored as products of floats must not read back one lower.
    for (int32_t option = 0; option < O::kOptionCount; ++option) {
        const O::SOptionDef& def = O::OptionTable()[static_cast<size_t>(option)];
        if (def.kind != O::EKind::Slider)
            continue;
        for (int32_t value = 0; value <= def.range; ++value) {
            // The other rows come from default settings, so just the tested position varies, and
            // it is written into a fresh object that carries nothing over from the previous
            // position.
            std::array<int32_t, O::kOptionCount> values = O::ReadSettings(CGameSettings{});
            values[static_cast<size_t>(option)] = value;
            CGameSettings written;
            O::WriteSettings(values, written, true);
            EXPECT_EQ(O::ReadSettings(written)[static_cast<size_t>(option)], value) << def.name;
        }
    }
}

// Settings may hold values no row can show, so reading has to bring them into range. Traced:
// volume 150 is cut to 100, area 25 / 10 gives 2, time 0.5 * 4 gives 2, brightness (-3 + 1) * 50 =
// -100 is raised to 0, and power 7 * 50 = 350 is cut to 100.
TEST_F(OptionsScreenTest, SettingsReadIntoRowsWithinTheirRanges) {
    CGameSettings s;
    s.AudioSFX = 150;
    s.CameraFrameSelectionSensetiveArea = 25;
    s.ToolTipTime = 0.5f;
    s.CameraFlipXAxis = 0.5f;
    s.CameraFlipYAxis = 1.0f;
    s.Brightness = -3.0f;
    s.CameraDefaultScrollPowerKeyboard = 7.0f;
    // For an on/off row a value other than 0 counts as on, so 2 reads as 1. Difficulty differs:
    // the unknown level 2 below falls back to 0 and is not clamped to 1.
    s.UnitShadow = 2;
    s.CurrentDifficultyLevel = 2;
    const auto rows = O::ReadSettings(s);
    EXPECT_EQ(rows[O::kVolumeSfx], 100);
    EXPECT_EQ(rows[O::kRubberSelect], 2);
    EXPECT_EQ(rows[O::kTooltipTime], 2);
    EXPECT_EQ(rows[O::kCameraReverseX], 1) << "any factor but 1 is reversed";
    EXPECT_EQ(rows[O::kCameraReverseY], 0);
    EXPECT_EQ(rows[O::kBrightness], 0);
    EXPECT_EQ(rows[O::kPowerKeyboard], 100);
    EXPECT_EQ(rows[O::kShadowUnits], 1);
    EXPECT_EQ(rows[O::kDifficulty], 0);
}

// The difficulty row is changed together with a volume, so the test tells a skipped difficulty
// from an OK that wrote nothing. No group is selected first: the controls are driven directly,
// shown or not.
TEST_F(OptionsScreenTest, OkInANetworkGameLeavesTheDifficulty) {
    GetGameSettings().CurrentDifficultyLevel = 0;
    GetGameSettings().DifficultyLevel = 0;
    COptionsScreen& screen = Open([](COptionsScreen& s) { s.SetNetworkGameOverride(true); });
    screen.GetChoice(O::kDifficulty)->Select(1);
    screen.GetSlider(O::kVolumeSfx)->SetPosition(44);
    root.Update();
    ClickOk();
    root.Update();
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 0);
    EXPECT_EQ(GetGameSettings().DifficultyLevel, 0);
    EXPECT_EQ(GetGameSettings().AudioSFX, 44) << "the rest is written";
}

// Moving a control acts on the sound manager and the gamma at once but leaves CGameSettings alone
// until OK. Both ways of leaving must therefore restore the live devices, and the same
// expectations run for each.
TEST_F(OptionsScreenTest, CancelAndEscPutBackWhatThePreviewChanged) {
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"Cancel button", [this] { ClickCancel(); }},
        {"Esc", [this] { Key(27, kScanEscape); }},
    };
    for (const auto& [name, close] : closers) {
        CGameSettings& s = GetGameSettings();
        s.AudioSFX = 80;
        s.AudioStreaming = 70;
        s.AudioSpeech = 60;
        s.Brightness = 0.0f;
        s.Contrast = 0.0f;
        s.Gamma = 0.0f;
        s.ReverseStereo = 0;
        CSoundManager& sound = GetSoundManager();
        // The sound manager is set by hand to the same volumes as the settings, so the values
        // expected after the close are the ones in force before the screen opened.
        sound.SetSfxVolume(80);
        sound.SetStreamVolume(70);
        sound.SetVoiceVolume(60);
        COptionsScreen& screen = Open();
        screen.GetSlider(O::kVolumeSfx)->SetPosition(20);
        screen.GetSlider(O::kVolumeStream)->SetPosition(10);
        screen.GetSlider(O::kVolumeVoice)->SetPosition(5);
        screen.GetSlider(O::kBrightness)->SetPosition(90);
        screen.GetChoice(O::kReverseStereo)->Select(1);
        root.Update();
        EXPECT_EQ(sound.GetSfxVolume(), 20) << name << ": heard at once";
        EXPECT_EQ(sound.GetStreamVolume(), 10) << name;
        EXPECT_EQ(sound.GetVoiceVolume(), 5) << name;
        EXPECT_TRUE(sound.IsReverseStereo()) << name;
        float b = 0, c = 0, g = 0;
        // Slider position 90 maps to 90 / 50 - 1 = 0.8, which is the brightness expected from the
        // visualizator during the preview.
        GetVisualizator().GetGamma(b, c, g);
        EXPECT_FLOAT_EQ(b, 0.8f) << name;

        close();
        EXPECT_EQ(root.GetCloseResultCode(), O::kResultClosed) << name;
        root.Update();
        EXPECT_EQ(Top(), nullptr) << name;
        EXPECT_EQ(sound.GetSfxVolume(), 80) << name;
        EXPECT_EQ(sound.GetStreamVolume(), 70) << name;
        EXPECT_EQ(sound.GetVoiceVolume(), 60) << name;
        EXPECT_FALSE(sound.IsReverseStereo()) << name;
        GetVisualizator().GetGamma(b, c, g);
        EXPECT_FLOAT_EQ(b, 0.0f) << name;
        EXPECT_EQ(s.AudioSFX, 80) << name << ": the settings never changed";
        EXPECT_EQ(s.ReverseStereo, 0) << name;
        // Exactly one sound since opening: moving the controls added none of the watched sounds,
        // and the close played the cancel sound once.
        EXPECT_EQ(sounds.Take(), std::vector<std::string>{O::kCancelSound}) << name;
    }
}

// Adds a small known key table: F1 pauses, while F2 and Q both slow the game down. Having two keys
// on one action lets the tests see which one is displayed and that both are freed when the action
// gets a new key.
class OptionsKeysTest : public OptionsScreenTest {
protected:
    void SetUp() override {
        OptionsScreenTest::SetUp();
        // Fills the display names; no keyboard file exists in the test's folder.
        GetKeyBindings().Load();
        // Bound after Load, so these entries stand whatever Load does to the table. `bindings`
        // keeps the result as the reference for tests that expect nothing to change.
        auto& keys = GetKeyBindings().scanCodes;
        keys[kScanF1] = kPause;
        keys[kScanF2] = kDecel;
        keys[kScanQ] = kDecel;
        bindings = keys;
    }
    // Display names are stored by key index, not by scan code, so the code is translated first.
    static std::string Name(int32_t scanCode) {
        return GetKeyBindings().GetDisplayName(static_cast<size_t>(CKeyBindings::FindKeyByCode(scanCode)));
    }
    // Waits for a key on the action's row of the game group.
    COptionsScreen& WaitOnRow(int32_t row) {
        // Leaves the screen waiting after a double click on the row, with the sounds of the clicks
        // already taken, so the next Take holds just the answer to the key press.
        COptionsScreen& screen = Open();
        screen.SelectGroup(kGameGroup);
        DoubleClickRow(row);
        EXPECT_TRUE(screen.IsWaitingForKey());
        sounds.Take();
        return screen;
    }
    // Null when the top screen is not a message box, which is how tests check that no question was
    // asked.
    CMessageBoxScreen* Question() const { return dynamic_cast<CMessageBoxScreen*>(root.GetTopScreen()); }

    std::array<uint8_t, CKeyBindings::kScanCodeCount> bindings{};
};

// Follows a taken key through its stages: the question, the screen's edited copy, and after OK the
// global table. The three tables differ on purpose until OK.
TEST_F(OptionsKeysTest, AKeyTakenFromAnotherActionLeavesItUnboundAfterTheQuestion) {
    COptionsScreen& screen = WaitOnRow(3);
    ASSERT_EQ(screen.GetPlaceAction(3), kDecel);
    // Q has code 0x10 and F2 has 0x3C, so Q is the one displayed although both are bound.
    EXPECT_EQ(screen.GetKeyText(kDecel), Name(kScanQ)) << "the lowest scan code shows";

    Key(112, kScanF1);
    ASSERT_NE(Question(), nullptr) << "F1 belongs to pause: asked first";
    EXPECT_EQ(Question()->GetTitle(), "key_already_mapped");
    EXPECT_EQ(screen.GetEditedKeys()[kScanF1], kPause) << "nothing changes before the answer";
    // The question is on top, so Enter goes to it and accepts. The Update then removes it and the
    // options screen is on top again.
    Key(13, kScanEnter);
    root.Update();
    ASSERT_EQ(Top(), &screen);

    EXPECT_EQ(screen.GetEditedKeys()[kScanF1], kDecel);
    // Assigning a key first frees every key the action had, so F2 and Q both end at 0 and only F1
    // still carries decel.
    EXPECT_EQ(screen.GetEditedKeys()[kScanF2], 0) << "decel keeps one key";
    EXPECT_EQ(screen.GetEditedKeys()[kScanQ], 0);
    EXPECT_EQ(screen.GetKeyText(kPause), "") << "pause lost its key";
    EXPECT_EQ(screen.GetKeyText(kDecel), Name(kScanF1));
    EXPECT_EQ(GetKeyBindings().scanCodes, bindings) << "the global table waits for OK";

    ClickOk();
    root.Update();
    auto expected = bindings;
    expected[kScanF1] = kDecel;
    expected[kScanF2] = 0;
    expected[kScanQ] = 0;
    EXPECT_EQ(GetKeyBindings().scanCodes, expected);
}

// Pixels of the key column of a row that are clearly red, and clearly gold.
std::pair<int, int> KeyColumnColours(CI3DSurface& surface, int32_t row) {
    int red = 0, gold = 0;
    const int32_t top = 60 + 24 * row;
    for (int32_t y = top; y < top + 20; ++y)
        for (int32_t x = 430; x < 590; ++x) {
            const uint32_t pixel = surface.GetPixel(x, y);
            const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            // The comparisons add 0 or 1 per pixel. The green ranges do not meet (below 60 for
            // red, above 140 for gold), so no pixel counts twice, and blended edge pixels may
            // count for neither.
            red += r > 200 && g < 60 && b < 60;
            gold += r > 200 && g > 140 && g < 220 && b < 90;
        }
    return {red, gold};
}

TEST_F(OptionsKeysTest, TheAwaitedKeyShowsInRedUntilItIsPressed) {
    COptionsScreen& screen = WaitOnRow(3);
    ASSERT_EQ(screen.GetSurfaceCount(), 1u);
    CI3DSurface& surface = *screen.GetSurface(0);
    ASSERT_EQ(surface.GetWidth(), 600);
    const auto [redWaiting, goldWaiting] = KeyColumnColours(surface, 3);
    EXPECT_GT(redWaiting, 0);
    EXPECT_EQ(goldWaiting, 0);
    EXPECT_GT(KeyColumnColours(surface, 4).second, 0) << "another row's key stays gold";
    // T has no action, so it is taken without a question. The pixels are read again with no Update
    // in between, so the row has to be redrawn by the key press itself.
    Key('T', kScanT);
    const auto [redAfter, goldAfter] = KeyColumnColours(surface, 3);
    EXPECT_EQ(redAfter, 0);
    EXPECT_GT(goldAfter, 0);
}

// Esc answers the question with no and also ends the wait for a key, so the user is back at the
// plain list. The OK that follows must write a table equal to the one before.
TEST_F(OptionsKeysTest, CancellingTheQuestionKeepsBothActionsKeys) {
    COptionsScreen& screen = WaitOnRow(3);
    Key(112, kScanF1);
    ASSERT_NE(Question(), nullptr);
    Key(27, kScanEscape);
    root.Update();
    ASSERT_EQ(Top(), &screen);
    EXPECT_EQ(screen.GetEditedKeys(), bindings);
    EXPECT_FALSE(screen.IsWaitingForKey());
    ClickOk();
    root.Update();
    EXPECT_EQ(GetKeyBindings().scanCodes, bindings);
}

// Without a conflict there is no question and no frame is needed: the edited table, the key text
// and the sound are all checked right after the key press. Pause keeps F1, since only the chosen
// action's old keys are freed.
TEST_F(OptionsKeysTest, AFreeKeyIsTakenAtOnceAndTheActionsOldKeysAreFreed) {
    COptionsScreen& screen = WaitOnRow(3);
    Key('T', kScanT);
    EXPECT_EQ(Question(), nullptr);
    EXPECT_FALSE(screen.IsWaitingForKey());
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{O::kOkSound});
    EXPECT_EQ(screen.GetEditedKeys()[kScanT], kDecel);
    EXPECT_EQ(screen.GetEditedKeys()[kScanF2], 0);
    EXPECT_EQ(screen.GetEditedKeys()[kScanQ], 0);
    EXPECT_EQ(screen.GetEditedKeys()[kScanF1], kPause);
    EXPECT_EQ(screen.GetKeyText(kDecel), Name(kScanT));
}

// Row 2 is accel, which has no key here. A refused key plays the cancel sound and keeps the wait
// going, while Esc ends the wait without binding anything.
TEST_F(OptionsKeysTest, EscOnlyStopsTheWaitAndUnbindableKeysAreRefused) {
    COptionsScreen& screen = WaitOnRow(2);
    EXPECT_EQ(screen.GetTutorialSection(), nullptr) << "no tutorial while a key is awaited";
    Key(13, kScanEnter);
    EXPECT_TRUE(screen.IsWaitingForKey()) << "Enter can never be bound";
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{O::kCancelSound});
    Key(27, kScanEscape);
    EXPECT_FALSE(screen.IsWaitingForKey());
    // The same key closes the screen when nothing is awaited, so the wait has to consume it.
    EXPECT_FALSE(root.IsCloseTopRequested()) << "Esc while waiting does not cancel the screen";
    EXPECT_EQ(screen.GetEditedKeys(), bindings);
    EXPECT_STREQ(screen.GetTutorialSection(), "options");
}

TEST_F(OptionsKeysTest, TheQuestionsFormatFromTheDataSubstitutesOnlyTheTwoNames) {
    CTempDir dir;
    CResourceArchiveWriter writer;
    // The format from the archive asks for more than it is given: one %s and then %n and %d, which
    // must come out as plain text. The line end and the # do not belong to the message, as the
    // expected text shows.
    writer.Add("string key_already_mapped_msg", "%s%n%d\r\n#");
    writer.Add("string action_pause", "Pause %s %x\r\n#");
    const std::string archive = dir.WriteFile("texts.res", writer.Build()).string();
    ASSERT_TRUE(world.GetTexts()->AddSource(archive));
    {
        WaitOnRow(3);
        Key(112, kScanF1);
        ASSERT_NE(Question(), nullptr);
        // An empty name would make the comparison below pass without showing that anything was
        // substituted.
        ASSERT_FALSE(Name(kScanF1).empty());
        EXPECT_EQ(Question()->GetMessage(), Name(kScanF1) + "%n%d");
        // Closes the question and the options screen before their text source is removed.
        root.CloseAllScreens();
    }
    world.GetTexts()->RemoveSource(archive);

    struct SRow {
        const char* format;
        const char* expected;
    };
    // The first two %s take the names in order and %% becomes a single %. Anything else is copied
    // unchanged: a third %s, %p, %ls, a width or a lone %. Inserted text is not scanned again, so
    // the %s inside "Pause %s" survives instead of taking the next name.
    const SRow rows[] = {
        {"Key %s is used by %s. Take it?", "Key F1 is used by Pause %s. Take it?"},
        {"%s%n%d", "F1%n%d"},
        {"%s %s %s %p", "F1 Pause %s %s %p"},
        {"100%% %s", "100% F1"},
        {"%", "%"},
        {"%ls %.9999s", "%ls %.9999s"},
        {"", ""},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(O::FormatKeyQuestion(row.format, "F1", "Pause %s"), row.expected) << row.format;
}

// Walks the list by mouse and keyboard. A group is a column of places, each holding an option, an
// action or nothing, and the selected row can never stand on an empty place.
TEST_F(OptionsScreenTest, GroupsAndRowsFollowTheKeys) {
    COptionsScreen& screen = Open();
    EXPECT_EQ(screen.GetGroup(), 0);
    EXPECT_EQ(screen.GetPlaceOption(0), O::kShadowUnits);
    EXPECT_EQ(screen.GetPlaceOption(3), std::nullopt) << "video row 3 is empty";
    EXPECT_EQ(screen.GetPlaceOption(12), O::kGamma);
    ClickRow(2);
    EXPECT_EQ(screen.GetRow(), 2);
    // Arrow and page keys carry the extended-key bit 0x100 in their scan code: Down is 0x50 with
    // that bit set.
    Key(40, 0x150);
    EXPECT_EQ(screen.GetRow(), 4) << "Down skips the empty place";
    Key(38, 0x148);
    EXPECT_EQ(screen.GetRow(), 2);
    ClickRow(3);
    EXPECT_EQ(screen.GetRow(), 2) << "a click on an empty place changes nothing";

    // Enter steps a choice; Left and Right move a slider.
    ClickRow(4);
    // The start value is read instead of assumed. The row has two states, 0 and 1, so one step
    // gives 1 minus the old value.
    const int32_t marks = screen.GetOptionValue(O::kMarks);
    Key(13, kScanEnter);
    root.Update();
    EXPECT_EQ(screen.GetOptionValue(O::kMarks), 1 - marks);
    ClickRow(10);
    const int32_t brightness = screen.GetOptionValue(O::kBrightness);
    // Right adds one position, which needs a start below the top of the slider.
    Key(39, 0x14D);
    root.Update();
    EXPECT_EQ(screen.GetOptionValue(O::kBrightness), brightness + 1);

    Key(33, 0x149);
    EXPECT_EQ(screen.GetGroup(), 0) << "Page Up in the first group stays";
    // The group list shares the row spacing, so group 10 is clicked at 168 + 240 = 408.
    Click(175, 168 + 24 * 10);
    EXPECT_EQ(screen.GetGroup(), 10);
    // One group can mix both kinds: place 0 of group 10 holds a key action, and place 11 holds an
    // option.
    EXPECT_EQ(screen.GetPlaceAction(0), 50) << "w_text1";
    EXPECT_EQ(screen.GetPlaceOption(11), O::kShowTutorial);
    Key(34, 0x151);
    EXPECT_EQ(screen.GetGroup(), 10) << "Page Down in the last group stays";
    Key(33, 0x149);
    EXPECT_EQ(screen.GetGroup(), 9);
    EXPECT_FALSE(screen.GetSlider(O::kVolumeSfx)->IsVisible()) << "other groups' controls hide";
    Key(33, 0x149);
    Key(33, 0x149);
    EXPECT_EQ(screen.GetGroup(), 7);
    EXPECT_EQ(screen.GetPlaceAction(0), 38) << "weapon1";
    EXPECT_EQ(screen.GetPlaceAction(4), std::nullopt);
    EXPECT_EQ(screen.GetPlaceAction(5), 42) << "item1";
}

TEST_F(OptionsScreenTest, OpenedFromTheMainMenuItStandsAtOnceAndOffersTheTutorial) {
    GetGameSettings().ShowTutorial = 1;
    // Counted before opening, because without a slide the tutorial is requested while the screen
    // is being pushed.
    const uint32_t before = root.GetTutorialRequestCount();
    COptionsScreen& screen = Open();
    EXPECT_FALSE(screen.IsSliding());
    EXPECT_EQ(root.GetTutorialRequestCount(), before + 1);
    ClickCancel();
    EXPECT_EQ(root.GetCloseResultCode(), O::kResultClosed);
}

TEST_F(OptionsScreenTest, OpenedFromTheGameItSlidesInIgnoringInput) {
    // The test supplies the frame time, so the slide does not depend on the clock. At 0.2 per
    // frame the first Update gives 0.4, the second 0.8 and the third passes 1, which ends the
    // slide.
    double frame = 0.2;
    GetGameSettings().ShowTutorial = 1;
    COptionsScreen& screen = Open([&](COptionsScreen& s) {
        s.SetOpenedFromGame(true);
        s.SetFrameSeconds([&frame] { return frame; });
    });
    // Counted after opening, so the one request expected below can only come from the end of the
    // slide.
    const uint32_t tutorials = root.GetTutorialRequestCount();
    EXPECT_TRUE(screen.IsSliding());
    // Both ways of closing are tried during the slide. They are dropped and not queued: the screen
    // is still there after the slide and needs a new Esc.
    ClickCancel();
    Key(27, kScanEscape);
    EXPECT_FALSE(root.IsCloseTopRequested()) << "input waits for the slide";
    root.Update();
    EXPECT_FLOAT_EQ(screen.GetSlideProgress(), 0.4f);
    root.Update();
    EXPECT_TRUE(screen.IsSliding());
    EXPECT_EQ(root.GetTutorialRequestCount(), tutorials);
    root.Update();
    EXPECT_FALSE(screen.IsSliding());
    EXPECT_EQ(root.GetTutorialRequestCount(), tutorials + 1) << "the tutorial is offered once it stands";
    Key(27, kScanEscape);
    EXPECT_EQ(root.GetCloseResultCode(), O::kResultClosed);
}

// A change to the marks row must not set the flag, though it stands in the same group. The double
// click steps the shadow of buildings, and the last check still finds the old value in the
// settings because OK was not pressed.
TEST_F(OptionsScreenTest, AShadowChoiceIsRememberedForOk) {
    COptionsScreen& screen = Open();
    EXPECT_FALSE(screen.HaveShadowsChanged());
    screen.GetChoice(O::kMarks)->Select(0);
    root.Update();
    EXPECT_FALSE(screen.HaveShadowsChanged());
    DoubleClickRow(1);
    root.Update();
    EXPECT_TRUE(screen.HaveShadowsChanged());
    EXPECT_EQ(screen.GetOptionValue(O::kShadowBuildings), 1 - GetGameSettings().BuildingShadow);
}

// With the demo's words, every title and name the screen draws on one line
// fits the place it is drawn in: none loses its ends.
TEST_F(OptionsScreenTest, EveryTitleAndNameOfTheDemoFitsItsPlace) {
    CResourceArchiveWriter writer;
    for (const auto& [name, body] : BuildDemoOptionsTexts())
        writer.Add(name, body);
    const std::string archive = zoneDir.WriteFile("res/options_texts.res", writer.Build()).string();
    ASSERT_TRUE(world.GetTexts()->AddSource(archive));
    std::vector<CI3DSurface::SDrawnText> drawn;
    // Installed before Open, so the first group's drawing is recorded too. The lambda refers to
    // the local `drawn`, so the recorder has to be cleared before this function ends.
    CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
    COptionsScreen& screen = Open();
    for (int32_t group = 0; group < O::kGroupCount; ++group)
        screen.SelectGroup(group);
    CI3DSurface::SetDrawnTextRecorder({});
    world.GetTexts()->RemoveSource(archive);

    // Guards against passing on an empty list: more texts than groups must have been drawn for the
    // loop to prove anything.
    ASSERT_GT(drawn.size(), static_cast<size_t>(O::kGroupCount));
    for (const CI3DSurface::SDrawnText& text : drawn) {
        // Wrapped text may be wider than its rectangle in one line, so only single-line texts are
        // measured, and rectangles without a width are passed over.
        if ((text.format & platform::textformat::kSingleLine) == 0 || text.rect.right <= text.rect.left)
            continue;
        EXPECT_LE(root.GetTextExtent(text.text, text.font).x, text.rect.right - text.rect.left)
            << "\"" << text.text << "\" is cut";
    }
}

// Checks the demo data alone, without a window or a screen. The option, action and group names in
// the code's tables form the text keys, so a row added to a table without its text fails here.
TEST(DemoOptionsTextsTest, EveryRowGroupAndChoiceHasAShownTextAndTheQuestionFitsItsNames) {
    std::map<std::string, std::string> texts;
    for (const auto& [name, body] : BuildDemoOptionsTexts())
        EXPECT_TRUE(texts.emplace(name, body).second) << "twice: " << name;
    // Entries are stored under their resource name, which is the key with "string " in front.
    const auto has = [&](const std::string& key) { return texts.count("string " + key) == 1; };
    for (const O::SOptionDef& option : O::OptionTable())
        EXPECT_TRUE(has(std::string("option_") + option.name)) << option.name;
    for (const CKeyBindings::SActionRow& action : CKeyBindings::ActionTable())
        if (action.number != 0) {
            EXPECT_TRUE(has(std::string("action_") + action.name)) << action.name;
        }
    for (const char* group : O::kGroupNames)
        EXPECT_TRUE(has(std::string("option_group_") + group)) << group;
    for (const char* key : {"option_off", "option_on", "difficulty_hard", "difficulty_easy", "key_already_mapped"})
        EXPECT_TRUE(has(key)) << key;
    // Must hold before going on, because operator[] below would insert an empty format for an
    // absent key.
    ASSERT_TRUE(has("key_already_mapped_msg"));
    // Keeps the text before the first carriage return, which drops the line end and the closing
    // mark of the entry.
    const std::string format =
        texts["string key_already_mapped_msg"].substr(0, texts["string key_already_mapped_msg"].find('\r'));
    const TextFormatArg names[] = {std::string_view("F1"), std::string_view("Pause")};
    EXPECT_TRUE(IsTextFormatValid(format, names)) << format;
    // For a valid format the tolerant FormatKeyQuestion and the checked formatter must agree, so
    // the demo's question reads the same through either.
    EXPECT_EQ(O::FormatKeyQuestion(format, "F1", "Pause"), FormatTextChecked(format, names));
}

} // namespace
