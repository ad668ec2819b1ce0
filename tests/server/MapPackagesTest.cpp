/*
 * Runs the package loader on files in a temporary game folder: a test writes ".mq" packages, loads
 * them by bare name and checks what reached the text manager, the quest database and the zone
 * list. Two states are kept apart: attached files, whose texts can be opened, and loaded packages,
 * whose quest and zone have been read. Detaching clears the first and leaves the second. Refusals
 * are judged by the captured network log as well as by the return value, so the number of lines
 * matters. The last tests build the package list from the folder and draw random packages from it,
 * one per map.
 */
#include "server/session/MapPackages.h"

#include "core/IsaacRandom.h"
#include "tests/server/MapPackagesFixture.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using MapPackagesTest = MapPackagesFixture;

TEST_F(MapPackagesTest, PackageBringsItsTextsQuestAndZone) {
    WritePackage("wolfden", "zone2", "Wolfmother");
    ASSERT_TRUE(packages.LoadMapPackage(&texts, "wolfden"));

    EXPECT_TRUE(texts.OpenText("quest wolfden"));
    EXPECT_TRUE(texts.OpenText("briefing wolfden_1"));
    ASSERT_NE(quests.FindQuest("wolfden"), nullptr);
    EXPECT_NE(quests.FindBriefing("wolfden_1"), nullptr);
    // The fixture writes a briefing text for wolfden_1 only, so wolfden_3 is known through the
    // quest definition: a briefing record does not need a text.
    EXPECT_NE(quests.FindBriefing("wolfden_3"), nullptr);
    const SZoneRecord* zone = zones.FindZone("wolfden");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->mapFile, "zone2");
    EXPECT_EQ(packages.GetLoadedPackages(), std::vector<std::string>{"wolfden"});
    EXPECT_EQ(packages.GetAttachedFiles().size(), 1u);

    // Loaded once: the zone list is not read a second time.
    ASSERT_TRUE(packages.LoadMapPackage(&texts, "wolfden"));
    EXPECT_EQ(zones.zones.size(), 1u);
    EXPECT_EQ(packages.GetAttachedFiles().size(), 1u);
    EXPECT_TRUE(log.str().empty());
}

TEST_F(MapPackagesTest, DetachingRemovesTheTextsButKeepsWhatWasRead) {
    WritePackage("wolfden", "zone2");
    ASSERT_TRUE(packages.LoadMapPackage(&texts, "wolfden"));
    packages.DetachMessageFiles(&texts);
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_FALSE(texts.OpenText("quest wolfden"));
    EXPECT_NE(quests.FindQuest("wolfden"), nullptr);
    EXPECT_NE(zones.FindZone("wolfden"), nullptr);
    // The message file comes back without reading the package again.
    ASSERT_TRUE(packages.LoadMapPackage(&texts, "wolfden"));
    EXPECT_TRUE(texts.OpenText("quest wolfden"));
    EXPECT_EQ(zones.zones.size(), 1u);
}

TEST_F(MapPackagesTest, MessageFileNeedsATextManagerAndTheFile) {
    WritePackage("wolfden", "zone2");
    // The file exists here, so the missing text manager alone causes these two refusals. None of
    // the four calls may log: an absent package is answered by the return value only.
    EXPECT_FALSE(packages.LoadMessageFile(nullptr, "wolfden"));
    EXPECT_FALSE(packages.LoadMapPackage(nullptr, "wolfden"));
    EXPECT_FALSE(packages.LoadMessageFile(&texts, "absent"));
    EXPECT_FALSE(packages.LoadMapPackage(&texts, "absent"));
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_TRUE(packages.GetLoadedPackages().empty());
    EXPECT_TRUE(log.str().empty());
}

TEST_F(MapPackagesTest, NamesFromPeersMustBePlain) {
    WritePackage("wolfden", "zone2");
    // This package lies one level above "maps", so "../outside" leads to a valid file. Its refusal
    // therefore comes from the name check and not from a failed open.
    work.WriteFile("outside.mq", BuildMapPackage(PackageContents("outside", "zone2", "Smith")));
    for (const std::string name : {"../outside", "..\\outside", "maps/wolfden", "c:wolfden", "", "wolf\nden", ".."}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so the two lines counted below are one from each call:
        // LoadMapPackage must not report the same name twice.
        log.str("");
        EXPECT_FALSE(packages.LoadMessageFile(&texts, name));
        EXPECT_FALSE(packages.LoadMapPackage(&texts, name));
        ASSERT_EQ(LogLines().size(), 2u);
        EXPECT_NE(LogLines()[0].find("not a plain file name"), std::string::npos);
    }
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_TRUE(quests.quests.empty());
}

