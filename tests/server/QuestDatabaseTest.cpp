/*
 * Checks how CQuestDatabase is filled and searched. One way in is Load, which reads the
 * "quests.qdb" entry of an archive that WriteArchive puts in a folder; the other is
 * AddQuestDefinition, which takes one quest as a registry image in memory. Inputs are built by
 * writer helpers, and results are read from the public quests and briefings vectors and through
 * FindQuest and FindBriefing. Where a load must end the program, FatalTextOf returns the fatal
 * text so that the test can go on and inspect the database afterwards.
 */
#include "server/QuestDatabase.h"

#include "core/FileRegistry.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tests/support/RegistryFileWriter.h"
#include "tools/DemoQuests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The fixed fields hold different nonzero values, so a field that is skipped or read in another's
// place shows up in the comparison. The negative order also covers the sign.
CQuestRecord MakeQuest(const std::string& name, float experience, std::vector<float> places = {}) {
    CQuestRecord quest;
    quest.name = name;
    quest.experience = experience;
    quest.value2 = 7;
    quest.money = 12.5f;
    quest.zoneIndex = 3;
    quest.order = -2;
    quest.places = std::move(places);
    quest.text4 = "marker";
    return quest;
}

// The lists differ in content and partly in length, so one list read into another is noticed.
// "Sword [Iron]" checks that blanks and brackets stay inside one entry, and the empty
// completeZones covers a list of no entries.
CBriefingRecord MakeBriefing(const std::string& name) {
    CBriefingRecord briefing;
    briefing.name = name;
    briefing.experience = 250.0f;
    briefing.money = 40.0f;
    briefing.giveItems = {"Sword [Iron]", "Apple"};
    briefing.removeItems = {"Letter"};
    briefing.giveQuests = {"q2"};
    briefing.completeQuests = {"q1", "q0"};
    briefing.availableZones = {"gz2g"};
    briefing.completeZones = {};
    briefing.text4 = "note";
    briefing.value10 = 9;
    return briefing;
}

class QuestDatabaseTest : public DatabaseArchiveTest {
protected:
    // GoogleTest runs this even when a failed ASSERT has left the test body early, and while the
    // members still exist.
    void TearDown() override { database.Clear(); }
    CQuestDatabase database;
};

TEST_F(QuestDatabaseTest, LoadsQuestsAndBriefingsWithEveryField) {
    // The name q1 appears twice on purpose, with experience 100 and then 300, to tell the two
    // records apart on lookup. The second quest has no places and covers the empty list.
    const std::vector<CQuestRecord> quests = {MakeQuest("q1", 100.0f, {1.0f, 2.0f, 3.5f, -4.0f}),
                                              MakeQuest("q2", 5.0f), MakeQuest("q1", 300.0f)};
    const std::string folder =
        WriteArchive({{"quests.qdb", BuildQuestDatabase(quests, {MakeBriefing("q1_1"), MakeBriefing("q1_2")})}});
    database.Load(folder);

    ASSERT_EQ(database.quests.size(), 3u);
    const CQuestRecord& first = database.quests[0];
    EXPECT_EQ(first.name, "q1");
    EXPECT_FLOAT_EQ(first.experience, 100.0f);
    EXPECT_EQ(first.value2, 7);
    EXPECT_FLOAT_EQ(first.money, 12.5f);
    EXPECT_EQ(first.zoneIndex, 3);
    EXPECT_EQ(first.order, -2);
    EXPECT_EQ(first.places, (std::vector<float>{1.0f, 2.0f, 3.5f, -4.0f}));
    EXPECT_EQ(first.text4, "marker");
    EXPECT_TRUE(database.quests[1].places.empty());
    // Two records of one name in the file: both stay, the later is found.
    ASSERT_NE(database.FindQuest("q1"), nullptr);
    EXPECT_FLOAT_EQ(database.FindQuest("q1")->experience, 300.0f);
    // Comparing addresses shows that the lookup returns the element inside the vector, not a copy.
    // Such a pointer is no longer valid once the vector reallocates.
    EXPECT_EQ(database.FindQuest("q2"), &database.quests[1]);
    // Names are matched with case.
    EXPECT_EQ(database.FindQuest("Q2"), nullptr);

    ASSERT_EQ(database.briefings.size(), 2u);
    const CBriefingRecord* briefing = database.FindBriefing("q1_2");
    ASSERT_NE(briefing, nullptr);
    EXPECT_FLOAT_EQ(briefing->experience, 250.0f);
    EXPECT_FLOAT_EQ(briefing->money, 40.0f);
    EXPECT_EQ(briefing->giveItems, (Strings{"Sword [Iron]", "Apple"}));
    EXPECT_EQ(briefing->removeItems, (Strings{"Letter"}));
    EXPECT_EQ(briefing->giveQuests, (Strings{"q2"}));
    EXPECT_EQ(briefing->completeQuests, (Strings{"q1", "q0"}));
    EXPECT_EQ(briefing->availableZones, (Strings{"gz2g"}));
    EXPECT_TRUE(briefing->completeZones.empty());
    EXPECT_EQ(briefing->text4, "note");
    EXPECT_EQ(briefing->value10, 9);
}

