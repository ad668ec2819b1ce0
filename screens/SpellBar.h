#pragma once

// CSpellBar: the spells of the one selected unit as a column of pictures on
// the right edge, stacked upwards from the bottom (the newest always at the
// bottom). A click arms a spell for the next world click, a second click on
// the armed one disarms it, and a double click (or the spell key with Ctrl or
// Alt) casts it at once on the caster or on the nearest companion.
//
// Pictures are made for the filled spell slots only, so the bar keeps which
// slot each picture shows: the index a click or a spell key gives is the
// picture's, and what is armed or cast is its slot. A spell whose figure is
// missing is drawn as a flat picture of its image.
//
// Owned by the battle screen, which attaches its spell texture as the bar's
// first texture; main thread only.

#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CBattleScreen;
class CItem;
class CUnit;

class CSpellBar : public CInterfaceWindow {
public:
    static constexpr int32_t kMaxSpells = 8;
    // The tooltip of picture n names the key of this action + n.
    static constexpr int32_t kFirstSpellAction = 30;

    CSpellBar(CInterface3D& root, CBattleScreen& owner);
    ~CSpellBar() override;

    // Rebuilds the bar for a unit, or empties it for none.
    void Show(CUnit* unit);
    // One more spell picture (and its hot spot).
    void AddSpell(const std::string& figureName, const std::string& imageName);
    // Marks or unmarks one picture; either way it becomes the marked index.
    void SetMark(int32_t index, bool on);
    // Unmarks every picture.
    void ClearMarks();
    // Arms the spell of a picture on the battle screen.
    void Arm(int32_t index);
    // Casts the spell of a picture at once on its natural target.
    void QuickCast(int32_t index);

    int Draw(CVisualizator3D& renderer) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetMarkedIndex() const { return markedIndex; }
    CUnit* GetUnit() const { return unit; }
    int32_t GetSpellCount() const { return spellCount; }
    // The spell slot a picture shows, -1 beyond the count.
    int32_t GetSlotOfFigure(int32_t index) const;
    CI3DFigure* GetSpellFigure(int32_t index) const;

private:
    // The battle screen's action cancelled, this bar unmarked whoever owns it.
    void Cancel();
    // The spell item of a picture's slot, null when there is none.
    CItem* ItemOfFigure(int32_t index) const;
    int32_t SpellSpotAt(int32_t x, int32_t y) const;
    std::string SpellTooltip(const CItem& item) const;

    CBattleScreen& owner;
    std::vector<std::string> labels;
    int32_t spellCount = 0;
    int32_t markedIndex = -1;
    CUnit* unit = nullptr;
    std::array<CI3DFigure*, kMaxSpells> spellFigures{};
    std::array<int32_t, kMaxSpells> slotOfFigure{-1, -1, -1, -1, -1, -1, -1, -1};
};
