#pragma once

// CQuickItemBar: the selected unit's four quick items (potions, scrolls,
// charged items) in the lower row and, while the own hero is shown, up to
// four of the player's quest items in the upper row; both rows fill from the
// right. A click arms an item for the next world click (a second click on
// the armed one disarms it), a double click uses a quick item at once; a
// quest item is armed to be used on an object.
//
// Tooltips describe the items; those of quick items are rebuilt while open so
// that the charges shown stay current. Items without a figure of their own
// are drawn as a flat picture of their image.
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

class CQuickItemBar : public CInterfaceWindow {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kLowerSlots = 4;

    // One picture: a quick item of the unit (unitItem 1) or a quest item.
    struct SEntry {
        uint8_t unitItem = 0;
        int32_t itemKey = -1;
        CItem* item = nullptr;
    };

    CQuickItemBar(CInterface3D& root, CBattleScreen& owner);
    ~CQuickItemBar() override;

    // Rebuilds the bar for a unit, or empties it for none.
    void Show(CUnit* unit);
    // One more item picture.
    void AddItem(const std::string& figureName, const std::string& imageName);
    // Size and colour of one slot's figure (off: the rest size).
    void SetHighlight(int32_t slot, bool on);
    // Every slot at rest.
    void SetAllAtRest();
    // Arms the item of a slot on the battle screen (a second arm of the same slot cancels).
    void Arm(int32_t slot);
    // Uses the item of a slot at once on its natural target.
    void UseAtOnce(int32_t slot);
    // Arms the item of a slot to be used on an object (quest items).
    void ArmForObject(int32_t slot);
    // The tooltip text of a lower-row item.
    void GetTooltip(int32_t slot, std::string& text) const;

    int Draw(CVisualizator3D& renderer) override;
    // Rebuilds the open tooltips of quick items.
    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetHighlightedSlot() const { return highlightedSlot; }
    CUnit* GetUnit() const { return unit; }
    int32_t GetFigureCount() const { return figureCount; }
    // The picture of a slot, -1 for an empty slot.
    int32_t GetFigureOfSlot(int32_t slot) const;
    CI3DFigure* GetSlotFigure(int32_t slot) const;
    const std::vector<SEntry>& GetEntries() const { return entries; }

private:
    // The battle screen's action cancelled, this bar at rest whoever owns it.
    void Cancel();
    // The entry of a slot's picture, null for an empty slot.
    const SEntry* EntryOfSlot(int32_t slot) const;
    // The slot under the point when it holds a picture, else -1.
    int32_t FilledSlotAt(int32_t x, int32_t y) const;
    void PlaceInSlot(int32_t slot, float x, float y);

    CBattleScreen& owner;
    std::vector<SEntry> entries;
    std::vector<std::string> labels;
    std::vector<CI3DFigure*> figures;
    int32_t figureCount = 0;
    int32_t highlightedSlot = -1;
    std::array<int32_t, kSlotCount> slotMap{-1, -1, -1, -1, -1, -1, -1, -1};
    CUnit* unit = nullptr;
};