TEST_F(QuestDatabaseTest, MissingArchiveOrEntryEndsTheProgram) {
    // The trailing slash belongs to the folder string: the expected message has "database.res"
    // directly after it.
    const std::string noArchive = (dir.Path() / "nowhere").string() + "/";
    EXPECT_EQ(FatalTextOf([&] { database.Load(noArchive); }),
              "Can't open database file \"" + noArchive + "database.res\"\n");

    // This archive opens but holds no "quests.qdb", which leads to a different message than a
    // missing archive.
    const std::string folder = WriteArchive({{"other.db", std::vector<std::byte>(4)}});
    EXPECT_EQ(FatalTextOf([&] { database.Load(folder); }), "Can't open quests database\n");
}

TEST_F(QuestDatabaseTest, DamagedEntryEndsTheProgramAndChangesNothing) {
    // A good load comes first, so that the failing loads below have content they could destroy.
    const std::string goodFolder = WriteArchive({{"quests.qdb", BuildQuestDatabase({MakeQuest("kept", 1.0f)}, {})}});
    database.Load(goodFolder);
    ASSERT_EQ(database.quests.size(), 1u);

    const std::vector<std::byte> good =
        BuildQuestDatabase({MakeQuest("q1", 1.0f, {1.0f, 2.0f})}, {MakeBriefing("b_1")});
    std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<std::byte> overlong = good;
    // The main record's one-byte length (2L) promising far more than the file holds.
    overlong[1] = std::byte{0xFE};
    const std::pair<const char*, std::vector<std::byte>> rows[] = {
        {"no main record", {std::byte{0}, std::byte{0}}},
        {"cut in half", cut},
        {"main record longer than the file", overlong},
    };
    for (const auto& [what, data] : rows) {
        SCOPED_TRACE(what);
        const std::string folder = WriteArchive({{"quests.qdb", data}});
        const std::string text = FatalTextOf([&] { database.Load(folder); });
        // With start position 0, rfind can match only at the beginning, so this is a prefix test.
        // The byte offset that follows differs by kind of damage and is left unchecked.
        EXPECT_EQ(text.rfind("Can't open quests database\n\"quests.qdb\" at byte ", 0), 0u) << text;
        // One quest, still named "kept", means that the failed load neither cleared the old
        // records nor appended some of the new ones. The rows share one database, so each also
        // starts from what the previous failure left.
        ASSERT_EQ(database.quests.size(), 1u);
        EXPECT_NE(database.FindQuest("kept"), nullptr);
    }
}

