#pragma once

// CHeroInfoPanel: the left column of the camp and hero screens: the shown
// member's name between two arrows that step through the heroes, and below
// it either the attributes (with health, mana, actions, experience and
// load), the armour by body part with the selected weapon's values (the
// weapons view, mode 0), or the editor of a new hero's three attributes and
// height (mode 10), whose buttons repeat while held.
//
// The member is read through the screen (GetCurrentMember); the panel keeps
// only its index and name. Main thread only; a child of its inventory screen.

#include "screens/CampPanel.h"
#include "ui/InfoPanel.h"

#include <array>
#include <cstdint>
#include <string>

class CI3DSurface;
class CParty;
class CPartyMember;

class CHeroInfoPanel : public CCampPanel {
public:
    static constexpr int32_t kWeaponsMode = 0;
    static constexpr int32_t kEditorMode = 10;
    static constexpr int32_t kLoadOverrideMode = 11;
    // Limits of the new hero's attributes.
    static constexpr int32_t kMinAttribute = 15;
    static constexpr int32_t kMaxAttribute = 35;
    static constexpr int32_t kAttributePoints = 75;
    // Hot spots that stay in every mode.
    static constexpr int32_t kPreviousHero = 0;
    static constexpr int32_t kNextHero = 1;

    explicit CHeroInfoPanel(CInventoryScreen& owner);

    // The panel over the party whose members it steps through (not owned).
    void Create(CParty* shownParty);
    // The member shown (index into the party, shown name); the arrows show
    // only when the party has two or more members.
    void SetMember(int32_t index, const std::string& name);
    void SetMode(int32_t mode);
    int32_t GetMode() const { return mode; }
    int32_t GetMemberIndex() const { return memberIndex; }
    int32_t GetHeightValue() const { return heightValue; }
    void Redraw();
    // The characteristic under the point for the info panel; kind -1 for none.
    CInfoPanel::SCharacteristicRequest GetHint(int32_t x, int32_t y);
    // The lines the last Redraw wrote, for checks of what a player reads.
    const std::vector<std::string>& GetLines() const { return lines; }

    // One step of an editor button (hot spots 6..13); true when it changed something.
    bool StepEditor(int32_t spot);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;

protected:
    bool RepeatStep(int32_t spot) override;

private:
    void Write(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour, uint32_t format);
    std::string Text(const std::string& key) const;
    std::string AttributeLabel(const std::string& name) const;
    void DrawEditor(const CPartyMember& member);
    void DrawAttributes(const CPartyMember& member);
    void DrawWeapons(const CPartyMember& member);
    void DrawLoad(const CPartyMember& member, int32_t& row);

    CParty* party = nullptr;
    int32_t mode = 1;
    int32_t memberIndex = -1;
    std::string memberName;
    int32_t heightValue = 0;
    std::array<std::string, 8> texts;
    CI3DSurface* surface = nullptr;
    std::vector<std::string> lines;
};
