/*
 * Draws and runs the quarter-round clock in the bottom right corner: a dial turned by the hour, a
 * pointer for pause and speed, circling arrows and a centre button that opens the objectives.
 * Create builds the hot spots and figures, and Update places and colours the figures each frame.
 * Clicks act on release, in OnLButtonUp, which requests a pause or changes the speed. Update reads
 * the client's pause state and the speed afresh, so the picture follows those and not the click
 * itself.
 */
#include "screens/BattleClock.h"

#include "app/LoopTiming.h"
#include "client/WorldClient.h"
#include "models/Figure.h"
#include "render/Visualizator3D.h"
#include "screens/BattleScreen.h"
#include "screens/HudControl.h"
#include "screens/ObjectivesScreen.h"
#include "server/session/Game.h"
#include "server/WorldAccess.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCornerX = 800.0f;
constexpr float kCornerY = 600.0f;
constexpr float kDialDepth = 10.0f;
constexpr float kPointerDepth = 8.0f;
constexpr float kGearDepth = 8.206f;
constexpr float kBackDepth = 12.0f;
constexpr float kTextureU = 174.0f;
constexpr float kTextureV = 81.0f;
constexpr float kPointerRadius = 73.0f;
constexpr float kGearRadius = 30.0f;
constexpr float kGearScale = 0.4f;
constexpr float kGearStep = kPi / 6.0f;
// Pointer angles (degrees from the left edge upward) of pause, double and normal speed.
constexpr float kPausedAngle = 165.0f;
constexpr float kFastAngle = 105.0f;
constexpr float kNormalAngle = 135.0f;

constexpr const char* kClockSound = "buttons\\battle\\clock.wav";
constexpr const char* kClickSound = "buttons\\battle\\click.wav";

constexpr int32_t kPauseTip = 10400;
constexpr int32_t kObjectivesTip = 10401;
constexpr int32_t kSlowerTip = 10402;
constexpr int32_t kFasterTip = 10403;
constexpr int32_t kPauseAction = 1;
constexpr int32_t kDecelAction = 2;
constexpr int32_t kAccelAction = 3;
constexpr int32_t kObjectivesAction = 4;

// A point of the dial at radius r and angle a (degrees from the left edge upward).
CInterface3D::SPoint DialPoint(double r, double degrees) {
    // Zero degrees points left and 90 up, and the result is cut to whole pixels: radius 80 at 30
    // degrees gives x 800 - 69.28, cut to 730, and y 600 - 40 = 560.
    const double a = degrees * std::numbers::pi / 180.0;
    return {static_cast<int32_t>(kCornerX - r * std::cos(a)), static_cast<int32_t>(kCornerY - r * std::sin(a))};
}

} // namespace

