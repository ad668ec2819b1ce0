/*
 * Lays out a 4 x 4 grid of cells on a camp panel and draws two baskets into it, each list filling
 * its cells in order. Build adds one hot spot per cell, so the index of a hit hot spot is the cell
 * number that CellAt returns and GetItemAtPoint turns back into a list position. DrawEntries and
 * GetItemAtPoint both skip null entries; if they differed in that, a click would pick another item
 * than the one drawn. Create has to come first, as it sets the lists, the price kinds and the
 * surface that Draw works with.
 */
#include "screens/TradePanel.h"

#include "items/Item.h"
#include "platform/TextContext.h"
#include "render/Visualizator3D.h"
#include "screens/InventoryScreen.h"
#include "screens/UnitModelView.h"
#include "server/Party.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"

#include <string>

namespace {

namespace tf = platform::textformat;

constexpr float kBase = 100.0f;
// Depth of the cells of each row, the items in front of them.
constexpr float kRowLayers[4] = {32.0f, 16.0f, 8.0f, 4.0f};
// Each value lies halfway between its row's cell quad, drawn at twice the row layer, and its frame
// at the layer itself: 64, 48 and 32 in the first row.
constexpr float kItemLayers[4] = {48.0f, 24.0f, 12.0f, 6.0f};

void ClearDepthOver(CCampPanel& panel, CVisualizator3D& renderer, const CInterface3D::SRect& rect) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    CInterface3D* root = panel.GetInterface();
    if (device == nullptr || root == nullptr)
        return;
    // Geometry still in the batch must be drawn before the clear, or it would be tested against
    // the emptied depth.
    device->FlushBatch();
    unit_model_view::ClearDepth(*device, *root, std::span(&rect, 1), 1.0f);
}

} // namespace

namespace basket_grid {

// The cell's centre, not its corner: cell 5 is column 1 of row 1, so its centre is (350, 250).
float CellX(int32_t cell) {
    return 250.0f + 100.0f * static_cast<float>(cell % 4);
}

float CellY(int32_t cell) {
    return 150.0f + 100.0f * static_cast<float>(cell / 4);
}

CI3DSurface* Build(CCampPanel& panel, const char* textureStem) {
    panel.SetRect({200, 100, 600, 500});
    panel.RemoveAllTextures();
    CTexture* quarters[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        quarters[i] = panel.AddTexture(textureStem + std::to_string(i + 1), 3);
    // The old hot spots must go before new ones are added, or the cells' indices would no longer
    // start at 0.
    panel.RemoveAllHotSpots();
    panel.RemoveAllFigures();
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const int32_t row = cell / 4;
        const int32_t column = cell % 4;
        const int32_t x = 200 + 100 * column;
        const int32_t y = 100 + 100 * row;
        panel.AddHotSpot().SetRect(x, y, x + 100, y + 100);
        // Each quarter texture covers 2 x 2 cells and is read from texel 28 to 228 both ways. Row
        // 3, column 1 takes quarters[2], the stem plus "3", at u 128 and v 128.
        const int32_t quarter = (row >= 2 ? 2 : 0) + (column >= 2 ? 1 : 0);
        const float u = column % 2 == 0 ? 28.0f : 128.0f;
        const float v = row % 2 == 0 ? 28.0f : 128.0f;
        const float layer = kRowLayers[row];
        if (CI3DFigure* quad = panel.AddFigure(nullptr)) {
            quad->SetTexture(quarters[quarter]);
            quad->SetQuad(2.0f * layer, kBase, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 100),
                          static_cast<float>(y + 100), u, v, u + 100, v + 100);
        }
        if (CI3DFigure* frame = panel.AddFigure(nullptr)) {
            frame->SetTexture(quarters[quarter]);
            frame->SetFrame(layer, kBase, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 100),
                            static_cast<float>(y + 100), 4, u, v, u + 100, v + 100);
        }
    }
    panel.RemoveAllSurfaces();
    // The panel takes ownership of the surface; the pointer returned is borrowed and ends with the
    // panel's surfaces.
    return panel.AddSurface(std::make_unique<CI3DSurface>(*panel.GetInterface(), 200, 100, 600, 500,
                                                          CI3DSurface::kTransparent | CI3DSurface::kActive, true));
}

int32_t CellAt(CCampPanel& panel, int32_t x, int32_t y) {
    if (!panel.IsVisible())
        return -1;
    const int32_t spot = panel.HotSpotAt(x, y);
    return spot >= 0 && spot < kCells ? spot : -1;
}