// Damaged message files: each is refused with one line naming the file, and
// the text manager never sees it (it would end the program).
TEST_F(MapPackagesTest, DamagedMessageFilesAreRefusedWithOneLine) {
    const std::vector<std::byte> good = BuildMapPackage(PackageContents("wolfden", "zone2", "Smith"));
    // Overwrites four bytes of a copy and leaves the good image alone. 0xFFFFFFFF in the count
    // reads as -1, while 0x7FFFFFF0 is still positive as a signed number, so the offsets have to
    // be caught by the range check and not by a sign check.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<std::byte> bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    struct SCase {
        const char* what;
        std::vector<std::byte> bytes;
        const char* fault;
    };
    const SCase cases[] = {
        {"empty", {}, "archive header"},
        {"short header", std::vector<std::byte>(good.begin(), good.begin() + 10), "archive header"},
        {"wrong magic", patched(0, 0x12345678), "magic"},
        {"negative count", patched(4, 0xFFFFFFFF), "negative"},
        {"directory past the end", patched(8, 0x7FFFFFF0), "beyond the end"},
        {"name table past the end", patched(12, 0x7FFFFFF0), "beyond the end"},
        {"cut short", std::vector<std::byte>(good.begin(), good.end() - 8), "beyond the end"},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.what);
        // Removed first, so that no row can pass or fail on the bytes of the row before it.
        std::filesystem::remove(work / "maps" / "wolfden.mq");
        WriteMapsFile("wolfden.mq", row.bytes);
        log.str("");
        EXPECT_FALSE(packages.LoadMessageFile(&texts, "wolfden"));
        ASSERT_EQ(LogLines().size(), 1u);
        EXPECT_NE(LogLines()[0].find("wolfden.mq"), std::string::npos);
        EXPECT_NE(LogLines()[0].find(row.fault), std::string::npos) << LogLines()[0];
        EXPECT_TRUE(packages.GetAttachedFiles().empty());
        std::vector<std::string> entries;
        texts.ListEntries(entries);
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(MapPackagesTest, PackageWithoutAQuestDefinitionIsNotLoaded) {
    SMapPackageContents noQuest = PackageContents("noquest", "zone2", "Smith");
    noQuest.definition.reset();
    WriteMapsFile("noquest.mq", BuildMapPackage(noQuest));
    SMapPackageContents junk = PackageContents("junk", "zone2", "Smith");
    junk.definition.reset();
    // An entry stands where the quest definition belongs but holds plain text, so this package
    // fails on the content of the entry and "noquest" on its absence.
    junk.texts = {{"junk\\quest.reg", "not a registry"}};
    WriteMapsFile("junk.mq", BuildMapPackage(junk));

    EXPECT_FALSE(packages.LoadMapPackage(&texts, "noquest"));
    EXPECT_FALSE(packages.LoadMapPackage(&texts, "junk"));
    EXPECT_TRUE(packages.GetLoadedPackages().empty());
    // Both packages carry a zone list, yet no zone may appear: a package refused for its quest
    // must leave nothing behind in the zone list.
    EXPECT_TRUE(zones.zones.empty());
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"noquest\""), std::string::npos);
    EXPECT_NE(lines[1].find("not a registry file"), std::string::npos);
}

TEST_F(MapPackagesTest, LoadedFilesAreOfferedToTheSessionEveryTime) {
    WritePackage("wolfden", "zone2");
    std::vector<std::string> offered;
    std::vector<std::byte> bytes;
    packages.SetShareFileHook([&](const std::string& fileName, std::span<const std::byte> content) {
        offered.push_back(fileName);
        // The span owns nothing, so the bytes are copied out to be compared after the call.
        bytes.assign(content.begin(), content.end());
    });
    ASSERT_TRUE(packages.LoadMessageFile(&texts, "wolfden"));
    // The file is attached already, but the hook must still run; only the attaching is skipped,
    // hence two offers and one attached file.
    ASSERT_TRUE(packages.LoadMessageFile(&texts, "wolfden"));
    EXPECT_EQ(offered, (std::vector<std::string>{"wolfden.mq", "wolfden.mq"}));
    EXPECT_EQ(bytes, ReadWholeFile(work / "maps" / "wolfden.mq"));
    EXPECT_EQ(packages.GetAttachedFiles().size(), 1u);

    // Reset drops the hook too: the load after it succeeds, but the count of offers stays at 2.
    packages.Reset();
    ASSERT_TRUE(packages.LoadMessageFile(&texts, "wolfden"));
    EXPECT_EQ(offered.size(), 2u);
}

