/*
 * Checks how a text of "#" keywords and value lines becomes islands, zones and exits, and how the
 * records are then looked up. The fixture packs sample texts into an archive, the text manager
 * serves them by entry name, and ReadZoneList appends to the list it is called on. Parsing is
 * stateful: zone keywords act on the last zone and exit keywords on that zone's last exit, so the
 * order of blocks decides where values land. The last tests use the result: neighbours opened for
 * a party, and the demo list, whose exits must lead back to each other.
 */
#include "server/MapList.h"

#include "core/TextManager.h"
#include "server/Party.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoZoneList.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// Angles are written in degrees in the zone list and held in radians in the records, so the
// expected angles are fractions of this.
constexpr float kPi = std::numbers::pi_v<float>;

// A text manager over one archive of zone-list entries.
class MapListTest : public ::testing::Test {
protected:
    // Each call builds a new archive, texts1.res, then texts2.res and so on, so a later call does
    // not overwrite a file already added as a source. A failed ASSERT returns from this helper
    // alone; the calling test goes on.
    void AddTexts(const std::vector<std::pair<std::string, std::string>>& entries) {
        CResourceArchiveWriter writer;
        for (const auto& [name, text] : entries)
            writer.Add(name, text);
        const std::string path = dir.WriteFile("texts" + std::to_string(++archives) + ".res", writer.Build()).string();
        ASSERT_TRUE(texts.AddSource(path));
    }

    void SetUp() override { texts.Create(); }

    // Declared before texts and so destroyed after it: the text manager goes away before the
    // folder object that holds its archives.
    CTempDir dir;
    CTextManager texts;
    CMapList list;
    int archives = 0;
};

// "##" lines are comments, also between a keyword and its value line; "#omrel" takes five value
// lines, a blank one included; "#cage" takes none; "#unknown" is passed over. The second exit and
// the two bare zones at the end show the defaults, and that values do not carry over from the exit
// or zone before.
const char* const kIslandAndZone = "## the northern island\r\n"
                                   "#omrel north\r\n"
                                   "pic_north\r\n"
                                   "10 extra\r\n"
                                   "\r\n"
                                   "title_north\r\n"
                                   "5\r\n"
                                   "#zone gz1g north game\r\n"
                                   "#res\r\n"
                                   "## value lines may follow comments\r\n"
                                   "forest forest_objects\r\n"
                                   "#camera\r\n"
                                   "cam1\r\n"
                                   "#maps\r\n"
                                   "12 9\r\n"
                                   "mapA mapB\r\n"
                                   "#figure\r\n"
                                   "fig1\r\n"
                                   "#weather\r\n"
                                   "snow\r\n"
                                   "#sky\r\n"
                                   "cave\r\n"
                                   "#cage\r\n"
                                   "#restrict\r\n"
                                   "1.5 -2 300\r\n"
                                   "#exit\r\n"
                                   "gz2g 2\r\n"
                                   "#deploy\r\n"
                                   "10 20 30 40 90\r\n"
                                   "#remove\r\n"
                                   "11 21 29 39\r\n"
                                   "#passtime\r\n"
                                   "2.5\r\n"
                                   "#view\r\n"
                                   "180\r\n"
                                   "#deployangle\r\n"
                                   "-90\r\n"
                                   "#unknown\r\n"
                                   "#exit\r\n"
                                   "none 1\r\n"
                                   "#deploy\r\n"
                                   "1 2 3 4\r\n"
                                   "#zone gz2g north edge\r\n"
                                   "#zone brief1 south brief\r\n";