void DrawEntries(CCampPanel& panel, CVisualizator3D& renderer, CI3DSurface* surface, const CParty* list,
                 int32_t firstCell, int32_t cells, int32_t minCount, int32_t priceKind) {
    if (list == nullptr)
        return;
    CInventoryScreen& screen = panel.GetOwner();
    int32_t cell = firstCell;
    for (CItem* item : list->items) {
        if (item == nullptr)
            continue;
        // Entries beyond the range are left out, which also keeps cell / 4 within the four item
        // layers.
        if (cell >= firstCell + cells)
            break;
        const float x = CellX(cell);
        const float y = CellY(cell);
        screen.DrawItem(renderer, {item, x, y, kItemLayers[cell / 4], 100.0f, panel.GetPanelKind()});
        // The surface starts at (200, 100).
        const int32_t sx = static_cast<int32_t>(x) - 200;
        // A centre at x 250 becomes 50 on the surface, so the texts span 15 to 85 of a 100 wide
        // cell, the count above the item and the price below it.
        const int32_t sy = static_cast<int32_t>(y) - 100;
        if (surface != nullptr && item->count >= minCount)
            surface->DrawText(std::to_string(item->count), {sx - 35, sy - 35, sx + 35, sy - 15}, 0,
                              inventory_colours::kGold, tf::kRight, true);
        if (surface != nullptr && priceKind != static_cast<int32_t>(EPriceKind::None))
            surface->DrawText(std::to_string(screen.GetPrice(item, priceKind)), {sx - 35, sy + 15, sx + 35, sy + 35}, 0,
                              inventory_colours::kGold, tf::kCenter, true);
        ++cell;
    }
}

} // namespace basket_grid

CTradePanel::CTradePanel(CInventoryScreen& screen, int32_t reportedKind) : CCampPanel(screen, reportedKind) {}

void CTradePanel::Create(CParty* upperList, CParty* lowerList, bool spells, bool forExchange) {
    upper = upperList;
    lower = lowerList;
    spellTrade = spells;
    exchange = forExchange;
    upperPrice = static_cast<int32_t>(spells ? EPriceKind::SpellBought : EPriceKind::ItemBought);
    lowerPrice = static_cast<int32_t>(spells ? EPriceKind::SpellSold : EPriceKind::ItemSold);
    surface = basket_grid::Build(*this, "trade");
}

int32_t CTradePanel::UpperCode() const {
    // The exchange is tested first, so its codes hold even when the spell flag is set too.
    return exchange ? 28 : spellTrade ? 17 : 11;
}

int32_t CTradePanel::LowerCode() const {
    return exchange ? 29 : spellTrade ? 18 : 12;
}

CItem* CTradePanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    const int32_t cell = basket_grid::CellAt(*this, x, y);
    if (cell < 0)
        return nullptr;
    const bool upperHalf = cell < 8;
    // The code is set before the entry is looked up, so an empty cell still reports its half,
    // while a point outside the grid reports 0.
    cellCode = upperHalf ? UpperCode() : LowerCode();
    const CParty* list = upperHalf ? upper : lower;
    const size_t index = static_cast<size_t>(upperHalf ? cell : cell - 8);
    if (list == nullptr)
        return nullptr;
    size_t seen = 0;
    // Nulls fail the first test and so don't advance seen. Cell 10 asks for index 2, the third
    // non-null entry of the lower list.
    for (CItem* item : list->items)
        if (item != nullptr && seen++ == index)
            return item;
    return nullptr;
}

int CTradePanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    CCampPanel::Draw(renderer);
    // Depth is reset over the window so that the cells just drawn can't hide the items, and over
    // the whole 800 x 600 area at the end so that the items can't hide what is drawn later.
    ClearDepthOver(*this, renderer, {200, 100, 600, 500});
    if (surface != nullptr)
        surface->Clear();
    const int32_t none = static_cast<int32_t>(EPriceKind::None);
    basket_grid::DrawEntries(*this, renderer, surface, upper, 0, 8, 2, exchange ? none : upperPrice);
    basket_grid::DrawEntries(*this, renderer, surface, lower, 8, 8, 2, exchange ? none : lowerPrice);
    ClearDepthOver(*this, renderer, {0, 0, 800, 600});
    return 1;
}
