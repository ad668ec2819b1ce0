#pragma once

// CSkillBar: the skills a player orders from the HUD, as a column on the left
// edge: "follow" whenever a living unit is selected and "science" beside one
// selected living unit. A click arms the skill for the next world click (a
// second click on the armed one disarms it); the follow and science keys do
// the same.
//
// Owned by the battle screen, which attaches its spell texture as the bar's
// first texture; main thread only.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class CBattleScreen;
class CUnit;

class CSkillBar : public CInterfaceWindow {
public:
    static constexpr int32_t kMaxSkills = 6;
    // Skill values: follow arms its own mode with the value, science (0) another.
    static constexpr int32_t kFollowValue = -1;
    static constexpr int32_t kScienceValue = 0;
    // The special skill byte of science in the unit's characteristics.
    static constexpr size_t kScienceByte = 216;

    CSkillBar(CInterface3D& root, CBattleScreen& owner);
    ~CSkillBar() override;

    // Rebuilds the bar for a unit (or none); anySelection tells whether a living unit is selected.
    void Show(CUnit* unit, bool anySelection);
    // One more skill picture with its value (-1 follow, 0 science).
    void AddSkill(const std::string& figureName, const std::string& imageName, int32_t value);
    void SetMark(int32_t index, bool on);
    void ClearMarks();
    // Arms skill `index` on the battle screen (the follow and science keys too).
    void Click(int32_t index);

    int Draw(CVisualizator3D& renderer) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetMarkedIndex() const { return markedIndex; }
    CUnit* GetUnit() const { return unit; }
    int32_t GetSkillCount() const { return skillCount; }
    const std::vector<int32_t>& GetSkillValues() const { return skillValues; }
    CI3DFigure* GetSkillFigure(int32_t index) const;

private:
    // The battle screen's action cancelled, this bar unmarked whoever owns it.
    void Cancel();
    int32_t SkillSpotAt(int32_t x, int32_t y) const;
    std::string ScienceTooltip() const;

    CBattleScreen& owner;
    std::string label;
    std::vector<int32_t> skillValues;
    std::vector<CI3DFigure*> skillFigures;
    int32_t skillCount = 0;
    int32_t markedIndex = -1;
    CUnit* unit = nullptr;
};
