/*
 * Checks how party files are saved, loaded, listed and cleaned up in a real temporary directory. A
 * test builds party files in memory with Hero, puts them on disk through SaveFile or SaveAll, and
 * looks at the result with ZoneIn and FilesOnDisk. The zone name is the mark that tells which
 * party a file holds, such as an old or a new one. The databases and the write failure setting are
 * global, so SetUp and TearDown reset them around a test.
 */
#include "server/PartyFolder.h"

#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/SaveBlock.h"
#include "tests/support/PartyRecordWriter.h"
#include "tests/support/SaveBlockWriter.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PartyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        folder = dir.Path().string() + "\\mp\\";
        std::filesystem::create_directories(dir / "mp");
    }
    // -1 lets writes through again. The setting outlives the fixture, so a failure count left
    // standing would make the saves of later tests fail.
    void TearDown() override { platform::SetWriteFailureAfter(-1); }

    // A party file of `members` heroes in zone `zone`.
    CPartyFile Hero(const std::string& fileName, const std::string& zone, int members = 1) {
        CPartyFile file;
        file.fileName = fileName;
        file.party.Create();
        for (int i = 0; i < members; ++i)
            EXPECT_NE(file.party.AddMember("", "Aldren", "Hero " + std::to_string(i)), nullptr);
        file.party.zoneName = zone;
        file.party.money = 250;
        file.party.values.Set("gtime", 12.5f);
        return file;
    }

    // The zone of the party that folder + name holds, or "?" when it does not load.
    std::string ZoneIn(const std::string& name) {
        CPartyFile file;
        file.fileName = name;
        return file.LoadFile(folder) ? file.party.zoneName : "?";
    }

    std::vector<std::string> FilesOnDisk() { return platform::ListFiles(folder, "*"); }

    CTempDir dir;
    std::string folder;
};

} // namespace

TEST_F(PartyFolderTest, ASavedFileLoadsBackWithItsValues) {
    const CPartyFile saved = Hero("12.mp", "village");
    ASSERT_TRUE(saved.SaveFile(folder));
    EXPECT_EQ(FilesOnDisk(), std::vector<std::string>{"12.mp"}) << "no temporary file is left";

    const std::vector<std::byte> bytes = ReadWholeFile(dir / "mp/12.mp");
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::to_integer<int>(bytes[0]), 0x14);
    EXPECT_EQ(std::to_integer<int>(bytes[1]), 0x01);
    // One byte of the version is compared, so this can hold only while kSaveVersion is below 256.
    EXPECT_EQ(std::to_integer<int>(bytes[4]), kSaveVersion);

    CPartyFile loaded;
    loaded.fileName = "12.MP"; // names compare without case
    ASSERT_TRUE(loaded.LoadFile(folder));
    EXPECT_EQ(loaded.party.zoneName, "village");
    EXPECT_EQ(loaded.party.money, 250);
    ASSERT_EQ(loaded.party.members.size(), 1u);
    EXPECT_EQ(loaded.party.members[0].name, "Hero 0");
    EXPECT_EQ(loaded.party.values.Get("gtime"), 12.5f);
}

TEST_F(PartyFolderTest, OnlyNumberedNamesAreWrittenOthersAreDeleted) {
    struct SRow {
        const char* name;
        bool written;
    };
    // A name passes when digits alone stand before its extension. The extension itself is free, as
    // 0.txt shows, but it must be there, so 12 is refused, and 1.2.mp fails on its second dot.
    const SRow rows[] = {
        {"17.mp", true},  {"0.txt", true},   {"hero.mp", false}, {"12", false},
        {"1a.mp", false}, {"1.2.mp", false}, {"temp.mp", false},
    };
    for (const SRow& row : rows) {
        // A file of that name is there beforehand, so a saved row must replace it and a refused
        // row must delete it.
        dir.WriteFile(std::string("mp/") + row.name, "previous");
        EXPECT_EQ(Hero(row.name, "hills").SaveFile(folder), row.written) << row.name;
        // "previous" is no party file and reads as "?" even if it stays, so the existence check
        // below is needed to prove the deletion.
        EXPECT_EQ(ZoneIn(row.name), row.written ? "hills" : "?") << row.name;
        EXPECT_EQ(std::filesystem::exists(dir / "mp" / row.name), row.written) << row.name;
    }
}

