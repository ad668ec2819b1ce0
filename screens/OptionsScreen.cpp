/*
 * Runs the options page: sliders and two-way choices for the game settings, plus rows that rebind
 * keys, sorted into groups shown one at a time. OnActivate copies settings and bindings into rows
 * and a working key table; input moves the controls, and PollControls, called from Update, carries
 * changes into the rows and previews sound and picture. The stored settings and bindings stay
 * untouched until Confirm writes them, while Cancel sets the previewed values back. SelectGroup
 * fills the places array, which tells drawing, mouse and keyboard what each visible row holds.
 * While the opening slide runs, input and polling are held off.
 */
#include "screens/OptionsScreen.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "models/Figure.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "screens/MessageBoxScreen.h"
#include "server/session/Game.h"
#include "ui/ChoiceButton.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"
#include "ui/MenuModel.h"
#include "ui/ScrollBar.h"
#include "world/Object3D.h"

#include "platform/TextContext.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

namespace tf = platform::textformat;
using SRect = CInterface3D::SRect;
using EKind = COptionsScreen::EKind;
constexpr const auto& kOptions = COptionsScreen::kOptionTable;
constexpr const auto& kGroups = COptionsScreen::kGroupNames;

// Scan code of Escape while a key is awaited; virtual keys otherwise.
constexpr int32_t kScanMask = 0x1FF;
constexpr uint32_t kScanEscape = 1;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;

constexpr const char* kTexture = "saveload";
constexpr int32_t kTextureKind = 3;
constexpr uint32_t kMadeTextureSide = 256;
constexpr int32_t kOkTooltip = 70100;
constexpr int32_t kCancelTooltip = 70101;
constexpr const char* kMenuModel = "unmoco1";
constexpr const char* kMenuTexture = "escMenu00";
constexpr const char* kMenuLabels = "escMenu00labels";
constexpr float kMenuX = 400.0f;
constexpr float kMenuY = 480.0f;
constexpr float kMenuDepth = 4.8f;
constexpr float kQuarterTurn = 1.5707964f;
// The slide starts this far below its end.
constexpr float kSlideStartY = 700.0f;
// 700 minus 220 is 480, the same as kMenuY, so the last step of the slide meets the resting place
// without a jump. Change the three values together.
constexpr float kSlideLength = 220.0f;

constexpr float kBase = 100.0f;
constexpr float kFrontDepth = 2.0f;
constexpr float kDepth = 3.0f;
constexpr float kBackDepth = 5.0f;
constexpr float kSliderSpeed = 1.0f;
constexpr SRect kOkButton{213, 526, 287, 574};
constexpr SRect kOkPicture{81, 2, 155, 50};
constexpr SRect kCancelButton{513, 526, 587, 574};
constexpr SRect kCancelPicture{160, 2, 234, 50};
constexpr SRect kGroupPicture{122, 108, 252, 127};
constexpr SRect kFramePicture{2, 254, 180, 249};
constexpr float kFrameBorder = 5.0f;
constexpr SRect kFrame{95, 95, 704, 505};
constexpr SRect kBackdrop{100, 100, 700, 500};
constexpr uint32_t kBackdropColour = 0xA0000000u;
constexpr uint32_t kHighlightColour = 0xC8A06800u;
// Shared by the group buttons, hot spots, highlight, controls and texts. Their offsets differ by a
// few pixels, but the common step keeps what is drawn and what is clicked on the same row.
constexpr int32_t kRowStep = 24;

// Texts, as COLORREF values.
constexpr uint32_t kGold = 0x31B3FF;
constexpr uint32_t kGrey = 0xA0A0A0;
// COLORREF keeps red in the lowest byte, so 0x0000FF is pure red and not blue.
constexpr uint32_t kRed = 0x0000FF;
constexpr int32_t kFont = 1;
constexpr int32_t kTitleFont = 2;
constexpr int32_t kSmallFont = 0;
constexpr float kDimmed = 0.5f;

// Read-back of a value written as a multiple of a step: the setting holds the
// product in floats, so truncating it exactly could land one below the value
// that was written.
constexpr double kReadSlack = 1e-3;

SRect Offset(const SRect& rect, int32_t dy) {
    return {rect.left, rect.top + dy, rect.right, rect.bottom + dy};
}

void SetQuad(CI3DFigure& figure, float depth, const SRect& at, const SRect& picture) {
    figure.SetQuadOver(depth, at, picture);
}

void MakeUntextured(CI3DFigure& figure, uint32_t colour) {
    figure.SetUntextured(colour);
}

// Turns a scaled setting into a slider row from 0 to range. Row 29 is stored as 29 * 0.02f, just
// under 0.58; times 50 that is 28.999999, which the slack lifts over 29 before truncation. The
// negated test also sends NaN to 0, and the limit is applied before the cast so that a huge value
// cannot overflow int32_t.
int32_t ToRow(double scaled, int32_t range) {
    const double slack = scaled + kReadSlack;
    if (!(slack > 0.0))
        return 0;
    return static_cast<int32_t>(std::min<double>(std::trunc(slack), range));
}

int32_t Flag(int32_t setting) {
    return setting != 0 ? 1 : 0;
}

