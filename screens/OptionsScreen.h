#pragma once

// COptionsScreen: the game's options in eleven groups of up to fourteen rows:
// sliders and OFF/ON choices for sound, video, input sensitivity, game and
// window settings, and the key of each game action. Volumes, picture values
// and reversed stereo take effect at once while the screen is open; OK writes
// every row to the settings object and makes the edited key table the global
// one; Cancel and Escape put back what the preview changed and keep the
// settings and keys as they were.
//
// Keys: double click (or Enter) on an action row waits for a key; the key is
// refused with a sound when it is not bindable, otherwise it becomes the
// action's one key. A key that another action holds is taken from it after a
// question, leaving that action without a key: every action keeps at most one
// key and every key serves one action.
//
// The main menu and the escape menu push the screen; opened from the game it
// slides in (SetOpenedFromGame before it is pushed) and ignores input until it
// stands. It closes with kResultClosed whether OK or Cancel ended it. Main
// thread only; the interface root owns and deletes it.

#include "ui/InterfaceScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CChoiceButton;
class CGameSettings;
class CHorzScrollBar;
class CMenuModel;

class COptionsScreen : public CInterfaceScreen {
public:
    static constexpr int32_t kResultClosed = 0x110001;
    // The question about a key that another action holds; its OK answers this OR 1.
    static constexpr int32_t kResultKeyQuestion = 0x10000;

    static constexpr int32_t kGroupCount = 11;
    static constexpr int32_t kRowsPerGroup = 14;
    static constexpr int32_t kOptionCount = 26;
    // Hot spots: OK, Cancel, the groups, then the row places.
    static constexpr int32_t kHotSpotOk = 0;
    static constexpr int32_t kHotSpotCancel = 1;
    static constexpr int32_t kHotSpotFirstGroup = 2;
    static constexpr int32_t kHotSpotFirstRow = kHotSpotFirstGroup + kGroupCount;

    static constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
    static constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
    static constexpr const char* kSelectSound = "buttons\\save\\select.wav";
    static constexpr const char* kTutorialSection = "options";

    // Option ids (the rows of the option table).
    enum EOption : int32_t {
        kVolumeSfx = 0,
        kVolumeStream = 1,
        kVolumeVoice = 2,
        kPowerKeyboard = 3,
        kPowerMouse = 4,
        kScrollBorder = 5,
        kRubberSelect = 6,
        kShadowUnits = 7,
        kShadowBuildings = 8,
        kShadowFlora = 9,
        kMarks = 10,
        kFootprints = 11,
        kSelectType = 12,
        kShowPath = 13,
        kBrightness = 14,
        kContrast = 15,
        kGamma = 16,
        kShowFlyingHp = 17,
        kShowTutorial = 18,
        kAutosave = 19,
        kTooltipTime = 20,
        kSwitchFilters = 21,
        kCameraReverseX = 22,
        kCameraReverseY = 23,
        kReverseStereo = 24,
        kDifficulty = 25,
    };
    enum class EKind : int32_t { Slider = 0, Choice = 1 };
    struct SOptionDef {
        const char* name;
        EKind kind;
        int32_t range;
        int32_t group;
        int32_t row;
    };
    // In the header, so the demo data's texts follow the same table.
    static constexpr std::array<SOptionDef, kOptionCount> kOptionTable = {{
        {"volume_sfx", EKind::Slider, 100, 1, 0},
        {"volume_stream", EKind::Slider, 100, 1, 1},
        {"volume_voice", EKind::Slider, 100, 1, 2},
        {"power_kbd", EKind::Slider, 100, 2, 0},
        {"power_mouse", EKind::Slider, 100, 2, 1},
        {"scroll_border", EKind::Slider, 10, 2, 2},
        {"rubber_select", EKind::Slider, 10, 2, 3},
        {"shadow_units", EKind::Choice, 2, 0, 0},
        {"shadow_buildings", EKind::Choice, 2, 0, 1},
        {"shadow_flora", EKind::Choice, 2, 0, 2},
        {"marks", EKind::Choice, 2, 0, 4},
        {"footprints", EKind::Choice, 2, 0, 5},
        {"select_type", EKind::Choice, 2, 0, 6},
        {"show_path", EKind::Choice, 2, 0, 7},
        {"brightness", EKind::Slider, 100, 0, 10},
        {"contrast", EKind::Slider, 100, 0, 11},
        {"gamma", EKind::Slider, 100, 0, 12},
        {"show_flying_hp", EKind::Choice, 2, 0, 8},
        {"show_tutorial", EKind::Choice, 2, 10, 11},
        {"autosave", EKind::Choice, 2, 3, 11},
        {"tooltip_time", EKind::Slider, 20, 2, 4},
        {"switch_filters", EKind::Choice, 2, 3, 12},
        {"camera_reverse_x", EKind::Choice, 2, 2, 6},
        {"camera_reverse_y", EKind::Choice, 2, 2, 7},
        {"reverse_stereo", EKind::Choice, 2, 1, 4},
        {"difficulty", EKind::Choice, 2, 3, 0},
    }};