TEST_F(PartyFolderTest, ANameReachingOutOfTheFolderIsNeitherWrittenNorDeleted) {
    // This lies one level above folder, where the first two names lead. Its text has 16
    // characters, the size expected after the refused saves.
    dir.WriteFile("outside.mp", "not a party file");
    // The last two names end in 3.mp, which would pass by itself, so it is the path part that must
    // cause the refusal.
    for (const char* name : {"..\\outside.mp", "../outside.mp", "sub\\3.mp", "C:3.mp"})
        EXPECT_FALSE(Hero(name, "hills").SaveFile(folder)) << name;
    EXPECT_EQ(ReadWholeFile(dir / "outside.mp").size(), 16u);
    EXPECT_TRUE(FilesOnDisk().empty());
}

TEST_F(PartyFolderTest, ASaveCutOffKeepsTheOldFile) {
    ASSERT_TRUE(Hero("3.mp", "old").SaveFile(folder));
    platform::SetWriteFailureAfter(0);
    EXPECT_FALSE(Hero("3.mp", "new").SaveFile(folder));
    platform::SetWriteFailureAfter(-1);
    EXPECT_EQ(ZoneIn("3.mp"), "old");
    EXPECT_EQ(FilesOnDisk(), std::vector<std::string>{"3.mp"});
}

