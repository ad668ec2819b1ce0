/*
 * Shows the orderable skills as a column of pictures and turns clicks on them into actions on the
 * battle screen. Show empties the bar and refills it through AddSkill, bottom row first. One index
 * runs through the figures, the values and the hot spots, so the three must stay in step. Mouse
 * input is resolved to such an index by SkillSpotAt and reaches Click on release. Click compares
 * it with markedIndex to choose between cancelling and arming, then puts the item and spell bars
 * at rest.
 */
#include "screens/SkillBar.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "screens/BattleScreen.h"
#include "screens/HudBarParts.h"
#include "screens/QuickItemBar.h"
#include "screens/SpellBar.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <array>
#include <numbers>

namespace {

constexpr int32_t kLeft = 0;
constexpr int32_t kRight = 40;
constexpr int32_t kBottom = 510;
constexpr int32_t kRow = 40;
constexpr float kCentreX = 20.0f;
constexpr float kBottomCentreY = 490.0f;
constexpr float kDepth = 40.0f;
constexpr int32_t kCellSize = 64;
constexpr float kMarkedScale = 1.15f;
constexpr const char* kSkillFigure = "initqi1item";
constexpr int32_t kFollowTip = 10510;
constexpr int32_t kFollowAction = 28;
constexpr int32_t kScienceAction = 29;

// The spell texture's cell of skill picture n.
std::array<int32_t, 2> SkillCell(int32_t n) {
    // Four cells run down the first column and the rest down the second: n = 2 gives {0, 128} and
    // n = 5 gives {64, 64}.
    return n < 4 ? std::array<int32_t, 2>{0, kCellSize * n} : std::array<int32_t, 2>{64, kCellSize * (n - 4)};
}

} // namespace

CSkillBar::CSkillBar(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    SetRect({kLeft, 250, kRight, kBottom});
    for (int32_t n = 0; n < kMaxSkills; ++n) {
        CHotSpot& spot = AddHotSpot();
        // Spots stack upwards from the bottom edge: spot 0 covers 470 to 510 and spot 5 covers 270
        // to 310, inside the window's top at 250.
        spot.SetRect(kLeft, kBottom - kRow - kRow * n, kRight, kBottom - kRow * n);
        spot.SetTooltip(0, 1, 0);
    }
    label = hud_bar::Text(GetResources(), "infoitem_16");
}

CSkillBar::~CSkillBar() = default;

// Null has two meanings here: an index outside the bar, or a skill for which no figure could be
// made.
CI3DFigure* CSkillBar::GetSkillFigure(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(skillFigures.size()) ? skillFigures[static_cast<size_t>(index)]
                                                                           : nullptr;
}

void CSkillBar::Show(CUnit* shown, bool anySelection) {
    unit = shown;
    RemoveAllFigures();
    skillFigures.clear();
    skillValues.clear();
    skillCount = 0;
    markedIndex = -1;
    // All six spots are reset, not just the used ones, so a row that is empty this time does not
    // keep the tooltip of an earlier skill.
    for (int32_t n = 0; n < kMaxSkills; ++n)
        GetHotSpot(static_cast<size_t>(n)).SetTooltip(0, 1, 0);
    if (anySelection) {
        AddSkill(kSkillFigure, "skill0011", kFollowValue);
        // AddSkill has just raised skillCount, so the last index is the new row. Science lands in
        // row 1 after follow, or in row 0 when follow was not added.
        GetHotSpot(static_cast<size_t>(skillCount - 1)).SetTooltip(kFollowTip, 1, kFollowAction);
    }
    if (unit != nullptr) {
        AddSkill(kSkillFigure, "skill0009", kScienceValue);
        GetHotSpot(static_cast<size_t>(skillCount - 1)).SetTooltipText(ScienceTooltip(), 1, kScienceAction);
    }
}

// Builds three pieces separated by line breaks: the name, the label with the unit's value, and the
// tip body. Without a text manager the name stays "Science" and the tip stays empty. Each text
// that opens is closed again before the next one is opened.
std::string CSkillBar::ScienceTooltip() const {
    std::string name = "Science";
    std::string tip;
    if (CTextManager* texts = GetResources().GetTexts()) {
        if (texts->OpenText("perk " + name)) {
            std::string line;
            if (texts->ReadLine(line, false) && !line.empty())
                name = line;
            texts->CloseText();
        }
        if (texts->OpenText("tip 10511")) {
            texts->ReadBody(tip, false);
            texts->CloseText();
        }
    }
    const int32_t value = unit != nullptr ? unit->stats.bytes[kScienceByte] : 0;
    return name + "\n" + label + " " + std::to_string(value) + "\n" + tip;
}