TEST_F(QuestDatabaseTest, DefinitionAddsTheQuestAndItsThreeBriefings) {
    const std::string folder = WriteArchive({{"quests.qdb", BuildQuestDatabase({MakeQuest("old", 1.0f)}, {})}});
    database.Load(folder);

    SQuestDefinition definition = MakeQuestDefinition("hunt");
    definition.zoneIndex = 4;
    definition.order = 6;
    // Only entries with exactly two numbers count. "{3.5;7}" gives 3.5 and 7, "{1;2;3}" and "5"
    // give nothing, and "{{-1 ; 2.25}}" gives -1 and 2.25 despite doubled braces and blanks. The
    // result is the flat list of four floats expected below.
    definition.places = {"{3.5;7}", "{1;2;3}", "5", "{{-1 ; 2.25}}"};
    definition.briefings[0].giveItems = {"Bow", "Arrows [Oak]"};
    definition.briefings[0].availableZones = {"gz2g"};
    definition.briefings[2].completeQuests = {"hunt"};
    ASSERT_TRUE(database.AddQuestDefinition(BuildQuestRegistry(definition)));

    const CQuestRecord* quest = database.FindQuest("hunt");
    ASSERT_NE(quest, nullptr);
    // Experience and money are not set in this test; the expected numbers are the presets of
    // MakeQuestDefinition.
    EXPECT_FLOAT_EQ(quest->experience, 100.0f);
    EXPECT_FLOAT_EQ(quest->money, 50.0f);
    EXPECT_EQ(quest->zoneIndex, 4);
    EXPECT_EQ(quest->order, 6);
    EXPECT_EQ(quest->value2, 0);
    EXPECT_EQ(quest->text4, "");
    EXPECT_EQ(quest->places, (std::vector<float>{3.5f, 7.0f, -1.0f, 2.25f}));
    // Quests found before the addition are still found.
    EXPECT_NE(database.FindQuest("old"), nullptr);

    const CBriefingRecord* receive = database.FindBriefing("hunt_1");
    const CBriefingRecord* reject = database.FindBriefing("hunt_2");
    const CBriefingRecord* complete = database.FindBriefing("hunt_3");
    // The pointers are dereferenced below, so a missing briefing has to stop the test here.
    ASSERT_TRUE(receive && reject && complete);
    EXPECT_EQ(receive->giveItems, (Strings{"Bow", "Arrows [Oak]"}));
    EXPECT_EQ(receive->availableZones, (Strings{"gz2g"}));
    // The record is refilled per section: the lists of one section never leak into the next.
    EXPECT_TRUE(reject->giveItems.empty());
    EXPECT_TRUE(reject->availableZones.empty());
    EXPECT_TRUE(complete->giveItems.empty());
    EXPECT_EQ(complete->completeQuests, (Strings{"hunt"}));
    EXPECT_EQ(complete->value10, 0);
}

// This is the opposite of Load, where records of one name both stay and the later one is found.
// Here a name already present keeps its record, and that holds for quests and briefings
// separately.
TEST_F(QuestDatabaseTest, FirstDefinitionOfANameWins) {
    SQuestDefinition first = MakeQuestDefinition("hunt");
    first.experience = 10.0f;
    first.briefings[1].money = 1.0f;
    SQuestDefinition second = MakeQuestDefinition("hunt");
    second.experience = 99.0f;
    second.briefings[1].money = 2.0f;
    ASSERT_TRUE(database.AddQuestDefinition(BuildQuestRegistry(first)));
    // The result is true although nothing is added: it tells that the image could be read, not
    // that the database grew.
    ASSERT_TRUE(database.AddQuestDefinition(BuildQuestRegistry(second)));
    EXPECT_EQ(database.quests.size(), 1u);
    EXPECT_EQ(database.briefings.size(), 3u);
    EXPECT_FLOAT_EQ(database.FindQuest("hunt")->experience, 10.0f);
    EXPECT_FLOAT_EQ(database.FindBriefing("hunt_2")->money, 1.0f);

    // Three sections of one briefing name: only "briefing receive" is added.
    SQuestDefinition same = MakeQuestDefinition("twice");
    for (CBriefingRecord& briefing : same.briefings)
        briefing.name = "twice_b";
    same.briefings[0].experience = 5.0f;
    same.briefings[2].experience = 7.0f;
    ASSERT_TRUE(database.AddQuestDefinition(BuildQuestRegistry(same)));
    // Three briefings of "hunt" plus one "twice_b" make four. Experience 5 below shows that the
    // first section was kept rather than the third, which has 7.
    EXPECT_EQ(database.briefings.size(), 4u);
    EXPECT_FLOAT_EQ(database.FindBriefing("twice_b")->experience, 5.0f);

    CBriefingRecord extra = MakeBriefing("extra");
    EXPECT_TRUE(database.AddBriefing(extra));
    // Unlike AddQuestDefinition, AddBriefing reports whether the record was added, so a repeated
    // name gives false.
    EXPECT_FALSE(database.AddBriefing(extra));
    EXPECT_EQ(database.briefings.size(), 5u);
}