// Maps a row of 0 to 100 onto -1 to 1: 50 gives 0 and 75 gives 0.5. ReadSettings goes the other
// way with (x + 1) * 50, so both formulas must change together.
float Picture(int32_t value) {
    return static_cast<float>(value) * 0.02f - 1.0f;
}

// The display name of a key table row: the keyboard's own name once the
// bindings were loaded, the file's name before.
std::string KeyName(int32_t keyRow) {
    const std::string& shown = GetKeyBindings().GetDisplayName(static_cast<size_t>(keyRow));
    return shown.empty() ? std::string(CKeyBindings::KeyTable()[static_cast<size_t>(keyRow)].name) : shown;
}

} // namespace

// Brings each setting into the range its control can show, so odd values in the settings cannot
// push a control out of bounds. This is the counterpart of WriteSettings; a scale changed in one
// must be changed in the other, or values drift each time the page is confirmed.
std::array<int32_t, COptionsScreen::kOptionCount> COptionsScreen::ReadSettings(const CGameSettings& s) {
    std::array<int32_t, kOptionCount> v{};
    const auto range = [](int32_t option) { return kOptions[static_cast<size_t>(option)].range; };
    v[kVolumeSfx] = std::clamp(s.AudioSFX, 0, 100);
    v[kVolumeStream] = std::clamp(s.AudioStreaming, 0, 100);
    v[kVolumeVoice] = std::clamp(s.AudioSpeech, 0, 100);
    v[kPowerKeyboard] = ToRow(s.CameraDefaultScrollPowerKeyboard * 50.0, range(kPowerKeyboard));
    v[kPowerMouse] = ToRow(s.CameraDefaultScrollPowerMouse * 50.0, range(kPowerMouse));
    v[kScrollBorder] = std::clamp(s.CameraBorderScrollArea, 0, range(kScrollBorder));
    // Works in steps of ten with integer division: a setting of 47 shows as 4, and confirming the
    // page then stores 40.
    v[kRubberSelect] = std::clamp(s.CameraFrameSelectionSensetiveArea / 10, 0, range(kRubberSelect));
    v[kShadowUnits] = Flag(s.UnitShadow);
    v[kShadowBuildings] = Flag(s.BuildingShadow);
    v[kShadowFlora] = Flag(s.FloraShadow);
    v[kMarks] = Flag(s.EnableBloodprints);
    v[kFootprints] = Flag(s.EnableFootprints);
    v[kSelectType] = Flag(s.SelectionType);
    v[kShowPath] = Flag(s.DrawPath);
    v[kBrightness] = ToRow((s.Brightness + 1.0) * 50.0, range(kBrightness));
    v[kContrast] = ToRow((s.Contrast + 1.0) * 50.0, range(kContrast));
    v[kGamma] = ToRow((s.Gamma + 1.0) * 50.0, range(kGamma));
    v[kShowFlyingHp] = Flag(s.DrawFlyingHP);
    v[kShowTutorial] = Flag(s.ShowTutorial);
    v[kAutosave] = Flag(s.Autosave);
    // The row counts quarter units: a time of 1.5 becomes row 6, and WriteSettings turns 6 back
    // into 1.5.
    v[kTooltipTime] = ToRow(s.ToolTipTime * 4.0, range(kTooltipTime));
    v[kSwitchFilters] = Flag(s.SwitchFilters);
    // Anything other than exactly 1.0 counts as reversed. A stored 0.5 therefore shows as on and
    // is written back as -1.0.
    v[kCameraReverseX] = s.CameraFlipXAxis != 1.0f ? 1 : 0;
    v[kCameraReverseY] = s.CameraFlipYAxis != 1.0f ? 1 : 0;
    v[kReverseStereo] = Flag(s.ReverseStereo);
    // Just level 1 maps to the second choice; other levels fall back to 0.
    v[kDifficulty] = s.CurrentDifficultyLevel == 1 ? 1 : 0;
    return v;
}

void COptionsScreen::WriteSettings(const std::array<int32_t, kOptionCount>& v, CGameSettings& s, bool writeDifficulty) {
    s.AudioSFX = v[kVolumeSfx];
    s.AudioStreaming = v[kVolumeStream];
    s.AudioSpeech = v[kVolumeVoice];
    // One row drives scroll, pitch, zoom and rotate alike. ReadSettings takes the row from the
    // scroll power alone, so differing values in the other three are replaced by it on confirm.
    // The mouse row below works the same way.
    const float keyboard = static_cast<float>(v[kPowerKeyboard]) * 0.02f;
    s.CameraDefaultScrollPowerKeyboard = keyboard;
    s.CameraDefaultPitchPowerKeyboard = keyboard;
    s.CameraDefaultZoomPowerKeyboard = keyboard;
    s.CameraDefaultRotatePowerKeyboard = keyboard;
    const float mouse = static_cast<float>(v[kPowerMouse]) * 0.02f;
    s.CameraDefaultScrollPowerMouse = mouse;
    s.CameraDefaultPitchPowerMouse = mouse;
    s.CameraDefaultZoomPowerMouse = mouse;
    s.CameraDefaultRotatePowerMouse = mouse;
    s.CameraBorderScrollArea = v[kScrollBorder];
    s.CameraFrameSelectionSensetiveArea = v[kRubberSelect] * 10;
    s.UnitShadow = v[kShadowUnits];
    s.BuildingShadow = v[kShadowBuildings];
    s.FloraShadow = v[kShadowFlora];
    s.EnableBloodprints = v[kMarks];
    s.EnableFootprints = v[kFootprints];
    s.SelectionType = v[kSelectType];
    s.DrawPath = v[kShowPath];
    s.Brightness = Picture(v[kBrightness]);
    s.Contrast = Picture(v[kContrast]);
    s.Gamma = Picture(v[kGamma]);
    s.DrawFlyingHP = v[kShowFlyingHp];
    s.ShowTutorial = v[kShowTutorial];
    s.Autosave = v[kAutosave];
    s.ToolTipTime = static_cast<float>(v[kTooltipTime]) * 0.25f;
    s.SwitchFilters = v[kSwitchFilters];
    s.CameraFlipXAxis = v[kCameraReverseX] != 0 ? -1.0f : 1.0f;
    s.CameraFlipYAxis = v[kCameraReverseY] != 0 ? -1.0f : 1.0f;
    s.ReverseStereo = v[kReverseStereo];
    // Confirm passes false in a network game, which leaves both difficulty fields as they were
    // even though the row still shows a choice.
    if (writeDifficulty) {
        s.CurrentDifficultyLevel = v[kDifficulty];
        s.DifficultyLevel = v[kDifficulty];
    }
}