CBattleClock::CBattleClock(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {}

CBattleClock::~CBattleClock() = default;

void CBattleClock::Create(int32_t doubleSpeed) {
    SetRect({720, 520, 800, 600});
    const bool networked = GetGame().IsNetworkGame();
    // The loop index is compared with the same spot constants that OnLButtonUp tests, so the
    // sectors must be added in this order and before the centre.
    for (int32_t i = 0; i < 3; ++i) {
        const CInterface3D::SPoint corners[] = {DialPoint(80.0, 30.0 * i), DialPoint(80.0, 30.0 * (i + 1)),
                                                DialPoint(35.0, 30.0 * (i + 1)), DialPoint(35.0, 30.0 * i)};
        CHotSpot& sector = AddHotSpot();
        SetConvexHotSpot(sector, corners);
        // In a network game the speed sectors get no tooltip or action, and OnLButtonUp skips the
        // speed change, but they stay hot spots and still mark the mouse event as handled.
        if (i == kPauseSpot)
            sector.SetTooltip(kPauseTip, 1, kPauseAction);
        else if (!networked)
            sector.SetTooltip(i == kNormalSpot ? kSlowerTip : kFasterTip, 1,
                              i == kNormalSpot ? kDecelAction : kAccelAction);
    }
    // The corner itself closes the polygon. Radius 34 stays just inside the sectors' inner radius
    // of 35, which keeps the centre apart from them.
    const CInterface3D::SPoint centre[] = {
        {800, 600}, DialPoint(34.0, 0.0), DialPoint(34.0, 30.0), DialPoint(34.0, 60.0), DialPoint(34.0, 90.0)};
    CHotSpot& objectives = AddHotSpot();
    SetConvexHotSpot(objectives, centre);
    objectives.SetTooltip(kObjectivesTip, 1, kObjectivesAction);

    if (CI3DFigure* dial = AddFigure(nullptr)) {
        dial->SetDisc(kDialDepth, 80.0f, kCornerX, kCornerY, 65.0f, 16, kTextureU, kTextureV, 65.0f);
        clockFigures[kDayDial] = dial;
    }
    if (CI3DFigure* pointer = AddFigure(nullptr)) {
        pointer->SetTriangle(kPointerDepth, 100.0f, 0.0f, 0.0f, 17.0f, 11.0f, 17.0f, -11.0f, 104.0f, 19.0f, 115.0f,
                             2.0f, 93.0f, 2.0f);
        clockFigures[kPointer] = pointer;
    }
    for (int32_t k = kGear0; k <= kGear3; ++k)
        if (CI3DFigure* gear = AddHudArrow(*this, kGearScale, kGearDepth)) {
            // Parked outside the 800 by 600 area until the first Update puts the arrow on its
            // circle.
            gear->SetScreenPosition(1000.0f, 1000.0f, kGearDepth);
            clockFigures[static_cast<size_t>(k)] = gear;
        }
    if (CI3DFigure* button = AddFigure(nullptr)) {
        button->SetDisc(kPointerDepth, 80.0f, kCornerX, kCornerY, 32.0f, 16, kTextureU, kTextureV, 32.0f);
        clockFigures[kCentre] = button;
    }
    if (CI3DFigure* back = AddFigure(nullptr)) {
        back->SetDisc(kBackDepth, 80.0f, kCornerX, kCornerY, 80.0f, 16, kTextureU, kTextureV, 80.0f);
        clockFigures[kBackRing] = back;
    }

    ApplySpeed(doubleSpeed);
    newObjective = 0;
    gearPhase = 0.0f;
}

void CBattleClock::ApplySpeed(int32_t doubleSpeed) {
    // SetSpeed goes first because the tick length and the saved state are taken from speed, not
    // from the argument.
    SetSpeed(doubleSpeed);
    TickLength = speed != 0 ? kFastTickLength : kNormalTickLength;
    interfaceRoot->GetSavedState().value3 = speed;
}

void CBattleClock::Update() {
    const float t = FrameSeconds();
    interfaceRoot->GetSavedState().value3 = speed;
    float hour = 0.0f;
    float rate = 0.0f;
    GetResources().GetTime(hour, rate);

    blinkPhase += t;
    // The phase accumulates, so a single NaN or infinite frame time would otherwise spoil it for
    // good.
    if (!std::isfinite(blinkPhase) || blinkPhase < 0.0f)
        blinkPhase = 0.0f;
    blinkPhase -= std::floor(blinkPhase);
    // The brightness swings between 1.0 at phase 0 and 0.4 at phase 0.5. The paused dial uses 1.4
    // - b, the same range in opposite step.
    const float b = 0.3f * std::cos(2.0f * kPi * blinkPhase) + 0.7f;

    CI3DFigure* dial = clockFigures[kDayDial];
    CI3DFigure* pointer = clockFigures[kPointer];
    float angle = kNormalAngle;
    if (CWorldAccess::IsClientPaused() != 0) {
        SetFigureColour(dial, 1.4f - b);
        angle = kPausedAngle;
        if (pointer != nullptr)
            pointer->visible = blinkPhase > 0.5f ? 1 : 0;
    } else {
        SetFigureColour(dial, 1.0f);
        if (pointer != nullptr)
            pointer->visible = 1;
        angle = speed != 0 ? kFastAngle : kNormalAngle;
        // The arrows circle at half pace at normal speed; a pause leaves the phase alone, so they
        // stand still.
        gearPhase += speed != 0 ? t : t / 2.0f;
        // The arrows sit one step apart, so taking a step off the phase moves each onto its
        // neighbour's former place and the wrap does not show.
        while (gearPhase > kGearStep)
            gearPhase -= kGearStep;
    }
    if (pointer != nullptr) {
        // This angle runs counter-clockwise from the right, unlike DialPoint's: 165 degrees lands
        // near (729, 581), the middle of the lowest sector, which spans 0 to 30 there.
        const float a = angle * kPi / 180.0f;
        // Starting from the default orientation makes the turn absolute; otherwise each frame's
        // rotation would add to the last.
        pointer->localOrientation = CQuaternion{};
        pointer->Rotate({0.0f, 0.0f, -1.0f}, a);
        pointer->worldOrientation = pointer->localOrientation;
        pointer->SetScreenPosition(kCornerX + kPointerRadius * std::cos(a), kCornerY - kPointerRadius * std::sin(a),
                                   kPointerDepth);
    }
    // One turn takes 24 hours, and the offset makes hour 9 a full turn, the same as no turn.
    TurnFigure(dial, (hour + 15.0f) * kPi / 12.0f);
    for (int32_t k = 0; k < 4; ++k) {
        CI3DFigure* gear = clockFigures[static_cast<size_t>(kGear0 + k)];
        if (gear == nullptr)
            continue;
        // Angles from -90 to 0 degrees lie in the visible quarter. At phase 0 the arrows stand at
        // -15, -45, -75 and -105, so the fourth waits outside and enters as the first leaves.
        const float g = gearPhase - kPi / 12.0f - static_cast<float>(k) * kGearStep;
        TurnFigure(gear, g);
        gear->SetScreenPosition(kCornerX + kGearRadius * std::sin(g), kCornerY - kGearRadius * std::cos(g), kGearDepth);
    }
    // The centre keeps blinking until a click on it clears newObjective.
    SetFigureColour(clockFigures[kCentre], newObjective != 0 ? b : 1.0f);
}

// ---- Input ----

void CBattleClock::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(HotSpotAt(x, y));
}