TEST_F(MapListTest, ReadsIslandsZonesAndExits) {
    AddTexts({{"map.txt", kIslandAndZone}});
    ASSERT_TRUE(list.ReadZoneList(texts, "map.txt"));

    ASSERT_EQ(list.islands.size(), 1u);
    const SIslandRecord& island = list.islands[0];
    EXPECT_EQ(island.name, "north");
    EXPECT_EQ(island.values[0], "pic_north");
    // Of the line "10 extra" only the first word is kept. The blank line after it still fills its
    // slot, which is what puts the title at index 3.
    EXPECT_EQ(island.values[1], "10");
    EXPECT_EQ(island.values[2], "");
    EXPECT_EQ(island.values[3], "title_north");
    EXPECT_EQ(island.values[4], "5");
    // "brief1" lies on an island the list does not name.
    EXPECT_EQ(island.zones, (std::vector<uint32_t>{0, 1}));

    // An island refers to its zones by index into this list, so the order of zones must not change
    // once they are read. The zone brief1 is stored at index 2 although its island "south" has no
    // record.
    ASSERT_EQ(list.zones.size(), 3u);
    const SZoneRecord& zone = list.zones[0];
    EXPECT_EQ(zone.name, "gz1g");
    EXPECT_EQ(zone.island, "north");
    EXPECT_EQ(zone.type, ZoneTypeGame);
    EXPECT_EQ(zone.mapFile, "forest");
    EXPECT_EQ(zone.objectFile, "forest_objects");
    EXPECT_EQ(zone.camera, "cam1");
    EXPECT_EQ(zone.mapsNumberA, 12);
    EXPECT_EQ(zone.mapsNumberB, 9);
    EXPECT_EQ(zone.mapsNameA, "mapA");
    EXPECT_EQ(zone.mapsNameB, "mapB");
    EXPECT_EQ(zone.figure, "fig1");
    // Snow is 2 and the default, rain, is 1; the table in a later test shows none as 0 and tornado
    // as 3.
    EXPECT_EQ(zone.weather, 2);
    EXPECT_EQ(zone.sky, 1);
    EXPECT_EQ(zone.cage, 1);
    EXPECT_EQ(zone.restricted, 1);
    EXPECT_FLOAT_EQ(zone.restriction[0], 1.5f);
    EXPECT_FLOAT_EQ(zone.restriction[1], -2.0f);
    EXPECT_FLOAT_EQ(zone.restriction[2], 300.0f);

    ASSERT_EQ(zone.exits.size(), 2u);
    const CZoneExit& exit = zone.exits[0];
    EXPECT_EQ(exit.target, "gz2g");
    // Entrances count from 1 in the text and from 0 in the record: "gz2g 2" gives 1.
    EXPECT_EQ(exit.entrance, 1);
    // "#deploy" set both rectangles, "#remove" then moved the exit rectangle alone.
    EXPECT_FLOAT_EQ(exit.deployX1, 10.0f);
    EXPECT_FLOAT_EQ(exit.deployY1, 20.0f);
    EXPECT_FLOAT_EQ(exit.deployX2, 30.0f);
    EXPECT_FLOAT_EQ(exit.deployY2, 40.0f);
    EXPECT_FLOAT_EQ(exit.x1, 11.0f);
    EXPECT_FLOAT_EQ(exit.y1, 21.0f);
    EXPECT_FLOAT_EQ(exit.x2, 29.0f);
    EXPECT_FLOAT_EQ(exit.y2, 39.0f);
    // The "#deploy" line had set a turn of 90 degrees; a "#remove" of four numbers puts it back to
    // 0 instead of keeping it.
    EXPECT_FLOAT_EQ(exit.angle, 0.0f); // "#remove" without an angle
    EXPECT_FLOAT_EQ(exit.passTime, 2.5f);
    EXPECT_FLOAT_EQ(exit.viewAngle, kPi);
    // The flag tells an exit with its own "#deployangle" from one without, such as the second exit
    // below, where it stays 0.
    EXPECT_EQ(exit.hasDeployAngle, 1);
    EXPECT_FLOAT_EQ(exit.deployAngle, -kPi / 2.0f);

    const CZoneExit& second = zone.exits[1];
    EXPECT_EQ(second.target, "none");
    EXPECT_EQ(second.entrance, 0);
    EXPECT_FLOAT_EQ(second.x2, 3.0f);
    EXPECT_EQ(second.hasDeployAngle, 0);

    EXPECT_EQ(list.zones[1].type, ZoneTypeEdge);
    EXPECT_EQ(list.zones[1].weather, 1); // no "#weather": rain
    EXPECT_EQ(list.zones[2].type, ZoneTypeBrief);
    EXPECT_EQ(list.FindZone("gz2g"), &list.zones[1]);
    EXPECT_EQ(list.FindIsland("north"), &list.islands[0]);
    // Zone names are compared with case, so the upper-case spelling finds nothing.
    EXPECT_EQ(list.FindZone("GZ2G"), nullptr);
}

