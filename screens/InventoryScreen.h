#pragma once

// CInventoryScreen: the base of the camp, hero and exchange screens, on
// which the player moves items between item lists. It holds what their
// panels share: the two caches of item pictures (figures and icon textures
// by name, each with the time of its last use), drawing an item or a hero's
// face in a cell and a unit as a large turning model, the backdrop of item
// cells, and moving items between item lists. And it is what the panels ask
// and tell (the operations below): the panels only report clicks and ask
// what may go where, what a thing costs and which member is shown; every
// move is the screen's. A screen that answers none of them refuses every move.
//
// Drawing an item uses the screen's first three textures when it has them:
// the second holds the rune glyphs (an 8 x 8 atlas of 32-texel cells), the
// third the soft backing glow; without them those parts are left out.
//
// The caches hold one reference on each entry and give them back when trimmed
// or when the screen goes; what they hand out is borrowed. Main thread only.

#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <map>
#include <string>

class CCampSlotsPanel;
class CI3DFigure;
class CItem;
class CObject3D;
class CPartyMember;
class CUnit;
class CParty;
class CSpell;
class CTexture;
class CVisualizator3D;

namespace platform {
class CClock;
}

// Panel kinds the inventory screens report clicks with (each panel carries
// one); the info panel draws its item still and greyed.
enum class EPanelKind : int32_t {
    Worn = 0,
    PartyItems = 1,
    ShopSpells = 2,
    ShopItems = 3,
    SpellTrade = 4,
    ItemTrade = 5,
    SpellConstructor = 6,
    ItemConstructor = 7,
    Repair = 8,
    InfoPanel = 9,
};

// What a price is asked for: the second argument of GetPrice and the price
// row of an inventory strip.
enum class EPriceKind : int32_t {
    SpellBought = 0,
    SpellSold = 1,
    SpellPart = 2,
    SpellDeconstruction = 3,
    ItemBought = 4,
    ItemSold = 5,
    ItemPart = 6,
    ItemDeconstruction = 7,
    Repair = 8,
    None = 9,
};

// Text colours of the inventory screens and their panels (0x00BBGGRR).
namespace inventory_colours {
inline constexpr uint32_t kWhite = 0xFFFFFFu;
inline constexpr uint32_t kGold = 0xA7D7E4u;
inline constexpr uint32_t kGrey = 0x828282u;
inline constexpr uint32_t kRed = 0x0000FFu;
} // namespace inventory_colours

class CInventoryScreen : public CInterfaceScreen {
public:
    // Entries each cache keeps when trimmed, with little texture memory and without.
    static constexpr size_t kCacheLimitLowMemory = 20;
    static constexpr size_t kCacheLimit = 30;

    // What DrawItem draws: an item in a cell centred at (x, y), depth z, size
    // (100 for a normal cell) and the kind of the panel asking.
    struct SItemCell {
        CItem* item = nullptr;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float size = 100.0f;
        int32_t panelKind = 0;
    };

    explicit CInventoryScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CInventoryScreen() override;

    void OnActivate() override {}
    void OnClose() override;

    // The backdrop of the item cells as a child panel (given the screen's
    // first texture), the textures "modifiers2" and "campslots", and the
    // caches trimmed. Answers the panel; a second call lays the same panel
    // out again.
    CCampSlotsPanel* CreateSlotsPanel();
    CCampSlotsPanel* GetSlotsPanel() const { return slotsPanel; }

    // ---- Picture caches ----
    // The figure / icon texture of that name, loaded on a miss; the use time
    // is refreshed either way. Null when it cannot be had.
    CI3DFigure* GetCachedFigure(const std::string& name);
    CTexture* GetCachedIconTexture(const std::string& name);
    // Gives back the entries used longest ago until each cache is within its limit.
    void TrimCaches();
    void ClearCaches();
    size_t GetFigureCacheSize() const { return figureCache.size(); }
    size_t GetTextureCacheSize() const { return textureCache.size(); }
    bool IsFigureCached(const std::string& name) const { return figureCache.contains(name); }
    bool IsTextureCached(const std::string& name) const { return textureCache.contains(name); }
    // Taken from the interface root when the screen is made (set at start-up
    // when the display has little texture memory); tests may change it.
    void SetLowTextureMemory(bool low) { lowTextureMemory = low; }
    // The clock of the use times; null puts the real one back. Not owned.
    void SetClock(platform::CClock* timer) { clock = timer; }

