#pragma once

// CInventoryScreen: the base of the camp, hero and exchange screens. For now
// it holds what their panels share: the two caches of item pictures (figures
// and icon textures by name, each with the time of its last use), drawing an
// item in a cell, and moving items between item lists. The panels and the
// screen's own layout come with the screens built on it.
//
// The caches hold one reference on each entry and give them back when trimmed
// or when the screen goes; what they hand out is borrowed. Main thread only.

#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <map>
#include <string>

class CI3DFigure;
class CItem;
class CParty;
class CTexture;
class CVisualizator3D;

namespace platform {
class CClock;
}

// Panel kinds the inventory screens report clicks with; the info panel draws
// its item still and greyed.
enum class EPanelKind : int32_t {
    InfoPanel = 9,
};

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
    // Set at start-up when the display has little texture memory.
    void SetLowTextureMemory(bool low) { lowTextureMemory = low; }
    // The clock of the use times; null puts the real one back. Not owned.
    void SetClock(platform::CClock* timer) { clock = timer; }

    // ---- Items ----
    // Draws the item's picture in the cell: turning (hovered pictures faster)
    // and glowing in the screen's panels, still and greyed in the info panel.
    // Nothing without a figure or a texture.
    void DrawItem(CVisualizator3D& renderer, const SItemCell& cell);
    // Whether the screen takes the item into a panel of that kind.
    virtual bool CanAccept(CItem* /*item*/, int32_t /*panelKind*/) { return true; }
    // A click on an item, or on an empty cell with a non-zero code, in a panel.
    virtual void OnItemClicked(CItem* /*item*/, int32_t /*panelKind*/) {}
    virtual void OnEmptyCellClicked(int32_t /*cellCode*/, int32_t /*panelKind*/) {}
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

    Cache<CI3DFigure> figureCache;
    Cache<CTexture> textureCache;
    bool lowTextureMemory = false;
    platform::CClock* clock = nullptr;
    CItem* hoveredItem = nullptr;
};
