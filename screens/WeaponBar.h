#pragma once

// CWeaponBar: the weapons of the one selected unit as small pictures in a row
// along the bottom edge; the weapon in use stands raised and drawn larger. A
// release over another weapon makes the unit switch to it (the weapon choice
// request through the own player link).
//
// Pictures are made for the filled weapon slots in slot order, so a unit
// whose slots have a gap shows its weapons side by side; the bar keeps which
// slot each picture shows and sends, raises and describes by that slot. A
// weapon without a figure of its own is drawn as a flat picture of its image.
//
// Owned by the battle screen, which attaches its item texture as the bar's
// first texture; main thread only.

#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CBattleScreen;
class CItem;
class CUnit;

class CWeaponBar : public CInterfaceWindow {
public:
    static constexpr int32_t kMaxWeapons = 4;
    // The hot spot a tooltip names with the key of the first weapon action.
    static constexpr int32_t kFirstWeaponAction = 38;

    CWeaponBar(CInterface3D& root, CBattleScreen& owner);
    ~CWeaponBar() override;

    // Rebuilds the bar for a unit, or empties it for none.
    void Show(CUnit* unit);
    // One more weapon picture.
    void AddWeapon(const std::string& figureName, const std::string& imageName);
    // Places one weapon figure raised or lowered.
    void SetRaised(int32_t figureIndex, bool raised);
    // What a release over hot spot `index` does (the weapon keys): raises
    // that weapon when it exists and is not the raised one, and sends the choice.
    void ChooseWeapon(int32_t index);

    int Draw(CVisualizator3D& renderer) override;
    // Follows the unit's weapon choice when it changed elsewhere.
    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetWeaponCount() const { return weaponCount; }
    int32_t GetRaisedIndex() const { return raisedIndex; }
    CUnit* GetUnit() const { return unit; }
    // The weapon slot a picture shows, -1 beyond the count.
    int32_t GetSlotOfFigure(int32_t figureIndex) const;
    // The picture of a weapon slot, -1 when the slot is not shown.
    int32_t GetFigureOfSlot(int32_t slot) const;
    CI3DFigure* GetWeaponFigure(int32_t figureIndex) const;

private:
    // The unit's weapon choice as the client world keeps it.
    int32_t CurrentWeaponSlot() const;
    // The hot spot under the point when it shows a weapon, else -1.
    int32_t WeaponSpotAt(int32_t x, int32_t y) const;
    std::string WeaponTooltip(const CItem& weapon) const;

    CBattleScreen& owner;
    std::vector<std::string> labels;
    int32_t weaponCount = 0;
    int32_t raisedIndex = -1;
    CUnit* unit = nullptr;
    std::array<CI3DFigure*, kMaxWeapons> weaponFigures{};
    std::array<int32_t, kMaxWeapons> slotOfFigure{-1, -1, -1, -1};
};
