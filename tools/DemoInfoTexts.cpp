/*
 * Builds the info panel's labels and names as text entries. Most tables are keyed by position, so
 * a word's place in its array is the number in its key; the materials are keyed by their own word
 * instead. Entry gives each pair the same prefix and ending.
 */
#include "tools/DemoInfoTexts.h"

#include <array>
#include <string_view>

namespace {

// What each item label stands before; values follow after a blank.
constexpr std::array<std::string_view, 45> kItemLabels{
    "Price:",
    "Material:",
    "Weight:",
    "Condition:",
    "Protection:",
    "Spell:",
    "(Ctrl: spell)",
    "Power:",
    "Mana:",
    "Casting time:",
    "Range:",
    "Area:",
    "Duration:",
    "Complexity:",
    "Level:",
    "Damage:",
    "Bonus:",
    "Material kind:",
    "School:",
    "Runes:",
    "Class:",
    "none",
    "one target",
    "Stronger vs:",
    "Weaker vs:",
    "Armour:",
    " m",
    " s",
    "varies",
    "Dexterity bonus",
    "Skill",
    "Perks",
    "Weapon",
    "Total",
    "No defence with this weapon.",
    "Skill:",
    "Mana:",
    "Kind:",
    "Attack:",
    "Defence:",
    "Fire",
    "Lightning",
    "Poison",
    "Magic",
    "Cold",
};

// The position is the key's number, so a label put in or taken out would renumber those after it.
// The "Reserved" words at 8, 13, 19 and 20 hold their places: "Damage:" stays 14. Too few words
// for the stated size would leave empty labels at the end, and too many would not compile.
constexpr std::array<std::string_view, 25> kSkillLabels{
    "Carrying:", "Load:",       "Attack speed:", "Attacks:",      "Health bonus:", "Value:",   "With bonus:",
    "Chance:",   "Reserved",    "With bonus:",   "Bonus:",        "Bonus:",        "Speed:",   "Reserved",
    "Damage:",   "Protection:", "Accuracy:",     "Recovery:",     "Cost:",         "Reserved", "Reserved",
    "(learned)", "Mana:",       "Level:",        "Regeneration:",
};

// Each word is entered twice, under "damage_" and "dmg_": "fire" is number 3 in both.
constexpr std::array<std::string_view, 7> kDamageKinds{"blunt",     "cutting", "piercing", "fire",
                                                       "lightning", "cold",    "magic"};
constexpr std::array<std::string_view, 8> kSchools{"Fire", "Air", "Earth", "Water", "Life", "Mind", "Spirit", "Void"};
// The word is part of the key here, so the order does not matter but the spelling does.
constexpr std::array<std::string_view, 4> kMaterials{"iron", "steel", "oak", "leather"};

// Entry("infoitem_0", "Price:") gives "string infoitem_0" and "Price:\r\n#".
std::pair<std::string, std::string> Entry(const std::string& key, std::string_view text) {
    return {"string " + key, std::string(text) + "\r\n#"};
}

} // namespace

std::vector<std::pair<std::string, std::string>> BuildDemoInfoTexts() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < kItemLabels.size(); ++i)
        entries.push_back(Entry("infoitem_" + std::to_string(i), kItemLabels[i]));
    for (size_t i = 0; i < kSkillLabels.size(); ++i)
        entries.push_back(Entry("infoskill_" + std::to_string(i), kSkillLabels[i]));
    for (size_t i = 0; i < kDamageKinds.size(); ++i) {
        entries.push_back(Entry("damage_" + std::to_string(i), kDamageKinds[i]));
        entries.push_back(Entry("dmg_" + std::to_string(i), kDamageKinds[i]));
    }
    for (size_t i = 0; i < kSchools.size(); ++i)
        entries.push_back(Entry("school_" + std::to_string(i), kSchools[i]));
    // The separators differ: "matshort steel" has a blank, "mattype_steel" an underscore.
    for (std::string_view material : kMaterials) {
        entries.push_back(Entry("matshort " + std::string(material), material));
        entries.push_back(Entry("mattype_" + std::string(material), material));
    }
    entries.push_back(Entry("item_spell", "Spell"));
    // The leading blank is kept, as Entry trims nothing.
    entries.push_back(Entry("loot_item", " Traders buy it."));
    return entries;
}