TEST_F(MapListTest, DeployWithAngleSetsBothAreasAndTheTurn) {
    AddTexts({{"map.txt", "#zone z i game\n#exit\nother 1\n#deploy\n10 20 30 40 90\n"}});
    ASSERT_TRUE(list.ReadZoneList(texts, "map.txt"));
    const CZoneExit& exit = list.zones.at(0).exits.at(0);
    EXPECT_EQ(exit.target, "other");
    EXPECT_EQ(exit.entrance, 0);
    EXPECT_FLOAT_EQ(exit.x1, 10.0f);
    EXPECT_FLOAT_EQ(exit.y2, 40.0f);
    EXPECT_FLOAT_EQ(exit.deployX1, 10.0f);
    EXPECT_FLOAT_EQ(exit.deployY2, 40.0f);
    // The fifth number of "#deploy" is the turn of the exit, 90 degrees becoming pi/2. It is
    // separate from deployAngle, which "#deployangle" sets.
    EXPECT_FLOAT_EQ(exit.angle, kPi / 2.0f);
}

// Each row: a zone list of one zone "z", and what the first zone or exit holds.
struct SValueRow {
    // Serves as the trace label and also as the archive's file name, so it must be unique among
    // the rows and valid in a file name.
    const char* what;
    const char* text;
    int32_t weather;
    int32_t sky;
    size_t exits;
    const char* target; // of the first exit, when there is one
    // Counted from 0, one less than the number in the text.
    int32_t entrance;
    float x2;
};

TEST_F(MapListTest, ValueWordsAndMisplacedKeywords) {
    // Unknown weather words and an empty line leave the default, 1. A "#deploy" before any exit is
    // dropped, so the exit after it has x2 at 0. An exit line of one word still adds an exit, with
    // an empty target, and the next rectangle goes to it. Three numbers are too few and change
    // nothing. An unreadable entrance counts as 0, and 0 - 1 gives -1. A "#zone" line of two words
    // adds no zone, so the exit that follows belongs to z.
    const SValueRow rows[] = {
        {"unknown weather word", "#zone z i game\n#weather\nfog\n", 1, 0, 0, "", 0, 0.0f},
        {"weather none", "#zone z i game\n#weather\nnone\n", 0, 0, 0, "", 0, 0.0f},
        {"weather tornado", "#zone z i game\n#weather\ntornado\n", 3, 0, 0, "", 0, 0.0f},
        {"weather compared with case", "#zone z i game\n#weather\nSnow\n", 1, 0, 0, "", 0, 0.0f},
        {"weather on an empty line", "#zone z i game\n#weather\n\n", 1, 0, 0, "", 0, 0.0f},
        {"sky other than cave", "#zone z i game\n#sky\nCave\n", 1, 0, 0, "", 0, 0.0f},
        {"deploy before any exit", "#zone z i game\n#deploy\n1 2 3 4\n#exit\nt 3\n", 1, 0, 1, "t", 2, 0.0f},
        {"exit line of one word", "#zone z i game\n#exit\nlonely\n#deploy\n1 2 3 4\n", 1, 0, 1, "", 0, 3.0f},
        {"deploy of three numbers", "#zone z i game\n#exit\nt 1\n#deploy\n1 2 3\n", 1, 0, 1, "t", 0, 0.0f},
        {"unparsable numbers", "#zone z i game\n#exit\nt x\n#deploy\na b c d\n", 1, 0, 1, "t", -1, 0.0f},
        {"keyword case counts", "#zone z i game\n#Exit\nt 1\n#EXIT\nt 1\n", 1, 0, 0, "", 0, 0.0f},
        {"a short zone line adds nothing", "#zone z i game\n#zone y i\n#exit\nt 1\n", 1, 0, 1, "t", 0, 0.0f},
    };
    for (const SValueRow& row : rows) {
        SCOPED_TRACE(row.what);
        // ReadZoneList adds to what a list already holds, so each row gets its own list and text
        // manager; with a shared list the count of one zone below would fail from the second row
        // on.
        CMapList rowList;
        CTextManager rowTexts;
        rowTexts.Create();
        CResourceArchiveWriter writer;
        writer.Add("map.txt", std::string(row.text));
        ASSERT_TRUE(rowTexts.AddSource(dir.WriteFile(std::string(row.what) + ".res", writer.Build()).string()));
        ASSERT_TRUE(rowList.ReadZoneList(rowTexts, "map.txt"));
        ASSERT_EQ(rowList.zones.size(), 1u);
        const SZoneRecord& zone = rowList.zones[0];
        EXPECT_EQ(zone.name, "z");
        EXPECT_EQ(zone.weather, row.weather);
        EXPECT_EQ(zone.sky, row.sky);
        // This stops the test on a mismatch, because exits[0] is read below on the strength of the
        // expected count.
        ASSERT_EQ(zone.exits.size(), row.exits);
        if (row.exits > 0) {
            EXPECT_EQ(zone.exits[0].target, row.target);
            EXPECT_EQ(zone.exits[0].entrance, row.entrance);
            EXPECT_FLOAT_EQ(zone.exits[0].x2, row.x2);
        }
    }
}