TEST_F(QuestDatabaseTest, ImageThatIsNoRegistryAddsNothingAndMissingKeysTakeDefaults) {
    const std::vector<std::byte> junk(16, std::byte{0x5A});
    EXPECT_FALSE(database.AddQuestDefinition(junk));
    EXPECT_FALSE(database.AddQuestDefinition({}));
    EXPECT_TRUE(database.quests.empty());
    EXPECT_TRUE(database.briefings.empty());

    // A registry with no keys at all: one nameless quest and one nameless briefing.
    CRegistryFileWriter empty;
    empty.AddSection("other");
    // A readable registry is accepted even when every expected key is absent.
    ASSERT_TRUE(database.AddQuestDefinition(empty.Build()));
    ASSERT_EQ(database.quests.size(), 1u);
    EXPECT_EQ(database.quests[0].name, "");
    EXPECT_FLOAT_EQ(database.quests[0].experience, 0.0f);
    EXPECT_TRUE(database.quests[0].places.empty());
    // Each of the three sections yields an empty name, so the first is added and the other two are
    // dropped as duplicates of it.
    ASSERT_EQ(database.briefings.size(), 1u);
    EXPECT_EQ(database.briefings[0].name, "");
}

TEST(ReadStringListTest, ReplacesTheListOrEmptiesIt) {
    CRegistryFileWriter writer;
    writer.AddStringArray("s", "list", {"a", "b"});
    writer.AddString("s", "single", "one");
    writer.AddInt("s", "number", 4);
    const std::vector<std::byte> image = writer.Build();
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    // The old entry makes a read that appends, or leaves the list untouched, fail the comparison.
    Strings list = {"stale"};
    ReadStringList(registry, "s", "list", list);
    EXPECT_EQ(list, (Strings{"a", "b"}));
    // A plain string value is accepted as a list of one entry.
    ReadStringList(registry, "s", "single", list);
    EXPECT_EQ(list, (Strings{"one"}));
    // A number is not turned into text. The list still holds "one" from the read before, so
    // finding it empty proves that it was cleared.
    ReadStringList(registry, "s", "number", list);
    EXPECT_TRUE(list.empty());
    // Filled again because the previous read left it empty, and the check for an absent key would
    // then pass without any clearing.
    list = {"stale"};
    ReadStringList(registry, "s", "absent", list);
    EXPECT_TRUE(list.empty());
}

TEST_F(QuestDatabaseTest, TheDemoQuestAndItsThreeBriefingsLoad) {
    database.Load(WriteArchive({{"quests.qdb", BuildDemoQuests()}}));
    // As a std::string, the name can be joined with the suffixes below by a plain plus.
    const std::string name = kDemoQuestName;
    ASSERT_NE(database.FindQuest(name), nullptr);
    for (const char* suffix : {"_1", "_2", "_3"})
        EXPECT_NE(database.FindBriefing(name + suffix), nullptr) << suffix;
    // The demo data has to link up by name: the first briefing hands out the quest and the third
    // completes the same one.
    EXPECT_EQ(database.FindBriefing(name + "_1")->giveQuests, (Strings{name}));
    EXPECT_EQ(database.FindBriefing(name + "_3")->completeQuests, (Strings{name}));
}

} // namespace