void CSkillBar::AddSkill(const std::string& figureName, const std::string& imageName, int32_t value) {
    const int32_t n = skillCount;
    // A full bar ignores the request, which keeps SkillCell and the hot spot index within their
    // six entries.
    if (n >= kMaxSkills)
        return;
    const std::array<int32_t, 2> cell = SkillCell(n);
    if (!GetTextures().empty())
        LoadImageToTexture(GetTextures().front(), imageName, kCellSize, kCellSize, kCellSize, kCellSize, cell[0],
                           cell[1]);
    // This is the middle of hot spot n: 490 for row 0, 450 for row 1. Changing kRow or kBottom
    // means changing kBottomCentreY to match.
    const float centreY = kBottomCentreY - static_cast<float>(kRow * n);
    CI3DFigure* figure = figureName.empty() ? nullptr : AddFigure(figureName.c_str());
    if (figure != nullptr) {
        figure->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, std::numbers::pi_v<float>);
    } else {
        // Without its figure the skill still shows: a flat picture of its image.
        figure = AddFigure(nullptr);
        if (figure != nullptr)
            figure->SetQuad(kDepth, kDepth, static_cast<float>(kLeft), centreY - kRow / 2.0f,
                            static_cast<float>(kRight), centreY + kRow / 2.0f, 0.0f, 0.0f,
                            static_cast<float>(kCellSize), static_cast<float>(kCellSize));
    }
    if (figure != nullptr) {
        figure->SetScreenPosition(kCentreX, centreY, kDepth);
        hud_bar::SetFixedColours(*figure, static_cast<float>(cell[0]), static_cast<float>(cell[1] + kCellSize));
    }
    // Pushed even when null, because leaving it out would shift later figures away from their
    // values and hot spots.
    skillFigures.push_back(figure);
    skillValues.push_back(value);
    skillCount = n + 1;
    SetMark(n, false);
}

void CSkillBar::SetMark(int32_t index, bool on) {
    if (CI3DFigure* figure = GetSkillFigure(index))
        hud_bar::SetLook(*figure, on ? kMarkedScale : 1.0f, on ? hud_bar::kMarkSpecular : hud_bar::kNoSpecular);
    markedIndex = index;
}

void CSkillBar::Cancel() {
    owner.CancelAction();
    ClearMarks();
}

// Changes only this bar; the battle screen's action is left as it is, unlike in Cancel.
void CSkillBar::ClearMarks() {
    for (CI3DFigure* figure : skillFigures)
        if (figure != nullptr)
            hud_bar::SetLook(*figure, 1.0f, hud_bar::kNoSpecular);
    markedIndex = -1;
}

void CSkillBar::Click(int32_t index) {
    // Callers may pass a row that is not filled at the moment; it is ignored without a sound.
    if (index < 0 || index >= skillCount)
        return;
    CInterface3D& root = *GetInterface();
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    if (index == markedIndex) {
        Cancel();
        return;
    }
    if (markedIndex >= 0)
        SetMark(markedIndex, false);
    SetMark(index, true);
    // The stored value picks the mode: follow carries -1 and passes it on, science carries 0 and
    // takes the other branch.
    const int32_t value = skillValues[static_cast<size_t>(index)];
    if (value != 0)
        owner.SetAction(CBattleScreen::kActionFollow, index, value);
    else
        owner.SetAction(CBattleScreen::kActionScience, index, 0);
    if (CQuickItemBar* items = owner.GetQuickItemBar())
        items->SetAllAtRest();
    if (CSpellBar* spells = owner.GetSpellBar())
        spells->ClearMarks();
    // Marked again after the calls to the battle screen and the other bars, so this bar ends up
    // marked whatever those calls did to its look.
    SetMark(index, true);
}

int CSkillBar::Draw(CVisualizator3D& renderer) {
    return hud_bar::DrawWithSpecular(*this, renderer);
}

int32_t CSkillBar::SkillSpotAt(int32_t x, int32_t y) const {
    return hud_bar::SpotBelow(*this, x, y, skillCount);
}

void CSkillBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(SkillSpotAt(x, y));
}

void CSkillBar::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    // The skill is ordered on release, not on press; a negative result means there is nothing to
    // click.
    const int32_t spot = ReleaseMouseOnSpot(SkillSpotAt(x, y));
    if (spot < 0)
        return;
    Click(spot);
}

void CSkillBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    // The move is claimed only over a skill, so the empty part of the column does not set the
    // flag.
    if (SkillSpotAt(x, y) >= 0)
        handled = 1;
}