TEST_F(MapListTest, ASecondFileContinuesTheLastZoneAndKeepsTheFirstOfEachName) {
    AddTexts({{"map.txt", "#omrel isle\na\nb\nc\nd\ne\n#zone first isle game\n#zone last isle game\n"},
              {"map-KWD.txt", "#cage\n#exit\nfirst 1\n#zone extra isle edge\n#zone first other brief\n"},
              {"empty.txt", ""}});
    // Reads map.txt and then map-KWD.txt into the same list. The zones come out as first at 0,
    // last at 1, extra at 2 and the second first at 3.
    list.LoadZoneLists(texts);

    ASSERT_EQ(list.zones.size(), 4u);
    // The keywords before the first "#zone" of the second file went to "last".
    EXPECT_EQ(list.zones[1].name, "last");
    EXPECT_EQ(list.zones[1].cage, 1);
    ASSERT_EQ(list.zones[1].exits.size(), 1u);
    EXPECT_EQ(list.zones[1].exits[0].target, "first");
    // A second "first" is kept but never found.
    EXPECT_EQ(list.FindZone("first"), &list.zones[0]);
    EXPECT_EQ(list.FindZone("first")->type, ZoneTypeGame);
    // The zone extra joins isle although it comes from the other file. Index 3 is absent, because
    // the second "first" names the island "other".
    EXPECT_EQ(list.islands.at(0).zones, (std::vector<uint32_t>{0, 1, 2}));

    // A missing entry answers false and adds nothing; an empty one exists.
    EXPECT_FALSE(list.ReadZoneList(texts, "absent.txt"));
    EXPECT_TRUE(list.ReadZoneList(texts, "empty.txt"));
    EXPECT_EQ(list.zones.size(), 4u);

    list.Clear();
    EXPECT_TRUE(list.zones.empty());
    EXPECT_TRUE(list.islands.empty());
}

TEST_F(MapListTest, KeywordsBeforeAnyZoneAndTextCutShortAreHarmless) {
    // No zone yet: "#exit" and "#res" have nothing to change; the text ends
    // inside "#maps" and "#omrel" blocks.
    AddTexts({{"map.txt", "#exit\nz 1\n#res\na b\n#zone z i game\n#maps\n3 4"},
              {"map2.txt", "#omrel cut\nonly"}});
    ASSERT_TRUE(list.ReadZoneList(texts, "map.txt"));
    ASSERT_EQ(list.zones.size(), 1u);
    // The exit met before z is dropped, not held back for the next zone.
    EXPECT_TRUE(list.zones[0].exits.empty());
    EXPECT_EQ(list.zones[0].mapFile, "");
    // The numbers "3 4" are stored although the text ends before the line of names, which stay
    // empty.
    EXPECT_EQ(list.zones[0].mapsNumberA, 3);
    EXPECT_EQ(list.zones[0].mapsNameA, "");
    ASSERT_TRUE(list.ReadZoneList(texts, "map2.txt"));
    ASSERT_EQ(list.islands.size(), 1u);
    // The island is added with one of its five value lines; the slots that got no line are empty
    // strings.
    EXPECT_EQ(list.islands[0].values[0], "only");
    EXPECT_EQ(list.islands[0].values[4], "");
}

// The program-wide list, emptied again whatever the test did.
class NeighbourZonesTest : public MapListTest {
protected:
    void TearDown() override { GetMapList().Clear(); }
};

