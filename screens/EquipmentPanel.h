#pragma once

// CEquipmentPanel: what the shown member holds: four weapon cells on the
// left of the row, four quick-item cells on the right (counted from the
// right edge), and in the camp the seven armour places on a body picture
// below them. The selected weapon and a chosen quick item are framed. A
// right click on a weapon (in the camp) makes it the selected one.
//
// The member is read from the screen each time; the panel keeps no item.
// Main thread only; a child of its inventory screen.

#include "screens/CampPanel.h"

#include <array>
#include <cstdint>

class CItem;
class CPartyMember;

class CEquipmentPanel : public CCampPanel {
public:
    static constexpr int32_t kWeaponCode = 2;
    static constexpr int32_t kQuickItemCode = 3;
    static constexpr int32_t kFirstArmorCode = 4;
    static constexpr int32_t kArmorPlaces = 7;
    // Where each armour body position sits on the body picture.
    static constexpr std::array<std::array<int32_t, 2>, kArmorPlaces> kArmorCentres{{
        {250, 150}, {250, 300}, {250, 450}, {550, 150}, {550, 350}, {550, 450}, {550, 250}}};

    explicit CEquipmentPanel(CInventoryScreen& owner);

    // The cells, frames and (with the body) the armour places and the four body quads.
    void Create(bool withBody);
    bool HasBody() const { return withBody; }
    // The member's selected weapon becomes that weapon (or none); the framed
    // quick item that one.
    void HighlightWeapon(CItem* item);
    void HighlightQuickItem(CItem* item);
    int32_t GetHighlightedQuickItem() const { return highlightedQuickItem; }

    // The armour the member wears at a body position, or null.
    static CItem* WornArmorAt(const CPartyMember& member, int32_t position);

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    void OnRButtonDown(int32_t keys, int32_t x, int32_t y) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    bool withBody = false;
    int32_t highlightedQuickItem = -1;
};
