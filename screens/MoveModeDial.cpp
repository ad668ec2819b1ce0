/*
 * Shows and changes the movement mode and the player setting of the selected units on a quarter
 * circle centred on the screen's bottom left corner. Create lays out hot spots and figures in a
 * fixed order, and the input code turns a hot spot's index straight into a mode, so the two must
 * stay in step. Update folds the selection into one common mode and one common setting and shows
 * them. A completed click sends a request per unit and shows the wanted value at once; a later
 * Update replaces it with what the units then hold.
 */
#include "screens/MoveModeDial.h"

#include "client/WorldClient.h"
#include "models/Figure.h"
#include "client/PlayerClient.h"
#include "screens/BattleScreen.h"
#include "screens/HudControl.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCornerX = 0.0f;
constexpr float kCornerY = 600.0f;
constexpr float kPointerDepth = 8.0f;
constexpr float kSectorDepth = 10.0f;
constexpr float kPointerRadius = 73.0f;
constexpr float kSectorRadius = 80.0f;
constexpr float kTextureU = 2.0f;
constexpr float kTextureV = 254.0f;
constexpr float kSectorIdle = 0.7f;
constexpr float kSectorLit = 1.0f;
constexpr double kSectorDegrees = 22.5;
// Centre pictures: setting 1, setting 0, none or mixed.
constexpr float kSettingOnOffset = 0.0f;
constexpr float kSettingOffOffset = 0.3359375f;
constexpr float kNoSettingOffset = 0.48046875f;

constexpr const char* kClickSound = "buttons\\battle\\click.wav";

constexpr int32_t kCentreTip = 10500;
constexpr int32_t kSwarmAction = 27;
constexpr int32_t kFirstModeTip = 10501;
constexpr int32_t kFirstModeAction = 23;

// A unit's movement mode is its wanted posture as the server last sent it, so
// a refused posture or a run that ran out of mana shows as it is. A resting
// unit sets off at the walking pace.
int32_t ModeOf(const CUnit& unit) {
    // A posture outside 0 to 3, such as -1 or 4, reads as 2, so Update never takes a unit's mode
    // for kNone or kMixed.
    constexpr int32_t kWalkMode = 2;
    const int32_t posture = unit.desiredPosture;
    return posture >= 0 && posture < CMoveModeDial::kModeCount ? posture : kWalkMode;
}

// Turns polar coordinates about the corner (0, 600) into whole screen units. Screen y grows
// downwards, so the sine is subtracted, and the casts cut off fractions: radius 34 at 45 degrees
// gives (24.04, 575.96), stored as (24, 575).
CInterface3D::SPoint DialPoint(double r, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {static_cast<int32_t>(r * std::cos(a)), static_cast<int32_t>(600.0 - r * std::sin(a))};
}

} // namespace

