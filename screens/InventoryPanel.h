#pragma once

// CInventoryPanel: a scrolling strip over an item list (the party's stock, a
// trader's item or spell shop): the items of the current tab's category in
// list order, their counts, and under them a price row of one price kind
// for every item the screen would let go. A click on an item goes to the
// screen; the strip never moves items itself.
//
// Tab sets: 0 the party's (parts, spell parts, equipment, loot, quest items,
// everything), 1 the spell shop's (three prototype groups, two rune groups,
// the rest), 2 the item shop's (weapon, large and small armour and quick
// item instructions, materials, the rest). The list is not owned. Main
// thread only; a child of its inventory screen.

#include "screens/ScrollStrip.h"

#include <cstdint>
#include <vector>

class CI3DSurface;
class CItem;
class CParty;

class CInventoryPanel : public CScrollStrip {
public:
    CInventoryPanel(CInventoryScreen& owner, int32_t reportedKind);

    // Lays the strip out over the list (top or bottom row) with its texture
    // ("Inventory02" at the top, "Inventory01" at the bottom) and the count
    // and price rows; no price row.
    void Create(CParty* list, bool topRow);
    void SetList(CParty* list) { shown = list; }
    CParty* GetList() const { return shown; }
    // Every tab back at the start; the tab pictures and tips of the set.
    void SetTabSet(int32_t set);
    int32_t GetTabSet() const { return tabSet; }
    void SetPriceKind(int32_t newKind) { priceKind = newKind; }
    int32_t GetPriceKind() const { return priceKind; }
    // Tab changes that happen only while tabs switch by themselves.
    void ShowTab(int32_t tab);
    void CycleTab(int32_t first, int32_t count);
    // Scrolls to an item just moved into the list (selecting its tab when
    // tabs switch by themselves).
    void ShowItem(CItem* item);

    // The tab an item belongs to in a tab set.
    static int32_t GetCategory(const CItem* item, int32_t set);
    // Whether tabs switch by themselves (the game option); tests may fix it.
    static bool AutoTabsOn();
    static void SetAutoTabsOverride(int32_t value) { autoTabsOverride = value; }

    const std::vector<CItem*>& GetView() const { return view; }
    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

protected:
    int32_t RebuildView() override;

private:
    CParty* shown = nullptr;
    std::vector<CItem*> view;
    int32_t tabSet = 0;
    int32_t priceKind = 9;
    CI3DSurface* countRow = nullptr;
    CI3DSurface* priceRow = nullptr;
    static int32_t autoTabsOverride;
};
