/*
 * Shows a parts basket as a board of cells and tells callers which item lies under a point. Create
 * stores the borrowed basket and lays out the hot spots. No cell contents are kept:
 * GetItemAtPoint, Draw and GetGlow each walk the basket again, so a moved item shows up at the
 * next call. Draw also advances the pulse time that GetGlow turns into colours.
 */
#include "screens/ItemConstructorPanel.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "render/Visualizator3D.h"
#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"
#include "screens/UnitModelView.h"
#include "server/Party.h"
#include "ui/HotSpot.h"
#include "ui/ItemIcons.h"

#include <algorithm>

namespace {

using constructor_glow::NthOf;
using constructor_glow::PartX;
using constructor_glow::PartY;

constexpr float kPartLayer = 6.0f;
// Half the side of the clipping box, which is thus 70 wide inside a cell 100 wide.
constexpr int32_t kBoxHalf = 35;

bool IsEquipmentPart(const CItem* item) {
    return item != nullptr && (item->GetKind() == itemkind::kWeapon || item->GetKind() == itemkind::kArmor ||
                               item->GetKind() == itemkind::kQuickItem);
}

// The material units on the board, one cell each.
int32_t MaterialUnits(const CParty* list) {
    // A stack takes one cell per unit, and a count below 1 still takes one, as in MaterialInCell;
    // the two must agree or the glow would start at the wrong cell.
    int32_t units = 0;
    if (list != nullptr)
        for (const CItem* item : list->items)
            if (IsMaterialItem(item))
                units += std::max(item->count, 1);
    return units;
}

// Walks the stacks, taking each one's units off the cell number until it drops below zero. With
// stacks of 3 and 2, cell 3 becomes 0 after the first and -2 after the second, so the second stack
// is the answer; cell 5 ends at 0 and gives null.
CItem* MaterialInCell(const CParty* list, int32_t cell) {
    if (list == nullptr)
        return nullptr;
    for (CItem* item : list->items) {
        if (!IsMaterialItem(item))
            continue;
        cell -= std::max(item->count, 1);
        if (cell < 0)
            return item;
    }
    return nullptr;
}

// Draws the item so that it shows only inside the box around its centre.
void DrawClipped(CCampPanel& panel, CVisualizator3D& renderer, CItem* item, float x, float y) {
    if (item == nullptr)
        return;
    CDXDirect3DDevice* device = renderer.GetDevice();
    CInterface3D* root = panel.GetInterface();
    const CInterface3D::SRect everywhere{0, 0, 800, 600};
    const CInterface3D::SRect box{static_cast<int32_t>(x) - kBoxHalf, static_cast<int32_t>(y) - kBoxHalf,
                                  static_cast<int32_t>(x) + kBoxHalf, static_cast<int32_t>(y) + kBoxHalf};
    if (device != nullptr && root != nullptr) {
        // Batched drawing must go out before the depth changes, or it would be tested against the
        // mask. Depth 0 everywhere then blocks the picture, and depth 1 reopens the box: for a
        // centre of (250, 300), x 215 to 285 and y 265 to 335.
        device->FlushBatch();
        unit_model_view::ClearDepth(*device, *root, std::span(&everywhere, 1), 0.0f);
        unit_model_view::ClearDepth(*device, *root, std::span(&box, 1), 1.0f);
    }
    panel.GetOwner().DrawItem(renderer, {item, x, y, kPartLayer, 100.0f, panel.GetPanelKind()});
    if (device != nullptr && root != nullptr) {
        // The picture itself may still be batched, so it is flushed while the mask stands; only
        // then is the depth reset for what is drawn next.
        device->FlushBatch();
        unit_model_view::ClearDepth(*device, *root, std::span(&everywhere, 1), 1.0f);
    }
}

} // namespace

CItemConstructorPanel::CItemConstructorPanel(CInventoryScreen& screen)
    : CCampPanel(screen, static_cast<int32_t>(EPanelKind::ItemConstructor)) {}

void CItemConstructorPanel::Create(CParty* parts) {
    list = parts;
    constructor_glow::BuildBoard(*this, "constritem");
    // The order of these calls must follow the cell constants, because GetItemAtPoint compares hot
    // spot indexes with them.
    AddHotSpot().SetRect(200, 250, 300, 350);
    AddHotSpot().SetRect(300, 200, 400, 300);
    AddHotSpot().SetRect(300, 300, 400, 400);
    constructor_glow::AddPartCells(*this, kMaterialCells);
}

std::vector<CSpellConstructorPanel::SGlow> CItemConstructorPanel::GetGlow() const {
    std::vector<CSpellConstructorPanel::SGlow> glow;
    if (NthOf(list, IsEquipmentPart, 0) != nullptr)
        return glow;
    const SItemPrototype* shape = camp_rules::GetInstructionShape(NthOf(list, IsInstructionItem, 0));
    if (shape == nullptr) {
        glow.push_back({kEquipmentCell, constructor_glow::Yellow(phase)});
        glow.push_back({kInstructionCell, constructor_glow::Yellow(phase)});
        return glow;
    }
    // Capped at the eight cells there are, so a shape asking for 12 units counts as filled at 8.
    // With 5 needed and 2 held, material cells 2 to 4 pulse, which are board cells 5 to 7.
    const int32_t needed = static_cast<int32_t>(std::min<uint32_t>(shape->materialUnits, kMaterialCells));
    const int32_t held = MaterialUnits(list);
    if (held < needed) {
        for (int32_t cell = held; cell < needed; ++cell)
            glow.push_back({kFirstMaterialCell + cell, constructor_glow::Yellow(phase)});
    } else {
        glow.push_back({kSpellCell, constructor_glow::Blue(phase)});
    }
    return glow;
}

CItem* CItemConstructorPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    if (!IsVisible())
        return nullptr;
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kEquipmentCell) {
        // The code is set even when the cell turns out empty, so a null item with a non-zero code
        // means an empty cell, and with zero no cell at all.
        cellCode = 13;
        return NthOf(list, IsEquipmentPart, 0);
    }
    if (spot == kInstructionCell) {
        cellCode = 14;
        return NthOf(list, IsInstructionItem, 0);
    }
    if (spot == kSpellCell) {
        cellCode = 16;
        return NthOf(list, IsSpellItem, 0);
    }
    if (spot >= kFirstMaterialCell && spot < kFirstMaterialCell + kMaterialCells) {
        cellCode = 15;
        return MaterialInCell(list, spot - kFirstMaterialCell);
    }
    return nullptr;
}

int CItemConstructorPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    CCampPanel::Draw(renderer);
    DrawClipped(*this, renderer, NthOf(list, IsEquipmentPart, 0), 250.0f, 300.0f);
    DrawClipped(*this, renderer, NthOf(list, IsInstructionItem, 0), 350.0f, 250.0f);
    CInventoryScreen& screen = GetOwner();
    screen.DrawItem(renderer, {NthOf(list, IsSpellItem, 0), 350.0f, 350.0f, kPartLayer, 100.0f, GetPanelKind()});
    for (int32_t i = 0; i < kMaterialCells; ++i)
        screen.DrawItem(renderer, {MaterialInCell(list, i), PartX(i), PartY(i), kPartLayer, 100.0f, GetPanelKind()});
    // The pulse time stands still while equipment lies on the board, when GetGlow returns nothing.
    // Frame time comes in milliseconds, the phase runs in seconds.
    if (NthOf(list, IsEquipmentPart, 0) == nullptr)
        AdvanceGlow(static_cast<float>(renderer.GetFrameTime()) / 1000.0f);
    constructor_glow::DrawGlows(*this, renderer, GetGlow());
    return 1;
}
