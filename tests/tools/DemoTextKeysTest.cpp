// Every text key the game's sources name, found in the demo's text archives.
// The keys are read from the sources themselves, so a new lookup with a key
// the demo lacks fails here instead of showing its raw key to the player:
// literal keys handed to the text lookups, the titles and messages of the
// questions, the tooltip numbers ("tip N") and the entries opened by name.
// Keys built at run time ("school_" + n) are checked where the game builds
// them (the journeys and the screens' own tests).

#include "audio/AcksDatabase.h"
#include "core/AsciiCase.h"
#include "core/TextManager.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "screens/OptionsScreen.h"
#include "tests/support/SharedDemoDataSet.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders whose code shows texts to the player.
constexpr const char* kShowingFolders[] = {"screens", "ui", "client", "app", "audio", "items"};

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Entry names (as the archives name them) and the source lines that ask for them.
using KeyUses = std::map<std::string, std::set<std::string>>;

// One way the sources name a key: the pattern, which of its groups hold
// keys, and what the lookup puts before a key to make the entry name.
struct SKeyPattern {
    const char* name;
    std::regex pattern;
    std::vector<size_t> groups;
    const char* entryPrefix;
};

std::vector<SKeyPattern> KeyPatterns() {
    // A literal is a whole key only when the call's argument ends with it: a
    // literal followed by '+' is the start of a key built at run time.
    const std::string literal = R"re("([^"\\]+)"\s*[,)])re";
    return {
        {"string lookup", std::regex(R"re(\b(?:GetString|LookUpText|text)\()re" + literal), {1}, "string "},
        {"string lookup with its texts",
         std::regex(R"re(\b(?:Text|TextOr)\((?:texts|\*texts|world|GetResources\(\)),\s*)re" + literal),
         {1},
         "string "},
        {"string lookup of a choice",
         std::regex(
             R"re(\bText\((?:texts|\*texts|world|GetResources\(\)),\s*[^,()"]*\?\s*"([^"\\]+)"\s*:\s*"([^"\\]+)"\))re"),
         {1, 2},
         "string "},
        {"plain string lookup", std::regex(R"re(\bText\()re" + literal), {1}, "string "},
        {"question",
         std::regex(R"re(\bPushQuestion\(")re" + std::string(R"re(([^"\\]+)",\s*"([^"\\]+)")re")),
         {1, 2},
         "string "},
        {"message box",
         std::regex(R"re(CMessageBoxScreen>\([^,"]+,\s*"([^"\\]+)",\s*"([^"\\]+)")re"),
         {1, 2},
         "string "},
        {"message box title", std::regex(R"re(CMessageBoxScreen>\([^,"]+,\s*"([^"\\]+)",)re"), {1}, "string "},
        {"entry", std::regex(R"re(\bOpenText\(")re" + std::string(R"re(([^"\\]+)"\))re")), {1}, ""},
        {"tooltip constant", std::regex(R"re(\bk\w*(?:Tip|Tooltip)\w*\s*=\s*(\d{5})\s*;)re"), {1}, "tip "},
        {"tooltip number", std::regex(R"re(\bSetTooltip\((\d{5})\s*,)re"), {1}, "tip "},
    };
}

// Lines that may start a lookup: the patterns run only there, over the line
// and the next (a call's arguments may go on to it), which keeps the scan fast.
constexpr const char* kLookupWords[] = {"GetString(",    "LookUpText(",         "Text(",     "text(", "TextOr(",
                                        "PushQuestion(", "CMessageBoxScreen>(", "OpenText(", "Tip",   "Tooltip"};

KeyUses ScanSources(const fs::path& root) {
    KeyUses uses;
    const std::vector<SKeyPattern> patterns = KeyPatterns();
    for (const char* folder : kShowingFolders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
                continue;
            std::vector<std::string> lines;
            std::istringstream text(ReadAll(entry.path()));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            for (size_t l = 0; l < lines.size(); ++l) {
                bool candidate = false;
                for (const char* word : kLookupWords)
                    candidate = candidate || lines[l].find(word) != std::string::npos;
                if (!candidate)
                    continue;
                const std::string window = lines[l] + (l + 1 < lines.size() ? " " + lines[l + 1] : "");
                for (const SKeyPattern& key : patterns) {
                    for (std::sregex_iterator it(window.begin(), window.end(), key.pattern), end; it != end; ++it) {
                        if (static_cast<size_t>(it->position(0)) >= lines[l].size())
                            continue; // the next line's own turn
                        for (size_t group : key.groups)
                            uses[key.entryPrefix + (*it)[group].str()].insert(
                                fs::relative(entry.path(), root).string() + ":" + std::to_string(l + 1) + " (" +
                                key.name + ")");
                    }
                }
            }
        }
    }
    return uses;
}

// The scan reads every source once for all tests.
const KeyUses& KeysNamedBySources() {
    static const KeyUses uses = ScanSources(QV_SOURCE_DIR);
    return uses;
}

class DemoTextKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        texts.Create();
        ASSERT_TRUE(texts.AddSource((SharedDemoDataSet() / "res" / "texts.res").string()));
        texts.SetMissingEntryObserver([this](const std::string& name) { missing.insert(name); });
    }

    CTextManager texts;
    std::set<std::string> missing;
};

// The scan itself must find the keys it is for, or an empty scan would pass.
TEST_F(DemoTextKeysTest, TheScanFindsEveryKindOfKey) {
    const KeyUses& uses = KeysNamedBySources();
    for (const char* known :
         {"string leave_zone", "string leave_zone_msg", "string quit_msg", "tip 10100", "tip 10510", "tip 10200",
          "tip 10511", "string option_on", "string consider_more%d", "string combat_crippled", "string disconnect_msg"})
        EXPECT_TRUE(uses.contains(known)) << known;
    for (const auto& [key, where] : uses)
        EXPECT_EQ(key.find('"'), std::string::npos) << key << " from " << *where.begin();
}