// Fills a text that comes from the language data without handing it to printf, so a wrong
// placeholder count does no harm. The first %s takes the key, the second the action, and %% gives
// one percent sign: "%s: %s 5%%" with A and Jump becomes "A: Jump 5%". A third %s, another letter
// after the sign or a lone % at the end is copied as it stands. Inserted names are not scanned for
// placeholders.
std::string COptionsScreen::FormatKeyQuestion(std::string_view format, std::string_view keyName,
                                              std::string_view actionName) {
    const std::string_view names[] = {keyName, actionName};
    size_t used = 0;
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next == 's' && used < std::size(names)) {
                out += names[used++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

COptionsScreen::COptionsScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

COptionsScreen::~COptionsScreen() = default;

// No section is offered while a key is awaited.
const char* COptionsScreen::GetTutorialSection() {
    return waitingForKey ? nullptr : kTutorialSection;
}

// An override, when set, wins over what the game session reports.
bool COptionsScreen::IsNetworkGame() const {
    return networkOverride.value_or(GetGame().IsNetworkGame());
}

// Gives seconds. A supplied frameSeconds function replaces the renderer's clock, whose value is
// divided by 1000 here.
double COptionsScreen::FrameTime() const {
    if (frameSeconds)
        return frameSeconds();
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

// Falls back in two steps: a missing text gives the fallback, and with a null fallback the key
// itself, so the screen shows a readable name instead of a blank.
std::string COptionsScreen::LookUpText(const std::string& textKey, const char* fallback) const {
    std::string text;
    CTextManager* texts = GetResources().GetTexts();
    if (texts != nullptr && texts->GetString(textKey, text))
        return text;
    return fallback != nullptr ? std::string(fallback) : textKey;
}

// Returns the body of the text named "tip " plus the name. If opening or reading fails, the key
// comes back and shows up as the tooltip.
std::string COptionsScreen::TipText(const std::string& name) const {
    const std::string tipKey = "tip " + name;
    CTextManager* texts = GetResources().GetTexts();
    std::string body;
    if (texts != nullptr && texts->OpenText(tipKey) && texts->ReadBody(body, false))
        return body;
    return tipKey;
}

// Returns a reference, so the empty answer has to be a static string that outlives the call.
// Action 0 stands for no action and gets that empty string, as do numbers past the table. The
// reference to a real row follows later changes by RebuildKeyTexts.
const std::string& COptionsScreen::GetKeyText(uint8_t action) const {
    static const std::string none;
    return action >= 1 && action < actions.size() ? actions[action].keyText : none;
}

// Gives the option number on a visible row, or nothing when the row is out of range, empty or
// holds a key action. GetPlaceAction is the mirror image for actions.
std::optional<int32_t> COptionsScreen::GetPlaceOption(int32_t place) const {
    if (place < 0 || place >= kRowsPerGroup || places[static_cast<size_t>(place)].kind != EPlace::Option)
        return std::nullopt;
    return places[static_cast<size_t>(place)].index;
}

std::optional<int32_t> COptionsScreen::GetPlaceAction(int32_t place) const {
    if (place < 0 || place >= kRowsPerGroup || places[static_cast<size_t>(place)].kind != EPlace::Action)
        return std::nullopt;
    return places[static_cast<size_t>(place)].index;
}

// ---- Activation ----

void COptionsScreen::OnActivate() {
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});
    // Has to come first: PlaceMenuModel needs the menu model made here, and SelectGroup at the end
    // needs the row hot spots, group buttons and surface.
    BuildLayout();
    sliding = openedFromGame;
    slideProgress = 0.0f;
    PlaceMenuModel(sliding ? kSlideStartY : kMenuY);
    // A working copy. Rebinding changes just this copy, so Cancel can drop it without undoing
    // anything. It must be filled before BuildActionRows, which derives the key texts from it.
    keys = GetKeyBindings().scanCodes;
    BuildOptionRows();
    BuildActionRows();
    waitingForKey = false;
    pendingKey.reset();
    shadowsChanged = false;
    // Runs after both kinds of rows exist, because it shows or hides their controls and draws
    // their names.
    SelectGroup(0);
    if (!sliding)
        OfferTutorial();
}

void COptionsScreen::BuildLayout() {
    AddTexture(kTexture, kTextureKind);
    CreateTexture(kMadeTextureSide, kMadeTextureSide, CTextureManager::kKindBlank1555);

    // The dark backdrop goes first: everything else stands in front of it.
    if (CI3DFigure* backdrop = AddFigure(nullptr)) {
        SetQuad(*backdrop, kBackDepth, kBackdrop, {0, 0, 256, 256});
        MakeUntextured(*backdrop, kBackdropColour);
    }
    if (CI3DFigure* frame = AddFigure(nullptr))
        frame->SetFrame(kFrontDepth, kBase, static_cast<float>(kFrame.left), static_cast<float>(kFrame.top),
                        static_cast<float>(kFrame.right), static_cast<float>(kFrame.bottom), kFrameBorder,
                        static_cast<float>(kFramePicture.left), static_cast<float>(kFramePicture.top),
                        static_cast<float>(kFramePicture.right), static_cast<float>(kFramePicture.bottom));
    if (CI3DFigure* ok = AddFigure(nullptr))
        SetQuad(*ok, kDepth, kOkButton, kOkPicture);
    if (CI3DFigure* cancel = AddFigure(nullptr))
        SetQuad(*cancel, kDepth, kCancelButton, kCancelPicture);
    // Gets no position here; SetHighlight places it whenever the page is redrawn.
    highlight = AddFigure(nullptr);
    if (highlight != nullptr)
        MakeUntextured(*highlight, kHighlightColour);
    for (int32_t g = 0; g < kGroupCount; ++g) {
        groupButtons[static_cast<size_t>(g)] = AddFigure(nullptr);
        if (CI3DFigure* button = groupButtons[static_cast<size_t>(g)])
            SetQuad(*button, kDepth, {110, 158 + kRowStep * g, 240, 177 + kRowStep * g}, kGroupPicture);
    }

    // Hot spots are told apart by their index, so the order in which they are added is fixed: OK,
    // Cancel, the groups, then the rows. The mouse handlers and SelectGroup rely on the matching
    // kHotSpot constants; a new spot in between would shift every later index.
    CHotSpot& ok = AddHotSpot();
    ok.SetRect(kOkButton.left, kOkButton.top, kOkButton.right, kOkButton.bottom);
    ok.SetTooltip(kOkTooltip, 1, 0);
    CHotSpot& cancel = AddHotSpot();
    cancel.SetRect(kCancelButton.left, kCancelButton.top, kCancelButton.right, kCancelButton.bottom);
    cancel.SetTooltip(kCancelTooltip, 1, 0);
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const std::string name = kGroups[static_cast<size_t>(g)];
        groupTitles[static_cast<size_t>(g)] = LookUpText("option_group_" + name, name.c_str());
        // The spot is a little larger than the button's picture and fills the full row step, so
        // neighbouring groups leave no dead gap between them.
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(100, 156 + kRowStep * g, 250, 180 + kRowStep * g);
        spot.SetTooltipText(TipText("option_group_" + name), 1, 0);
    }
    for (int32_t r = 0; r < kRowsPerGroup; ++r) {
        // Row spots start without a tooltip, since their content depends on the group; SelectGroup
        // sets it.
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(250, 156 + kRowStep * r, 520, 180 + kRowStep * r);
    }

    // Covers the same area as the backdrop, so the coordinates in Redraw count from its corner at
    // 100, 100. The first group title at y 60 lands at 160 on the screen, inside the button that
    // starts at 158.
    surface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kBackdrop.left, kBackdrop.top, kBackdrop.right,
                                                       kBackdrop.bottom,
                                                       CI3DSurface::kTransparent | CI3DSurface::kActive, true));

    menuModel = &AddMenuModel();
    if (menuModel->Load(GetResources(), kMenuModel, kMenuTexture, kMenuLabels)) {
        // Hide all parts first, then bring back the two this page uses; the other way round would
        // leave nothing visible.
        menuModel->ShowAllParts(false);
        menuModel->ShowPart("options", true);
        menuModel->ShowPart("optionslabel", true);
        if (CObject3D* object = menuModel->GetObject()) {
            object->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, kQuarterTurn);
            object->worldOrientation = object->localOrientation;
        }
    }
}

