/*
 * Filters an item list by the selected tab and draws the matching items as a scrolling row with
 * counts and prices. RebuildView is the centre: it refills the view from the list and the tab, and
 * drawing, hit testing and scrolling to an item each call it before they use an index. The three
 * category functions decide the tab, one for each tab set. The view holds plain pointers into the
 * list, so an index or pointer taken from it is good only while the list stays unchanged.
 */
#include "screens/InventoryPanel.h"

#include "app/GameSettings.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/SpellDatabase.h"
#include "platform/TextContext.h"
#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/ItemIcons.h"

#include <cmath>
#include <string>

namespace {

namespace tf = platform::textformat;

constexpr int32_t kPartyCell = 22;
constexpr int32_t kShopItemsCell = 23;
constexpr int32_t kShopSpellsCell = 24;
constexpr int32_t kAllTab = 5;
// Texture columns of the three tab sets and their tooltips.
constexpr float kTabSetOffsets[3] = {0.65625f, 0.328125f, 0.0f};
constexpr int32_t kTabSetTips[3] = {21100, 21200, 21000};
// Rune groups from this one on have a tab of their own in the spell shop.
constexpr int32_t kSecondRuneTab = 6;

// The tests run in order and the first match wins, so instructions and materials are taken out
// before the item kind is looked at. The item must not be null; GetCategory filters that out.
int32_t PartyCategory(const CItem* item) {
    if (IsInstructionItem(item) || IsMaterialItem(item))
        return 0;
    if (IsPrototypeItem(item) || IsRuneItem(item))
        return 1;
    const int32_t kind = item->GetKind();
    if (kind == itemkind::kWeapon || kind == itemkind::kArmor || kind == itemkind::kQuickItem ||
        kind == itemkind::kSpellItem)
        return 2;
    if (kind == itemkind::kLoot)
        return 3;
    if (kind == itemkind::kQuestItem)
        return 4;
    return 5;
}

int32_t SpellCategory(const CItem* item) {
    if (const SSpellPrototype* prototype = camp_rules::GetPrototypeOf(item)) {
        // The prototypes group by the magic skill that casts them (elemental, sense, astral).
        const int32_t group = prototype->castingSkill - 3;
        // Casting skills 3, 4 and 5 give tabs 0, 1 and 2; a prototype with another skill goes to
        // tab 5.
        return group >= 0 && group <= 2 ? group : 5;
    }
    camp_rules::SRuneFacts rune;
    // Group 5 still lands in tab 3, group 6 and above in tab 4.
    if (camp_rules::GetRuneFacts(item, rune))
        return rune.group < kSecondRuneTab ? 3 : 4;
    return 5;
}

int32_t ItemCategory(const CItem* item) {
    if (IsInstructionItem(item)) {
        const auto* part = dynamic_cast<const CItemLoot*>(item);
        // An instruction that is not a CItemLoot gets -1 here and so falls through to tab 5.
        switch (part != nullptr ? part->partKind : -1) {
        case 0:
            return 0;
        case 1: {
            // Classes 0 to 2 go to tab 2. An armour shape that the database does not find shares
            // tab 1 with the higher classes.
            const SArmorPrototype* shape = GetItemDatabase().GetArmor(part->partIndex);
            return shape != nullptr && shape->itemClass < 3 ? 2 : 1;
        }
        case 2:
            return 3;
        default:
            return 5;
        }
    }
    // Finished quick items share tab 3 with the instructions of part kind 2 above.
    if (item->GetKind() == itemkind::kQuickItem)
        return 3;
    if (IsMaterialItem(item))
        return 4;
    return 5;
}

} // namespace

int32_t CInventoryPanel::autoTabsOverride = -1;

CInventoryPanel::CInventoryPanel(CInventoryScreen& screen, int32_t reportedKind) : CScrollStrip(screen, reportedKind) {}