TEST_F(DemoTextKeysTest, EveryKeyTheSourcesNameHasADemoText) {
    const KeyUses& uses = KeysNamedBySources();
    for (const auto& [key, where] : uses) {
        std::string body;
        const bool found = texts.OpenText(key) && texts.ReadBody(body, false);
        texts.CloseText();
        EXPECT_TRUE(found) << "no demo text \"" << key << "\", asked for by " << *where.begin();
        EXPECT_EQ(body.find('_'), std::string::npos) << key << " reads \"" << body << "\"";
    }
}

// Every item the demo's databases can make has a name and a kind word: each
// weapon, armour and quick item prototype in every material of its group, and
// every spell (tooltips showed "(1)" and "(F1)" where a name was missing).
TEST_F(DemoTextKeysTest, EveryItemAndSpellOfTheDemoHasItsTexts) {
    CItemDatabase items;
    items.LoadFromBytes(BuildDemoItems());
    CSpellDatabase spells;
    spells.LoadFromBytes(BuildDemoSpells());
    std::vector<STextItemInfo> infos;
    const auto inEveryMaterial = [&](STextItemInfo info, const std::string& group) {
        if (EqualsNoCase(group, "none")) {
            infos.push_back(info);
            return;
        }
        for (int32_t m = 0; m < items.GetMaterialCount(); ++m)
            if (EqualsNoCase(items.GetMaterial(m)->group, group)) {
                info.materialName = items.GetMaterial(m)->name;
                infos.push_back(info);
            }
    };
    for (int32_t w = 0; w < items.GetWeaponCount(); ++w) {
        STextItemInfo info;
        info.kind = STextItemInfo::kWeapon;
        info.prototypeName = items.GetWeapon(w)->name;
        inEveryMaterial(info, items.GetWeapon(w)->materialGroup);
    }
    for (int32_t a = 0; a < items.GetArmorCount(); ++a) {
        STextItemInfo info;
        info.kind = STextItemInfo::kArmour;
        info.prototypeName = items.GetArmor(a)->name;
        inEveryMaterial(info, items.GetArmor(a)->materialGroup);
    }
    for (int32_t q = 0; q < items.GetQuickItemCount(); ++q) {
        const SQuickItemPrototype* prototype = items.GetQuickItem(q);
        STextItemInfo info;
        info.kind = STextItemInfo::kQuickItem;
        info.prototypeName = prototype->name;
        info.materialClass = prototype->materialGroup;
        info.subtype = prototype->subtype;
        inEveryMaterial(info, prototype->materialGroup);
    }
    for (int32_t p = 0; p < spells.GetPrototypeCount(); ++p) {
        STextItemInfo info;
        info.kind = STextItemInfo::kSpellItem;
        info.hasSpell = true;
        info.spellPrototypeName = spells.GetPrototype(p)->name;
        infos.push_back(info);
    }
    ASSERT_GT(infos.size(), 20u);
    for (const STextItemInfo& info : infos) {
        std::string name, description, kind;
        texts.GetItemTexts(info, name, description, kind);
        EXPECT_FALSE(name.empty()) << info.prototypeName << info.spellPrototypeName << " " << info.materialName;
    }
    for (const std::string& entry : missing)
        ADD_FAILURE() << "no demo text \"" << entry << "\"";
}

// The options screen names every option and key action by "option_" or
// "action_" and its table name. A shown name that only turns the table name's
// underscores into blanks ("Cs rhand", "W info1") is no name a player reads.
TEST_F(DemoTextKeysTest, EveryOptionAndActionHasAPlainName) {
    std::vector<std::string> keys;
    for (const COptionsScreen::SOptionDef& option : COptionsScreen::OptionTable())
        keys.push_back(std::string("option_") + option.name);
    for (const CKeyBindings::SActionRow& action : CKeyBindings::ActionTable())
        if (action.number != 0)
            keys.push_back(std::string("action_") + action.name);
    for (const std::string& key : keys) {
        std::string shown;
        ASSERT_TRUE(texts.GetString(key, shown)) << key;
        std::string name = key.substr(key.find('_') + 1);
        if (name.find_first_of("_0123456789") == std::string::npos)
            continue;
        for (char& c : name)
            c = c == '_' ? ' ' : c;
        EXPECT_NE(LowerAscii(shown), name) << key << " shows its own table name";
    }
}

// Units speak their acknowledgements alive: every event kind that reaches a
// player is about a unit that still stands (kind 48 is the striker's cry, from
// a unit that killed its foe or hit one of the player's). A line that mourns
// the speaker's own death shows under a living hero's name.
TEST_F(DemoTextKeysTest, NoAcknowledgementMournsTheSpeakersDeath) {
    std::vector<std::string> lines;
    texts.ListEntries(lines, std::string(CAcksDatabase::kSayTextPrefix) + "*");
    ASSERT_FALSE(lines.empty());
    for (const std::string& entry : lines) {
        std::string body;
        ASSERT_TRUE(texts.OpenText(entry) && texts.ReadBody(body, false)) << entry;
        texts.CloseText();
        const std::string said = LowerAscii(body);
        for (const char* mourning : {"death", "dying", "dies", "whimper", "*dead"})
            EXPECT_EQ(said.find(mourning), std::string::npos) << entry << " says \"" << body << "\"";
    }
}

} // namespace