void COptionsScreen::PlaceMenuModel(float y) {
    if (menuModel != nullptr)
        menuModel->SetScreenPosition(kMenuX, y, kMenuDepth);
}

void COptionsScreen::OfferTutorial() {
    interfaceRoot->ShowTutorial(false);
}

// Creates one control per option at the height its table row asks for. Exactly one of slider and
// choice is set for an option, and the other methods test these pointers to find out which kind it
// is.
void COptionsScreen::BuildOptionRows() {
    const std::array<int32_t, kOptionCount> values = ReadSettings(GetGameSettings());
    const std::string off = LookUpText("option_off", "OFF");
    const std::string on = LookUpText("option_on", "ON");
    for (int32_t id = 0; id < kOptionCount; ++id) {
        const SOptionDef& def = kOptions[static_cast<size_t>(id)];
        SOptionRow& option = options[static_cast<size_t>(id)];
        option.value = values[static_cast<size_t>(id)];
        option.shownName = LookUpText(std::string("option_") + def.name, def.name);
        const int32_t y = kRowStep * def.row;
        if (def.kind == EKind::Slider) {
            option.slider = &MakeControl<CHorzScrollBar>(*interfaceRoot, 530, 163 + y, 680, 173 + y, kDepth, def.range,
                                                         kSliderSpeed, GetResources());
            option.slider->SetPosition(option.value);
            // The result is thrown away on purpose: this read drains the position just set, so
            // that PollControls does not take the starting value for a change made by the player.
            // The choice buttons below get the same treatment.
            int32_t drained = 0;
            option.slider->GetPosition(drained);
        } else {
            // Difficulty shares the two-way button but has its own words: 0 is hard and 1 is easy,
            // where the other rows have off and on.
            const bool difficulty = id == kDifficulty;
            const std::string first = difficulty ? LookUpText("difficulty_hard", nullptr) : off;
            const std::string second = difficulty ? LookUpText("difficulty_easy", nullptr) : on;
            option.choice =
                &MakeControl<CChoiceButton>(*interfaceRoot, 530, 160 + y, 690, 176 + y, first.c_str(), GetResources());
            option.choice->AddChoice(second.c_str());
            option.choice->Select(option.value);
            int32_t drained = 0;
            option.choice->GetSelection(drained);
        }
    }
}

