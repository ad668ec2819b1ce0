#pragma once

// CInfoPanel: the 200 x 300 text panel of the inventory screens that
// describes what the player points at: an item (whose picture the owning
// screen draws still and greyed), a characteristic of the shown hero, or the
// help text of an empty cell. Every description is a title, a column of
// label-and-value lines and a wrapped description, drawn into the panel's
// surface.
//
// It is a camp panel: clicks route like theirs, and no item lies at any of
// its points. The labels come from two tables of texts read once at Create. Labels and
// other texts from the archives are only ever inserted as text: none is used
// as a format. The panel holds one reference on the item it shows. Main
// thread only; owned by its screen.

#include "screens/CampPanel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CInventoryScreen;
class CItem;
class CI3DSurface;
class CSpell;
class CTextManager;
struct CUnitStats;
struct SSpellPrototype;
struct STextItemInfo;

// The texts an item is named by (its kind, records, material, spell and stack count).
STextItemInfo MakeTextInfo(const CItem& item);

class CInfoPanel : public CCampPanel {
public:
    static constexpr int32_t kWidth = 200;
    static constexpr int32_t kHeight = 300;
    static constexpr size_t kItemLabelCount = 45;
    static constexpr size_t kSkillLabelCount = 25;
    // Texts and colours of every description.
    static constexpr uint32_t kTitleColour = 0xFFFFFF;
    static constexpr uint32_t kTextColour = 0xA7D7E4;
    static constexpr uint32_t kFormatLeft = 0;
    static constexpr uint32_t kFormatRight = 2;
    static constexpr uint32_t kFormatWrapLeft = 16;
    static constexpr uint32_t kFormatWrapCentred = 17;
    static constexpr int32_t kLineHeight = 15;
    // The virtual key of Ctrl, which switches an enchanted piece to its spell.
    static constexpr int32_t kKeyControl = 17;

    // What the hero panels ask to have described.
    struct SCharacteristicRequest {
        // Below 0: nothing; 0 an attribute, 1 a skill, 2 a science, 3 a perk
        // group, 4 armour of a body part, 5 a weapon value, 6 resistances,
        // 7 plain.
        int32_t kind = -1;
        // The attribute, skill or science (kinds 0 to 2).
        int32_t index = 0;
        // The body part (kind 4).
        int32_t subIndex = 0;
        // The weapon (kind 5); not held.
        CItem* item = nullptr;
        // The shown member's characteristics; without them the lines that
        // read them are left out. Not held.
        const CUnitStats* stats = nullptr;
        // Values the asking panel fills: kind 4 the armour against the six
        // damage kinds (used without characteristics), kind 6 the
        // resistances 0..5.
        std::array<float, 6> values{};
        // The text key of the title and description; for a perk group the
        // name of one of its perks ("... 1" or with its level digit cut to "0"),
        // for kind 5 "defense" asks for the defence value.
        std::string name;
    };

    // One text the last description drew (virtual units inside the panel).
    struct SDrawnText {
        std::string text;
        SRect rect;
        int32_t maxLines = 1; // 1 for plain lines
        uint32_t colour = 0;
        uint32_t format = 0;
    };

    CInfoPanel(CInventoryScreen& owner, int32_t panelKind);
    ~CInfoPanel() override;

    // Places the panel, makes its surface, reads the label tables and empties it.
    void Create(int32_t x, int32_t y);
    // Shows the item (none empties the panel); an item that stacks onto the
    // one shown changes nothing.
    void ShowItem(CItem* item);
    CItem* GetItem() const { return shownItem; }
    // The help text of an empty cell: the entry "camphelp <code>".
    void ShowCampHelp(int32_t code);
    void ShowCharacteristic(const SCharacteristicRequest& request);

    const std::string& GetItemLabel(size_t i) const { return itemLabels.at(i); }
    const std::string& GetSkillLabel(size_t i) const { return skillLabels.at(i); }
    const std::vector<SDrawnText>& GetDrawnTexts() const { return drawn; }
    CI3DSurface* GetPanelSurface() const { return surface; }

    // The owner draws the shown item; the panel's texts are in its surface.
    int Draw(CVisualizator3D& renderer) override;
    void Reset() override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    // The base, higher and lower texts of seven protection values (the
    // seventh is the base): which damage kinds are protected better or worse.
    struct SProtectionTexts {
        std::string base;
        std::string higher;
        std::string lower;
    };
    static SProtectionTexts FormatProtection(CTextManager* texts, const std::array<float, 7>& values, bool asIntegers);

private:
    class CWriter;

    void Redraw();
    void DescribeGeneral(CWriter& out, const CItem& item);
    void DescribeScroll(CWriter& out, const CItem& item);
    void DescribeSpell(CWriter& out, const CItem& item);
    void DescribeRune(CWriter& out, const CItem& item);
    void DescribeMaterial(CWriter& out, const CItem& item);
    void DescribeInstruction(CWriter& out, const CItem& item);
    // The lines of the characteristic kinds 0, 1, 2, 3 and 5; answer the
    // number of description lines.
    int32_t WriteAttribute(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats);
    int32_t WriteSkill(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats);
    int32_t WriteScience(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats);
    int32_t WritePerkGroup(CWriter& out, const SCharacteristicRequest& request);
    int32_t WriteWeaponValue(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats);
    // The damage line of a weapon (L15) and the kind it names.
    void WriteDamage(CWriter& out, float minimum, float maximum, const std::array<float, 7>& damage);
    void DescribePrototype(CWriter& out, const CItem& item);
    // The cost and duration lines of a spell, shared by spells and scrolls.
    void WriteSpellCost(CWriter& out, const CSpell& spell);
    void WriteSpellDuration(CWriter& out, int64_t ticks);
    void SetShownItem(CItem* item);
    CTextManager* Texts() const;
    // The name, description and kind word of an item.
    void ItemTexts(const CItem& item, std::string& name, std::string& description, std::string& kindWord) const;
    // The title and kind line every item description starts with; answers the description text.
    std::string WriteItemHeading(CWriter& out, const CItem& item) const;
    std::string Text(const std::string& key) const;
    const std::string& L(size_t i) const { return itemLabels[i]; }
    const std::string& S(size_t i) const { return skillLabels[i]; }

    CItem* shownItem = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    CI3DSurface* surface = nullptr;
    std::array<std::string, kItemLabelCount> itemLabels;
    std::array<std::string, kSkillLabelCount> skillLabels;
    std::vector<SDrawnText> drawn;
};
