#pragma once

// CSpellConstructorPanel: the camp's spell construction board: a spell item
// to take apart, or a prototype with up to eight runes, and two lines that
// set the party's best skill and mana in the prototype's school against
// what the parts ask. Cells still to fill pulse: the spell and prototype
// cells while the board is empty, the rune cells once a prototype lies
// there, nothing while a spell item does.
//
// CItemConstructorPanel is its sibling for items. The parts basket is not
// owned; what may enter and what is built are the camp's rules. Main thread
// only; a child of the camp screen.

#include "screens/CampPanel.h"

#include <cstdint>
#include <string>
#include <vector>

class CI3DSurface;
class CParty;

namespace constructor_glow {
// A hot spot that pulses, with its colour.
struct SGlow {
    int32_t spot;
    uint32_t colour;
};
// The pulse's two colours (ARGB) at a phase: the yellow of cells to fill
// first, the blue of the next ones.
uint32_t Yellow(float phase);
uint32_t Blue(float phase);
// A pulsing frame over each glowing hot spot's cell, drawn at once.
void DrawGlows(CCampPanel& panel, CVisualizator3D& renderer, const std::vector<SGlow>& glows);
// The board's window and its four quarter pictures (the textures stem + "1".."4").
void BuildBoard(CCampPanel& panel, const char* textureStem);
// Centre of part cell i: two columns of four, down the first column first.
float PartX(int32_t i);
float PartY(int32_t i);
// A hot spot over each of the first `count` part cells.
void AddPartCells(CCampPanel& panel, int32_t count);
// The n-th item on the board that passes the test, or null.
CItem* NthOf(const CParty* list, bool (*test)(const CItem*), int32_t n);
} // namespace constructor_glow

class CSpellConstructorPanel : public CCampPanel {
public:
    // Hot spots.
    static constexpr int32_t kSpellCell = 0;
    static constexpr int32_t kPrototypeCell = 1;
    static constexpr int32_t kFirstRuneCell = 2;
    static constexpr int32_t kRuneCells = 8;

    explicit CSpellConstructorPanel(CInventoryScreen& owner);

    void Create(CParty* parts);
    CParty* GetList() const { return list; }
    using SGlow = constructor_glow::SGlow;
    // The hot spots that pulse now, with their colour.
    std::vector<SGlow> GetGlow() const;
    // The two lines under the board, as last drawn.
    const std::vector<std::string>& GetLines() const { return lines; }
    void AdvanceGlow(float seconds) { phase += seconds; }

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    void WriteTexts();

    CParty* list = nullptr;
    float phase = 0.0f;
    std::string skillText;
    std::string manaText;
    CI3DSurface* surface = nullptr;
    std::vector<std::string> lines;
    bool written = false;
};
