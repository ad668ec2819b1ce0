// Every text key the game's sources name, found in the demo's text archives.
// The keys are read from the sources themselves, so a new lookup with a key
// the demo lacks fails here instead of showing its raw key to the player:
// literal keys handed to the text lookups, the titles and messages of the
// questions, the tooltip numbers ("tip N") and the entries opened by name.
// Keys built at run time ("school_" + n) are checked where the game builds
// them (the journeys and the screens' own tests).

#include "audio/AcksDatabase.h"
#include "core/TextManager.h"
#include "screens/OptionsScreen.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDataSet.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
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

KeyUses KeysNamedBySources(const fs::path& root) {
    KeyUses uses;
    const std::vector<SKeyPattern> patterns = KeyPatterns();
    for (const char* folder : kShowingFolders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
                continue;
            const std::string text = ReadAll(entry.path());
            for (const SKeyPattern& key : patterns) {
                for (std::sregex_iterator it(text.begin(), text.end(), key.pattern), end; it != end; ++it) {
                    const size_t line =
                        1 + static_cast<size_t>(std::count(text.begin(), text.begin() + it->position(0), '\n'));
                    for (size_t group : key.groups)
                        uses[key.entryPrefix + (*it)[group].str()].insert(fs::relative(entry.path(), root).string() +
                                                                          ":" + std::to_string(line) + " (" + key.name +
                                                                          ")");
                }
            }
        }
    }
    return uses;
}

class DemoTextKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = std::make_unique<CTempDir>();
        WriteDemoDataSet(data->Path());
    }
    static void TearDownTestSuite() { data.reset(); }

    void SetUp() override {
        texts.Create();
        ASSERT_TRUE(texts.AddSource((data->Path() / "res" / "texts.res").string()));
        texts.SetMissingEntryObserver([this](const std::string& name) { missing.insert(name); });
    }

    static std::unique_ptr<CTempDir> data;
    CTextManager texts;
    std::set<std::string> missing;
};

std::unique_ptr<CTempDir> DemoTextKeysTest::data;

// The scan itself must find the keys it is for, or an empty scan would pass.
TEST_F(DemoTextKeysTest, TheScanFindsEveryKindOfKey) {
    const KeyUses uses = KeysNamedBySources(QV_SOURCE_DIR);
    for (const char* known :
         {"string leave_zone", "string leave_zone_msg", "string quit_msg", "tip 10100", "tip 10510", "tip 10200",
          "tip 10511", "string option_on", "string consider_more%d", "string combat_crippled", "string disconnect_msg"})
        EXPECT_TRUE(uses.contains(known)) << known;
    for (const auto& [key, where] : uses)
        EXPECT_EQ(key.find('"'), std::string::npos) << key << " from " << *where.begin();
}

TEST_F(DemoTextKeysTest, EveryKeyTheSourcesNameHasADemoText) {
    const KeyUses uses = KeysNamedBySources(QV_SOURCE_DIR);
    for (const auto& [key, where] : uses) {
        std::string body;
        const bool found = texts.OpenText(key) && texts.ReadBody(body, false);
        texts.CloseText();
        EXPECT_TRUE(found) << "no demo text \"" << key << "\", asked for by " << *where.begin();
        EXPECT_EQ(body.find('_'), std::string::npos) << key << " reads \"" << body << "\"";
    }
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