void COptionsScreen::BuildActionRows() {
    const auto table = CKeyBindings::ActionTable();
    // Rows are stored by their position in the action table, while SelectGroup and the key table
    // look them up by action number. The two must agree, and entry 0 stays blank because number 0
    // means no action.
    actions.assign(table.size(), {});
    for (size_t a = 1; a < table.size(); ++a)
        actions[a].shownName = LookUpText(std::string("action_") + table[a].name, table[a].name);
    RebuildKeyTexts();
}

// Derives the shown key of each action from the working table and has to run again after each
// change to it. An action without a known key ends up with an empty text.
void COptionsScreen::RebuildKeyTexts() {
    for (SActionRow& action : actions)
        action.keyText.clear();
    std::vector<bool> done(actions.size(), false);
    // Scan-code order: an action shows its lowest bound key.
    for (uint32_t code = 0; code < keys.size(); ++code) {
        const uint8_t action = keys[code];
        if (action == 0 || action >= actions.size() || done[action])
            continue;
        const int32_t keyRow = CKeyBindings::FindKeyByCode(code);
        // A code missing from the key table has no name to show. The action is not marked as done,
        // so a higher code bound to it can still supply the text.
        if (keyRow < 0)
            continue;
        std::string text = KeyName(keyRow) + "  |  ";
        while (!text.empty() && (text.back() == ' ' || text.back() == '|'))
            text.pop_back();
        actions[action].keyText = std::move(text);
        done[action] = true;
    }
}

void COptionsScreen::OnClose() {
    Reset();
    RemoveAllFigures();
    RemoveAllSurfaces();
    // These are plain pointers to objects just removed. Clearing them lets Redraw and SetHighlight
    // skip them instead of touching freed memory.
    surface = nullptr;
    highlight = nullptr;
    groupButtons.fill(nullptr);
}

// ---- Groups, rows and drawing ----

void COptionsScreen::SelectGroup(int32_t newGroup) {
    // Out-of-range requests stay on the end group. Page Up on group 0 asks for -1, gets 0 again,
    // and so merely moves the selection back to the first filled row.
    group = std::clamp(newGroup, 0, kGroupCount - 1);
    for (int32_t r = 0; r < kRowsPerGroup; ++r) {
        // Rows and tooltips are emptied first, because the new group may use fewer rows than the
        // last one and would otherwise keep stale entries.
        places[static_cast<size_t>(r)] = {};
        GetHotSpot(static_cast<size_t>(kHotSpotFirstRow + r)).SetTooltip(0, 1, 0);
    }
    // Table entries outside the visible rows are ignored. A later entry replaces an earlier one on
    // the same row, so an action, placed after the options, wins over an option there.
    const auto place = [&](int32_t r, EPlace placeKind, int32_t index, const std::string& tip) {
        if (r < 0 || r >= kRowsPerGroup)
            return;
        places[static_cast<size_t>(r)] = {placeKind, index};
        GetHotSpot(static_cast<size_t>(kHotSpotFirstRow + r)).SetTooltipText(TipText(tip), 1, 0);
    };
    // Walks through all options and not just those of the new group, since the controls of the
    // group being left must be hidden.
    for (int32_t id = 0; id < kOptionCount; ++id) {
        const SOptionDef& def = kOptions[static_cast<size_t>(id)];
        const SOptionRow& option = options[static_cast<size_t>(id)];
        const bool shown = def.group == group;
        if (option.slider != nullptr)
            option.slider->Show(shown, true);
        if (option.choice != nullptr)
            option.choice->Show(shown, true);
        if (shown)
            place(def.row, EPlace::Option, id, std::string("option_") + def.name);
    }
    for (const CKeyBindings::SActionRow& action : CKeyBindings::ActionTable())
        if (action.number != 0 && action.group == group)
            place(action.row, EPlace::Action, action.number, std::string("action_") + action.name);
    // Selects the first filled row and stays at 0 if the group has none, so row is a valid index
    // into places either way.
    row = 0;
    for (int32_t r = 0; r < kRowsPerGroup; ++r)
        if (places[static_cast<size_t>(r)].kind != EPlace::Empty) {
            row = r;
            break;
        }
    // The wait belongs to the row that was selected, so changing the group ends it.
    waitingForKey = false;
    Redraw();
}