bool CInventoryPanel::AutoTabsOn() {
    // A negative override leaves the choice to the game setting; 0 forces switching off and a
    // positive value forces it on.
    if (autoTabsOverride >= 0)
        return autoTabsOverride != 0;
    return GetGameSettings().SwitchFilters != 0;
}

void CInventoryPanel::Create(CParty* list, bool topRow) {
    shown = list;
    RemoveAllTextures();
    AddTexture(topRow ? "Inventory02" : "Inventory01", 3);
    LayoutStrip(topRow, 20400, 20401);
    RemoveAllSurfaces();
    const int32_t y = GetTop();
    // Both row pointers are reassigned right after the old surfaces are removed, so they do not go
    // on naming surfaces the strip has given up. The rows begin at x 50, the left edge of the
    // first cell, and texts are placed relative to that.
    countRow = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 50, y + 15, 750, y + 35,
                                                        CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    priceRow = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 50, y + 65, 750, y + 85,
                                                        CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    priceKind = static_cast<int32_t>(EPriceKind::None);
    SetTabSet(0);
}

void CInventoryPanel::SetTabSet(int32_t set) {
    // An unknown set number falls back to the party's set, which keeps the table lookups below in
    // range.
    tabSet = set < 0 || set > 2 ? 0 : set;
    // The scroll position belongs to the selected tab, so each tab has to be selected before its
    // position can be zeroed.
    for (int32_t t = 0; t < kTabs; ++t) {
        SelectTab(t);
        SetPosition(0.0f);
    }
    SelectTab(kAllTab);
    const auto& shapes = GetFigures();
    for (int32_t t = 0; t < kTabs; ++t) {
        const size_t at = kFirstTabFigure + static_cast<size_t>(t);
        // Figures and hot spots are bounds-checked separately, so a strip laid out with fewer of
        // either is just updated as far as it goes. Tab 2 of set 1 gets tip 21202.
        if (at < shapes.size())
            shapes[at]->textureOffsetU = kTabSetOffsets[tabSet];
        const size_t spot = static_cast<size_t>(kFirstTab + t);
        if (spot < GetHotSpotCount())
            GetHotSpot(spot).SetTooltip(kTabSetTips[tabSet] + t, 1, 0);
    }
}

void CInventoryPanel::ShowTab(int32_t newTab) {
    if (AutoTabsOn())
        SelectTab(newTab);
}

void CInventoryPanel::CycleTab(int32_t first, int32_t count) {
    if (AutoTabsOn())
        SelectTab(camp_rules::NextTabInRange(GetTab(), first, count));
}

int32_t CInventoryPanel::GetCategory(const CItem* item, int32_t set) {
    if (item == nullptr)
        return 5;
    switch (set) {
    case 1:
        return SpellCategory(item);
    case 2:
        return ItemCategory(item);
    default:
        return PartyCategory(item);
    }
}

int32_t CInventoryPanel::RebuildView() {
    view.clear();
    if (shown == nullptr)
        return 0;
    // Tab 5 shows the whole list in set 0 only; in the other sets it is an ordinary category
    // holding the rest.
    const bool everything = tabSet == 0 && GetTab() == kAllTab;
    for (CItem* item : shown->items)
        if (item != nullptr && (everything || GetCategory(item, tabSet) == GetTab()))
            view.push_back(item);
    return static_cast<int32_t>(view.size());
}

