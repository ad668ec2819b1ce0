#pragma once

// CItemConstructorPanel: the camp's item construction board: equipment to
// take apart, or an instruction with its materials and an optional spell
// item. Cells still to fill pulse: the equipment and instruction cells while
// the board is empty; the material cells the instruction's shape still
// needs; then the spell item's cell. Nothing pulses while equipment lies
// there. Large pictures are cut off at their cell's box.
//
// The parts basket is not owned. Main thread only; a child of the camp screen.

#include "screens/CampPanel.h"
#include "screens/SpellConstructorPanel.h"

#include <cstdint>
#include <vector>

class CParty;

class CItemConstructorPanel : public CCampPanel {
public:
    static constexpr int32_t kEquipmentCell = 0;
    static constexpr int32_t kInstructionCell = 1;
    static constexpr int32_t kSpellCell = 2;
    static constexpr int32_t kFirstMaterialCell = 3;
    static constexpr int32_t kMaterialCells = 8;

    explicit CItemConstructorPanel(CInventoryScreen& owner);

    void Create(CParty* parts);
    CParty* GetList() const { return list; }
    std::vector<CSpellConstructorPanel::SGlow> GetGlow() const;
    void AdvanceGlow(float seconds) { phase += seconds; }

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    CParty* list = nullptr;
    float phase = 0.0f;
};