// Lays the bar over the selected row. For row 2 the offset is 48 + 48, which gives 204 to 228, the
// same span as that row's hot spot.
void COptionsScreen::SetHighlight() {
    if (highlight != nullptr)
        SetQuad(*highlight, kDepth, Offset({250, 108, 692, 132}, 48 + kRowStep * row), {0, 0, 256, 256});
}

void COptionsScreen::Redraw() {
    for (int32_t g = 0; g < kGroupCount; ++g)
        if (CI3DFigure* button = groupButtons[static_cast<size_t>(g)]) {
            const float shade = g == group ? 1.0f : kDimmed;
            std::fill(std::begin(button->colour), std::end(button->colour), shade);
        }
    // Comes before the surface checks, so the bar and button shades follow the selection even when
    // no text can be drawn.
    SetHighlight();
    if (surface == nullptr)
        return;
    surface->Clear();
    // Past this point the device context is held until ReleaseDC at the end, so a new early return
    // further down would have to release it too.
    if (surface->GetDC() == nullptr)
        return;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // A long title takes the small font rather than lose its ends to the button's edges.
        const std::string& title = groupTitles[static_cast<size_t>(g)];
        const SRect box{10, 60 + kRowStep * g, 140, 80 + kRowStep * g};
        const int32_t font = interfaceRoot->GetTextExtent(title, kFont).x <= box.right - box.left ? kFont : kSmallFont;
        surface->DrawText(title, box, font, g == group ? kGold : kGrey, tf::kCenter | tf::kSingleLine, true);
    }
    surface->DrawText(groupTitles[static_cast<size_t>(group)], {0, 10, 600, 34}, kTitleFont, kGold,
                      tf::kCenter | tf::kSingleLine, true);
    for (int32_t r = 0; r < kRowsPerGroup; ++r) {
        const SPlace& place = places[static_cast<size_t>(r)];
        const int32_t y = 60 + kRowStep * r;
        if (place.kind == EPlace::Option) {
            surface->DrawText(options[static_cast<size_t>(place.index)].shownName, {160, y, 420, y + 20}, kFont, kGold,
                              tf::kSingleLine, true);
        } else if (place.kind == EPlace::Action) {
            const SActionRow& action = actions[static_cast<size_t>(place.index)];
            // The key of the selected row turns red while a new one is awaited, which is why
            // starting or ending the wait is followed by Redraw.
            const uint32_t keyColour = r == row && waitingForKey ? kRed : kGold;
            surface->DrawText(action.shownName, {160, y, 420, y + 20}, kFont, kGold, tf::kSingleLine, true);
            surface->DrawText(action.keyText, {430, y, 590, y + 20}, kFont, keyColour, tf::kSingleLine, true);
        }
    }
    surface->ReleaseDC();
}

// ---- Frame ----

int COptionsScreen::Draw(CVisualizator3D& renderer) {
    // During the slide the menu model alone is drawn; panel, buttons and controls appear once it
    // has arrived. BlitSurfaces holds back the texts for the same time.
    if (!sliding)
        return CInterfaceScreen::Draw(renderer);
    if (menuModel != nullptr && interfaceRoot->IsDrawingEnabled())
        menuModel->Draw(renderer);
    return 1;
}

void COptionsScreen::BlitSurfaces() {
    if (!sliding)
        CInterfaceScreen::BlitSurfaces();
}

void COptionsScreen::Update() {
    CInterfaceScreen::Update();
    if (sliding) {
        // The factor 2 makes the slide last half a second, whatever the frame rate.
        slideProgress += static_cast<float>(2.0 * FrameTime());
        if (slideProgress > 1.0f) {
            sliding = false;
            slideProgress = 1.0f;
            PlaceMenuModel(kMenuY);
            OfferTutorial();
        } else {
            const float p = slideProgress;
            // Speeds up over the first half and slows down over the second. Progress 0.25 gives
            // 0.125 and a height of 672.5; 0.75 gives 0.875 and 507.5; both branches meet at 0.5.
            const float e = p < 0.5f ? 2.0f * p * p : 1.0f - 2.0f * (1.0f - p) * (1.0f - p);
            PlaceMenuModel(kSlideStartY - kSlideLength * e);
        }
        // Controls are not polled until the frame after the slide has ended.
        return;
    }
    PollControls();
}