void CInventoryPanel::ShowItem(CItem* item) {
    if (item == nullptr)
        return;
    // The tab that shows everything already contains the item, so it is kept. Elsewhere the tab
    // changes only if automatic switching is on; otherwise the item may be missing from the view
    // and nothing scrolls.
    if (!(tabSet == 0 && GetTab() == kAllTab)) {
        const int32_t category = GetCategory(item, tabSet);
        if (AutoTabsOn())
            SelectTab(category);
    }
    RebuildView();
    // The loop does not stop at the first hit, so the last match wins, whether it is the same
    // object or an equal one: matches at 2 and 7 give 7.
    int32_t b = -1;
    for (size_t i = 0; i < view.size(); ++i)
        if (view[i] == item || view[i]->IsEqual(*item))
            b = static_cast<int32_t>(i);
    if (b < 0)
        return;
    const float position = GetPosition();
    // Scrolls by the least amount that shows the item. From position 0, index 9 moves the strip to
    // 3, making it the seventh cell; from position 4, index 2 moves it to 2. Indices in between
    // leave the strip alone.
    if (static_cast<float>(b) > position + 6.0f)
        SetPosition(static_cast<float>(b - 6));
    else if (static_cast<float>(b) < position)
        SetPosition(static_cast<float>(b));
}

CItem* CInventoryPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    // The code was zeroed first, so a miss reports 0. Once the item area is hit the panel's code
    // is set, even if no item lies under the point.
    if (!IsVisible() || HotSpotAt(x, y) != kItemArea)
        return nullptr;
    switch (static_cast<EPanelKind>(GetPanelKind())) {
    case EPanelKind::PartyItems:
        cellCode = kPartyCell;
        break;
    case EPanelKind::ShopItems:
        cellCode = kShopItemsCell;
        break;
    case EPanelKind::ShopSpells:
        cellCode = kShopSpellsCell;
        break;
    default:
        break;
    }
    const CInterface3D::SPoint point = GetInterface()->ToVirtualPoint({x, y});
    // Inverts the layout used in Draw. At x 270 and position 1.5 the sum is 2.2 + 1.5 = 3.7, so
    // index 3, which Draw centres at 250.
    const int32_t index = static_cast<int32_t>(std::trunc((static_cast<float>(point.x) - 50.0f) * 0.01f + GetPosition()));
    RebuildView();
    return index >= 0 && static_cast<size_t>(index) < view.size() ? view[static_cast<size_t>(index)] : nullptr;
}

int CInventoryPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    // The list may have changed since the last frame, so the view is refreshed before any of its
    // pointers are used.
    RebuildView();
    PlaceScrollingFigures();
    CCampPanel::Draw(renderer);
    const float position = GetPosition();
    // The fraction shifts all cells left while the whole part picks the first item: at position
    // 1.5 the first cell shows item 1, centred at 50.
    const float f = position - std::floor(position);
    const int32_t first = static_cast<int32_t>(std::trunc(position));
    const float layer = IsTopRow() ? 8.0f : 4.0f;
    const float y = static_cast<float>(GetTop());
    if (countRow != nullptr)
        countRow->Clear();
    if (priceRow != nullptr)
        priceRow->Clear();
    CInventoryScreen& screen = GetOwner();
    for (int32_t i = 0; i < kCells; ++i) {
        const int32_t k = first + i;
        // Indices only grow from here, so the first one past the end finishes the row.
        if (k < 0 || static_cast<size_t>(k) >= view.size())
            break;
        CItem* item = view[static_cast<size_t>(k)];
        const float centre = (static_cast<float>(i) - f + 1.0f) * 100.0f;
        screen.DrawItem(renderer, {item, centre, y + 50.0f, 1.5f * layer, 100.0f, GetPanelKind()});
        const int32_t left = static_cast<int32_t>((static_cast<float>(i) - f) * 100.0f + 15.0f);
        // Single items carry no number. The text box covers 15 to 85 of the cell's 100 units.
        if (countRow != nullptr && item->count != 1)
            countRow->DrawText(std::to_string(item->count), {left, 0, left + 70, 20}, 0, inventory_colours::kGold,
                               tf::kRight, true);
        if (priceRow != nullptr && priceKind != static_cast<int32_t>(EPriceKind::None) &&
            screen.CanAccept(item, GetPanelKind()))
            priceRow->DrawText(std::to_string(screen.GetPrice(item, priceKind)), {left, 0, left + 70, 20}, 0,
                               inventory_colours::kGold, tf::kCenter, true);
    }
    return 1;
}