TEST_F(NeighbourZonesTest, AnEdgeZoneOpensTheGameZonesItsExitsLeadTo) {
    // Of the five exits of edge1 two qualify: none and missing are not zones of the list, and
    // brief1 is listed but has the wrong type. That leaves gz1g and gz2g, in the order of the
    // text.
    AddTexts({{"map.txt", "#zone edge1 i edge\n"
                          "#exit\ngz1g 1\n#exit\nnone 1\n#exit\nbrief1 1\n#exit\nmissing 1\n#exit\ngz2g 2\n"
                          "#zone gz1g i game\n#exit\ngz2g 1\n"
                          "#zone gz2g i game\n"
                          "#zone brief1 i brief\n"}});
    // This has to be the program-wide list rather than the fixture's own, since neither
    // GetNeighbourGameZones nor EnableNeighbourZones is handed a list.
    ASSERT_TRUE(GetMapList().ReadZoneList(texts, "map.txt"));

    EXPECT_EQ(GetNeighbourGameZones("edge1"), (std::vector<std::string>{"gz1g", "gz2g"}));
    // Only edge zones open their neighbours.
    EXPECT_TRUE(GetNeighbourGameZones("gz1g").empty());
    EXPECT_TRUE(GetNeighbourGameZones("nowhere").empty());

    CParty party;
    party.zoneName = "edge1";
    // Set beforehand to show that opening a zone does not overwrite a value already there: gz2g
    // stays at 2, while gz1g goes from unset to 1.
    party.values.Set("z.gz2g", 2.0f);
    party.EnableNeighbourZones();
    EXPECT_EQ(party.values.Get("z.gz1g"), 1.0f);
    EXPECT_EQ(party.values.Get("z.gz2g"), 2.0f);
    EXPECT_EQ(party.values.Get("z.brief1"), 0.0f);
    EXPECT_EQ(party.values.Get("z.missing"), 0.0f);
}

TEST_F(MapListTest, TheDemoZonesAreJoinedBothWaysOnTheDemoFiles) {
    AddTexts({{"map.txt", BuildDemoZoneList()}});
    ASSERT_TRUE(list.ReadZoneList(texts, "map.txt"));
    ASSERT_NE(list.FindIsland("ruvev"), nullptr);
    // The two meadows, and the village north of the second.
    const struct {
        const char* name;
        int32_t type;
        const char* objectFile;
        size_t exits;
    } zones[] = {{"gz1g", ZoneTypeGame, "demo", 2}, {"gz2g", ZoneTypeGame, "demo", 3}, {"bz1g", ZoneTypeBrief, "bz1g", 1}};
    for (const auto& row : zones) {
        SCOPED_TRACE(row.name);
        const SZoneRecord* zone = list.FindZone(row.name);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->type, row.type);
        EXPECT_EQ(zone->mapFile, "demo");
        EXPECT_EQ(zone->objectFile, row.objectFile);
        ASSERT_EQ(zone->exits.size(), row.exits);
        for (size_t i = 0; i < zone->exits.size(); ++i) {
            const CZoneExit& exit = zone->exits[i];
            // The exit leads to an entrance whose exit leads back to this one.
            const SZoneRecord* target = list.FindZone(exit.target);
            ASSERT_NE(target, nullptr);
            // Checked before the casts below: an entrance of -1, as an unreadable number gives,
            // would turn into a huge size_t.
            ASSERT_GE(exit.entrance, 0);
            ASSERT_LT(static_cast<size_t>(exit.entrance), target->exits.size());
            // An entrance is an index into the target's exits, so the two records must point at
            // each other. For exit 0 of gz1g, the exit found here must name gz1g as its target and
            // 0 as its entrance.
            const CZoneExit& back = target->exits[static_cast<size_t>(exit.entrance)];
            EXPECT_EQ(back.target, row.name);
            EXPECT_EQ(back.entrance, static_cast<int32_t>(i));
            // Arrivals stand inside the 128-unit meadow and outside the exit itself.
            EXPECT_GE(exit.deployX1, 0.0f);
            EXPECT_LE(exit.deployX2, 128.0f);
            EXPECT_GE(exit.deployY1, 0.0f);
            EXPECT_LE(exit.deployY2, 128.0f);
            // A party placed inside the exit would already stand on the way back. The check of the
            // exit's own centre on the next line shows that Contains does not simply answer false
            // everywhere.
            EXPECT_FALSE(exit.Contains(exit.GetDeployCenterX(), exit.GetDeployCenterY()));
            EXPECT_TRUE(exit.Contains(exit.GetCenterX(), exit.GetCenterY()));
        }
        // Index 1 exists in both game zones, whose exit counts were asserted above as 2 and 3; the
        // brief zone has a single exit and is left out. The expected pi is a view angle of 180
        // degrees.
        if (row.type == ZoneTypeGame)
            EXPECT_FLOAT_EQ(zone->exits[1].viewAngle, std::numbers::pi_v<float>);
    }
    // The village's camera turns to the townsfolk: a point and a radius.
    EXPECT_EQ(list.FindZone("bz1g")->cameraPoint, (std::vector<float>{20.0f, 66.0f, 12.0f}));
    EXPECT_TRUE(list.FindZone("gz1g")->cameraPoint.empty());
}

} // namespace