// Collects what changed in the controls since the last frame, whether by mouse or by key, and
// previews it at once where that is cheap. Only the rows change here; the settings are left for
// Confirm.
void COptionsScreen::PollControls() {
    CSoundManager& sound = GetSoundManager();
    // The three picture sliders feed a single call, so the loop just notes a change and the
    // preview runs once, after all row values are up to date.
    bool picture = false;
    for (int32_t id = 0; id < kOptionCount; ++id) {
        SOptionRow& option = options[static_cast<size_t>(id)];
        int32_t value = 0;
        if (option.slider != nullptr && option.slider->GetPosition(value)) {
            option.value = value;
            if (id == kVolumeSfx)
                sound.SetSfxVolume(value);
            else if (id == kVolumeStream)
                sound.SetStreamVolume(value);
            else if (id == kVolumeVoice)
                sound.SetVoiceVolume(value);
            else if (id == kBrightness || id == kContrast || id == kGamma)
                picture = true;
        }
        if (option.choice != nullptr && option.choice->GetSelection(value)) {
            option.value = value;
            if (id == kShadowUnits || id == kShadowBuildings || id == kShadowFlora)
                shadowsChanged = true;
            else if (id == kReverseStereo)
                sound.SetReverseStereo(value != 0);
        }
    }
    if (picture)
        PreviewGamma();
}

// Reads the rows and not the settings, so it shows values that are not confirmed yet.
void COptionsScreen::PreviewGamma() {
    if (CVisualizator3D* display = interfaceRoot->GetDisplay())
        display->SetGamma(Picture(options[kBrightness].value), Picture(options[kContrast].value),
                          Picture(options[kGamma].value));
}

// ---- OK and Cancel ----

void COptionsScreen::Confirm() {
    std::array<int32_t, kOptionCount> values{};
    for (int32_t id = 0; id < kOptionCount; ++id)
        values[static_cast<size_t>(id)] = options[static_cast<size_t>(id)].value;
    // Settings and bindings are stored before the shadow refresh, so that the new shadow values
    // are already in place when it runs.
    WriteSettings(values, GetGameSettings(), !IsNetworkGame());
    GetKeyBindings().scanCodes = keys;
    if (shadowsChanged)
        GetResources().UpdateShadowSettings();
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    interfaceRoot->CloseTopScreen(kResultClosed);
}

void COptionsScreen::Cancel() {
    // Everything the preview changed goes back to what the settings hold.
    const CGameSettings& settings = GetGameSettings();
    // Working keys, row values and the shadow flag need no undoing, since none of them has reached
    // the game yet.
    CSoundManager& sound = GetSoundManager();
    sound.SetSfxVolume(settings.AudioSFX);
    sound.SetStreamVolume(settings.AudioStreaming);
    sound.SetVoiceVolume(settings.AudioSpeech);
    sound.SetReverseStereo(settings.ReverseStereo != 0);
    if (CVisualizator3D* display = interfaceRoot->GetDisplay())
        display->SetGamma(settings.Brightness, settings.Contrast, settings.Gamma);
    interfaceRoot->PlayInterfaceSound(kCancelSound, false);
    interfaceRoot->CloseTopScreen(kResultClosed);
}

// ---- Input ----

void COptionsScreen::OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    if (sliding)
        return;
    CInterfaceScreen::OnLButtonDown(keyFlags, x, y);
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kHotSpotOk) {
        Confirm();
    } else if (spot == kHotSpotCancel) {
        // Groups sit directly before rows in the hot spot order, so the index where the rows begin
        // also ends the group range.
        Cancel();
    } else if (spot >= kHotSpotFirstGroup && spot < kHotSpotFirstRow) {
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        SelectGroup(spot - kHotSpotFirstGroup);
    } else if (spot >= kHotSpotFirstRow && spot < kHotSpotFirstRow + kRowsPerGroup) {
        const int32_t r = spot - kHotSpotFirstRow;
        // An empty row cannot be selected, and the click is not marked as handled here.
        if (places[static_cast<size_t>(r)].kind == EPlace::Empty)
            return;
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        row = r;
        // Clicking a row, even the same one, calls off a pending wait for a key.
        waitingForKey = false;
        Redraw();
    } else {
        return;
    }
    handled = 1;
}

void COptionsScreen::OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    if (sliding)
        return;
    CInterfaceScreen::OnLButtonDblClk(keyFlags, x, y);
    const int32_t spot = HotSpotAt(x, y);
    if (spot < kHotSpotFirstRow || spot >= kHotSpotFirstRow + kRowsPerGroup)
        return;
    const int32_t r = spot - kHotSpotFirstRow;
    const SPlace& place = places[static_cast<size_t>(r)];
    if (place.kind == EPlace::Action) {
        // Set before the wait starts, because OnKeyWhileWaiting and AssignKey take the action to
        // rebind from row.
        row = r;
        StartWaiting();
    } else if (place.kind == EPlace::Option && options[static_cast<size_t>(place.index)].choice != nullptr) {
        // A slider row falls through to the plain return below, since it has no choices to step
        // through.
        StepChoice(place.index);
    } else {
        return;
    }
    handled = 1;
}

void COptionsScreen::StartWaiting() {
    interfaceRoot->PlayInterfaceSound(kSelectSound, false);
    waitingForKey = true;
    Redraw();
}

// Moves to the next choice and wraps round: with two choices, 0 goes to 1 and 1 back to 0. The
// test for an empty list avoids a division by zero. Callers must check that the option has a
// choice button. Only the control changes here; PollControls picks up the new value.
void COptionsScreen::StepChoice(int32_t option) {
    CChoiceButton* choice = options[static_cast<size_t>(option)].choice;
    const int32_t count = static_cast<int32_t>(choice->GetChoices().size());
    choice->Select(count > 0 ? (choice->GetSelectedIndex() + 1) % count : 0);
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
}