CMoveModeDial::CMoveModeDial(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {}

CMoveModeDial::~CMoveModeDial() = default;

int CMoveModeDial::Create() {
    SetRect({0, 520, 80, 600});
    const CInterface3D::SPoint centre[] = {{0, 600},
                                           DialPoint(34.0, 0.0),
                                           DialPoint(34.0, 22.5),
                                           DialPoint(34.0, 45.0),
                                           DialPoint(34.0, 67.5),
                                           DialPoint(34.0, 90.0)};
    // The centre must be added before the sectors: it becomes hot spot 0 and the sectors 1 to 4,
    // the numbers OnLButtonUp relies on. It ends at radius 34 and the sectors start at 35, so the
    // areas do not overlap.
    CHotSpot& centreSpot = AddHotSpot();
    SetConvexHotSpot(centreSpot, centre);
    centreSpot.SetTooltip(kCentreTip, 1, kSwarmAction);
    for (int32_t i = 1; i <= kModeCount; ++i) {
        const double from = kSectorDegrees * (i - 1);
        const double to = kSectorDegrees * i;
        const CInterface3D::SPoint corners[] = {DialPoint(35.0, from), DialPoint(35.0, to), DialPoint(80.0, to),
                                                DialPoint(80.0, from)};
        CHotSpot& sector = AddHotSpot();
        SetConvexHotSpot(sector, corners);
        sector.SetTooltip(kFirstModeTip + i - 1, 1, kFirstModeAction + i - 1);
    }

    // The tip lies at the figure's own origin with the base 17 units away, so SetMode can place
    // the tip by position and swing the base by rotation.
    if (CI3DFigure* pointer = AddFigure(nullptr)) {
        pointer->SetTriangle(kPointerDepth, 100.0f, 0.0f, 0.0f, 17.0f, 11.0f, 17.0f, -11.0f, 104.0f, 19.0f, 115.0f,
                             2.0f, 93.0f, 2.0f);
        dialFigures[kPointer] = pointer;
    }
    // Each sector is a single triangle from the corner to two points of the arc, so its outer edge
    // is a straight chord. The texture points use the same offsets from (2, 254), one texel per
    // screen unit.
    for (int32_t i = 0; i < kModeCount; ++i) {
        const float a0 = static_cast<float>(kSectorDegrees * i) * kPi / 180.0f;
        const float a1 = static_cast<float>(kSectorDegrees * (i + 1)) * kPi / 180.0f;
        if (CI3DFigure* sector = AddFigure(nullptr)) {
            sector->SetTriangle(kSectorDepth, 100.0f, kCornerX, kCornerY, kSectorRadius * std::cos(a0),
                                kCornerY - kSectorRadius * std::sin(a0), kSectorRadius * std::cos(a1),
                                kCornerY - kSectorRadius * std::sin(a1), kTextureU, kTextureV,
                                kTextureU + kSectorRadius * std::cos(a0), kTextureV - kSectorRadius * std::sin(a0),
                                kTextureU + kSectorRadius * std::cos(a1), kTextureV - kSectorRadius * std::sin(a1));
            SetFigureColour(sector, kSectorIdle);
            dialFigures[static_cast<size_t>(kCrawlSector + i)] = sector;
        }
    }
    if (CI3DFigure* button = AddFigure(nullptr)) {
        button->SetDisc(kPointerDepth, 80.0f, kCornerX, kCornerY, 32.0f, 16, kTextureU, kTextureV, 32.0f);
        dialFigures[kCentre] = button;
    }
    // The start state is set only now because both calls write to the figures made above.
    SetMode(kNone);
    ShowSetting(kNone);
    return 1;
}

// Any value but 0 and 1 falls through to the third picture, so kNone and kMixed look alike.
float CMoveModeDial::CentreOffset(int32_t value) {
    if (value == 1)
        return kSettingOnOffset;
    if (value == 0)
        return kSettingOffOffset;
    return kNoSettingOffset;
}

void CMoveModeDial::ShowSetting(int32_t value) {
    setting = value;
    if (CI3DFigure* button = dialFigures[kCentre])
        button->textureOffsetU = CentreOffset(value);
}

void CMoveModeDial::SetMode(int32_t newMode) {
    mode = newMode;
    if (CI3DFigure* pointer = dialFigures[kPointer]) {
        pointer->visible = newMode >= 0 ? 1 : 0;
        if (newMode >= 0) {
            // This is the middle of the sector: mode 2 gives 5/16 of pi, or 56.25 degrees, halfway
            // between 45 and 67.5.
            const float a = static_cast<float>(2 * newMode + 1) * kPi / 16.0f;
            // The orientation is reset first, so that the turn is measured from the unrotated
            // pointer and not from the last mode's.
            pointer->localOrientation = CQuaternion{};
            pointer->Rotate({0.0f, 0.0f, -1.0f}, a);
            pointer->worldOrientation = pointer->localOrientation;
            pointer->SetScreenPosition(kPointerRadius * std::cos(a), kCornerY - kPointerRadius * std::sin(a),
                                       kPointerDepth);
        }
    }
    // A negative mode matches no sector, so all four go idle while the pointer is hidden.
    for (int32_t i = 0; i < kModeCount; ++i)
        SetFigureColour(dialFigures[static_cast<size_t>(kCrawlSector + i)], i == newMode ? kSectorLit : kSectorIdle);
}

CPlayerClient* CMoveModeDial::PlayerLink() const {
    return GetResources().GetPlayerClient();
}

void CMoveModeDial::Update() {
    // Without a player link the dial keeps what it last showed.
    if (PlayerLink() == nullptr)
        return;
    int32_t commonMode = kNone;
    int32_t commonSetting = kNone;
    for (CUnit* unit : owner.GetSelectedUnits()) {
        if (unit == nullptr)
            continue;
        const int32_t unitMode = ModeOf(*unit);
        const int32_t unitSetting = unit->playerSetting;
        // kNone means no unit counted yet. Once two units differ, kMixed can equal no later mode
        // and so sticks: modes 1, 1, 3 give 1, 1, -2. An empty selection leaves -1.
        commonMode = commonMode == kNone ? unitMode : (commonMode == unitMode ? commonMode : kMixed);
        commonSetting = commonSetting == kNone ? unitSetting : (commonSetting == unitSetting ? commonSetting : kMixed);
    }
    SetMode(commonMode);
    ShowSetting(commonSetting);
}

void CMoveModeDial::ToggleSetting() {
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    const std::vector<CUnit*> selected = owner.GetSelectedUnits();
    bool allOn = !selected.empty();
    for (const CUnit* unit : selected)
        if (unit != nullptr && unit->playerSetting != 1)
            allOn = false;
    // The setting goes off only when it is on for the whole selection; units with 1 and 0 all get
    // 1. With nothing selected no request is sent and the picture alone changes.
    const int32_t newSetting = allOn ? 0 : 1;
    if (CPlayerClient* link = PlayerLink())
        for (CUnit* unit : selected)
            if (unit != nullptr)
                link->SendUnitSetting(unit, static_cast<uint8_t>(newSetting));
    ShowSetting(newSetting);
}

// ---- Input ----

void CMoveModeDial::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    // A press only takes the mouse for the spot; the action waits for the release.
    TakeMouseOnSpot(HotSpotAt(x, y));
}

void CMoveModeDial::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = ReleaseMouseOnSpot(HotSpotAt(x, y));
    if (spot < 0)
        return;
    if (spot == kCentreSpot) {
        ToggleSetting();
        return;
    }
    CPlayerClient* link = PlayerLink();
    if (link == nullptr)
        return;
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    // Sector spots start at 1 and modes at 0, so spot 3 asks for mode 2.
    const int32_t newMode = spot - 1;
    for (CUnit* unit : owner.GetSelectedUnits())
        if (unit != nullptr)
            link->SendBehaviour(unit, static_cast<uint8_t>(newMode));
    SetMode(newMode);
}

void CMoveModeDial::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
}

int CMoveModeDial::OnMouseWheel(int32_t /*keys*/, int32_t /*delta*/, int32_t x, int32_t y) {
    // The wheel does nothing on the dial but is marked as handled there; elsewhere 0 is returned.
    if (HotSpotAt(x, y) < 0)
        return 0;
    handled = 1;
    return 1;
}