TEST_F(MapPackagesTest, PackageListHoldsThePackagesOfKnownZonesOnce) {
    WritePackage("alpha", "ZONE3");
    WritePackage("beta", "zone12");
    WritePackage("gamma", "zone40");
    SMapPackageContents noZone = PackageContents("nozone", "zone2", "Smith");
    // Without a zone list the package is still read but cannot be listed, which is why four
    // packages count as loaded below and only three are in the list.
    noZone.zoneList.clear();
    WriteMapsFile("nozone.mq", BuildMapPackage(noZone));
    work.WriteFile("maps/notes.txt", "not a package");

    packages.BuildPackageList(&texts);
    const std::vector<SMapPackage>& list = packages.GetPackages();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].fileTitle, "alpha");
    EXPECT_EQ(list[0].mapName, "ZONE3");
    EXPECT_EQ(list[0].packageClass, 0);
    EXPECT_EQ(list[1].fileTitle, "beta");
    EXPECT_EQ(list[1].packageClass, 1);
    EXPECT_EQ(list[2].fileTitle, "gamma");
    EXPECT_EQ(list[2].packageClass, 3);
    // Everything was read and nothing stays attached.
    EXPECT_EQ(packages.GetLoadedPackages().size(), 4u);
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_FALSE(texts.OpenText("quest alpha"));

    // Written after the list was built. The second build keeps the three entries, so a package
    // added later does not show up in this object's list.
    WritePackage("delta", "zone2");
    packages.BuildPackageList(&texts);
    EXPECT_EQ(packages.GetPackages().size(), 3u);
}

TEST(PackageClassTest, ClassByMapName) {
    // The whole name decides, without regard to case: "Zone3obr" is class 0 but "zone3ob" falls to
    // 3, and "zone10" does not pass for "zone1" with a suffix or the reverse. Class 3 takes every
    // name here that fits no other class, the empty one included.
    const std::pair<const char*, int32_t> cases[] = {
        {"zone2", 0},  {"Zone3obr", 0}, {"ZONE9", 0},  {"zone12", 1}, {"zone13", 1},  {"zone17", 2},
        {"zone18", 2}, {"zone1", 3},    {"zone10", 3}, {"", 3},       {"zone3ob", 3},
    };
    for (const auto& [map, packageClass] : cases)
        EXPECT_EQ(PackageClassOfMap(map), packageClass) << map;
}

class ChoosePackagesTest : public MapPackagesFixture {
protected:
    void SetUp() override {
        // Class 0 gets two maps, zone2 with three packages and zone3 with one; class 1 gets zone12
        // with a single package; class 2 gets none.
        WritePackage("a1", "zone2");
        WritePackage("a2", "zone2");
        WritePackage("a3", "zone2");
        WritePackage("b1", "zone3");
        WritePackage("c1", "zone12");
        packages.BuildPackageList(&texts);
        ASSERT_EQ(packages.GetPackages().size(), 5u);
        random.InitWithSeed(7u);
    }
    CIsaacRandom random;
};

TEST_F(ChoosePackagesTest, OnePackagePerMapOfTheClass) {
    std::set<std::string> drawnForZone2;
    // The fixed seed makes the run repeatable, and 60 draws leave ample room for both remaining
    // zone2 packages to turn up.
    for (int draw = 0; draw < 60; ++draw) {
        // The entry already present shows that choices are appended: "kept", then one package for
        // zone2 and one for zone3 make three.
        std::vector<std::string> out{"kept"};
        packages.ChoosePackages(out, 0, "a2", random);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], "kept");
        EXPECT_EQ(out[2], "b1");
        drawnForZone2.insert(out[1]);
    }
    // The excluded package is never drawn where its map has others.
    EXPECT_EQ(drawnForZone2, (std::set<std::string>{"a1", "a3"}));
}

TEST_F(ChoosePackagesTest, TheOnlyPackageOfAMapIsDrawnEvenWhenExcluded) {
    std::vector<std::string> out;
    // Excluding c1 would leave zone12 without a package, so the exclusion gives way.
    packages.ChoosePackages(out, 1, "c1", random);
    EXPECT_EQ(out, std::vector<std::string>{"c1"});
    out.clear();
    packages.ChoosePackages(out, 2, "", random);
    EXPECT_TRUE(out.empty());
}

} // namespace