    // ---- Items ----
    // Draws the item's picture in the cell: turning (hovered pictures faster)
    // and glowing in the screen's panels, still and greyed in the info panel.
    // Nothing without a figure or a texture.
    void DrawItem(CVisualizator3D& renderer, const SItemCell& cell);
    // The face of the unit prototype of that name in the cell (its item is
    // not used), leaning with its height on the screen. Nothing for an
    // unknown unit or without a figure or a texture.
    void DrawPortrait(CVisualizator3D& renderer, const SItemCell& cell, const std::string& unitName);
    // The names of a prototype's portrait figure and texture; false for an unknown unit.
    static bool GetPortraitNames(const std::string& unitName, std::string& figureName, std::string& textureName);
    // The unit as a large model turned by `angle` about the vertical, on the
    // left half of the screen (x up to 400) or the right: the depth buffer is
    // cleared so that it shows only in its preview area (with `bodyMask` the
    // six rectangles of the body with its slots), then the model is drawn
    // and left where it was.
    void DrawUnitPreview(CVisualizator3D& renderer, CObject3D* unit, float angle, float x, bool bodyMask);
    // ---- What the panels ask and report; the panels never move items ----
    // A click on an item, or on an empty cell with a non-zero code, in a panel.
    virtual void OnItemClicked(CItem* /*item*/, int32_t /*panelKind*/) {}
    // Whether the item may leave the panel of that kind now (and so whether a
    // price shows under it). A screen that does not say refuses every move.
    virtual bool CanAccept(CItem* /*item*/, int32_t /*panelKind*/) { return false; }
    virtual void OnEmptyCellClicked(int32_t /*cellCode*/, int32_t /*panelKind*/) {}
    // The party's best skill and best mana (over its cost factor) in a magic school.
    virtual void GetPartyMaxima(int32_t /*school*/, int32_t& skill, int32_t& mana) {
        skill = 0;
        mana = 0;
    }
    virtual void OnEquipmentChanged() {}
    virtual void OnStatsChanged() {}
    virtual void NextMember() {}
    virtual void PreviousMember() {}
    // The screen's unit of a party member, or null.
    virtual CUnit* GetMemberUnit(int32_t /*memberIndex*/) { return nullptr; }
    // The shown member's record, or null.
    virtual CPartyMember* GetCurrentMember() { return nullptr; }
    // A click on an entry of a list of names (the hero strip).
    virtual void OnListEntryClicked(const std::string& /*entry*/) {}
    // A load the hero info panel shows instead of the member's own.
    virtual float GetLoadOverride() { return 0.0f; }
    // The price of the item of that kind (EPriceKind).
    virtual int32_t GetPrice(CItem* /*item*/, int32_t /*priceKind*/) { return 0; }
    // The item under the mouse, whose picture turns.
    CItem* GetHoveredItem() const { return hoveredItem; }
    void SetHoveredItem(CItem* item) { hoveredItem = item; }

    // One unit (the whole stack when stacks may move and Shift is held) from
    // source to target; see MoveItemBetween.
    CItem* MoveItem(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stackAllowed, bool mark);
    CItem* MoveAllItems(CParty& target, CParty& source);

private:
    template <class T> struct SCacheEntry {
        T* object = nullptr;
        uint32_t lastUse = 0;
    };
    template <class T> using Cache = std::map<std::string, SCacheEntry<T>>;
    template <class T> static void Trim(Cache<T>& cache, size_t limit);
    template <class T> static void Clear(Cache<T>& cache);
    uint32_t Now() const;
    // The cached entry of that name with its use time refreshed, or what
    // load makes of the name (kept when not null).
    template <class T, class Load> T* Lookup(Cache<T>& cache, const std::string& name, Load load);

    // The glyphs of a spell's runes around its picture.
    void DrawRuneGlyphs(CVisualizator3D& renderer, const CI3DFigure& picture, const CSpell& spell, float level);
    // A temporary figure of the screen, built by `build`, drawn and removed.
    template <class FBuild> void DrawTemporary(CVisualizator3D& renderer, FBuild&& build);
    CTexture* TextureAt(size_t index) const;
    // The stored parts of a cell's picture: the soft glow behind it.
    void DrawBackingGlow(CVisualizator3D& renderer, const SItemCell& cell);

    Cache<CI3DFigure> figureCache;
    Cache<CTexture> textureCache;
    bool lowTextureMemory = false;
    platform::CClock* clock = nullptr;
    CItem* hoveredItem = nullptr;
    CCampSlotsPanel* slotsPanel = nullptr;
};
