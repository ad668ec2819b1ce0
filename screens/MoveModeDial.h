#pragma once

// CMoveModeDial: the quarter dial in the bottom left corner: the common
// movement mode of the selected units (crawl, sneak, walk, run) on four
// sectors, and the centre button with their common per-unit player setting,
// which it switches for all of them. Requests go through the own player link
// (53 for a mode, 59 for the setting). Owned by the battle screen; main
// thread only.

#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>

class CBattleScreen;
class CI3DFigure;
class CPlayerClient;

class CMoveModeDial : public CInterfaceWindow {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kMixed = -2;
    static constexpr int32_t kModeCount = 4;
    enum EHotSpot : int32_t { kCentreSpot, kCrawlSpot, kSneakSpot, kWalkSpot, kRunSpot, kHotSpotCount };
    enum EFigure : int32_t { kPointer, kCrawlSector, kSneakSector, kWalkSector, kRunSector, kCentre, kFigureCount };

    CMoveModeDial(CInterface3D& root, CBattleScreen& owner);
    ~CMoveModeDial() override;

    // Lays the dial out; answers 1.
    int Create() override;
    // Points the dial: 0 crawl, 1 sneak, 2 walk, 3 run, -1 none, -2 mixed.
    void SetMode(int32_t newMode);
    int32_t GetMode() const { return mode; }
    // The selected units' common setting: 0 or 1, -1 none, -2 mixed.
    int32_t GetSetting() const { return setting; }
    // The centre button's action: toggles the setting of the selected units.
    void ToggleSetting();
    // The centre picture's column for a setting.
    static float CentreOffset(int32_t setting);

    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    CI3DFigure* GetDialFigure(EFigure which) const { return dialFigures[static_cast<size_t>(which)]; }

private:
    void ShowSetting(int32_t value);
    CPlayerClient* PlayerLink() const;

    CBattleScreen& owner;
    int32_t mode = kNone;
    int32_t setting = kNone;
    std::array<CI3DFigure*, kFigureCount> dialFigures{};
};