    static constexpr std::array<const char*, kGroupCount> kGroupNames = {
        "video", "sound", "sens", "game", "select", "actions", "camera", "items", "spells", "cshots", "windows"};
    static const std::array<SOptionDef, kOptionCount>& OptionTable() { return kOptionTable; }

    // The settings as rows (sliders 0..range, choices 0 or 1), and back.
    static std::array<int32_t, kOptionCount> ReadSettings(const CGameSettings& settings);
    // The difficulty is written only when `writeDifficulty` (not in a network game).
    static void WriteSettings(const std::array<int32_t, kOptionCount>& values, CGameSettings& settings,
                              bool writeDifficulty);
    // The question's text: each "%s" of the format takes the next of the two
    // names, "%%" is a percent sign, and every other '%' stays as it stands,
    // so a format from the data never reads what was not given.
    static std::string FormatKeyQuestion(std::string_view format, std::string_view keyName,
                                         std::string_view actionName);

    explicit COptionsScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~COptionsScreen() override;

    // Before the push: opened from the game, the screen slides in.
    void SetOpenedFromGame(bool fromGame) { openedFromGame = fromGame; }
    // Unset, the game session decides whether this is a network game.
    void SetNetworkGameOverride(std::optional<bool> network) { networkOverride = network; }
    using FrameSeconds = std::function<double()>;
    // Seconds of the frame just drawn; the renderer's frame time unless set.
    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }

    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    const char* GetTutorialSection() override;

    int Draw(CVisualizator3D& renderer) override;
    void BlitSurfaces() override;
    void Update() override;

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    // ---- State, for the screens around it and the tests ----
    int32_t GetGroup() const { return group; }
    int32_t GetRow() const { return row; }
    bool IsWaitingForKey() const { return waitingForKey; }
    bool IsSliding() const { return sliding; }
    float GetSlideProgress() const { return slideProgress; }
    bool HaveShadowsChanged() const { return shadowsChanged; }
    int32_t GetOptionValue(int32_t option) const { return options[static_cast<size_t>(option)].value; }
    const std::array<uint8_t, 512>& GetEditedKeys() const { return keys; }
    // The shown key text of an action (1..59).
    const std::string& GetKeyText(uint8_t action) const;
    // The row place's option id or action number; nothing for an empty place.
    std::optional<int32_t> GetPlaceOption(int32_t place) const;
    std::optional<int32_t> GetPlaceAction(int32_t place) const;
    CHorzScrollBar* GetSlider(int32_t option) const { return options[static_cast<size_t>(option)].slider; }
    CChoiceButton* GetChoice(int32_t option) const { return options[static_cast<size_t>(option)].choice; }

    // Selects the group (clamped to 0..10).
    void SelectGroup(int32_t newGroup);

private:
    struct SOptionRow {
        int32_t value = 0;
        std::string shownName;
        CHorzScrollBar* slider = nullptr;
        CChoiceButton* choice = nullptr;
    };
    struct SActionRow {
        std::string shownName;
        std::string keyText;
    };
    enum class EPlace : uint8_t { Empty, Option, Action };
    struct SPlace {
        EPlace kind = EPlace::Empty;
        int32_t index = 0; // option id or action number
    };

    void BuildLayout();
    void BuildOptionRows();
    void BuildActionRows();
    void RebuildKeyTexts();
    void Redraw();
    void SetHighlight();
    void PlaceMenuModel(float y);
    void OfferTutorial();
    void PollControls();
    void PreviewGamma();
    void Confirm();
    void Cancel();
    void MoveRow(int32_t step);
    void StepChoice(int32_t option);
    void StartWaiting();
    void OnKeyWhileWaiting(uint32_t scanCode);
    void AssignKey(uint32_t scanCode);
    std::string LookUpText(const std::string& textKey, const char* fallback) const;
    std::string TipText(const std::string& name) const;
    bool IsNetworkGame() const;
    double FrameTime() const;

    std::array<uint8_t, 512> keys{};
    std::array<SOptionRow, kOptionCount> options;
    std::vector<SActionRow> actions;
    std::array<SPlace, kRowsPerGroup> places{};
    std::array<std::string, kGroupCount> groupTitles;
    int32_t group = 0;
    int32_t row = 0;
    bool waitingForKey = false;
    std::optional<uint32_t> pendingKey;
    bool openedFromGame = false;
    bool sliding = false;
    float slideProgress = 0.0f;
    bool shadowsChanged = false;
    std::optional<bool> networkOverride;
    FrameSeconds frameSeconds;

    CI3DSurface* surface = nullptr;
    CI3DFigure* highlight = nullptr;
    std::array<CI3DFigure*, kGroupCount> groupButtons{};
    CMenuModel* menuModel = nullptr;
};
