#pragma once

// CBattleClock: the quarter dial in the bottom right corner: the day dial
// turning with the world clock's hour, a pointer on the pause, normal and
// double speed sectors, gears that run with the game, and the centre button
// that opens the objectives and blinks while a new objective waits unseen.
// The speed is global (the tick length) and mirrored in the interface's saved
// clock state. In a network game the speed sectors do nothing; pause still
// goes to the server. Owned by the battle screen; main thread only.

#include "screens/HudControl.h"
#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <utility>
#include <functional>

class CBattleScreen;
class CI3DFigure;

class CBattleClock : public CInterfaceWindow {
public:
    enum EHotSpot : int32_t { kPauseSpot, kNormalSpot, kFastSpot, kObjectivesSpot, kHotSpotCount };
    enum EFigure : int32_t { kDayDial, kPointer, kGear0, kGear1, kGear2, kGear3, kCentre, kBackRing, kFigureCount };

    CBattleClock(CInterface3D& root, CBattleScreen& owner);
    ~CBattleClock() override;

    // The saved speed: 0 normal, 1 double.
    using CInterfaceWindow::Create;
    void Create(int32_t doubleSpeed);
    void SetSpeed(int32_t doubleSpeed) { speed = doubleSpeed != 0 ? 1 : 0; }
    int32_t GetSpeed() const { return speed; }
    // A new objective arrived (the objectives button blinks) or was seen.
    void SetNewObjective(bool on) { newObjective = on ? 1 : 0; }
    bool HasNewObjective() const { return newObjective != 0; }

    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    float GetBlinkPhase() const { return blinkPhase; }
    float GetGearPhase() const { return gearPhase; }
    CI3DFigure* GetClockFigure(EFigure which) const { return clockFigures[static_cast<size_t>(which)]; }

    // Where the frame's seconds come from (the renderer's frame time unless set).
    void SetFrameSeconds(std::function<float()> source) { frameTime.source = std::move(source); }

private:
    void ApplySpeed(int32_t doubleSpeed);
    // Opens the objectives screen on the party's zone.
    void OpenObjectives();
    float FrameSeconds() const { return frameTime.Seconds(); }

    CBattleScreen& owner;
    SHudFrameTime frameTime;
    int32_t speed = 0;
    uint8_t newObjective = 0;
    float blinkPhase = 0.0f;
    float gearPhase = 0.0f;
    std::array<CI3DFigure*, kFigureCount> clockFigures{};
};