TEST_F(PartyFolderTest, OlderBlockAndRecordVersionsLoad) {
    const CPartyFile hero = Hero("5.mp", "marsh");
    // The record is laid out for each version in turn and the block states the same version. The
    // zone alone is compared here; the fields that older records lack are compared in PartyTest.
    for (int32_t version : {kOldestSaveVersion, 100, 101, 108, 114}) {
        CMemoryStream record;
        WritePartyRecord(record, hero.party, version, true);
        dir.WriteFile("mp/5.mp", "");
        CMemoryStream block;
        WriteVersionedSaveBlock(block, kSaveMagicParty, version, BytesOf(record));
        const std::vector<uint8_t> bytes = BytesOf(block);
        dir.WriteFile("mp/5.mp", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(ZoneIn("5.mp"), "marsh") << version;
    }
}

TEST_F(PartyFolderTest, AFileThatIsNoPartyBlockLeavesThePartyAsItWas) {
    CMemoryStream record;
    // The payload is a complete party with another zone, so a row that loaded by mistake would
    // change "kept" to "elsewhere".
    Hero("x", "elsewhere").party.Write(record, true);
    const std::vector<uint8_t> payload = BytesOf(record);
    struct SRow {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each row spoils one thing. The third keeps magic and version right but holds just the first
    // 20 bytes of the record, so there the party itself fails to read.
    const SRow rows[] = {
        {"zone magic", BuildSaveBlock(kSaveMagicZone, kSaveVersion, payload)},
        {"bad checksum", BuildSaveBlock(kSaveMagicParty, kSaveVersion, payload, {0xBAD, true})},
        {"record cut",
         BuildSaveBlock(kSaveMagicParty, kSaveVersion, std::vector<uint8_t>(payload.begin(), payload.begin() + 20))},
        {"not a block", {'h', 'e', 'r', 'o'}},
    };
    CPartyFile file = Hero("9.mp", "kept");
    EXPECT_FALSE(file.LoadFile(folder)) << "absent file";
    for (const SRow& row : rows) {
        dir.WriteFile("mp/9.mp", std::string(row.bytes.begin(), row.bytes.end()));
        EXPECT_FALSE(file.LoadFile(folder)) << row.what;
        EXPECT_EQ(file.party.zoneName, "kept") << row.what;
        EXPECT_EQ(file.party.members.size(), 1u) << row.what;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "mp/9.mp"));
}

TEST_F(PartyFolderTest, EnumerateListsLoadableSingleHeroesInNameOrder) {
    ASSERT_TRUE(Hero("2.mp", "two").SaveFile(folder));
    ASSERT_TRUE(Hero("1.mp", "one").SaveFile(folder));
    ASSERT_TRUE(Hero("3.mp", "pair", 2).SaveFile(folder));
    ASSERT_TRUE(Hero("4.txt", "text").SaveFile(folder));
    dir.WriteFile("mp/5.MP", "damaged");

    CPartyFolder parties;
    parties.folderPath = folder;
    // This entry has no file, so it must vanish when Enumerate builds the list afresh.
    parties.files.push_back(Hero("99.mp", "stale"));
    parties.Enumerate();
    // Of the five files, 3.mp holds two members, 4.txt has another extension and 5.MP does not
    // load, which leaves 1.mp and 2.mp.
    ASSERT_EQ(parties.files.size(), 2u);
    EXPECT_EQ(parties.files[0].fileName, "1.mp");
    EXPECT_EQ(parties.files[0].party.zoneName, "one");
    EXPECT_EQ(parties.files[1].fileName, "2.mp");
    EXPECT_EQ(FilesOnDisk().size(), 5u) << "skipped files stay";
}

TEST_F(PartyFolderTest, SaveAllWritesTheListAndThenDropsTheRest) {
    ASSERT_TRUE(Hero("5.mp", "old five").SaveFile(folder));
    ASSERT_TRUE(Hero("7.mp", "gone").SaveFile(folder));
    // The clean-up is not limited to numbered party files: both of these must go as well.
    dir.WriteFile("mp/notes.txt", "x");
    dir.WriteFile("mp/hero.mp", "x");

    CPartyFolder parties;
    parties.folderPath = folder;
    parties.files = {Hero("5.mp", "new five"), Hero("6.mp", "six"), Hero("hero.mp", "unnamed")};
    // hero.mp is refused for its name, yet SaveAll still reports success.
    EXPECT_TRUE(parties.SaveAll());
    EXPECT_EQ(FilesOnDisk(), (std::vector<std::string>{"5.mp", "6.mp"}));
    EXPECT_EQ(ZoneIn("5.mp"), "new five");
    EXPECT_EQ(ZoneIn("6.mp"), "six");
}

TEST_F(PartyFolderTest, SaveAllCutOffKeepsEveryListedHeroInSomeFile) {
    ASSERT_TRUE(Hero("5.mp", "old five").SaveFile(folder));
    ASSERT_TRUE(Hero("6.mp", "old six").SaveFile(folder));
    CPartyFolder parties;
    parties.folderPath = folder;
    parties.files = {Hero("5.mp", "new five"), Hero("6.mp", "new six")};
    // 1 lets the first file through and stops the second. 5.mp is then new and 6.mp still old, and
    // neither hero is lost.
    platform::SetWriteFailureAfter(1);
    EXPECT_FALSE(parties.SaveAll());
    platform::SetWriteFailureAfter(-1);
    EXPECT_EQ(ZoneIn("5.mp"), "new five");
    EXPECT_EQ(ZoneIn("6.mp"), "old six");
}

TEST_F(PartyFolderTest, SaveAllMakesTheFolderAndNeedsAPath) {
    CPartyFolder parties;
    parties.files = {Hero("1.mp", "one")};
    EXPECT_FALSE(parties.SaveAll());
    // SetUp has made neither new nor new/mp, so SaveAll must create both levels.
    parties.folderPath = dir.Path().string() + "\\new\\mp\\";
    EXPECT_TRUE(parties.SaveAll());
    EXPECT_TRUE(std::filesystem::exists(dir / "new/mp/1.mp"));
}

TEST_F(PartyFolderTest, SelectCopiesThePartyAndName) {
    CPartyFolder parties;
    CPartyFile file = Hero("8.mp", "coast");
    parties.Select(file);
    file.party.zoneName = "changed";
    EXPECT_EQ(parties.current.fileName, "8.mp");
    EXPECT_EQ(parties.current.party.zoneName, "coast");
    ASSERT_EQ(parties.current.party.members.size(), 1u);
    EXPECT_EQ(&GetPartyFolder(), &GetPartyFolder());
}
