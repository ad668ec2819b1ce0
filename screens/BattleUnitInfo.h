#pragma once

// CBattleUnitInfo: the unit info panel in the top left corner of the battle
// screen. It shows the unit under the pointer or, when there is none, the
// battle screen's current unit: its name and one of four pages chosen with
// four buttons (or the w_info keys): condition bars, body parts,
// characteristics and active spell effects. A toggle slides it out to the
// left and back; its page and hidden state live in the interface's saved
// panel state.
//
// Texture 0 is the HUD artwork, texture 1 the battle screen's second work
// texture, whose six 64 x 64 cells hold the spell pictures of the effects
// page. Texts go to a surface cleared and redrawn every frame; the unit's
// own model stands beside the page, drawn again over the panel.
// Main thread only; the battle screen owns it.

#include "screens/HudControl.h"
#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CBattleScreen;
class CUnit;

class CBattleUnitInfo : public CInterfaceWindow {
public:
    CBattleUnitInfo(CInterface3D& root, CBattleScreen& owner);
    ~CBattleUnitInfo() override;

    // Figures in creation order.
    enum EFigure : int32_t {
        kBackground = 0,
        kButtonStrip = 1,
        kToggleArrow = 2,
        kFirstPageButton = 3,
        kFrame = 7,
        kSizeRuler = 8,
        kMoreEffects = 9,
        kHealthBar = 10,
        kHealthBack = 11,
        kManaBar = 12,
        kManaBack = 13,
        kFirstPartBar = 14,
        kFirstEffectIcon = 26,
        kFigureCount = 32,
    };
    static constexpr int32_t kPages = 4;
    static constexpr int32_t kSlideDistance = 180;
    static constexpr int32_t kIconCells = 6;
    static constexpr int32_t kBodyParts = 6;

    // Page and hidden flag from the interface's saved panel state.
    using CInterfaceWindow::Create;
    void Create(int32_t page, bool hidden);
    // The unit the battle screen treats as current, or the one under the
    // pointer; the panel takes the prototype's height and size from the unit.
    void SetCurrentUnit(CUnit* unit, const std::string& name);
    void SetHoveredUnit(CUnit* unit, const std::string& name);
    CUnit* GetCurrentUnit() const { return currentUnit; }
    CUnit* GetHoveredUnit() const { return hoveredUnit; }

    int32_t GetPage() const { return page; }
    void SetPage(int32_t newPage) { page = newPage; }
    // Recolours the page buttons from the page.
    void SetPageButtons();
    // +1 hiding or hidden, -1 showing or shown.
    float GetSlideDirection() const { return slide.direction; }
    // Sets the direction and starts the slide.
    void Slide(float direction);
    int32_t GetSlideOffset() const { return slide.offset; }
    bool IsSliding() const { return slide.sliding; }

    // Places every figure, the text surface and the moving hot spots for the slide offset.
    void PlaceFigures();
    // The frame's slide and saved state.
    void Update() override;
    // One slide step of t seconds.
    void Advance(float seconds);
    int Draw(CVisualizator3D& renderer) override;
    // The texts of the shown unit's page as the last draw wrote them, one entry a line.
    const std::vector<std::string>& GetDrawnLines() const { return drawnLines; }
    // The spell picture number each icon cell holds, -1 for none.
    const std::array<int32_t, kIconCells>& GetIconCells() const { return iconCells; }

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // The text that compares a unit's level with the first listed unit's:
    // "consider_more%d" or "consider_less%d" with the difference held to 25.
    std::string ConsiderText(int32_t levelDifference) const;

private:
    void MakeFigures();
    CI3DFigure* Figure(int32_t index) const;
    void SetFigurePlace(int32_t index, float x, float y);
    // A text of the archives, or the key itself when it is missing.
    std::string Text(const std::string& textKey) const;
    void WriteLine(const std::string& text, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour,
                   uint32_t format);
    // The unit's own model in the panel (pages 0, 1 and 3), at height h of
    // its model record and drawn 1/s of its size, in one fixed colour.
    void DrawPortrait(CVisualizator3D& renderer, CUnit& unit, float height, float scale, uint32_t diffuse);
    void DrawBars(CUnit& unit, bool listed);
    void DrawBodyParts(CUnit& unit);
    void DrawCharacteristics(CUnit& unit, bool listed);
    void DrawEffects(CUnit& unit);

    CBattleScreen& owner;
    CUnit* currentUnit = nullptr;
    CUnit* hoveredUnit = nullptr;
    float currentHeight = 0.0f;
    float hoveredHeight = 0.0f;
    float currentSize = 1.0f;
    float hoveredSize = 1.0f;
    std::string currentName;
    std::string hoveredName;
    SHudSlide slide;
    int32_t page = 0;
    std::array<std::string, 18> labels;
    std::array<std::string, 4> partNames;
    std::array<int32_t, kIconCells> iconCells{};
    CI3DSurface* textSurface = nullptr;
    std::vector<std::string> drawnLines;
};