void CBattleClock::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    if (!ReleaseMouse())
        return;
    // The spot under the release point decides the action, even if the press began on another one.
    const int32_t spot = HotSpotAt(x, y);
    switch (spot) {
    case kPauseSpot:
        interfaceRoot->PlayInterfaceSound(kClockSound, false);
        CWorldAccess::RequestPause(CWorldAccess::IsClientPaused() == 0);
        break;
    case kNormalSpot:
    case kFastSpot:
        if (GetGame().IsNetworkGame())
            break;
        // Choosing a speed also ends a pause, even when that speed is already set.
        if (CWorldAccess::IsClientPaused() != 0)
            CWorldAccess::RequestPause(false);
        ApplySpeed(spot == kFastSpot ? 1 : 0);
        interfaceRoot->PlayInterfaceSound(kClockSound, false);
        break;
    case kObjectivesSpot:
        newObjective = 0;
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        OpenObjectives();
        break;
    default:
        break;
    }
    if (spot >= 0)
        handled = 1;
}

void CBattleClock::OpenObjectives() {
    CObjectivesScreen::PushForPartyZone(*interfaceRoot, GetResources());
}

void CBattleClock::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
}

int CBattleClock::OnMouseWheel(int32_t /*keys*/, int32_t /*delta*/, int32_t x, int32_t y) {
    // Only the hot spots claim the wheel; elsewhere in the window's rectangle it is reported as
    // unused.
    if (HotSpotAt(x, y) < 0)
        return 0;
    handled = 1;
    return 1;
}