// Looks from the current row in the direction of step for the next filled one, skipping gaps. At
// either end nothing happens, not even a sound, as there is no wrapping. A step of 0 would loop
// forever on an empty row.
void COptionsScreen::MoveRow(int32_t step) {
    for (int32_t r = row + step; r >= 0 && r < kRowsPerGroup; r += step)
        if (places[static_cast<size_t>(r)].kind != EPlace::Empty) {
            row = r;
            interfaceRoot->PlayInterfaceSound(kSelectSound, false);
            Redraw();
            return;
        }
}

void COptionsScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    if (sliding)
        return;
    if (waitingForKey) {
        // Every key belongs to the wait, so no control and no shortcut sees it.
        OnKeyWhileWaiting(static_cast<uint32_t>(keyData & kScanMask));
        handled = 1;
        return;
    }
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // A control that has already used the key keeps it from acting as a shortcut as well.
    if (handled != 0)
        return;
    const SPlace& place = places[static_cast<size_t>(row)];
    switch (virtualKey) {
    case kKeyEnter:
        if (place.kind == EPlace::Action)
            StartWaiting();
        else if (place.kind == EPlace::Option && options[static_cast<size_t>(place.index)].choice != nullptr)
            StepChoice(place.index);
        break;
    case kKeyEscape:
        Cancel();
        break;
    case kKeyPageUp:
        SelectGroup(group - 1);
        break;
    case kKeyPageDown:
        SelectGroup(group + 1);
        break;
    case kKeyLeft:
    case kKeyRight:
        // A row with a choice or an action ignores the arrows, yet the key still counts as
        // handled.
        if (place.kind == EPlace::Option)
            if (CHorzScrollBar* slider = options[static_cast<size_t>(place.index)].slider)
                slider->SetPosition(slider->PeekPosition() + (virtualKey == kKeyLeft ? -1 : 1));
        break;
    case kKeyUp:
        MoveRow(-1);
        break;
    case kKeyDown:
        MoveRow(1);
        break;
    default:
        // Unknown keys leave without setting handled, so they remain open to others.
        return;
    }
    handled = 1;
}

void COptionsScreen::OnKeyWhileWaiting(uint32_t scanCode) {
    // Escape ends the wait with the old binding kept, which also means it cannot be bound to an
    // action here.
    if (scanCode == kScanEscape) {
        waitingForKey = false;
        Redraw();
        return;
    }
    const int32_t keyRow = CKeyBindings::FindKeyByCode(scanCode);
    // A key without an entry in the key table is refused with a sound, and the wait goes on for
    // another try.
    if (keyRow < 0) {
        interfaceRoot->PlayInterfaceSound(kCancelSound, false);
        return;
    }
    waitingForKey = false;
    const SPlace& place = places[static_cast<size_t>(row)];
    if (place.kind != EPlace::Action) {
        Redraw();
        return;
    }
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    const uint8_t holder = keys[scanCode];
    // Asks first if the key would be taken from a different action. A free key, or one this action
    // already has, is assigned straight away, as is one whose holder has no row to name in the
    // question.
    if (holder != 0 && holder != place.index && holder < actions.size()) {
        // Kept until OnChildClosed, since the answer arrives after this method has returned. The
        // action itself is not stored; it is still the selected row.
        pendingKey = scanCode;
        const std::string format = LookUpText("key_already_mapped_msg", nullptr);
        const std::string message = FormatKeyQuestion(format, KeyName(keyRow), actions[holder].shownName);
        Redraw();
        interfaceRoot->PushScreen(
            std::make_unique<CMessageBoxScreen>(*interfaceRoot, "key_already_mapped", message, kResultKeyQuestion,
                                                CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                                CMessageBoxScreen::kCentred, GetResources()),
            true, false);
        return;
    }
    AssignKey(scanCode);
}

// Binds the key to the action on the selected row, in the working table only. Suppose action 5
// holds codes 30 and 48 and is given 57, held by action 7: codes 30 and 48 become 0, 57 becomes 5,
// and 7 loses that key.
void COptionsScreen::AssignKey(uint32_t scanCode) {
    const SPlace& place = places[static_cast<size_t>(row)];
    if (place.kind != EPlace::Action || scanCode >= keys.size())
        return;
    const auto action = static_cast<uint8_t>(place.index);
    // The action gives up every key it had; the key leaves whatever action held it.
    for (uint8_t& bound : keys)
        if (bound == action)
            bound = 0;
    // Must follow the clearing loop, which would wipe the new entry if the action already held
    // this key.
    keys[scanCode] = action;
    RebuildKeyTexts();
    Redraw();
}

void COptionsScreen::OnChildClosed(int32_t resultCode) {
    // Both parts of the code have to match: the answer must belong to the key question and be OK.
    // Otherwise the bindings stay as they are.
    if (resultCode == (kResultKeyQuestion | kResultOk) && pendingKey)
        AssignKey(*pendingKey);
    // Dropped after any answer, so that a screen closed later cannot assign an old key.
    pendingKey.reset();
    Redraw();
}
