// The demo data's quest log and tutorial texts: both tutorial sections have
// pages whose every key has its text, the demo quest's sub-objective shows
// once the party has found the den, and the zone list marks the quest at the
// same place as the quest database.

#include "tools/DemoTutorial.h"

#include "core/TextManager.h"
#include "screens/ObjectivesTexts.h"
#include "screens/TutorialText.h"
#include "server/QuestDatabase.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoQuests.h"
#include "tools/DemoZoneList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs the tutorial texts and the zone list into a single archive and opens a text manager on it,
// so both tests read the demo data through the lookups in the tutorial and objectives namespaces
// rather than from the builders' output. The first test walks sections, pages and items to gather
// text keys. The second drives a quest description with a made-up variable, then compares places
// taken from the texts with those in a separately loaded quest database.
class DemoTutorialTest : public DatabaseArchiveTest {
protected:
    void SetUp() override {
        CResourceArchiveWriter writer;
        for (const auto& [name, body] : BuildDemoTutorialTexts())
            writer.Add(name, body);
        writer.Add("map.txt", BuildDemoZoneList());
        texts.Create();
        // A fatal failure here makes GoogleTest skip the test body, yet TearDown still runs.
        ASSERT_TRUE(texts.AddSource(dir.WriteFile("texts.res", writer.Build()).string()));
    }
    void TearDown() override { texts.Destroy(); }

    CTextManager texts;
};

TEST_F(DemoTutorialTest, BothTutorialSectionsHavePagesWithATextForEveryKey) {
    for (const char* name : {"quest_mission", "options"}) {
        SCOPED_TRACE(name);
        const STutorialSection section = tutorial::ReadSection(texts, name);
        ASSERT_TRUE(section.found);
        ASSERT_GE(section.pages.size(), 2u);
        std::vector<std::string> keys{section.titleKey};
        for (const STutorialPage& page : section.pages) {
            keys.push_back(page.headingKey);
            ASSERT_FALSE(page.items.empty()) << page.headingKey;
            for (const STutorialItem& item : page.items)
                keys.push_back(item.textKey);
            const STutorialWindow window = tutorial::WindowOf(page);
            EXPECT_GE(window.x1, 0);
            EXPECT_LE(window.x2, 800);
        }
        // An answer equal to its own key counts as a missing text, so a text spelled like its key
        // would fail too.
        for (const std::string& key : keys)
            EXPECT_NE(tutorial::TextOf(texts, key), key) << key;
    }
}

TEST_F(DemoTutorialTest, TheDemoQuestShowsItsDenOnceFoundAtThePlaceTheDatabaseKeeps) {
    const std::string quest = kDemoQuestName;
    float denState = 0.0f;
    // Captures denState by reference, so raising it from 0 to 2 below changes the next
    // description; every other variable reads 0.
    const objectives::ValueOf value = [&](const std::string& name) {
        return name == "q.gz1g." + quest + ".den" ? denState : 0.0f;
    };
    EXPECT_EQ(objectives::QuestTitle(texts, quest), "Wolves on the meadow");
    // Searches for the bare letters, so even a word such as "hidden" in the opening description
    // would fail this.
    EXPECT_EQ(objectives::QuestDescription(texts, "gz1g", quest, nullptr, value).find("den"), std::string::npos);
    denState = 2.0f;
    const std::string found = objectives::QuestDescription(texts, "gz1g", quest, nullptr, value);
    EXPECT_NE(found.find("Find the wolves' den"), std::string::npos);
    EXPECT_NE(found.find("(completed)"), std::string::npos);

    CQuestDatabase database;
    database.Load(WriteArchive({{"quests.qdb", BuildDemoQuests()}}));
    const CQuestRecord* record = database.FindQuest(quest);
    ASSERT_NE(record, nullptr);
    // Must stop the test on a mismatch, since both places are indexed next.
    ASSERT_EQ(record->places.size(), 2u);
    // Vector equality also compares order, so the two places must be listed alike on both sides.
    EXPECT_EQ(objectives::QuestPlaces(texts, quest),
              (std::vector<objectives::SPlace>{{record->places[0], record->places[1]}}));
}

} // namespace
