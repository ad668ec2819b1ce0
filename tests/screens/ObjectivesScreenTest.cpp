// The objectives screen: the list of a zone's quests in its order with their
// state icons, scrolling by keys and the scroll bar's range, the chosen
// quest's description with rewards and only the sub-objectives the party
// has, its places from the zone list, the exits on the map in each mode,
// island mode's zones, closing by button and keys with their sounds, the
// quest chosen last coming back, and the tutorial the screen opens.

#include "screens/ObjectivesScreen.h"

#include "app/GameSettings.h"
#include "core/TextManager.h"
#include "screens/TutorialScreen.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/QuestDatabase.h"
#include "tests/ui/InterfaceSounds.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TutorialTextWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/KeyBindings.h"
#include "ui/ScrollBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;
constexpr const char* kOk = CObjectivesScreen::kOkSound;
constexpr const char* kCancel = CObjectivesScreen::kCancelSound;
constexpr const char* kSelect = CObjectivesScreen::kSelectSound;
constexpr const char* kEnterExit = CObjectivesScreen::kEnterSound;
constexpr const char* kCloseKey = CObjectivesScreen::kCloseKeySound;
// A result code the screen does not give by itself. Open leaves it in the root, and Answer reads
// it as no answer yet.
constexpr int32_t kNoAnswer = -7;
// These are the Windows virtual key codes that OnKeyDown is given.
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;
constexpr int32_t kPageUp = 0x21;
constexpr int32_t kPageDown = 0x22;
constexpr int32_t kUp = 0x26;
constexpr int32_t kDown = 0x28;

// A colour change inside a text is the byte 7, the letter C and three raw colour bytes. The casts
// are needed because a braced list does not narrow int to char, and values such as 228 do not fit
// a signed one.
std::string Colour(int r, int g, int b) {
    return std::string{'\x07', 'C', static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

// The two corners are in world units. A target of "none" makes a closed exit, which the screen
// leaves out.
CZoneExit Exit(const char* target, float x1, float y1, float x2, float y2) {
    CZoneExit exit;
    exit.target = target;
    exit.x1 = x1;
    exit.y1 = y1;
    exit.x2 = x2;
    exit.y2 = y2;
    return exit;
}

// Four by four map pieces give the zone its 128 x 128 world units, the measure that the exits,
// places and map positions below are worked out from.
SZoneRecord Zone(const char* name, const char* island) {
    SZoneRecord zone;
    zone.name = name;
    zone.island = island;
    zone.mapsNumberA = 4;
    zone.mapsNumberB = 4;
    zone.mapsNameA = zone.mapsNameB = "demo_map";
    return zone;
}

class ObjectivesScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        // The last chosen quest is static and outlives every screen, so it is kept for restoring
        // and then emptied. Otherwise a choice from another test could decide which row starts out
        // chosen.
        savedLastQuest = CObjectivesScreen::GetLastChosenQuest();
        CObjectivesScreen::SetLastChosenQuest("");
        // The 128 x 128 meadow: a west and an east exit, and one closed.
        SZoneRecord meadow = Zone("gz1g", "ruvev");
        meadow.exits = {Exit("gz2g", 0, 56, 4, 72), Exit("none", 60, 0, 68, 4), Exit("gz2g", 124, 56, 128, 72),
                        Exit("gz2g", 60, 124, 68, 128)};
        // The second zone shares the island of the meadow and the third does not, which is what
        // island mode needs to tell them apart.
        GetMapList().zones = {meadow, Zone("gz2g", "ruvev"), Zone("far1", "other")};

        CResourceArchiveWriter writer;
        // The text starts with the title and the description. A #subobj line names a part,
        // followed by that part's title and text. The #note section must leave no trace, and
        // #QUEST in capitals ends the quest, so the part called after must stay out even when the
        // party has it.
        writer.Add("quest wolves", "The wolves\r\n"
                                   "Drive the wolves off the meadow.\r\n"
                                   "#subobj den\r\n"
                                   "Find the den\r\n"
                                   "It lies by the pond.\r\n"
                                   "#subobj pack\r\n"
                                   "Scatter the pack\r\n"
                                   "They hunt at night.\r\n"
                                   "#note skipped\r\n"
                                   "#subobj chief\r\n"
                                   "Slay the chief\r\n"
                                   "He is old.\r\n"
                                   "#QUEST end\r\n"
                                   "#subobj after\r\n"
                                   "Never shown\r\n");
        writer.Add("string obj_cost_exp", "Experience:\r\n#");
        writer.Add("string obj_cost_money", "Gold:\r\n#");
        writer.Add("string obj_completed", "(done)\r\n#");
        writer.Add("string obj_failed", "(failed)\r\n#");
        writer.Add("zone gz1g", "The meadow\r\nGrass and wolves.\r\n");
        // The section wolves_two comes first so that a search for the beginning of the name would
        // find the wrong places. In the section wolves the first line is passed over. The second
        // holds pairs of x and y: two good ones, one with nan and a single number left over.
        writer.Add("map.txt", "#zone gz1g ruvev game\r\n"
                              "#quest wolves_two\r\n"
                              "1 1 0\r\n"
                              "5 5\r\n"
                              "#quest wolves\r\n"
                              "10 20 0\r\n"
                              "32 96 96 32 nan 5 7\r\n");
        // The tutorial needs a text of its own for the test that pushes the screen onto the root.
        writer.Add(CTutorialTextWriter::EntryName("quest_mission"),
                   CTutorialTextWriter("quests").Page("log").Text("how").Build());
        archive = dir.WriteFile("texts.res", writer.Build()).string();
        ASSERT_NE(world.GetTexts(), nullptr);
        ASSERT_TRUE(world.GetTexts()->AddSource(archive));
        ASSERT_NE(world.GetOwnPlayer(), nullptr);
    }
    // The screens are closed and destroyed first, while the root and the world they were built on
    // are still there. The map list, the quest database, the party's values and the last chosen
    // quest are shared between tests, so each is put back or emptied here.
    void BeforeRootCloses() override {
        for (auto& screen : screens)
            screen->OnClose();
        screens.clear();
        root.CloseAllScreens();
        world.GetTexts()->RemoveSource(archive);
        world.GetOwnPlayer()->party.values.Clear();
        GetMapList().Clear();
        GetQuestDatabase().Clear();
        CObjectivesScreen::SetLastChosenQuest(savedLastQuest);
    }

    // The names carry the meaning: "q.zone.quest" is a quest, one more part makes it a
    // sub-objective, and "z.zone" marks a visited zone. For quests and their parts 1 is active, 2
    // completed and 3 failed.
    void SetValue(const std::string& name, float value) { world.GetOwnPlayer()->party.values.Set(name, value); }
    // A failed ASSERT leaves just this helper and not the test that called it, though the failure
    // is still reported.
    void Define(const std::string& quest, int32_t order, float experience = 0.0f, float money = 0.0f) {
        SQuestDefinition definition = MakeQuestDefinition(quest);
        definition.order = order;
        definition.experience = experience;
        definition.money = money;
        ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(definition)));
    }

    // The screen is driven directly and is not pushed onto the root. The sounds of opening are
    // thrown away, so a test hears only what it causes itself. Screens opened earlier stay alive
    // until the end, so their references remain usable.
    CObjectivesScreen& Open(const char* zone, CObjectivesScreen::TravelList travel = {}, bool travelMode = false,
                            bool islandMode = false) {
        screens.push_back(std::make_unique<CObjectivesScreen>(root, world));
        screens.back()->Create(zone, std::move(travel), travelMode, islandMode);
        // Planted after Create and before OnActivate, so that a screen which closes itself on
        // activation overwrites the code and Answer can see it.
        root.CloseTopScreen(kNoAnswer);
        screens.back()->OnActivate();
        sounds.Take();
        return *screens.back();
    }
    // Gives a value only if the screen itself asked to close. While the code planted by Open still
    // stands, the request does not count.
    std::optional<int32_t> Answer() const {
        if (!root.IsCloseTopRequested() || root.GetCloseResultCode() == kNoAnswer)
            return std::nullopt;
        return root.GetCloseResultCode();
    }
    void Press(CObjectivesScreen& screen, int32_t key, int32_t keyData = 0) {
        screen.handled = 0;
        screen.OnKeyDown(key, 1, keyData);
    }
    // Presses in the middle of the hot spot's bounds and sends no release, since these hot spots
    // act on the press.
    void ClickHotSpot(CObjectivesScreen& screen, size_t index) {
        const SRect& at = screen.GetHotSpot(index).GetBounds();
        screen.handled = 0;
        screen.OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }

    CInterfaceSounds sounds{kOk, kCancel, kSelect, kEnterExit, kCloseKey, CTutorialScreen::kOkSound};
    CTempDir dir;
    std::string archive;
    std::string savedLastQuest;
    // Holding pointers keeps the references handed out by Open valid when the vector grows.
    std::vector<std::unique_ptr<CObjectivesScreen>> screens;
};

TEST_F(ObjectivesScreenTest, SevenQuestsScrollInTwoPositionsAndTheKeysKeepTheChosenRowInView) {
    for (const char* quest : {"a", "b", "c", "d", "e", "f", "g"})
        SetValue(std::string("q.gz1g.") + quest, 1.0f);
    CObjectivesScreen& screen = Open("gz1g");
    ASSERT_EQ(screen.GetQuests().size(), 7u);
    // Five rows are in view, so seven quests leave 7 - 5 = 2 as the highest top row.
    EXPECT_EQ(screen.GetScrollBar()->GetRange(), 2);
    EXPECT_EQ(screen.GetChosenRow(), 0);
    EXPECT_EQ(screen.GetTopRow(), 0);
    struct SStep {
        int32_t key;
        int32_t chosen;
        int32_t top;
    };
    // A page is five rows: from 0 to 5, which moves the top row to 1 so that rows 1 to 5 show, and
    // then to 6, where the list ends. Going up to 5 leaves the top row alone because 5 is still in
    // view. Up at row 0 changes nothing but is still handled and still sounds.
    const SStep steps[] = {{kPageDown, 5, 1}, {kPageDown, 6, 2}, {kUp, 5, 2},   {kPageUp, 0, 0},
                           {kUp, 0, 0},       {kDown, 1, 0},     {kDown, 2, 0}, {kPageDown, 6, 2}};
    for (const SStep& step : steps) {
        Press(screen, step.key);
        EXPECT_EQ(screen.GetChosenRow(), step.chosen) << step.key;
        EXPECT_EQ(screen.GetTopRow(), step.top) << step.key;
        EXPECT_EQ(screen.GetScrollBar()->PeekPosition(), step.top) << step.key;
        EXPECT_EQ(screen.handled, 1) << step.key;
        EXPECT_EQ(sounds.Take(), std::vector<std::string>{kSelect}) << step.key;
        EXPECT_EQ(screen.GetSelectionBar()->visible, 1) << step.key;
        EXPECT_EQ(CObjectivesScreen::GetLastChosenQuest(), screen.GetQuests()[static_cast<size_t>(step.chosen)]);
    }
    // The scroll bar moves the window without choosing.
    screen.GetScrollBar()->SetPosition(0);
    // The screen reads the scroll bar's position in Update. Rows 0 to 4 are then in view, so row 6
    // stays chosen without a bar.
    screen.Update();
    EXPECT_EQ(screen.GetTopRow(), 0);
    EXPECT_EQ(screen.GetChosenRow(), 6);
    EXPECT_EQ(screen.GetSelectionBar()->visible, 0) << "the chosen row is out of view";
}

TEST_F(ObjectivesScreenTest, QuestsListUndefinedFirstThenByOrderWithTheirStateIcons) {
    Define("late", 5);
    Define("done", 3);
    Define("early", 1);
    SetValue("q.gz1g.late", 1.0f);
    SetValue("q.gz1g.done", 2.0f);
    SetValue("q.gz1g.early", 1.0f);
    SetValue("q.gz1g.plain", 1.0f);
    SetValue("q.gz1g.lost", 3.0f);
    // None of these is a quest of the meadow.
    SetValue("q.gz1g.late.den", 1.0f);
    // These two zones differ from gz1g by one letter less and one more, so the zone's name has to
    // match as a whole and not just by its beginning.
    SetValue("q.gz1.other", 1.0f);
    SetValue("q.gz1gx.other", 1.0f);
    SetValue("q.gz2g.elsewhere", 1.0f);
    CObjectivesScreen& screen = Open("gz1g");
    // The undefined quests come first, here in the order of their names. The defined ones follow
    // with the highest order number first: 5, 3, 1.
    EXPECT_EQ(screen.GetQuests(), (std::vector<std::string>{"lost", "plain", "late", "done", "early"}));
    // One entry for each row of the list above. The failed quest uses the icon at 0 and the
    // completed one the icon at 0.265625, while active quests have none.
    const float shifts[] = {0.0f, -1.0f, -1.0f, 0.265625f, -1.0f}; // -1: no icon
    for (size_t k = 0; k < 5; ++k) {
        const CI3DFigure& icon = *screen.GetRowIcons()[k];
        EXPECT_EQ(icon.visible, shifts[k] >= 0.0f ? 1 : 0) << k;
        if (shifts[k] >= 0.0f) {
            EXPECT_FLOAT_EQ(icon.textureOffsetU, shifts[k]) << k;
        }
    }
}

TEST_F(ObjectivesScreenTest, TheDescriptionShowsRewardsAndOnlyTheSubObjectivesThePartyHas) {
    // The experience has a fraction so that the text can show it being dropped: 200.5 appears as
    // 200.
    Define("wolves", 1, 200.5f, 50.0f);
    SetValue("q.gz1g.wolves", 1.0f);
    // One part is completed, one failed, and pack is not set at all, so it must be missing. The
    // part called after is set too, but it stands behind the end of the quest's text.
    SetValue("q.gz1g.wolves.den", 2.0f);
    SetValue("q.gz1g.wolves.chief", 3.0f);
    SetValue("q.gz1g.wolves.after", 1.0f);
    CObjectivesScreen& screen = Open("gz1g");
    const std::string beige = Colour(228, 215, 167);
    // Every change of colour is written out, so the test also pins the order of the colours, the
    // spaces around each piece and the empty lines. The labels come from the string entries
    // without their closing # line.
    const std::string expected = beige + " Drive the wolves off the meadow.\n\n " + Colour(255, 255, 255) +
                                 " Experience: 200\n Gold: 50\n " + Colour(255, 179, 49) + " Find the den " +
                                 Colour(116, 220, 1) + " (done)\n \n " + beige + "It lies by the pond.\n\n \n " +
                                 Colour(255, 179, 49) + " Slay the chief " + Colour(255, 96, 72) + " (failed)\n \n " +
                                 beige + "He is old.\n\n \n ";
    EXPECT_EQ(screen.GetDescriptionText(), expected);

    // An active sub-objective shows without a state word; a quest the party
    // was not given shows nothing of its sub-objectives.
    SetValue("q.gz1g.wolves.pack", 1.0f);
    CObjectivesScreen& again = Open("gz1g");
    EXPECT_NE(again.GetDescriptionText().find(Colour(255, 179, 49) + " Scatter the pack \n \n "), std::string::npos);
    // The values of the sub-objectives stay behind. Without the quest itself they must bring
    // neither a row nor a description.
    world.GetOwnPlayer()->party.values.Erase("q.gz1g.wolves");
    CObjectivesScreen& untaken = Open("gz1g");
    EXPECT_TRUE(untaken.GetQuests().empty());
    EXPECT_EQ(untaken.GetDescriptionText(), "");
}

TEST_F(ObjectivesScreenTest, TheQuestsPlacesComeFromTheSecondLineAfterItsSectionInTheZoneList) {
    SetValue("q.gz1g.wolves", 1.0f);
    CObjectivesScreen& screen = Open("gz1g");
    EXPECT_EQ(screen.GetQuestPlaces(), (std::vector<objectives::SPlace>{{32.0f, 96.0f}, {96.0f, 32.0f}}))
        << "the pair with a number that is no number and the odd one are dropped";
    ASSERT_EQ(screen.GetPlaceMarkers().size(), 2u);
    // Hot spots are numbered in three groups: the fixed ones, then one for each exit, then one for
    // each place of the chosen quest.
    const size_t first = CObjectivesScreen::kFixedHotSpots + screen.GetExits().size();
    ASSERT_EQ(screen.GetHotSpotCount(), first + 2);
    // The map is 300 units wide for 128 world units and starts at (430, 40), with y turned over.
    // So x is 430 + 32 x 2.34375 = 505 and y is 40 + (128 - 96) x 2.34375 = 115. The hot spot
    // reaches 10 units to each side of that point.
    EXPECT_EQ(screen.MapPosition(32.0f, 96.0f), std::make_pair(505.0f, 115.0f));
    EXPECT_EQ(screen.GetHotSpot(first).GetBounds(), (SRect{495, 105, 515, 125}));
    EXPECT_EQ(screen.GetHotSpot(first + 1).GetBounds(), (SRect{645, 255, 665, 275}));

    // Choosing a quest without places takes the markers away.
    SetValue("q.gz1g.zzz", 1.0f);
    CObjectivesScreen& two = Open("gz1g");
    ASSERT_EQ(two.GetQuests(), (std::vector<std::string>{"wolves", "zzz"}));
    ClickHotSpot(two, CObjectivesScreen::kHotSpotFirstRow + 1);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kSelect});
    EXPECT_EQ(two.GetChosenRow(), 1);
    EXPECT_TRUE(two.GetPlaceMarkers().empty());
    // The places' hot spots go together with their markers, while those of the exits stay.
    EXPECT_EQ(two.GetHotSpotCount(), first);
}

TEST_F(ObjectivesScreenTest, AZoneWithoutQuestsShowsNothingChosenAndOkStillCloses) {
    CObjectivesScreen& screen = Open("gz2g");
    EXPECT_TRUE(screen.GetQuests().empty());
    // With no quests the chosen row is -1, so code that indexes the list with it has to check
    // first.
    EXPECT_EQ(screen.GetChosenRow(), -1);
    EXPECT_EQ(screen.GetScrollBar()->GetRange(), 0);
    EXPECT_EQ(screen.GetSelectionBar()->visible, 0);
    EXPECT_EQ(screen.GetDescriptionText(), "");
    // The key still plays its sound with nothing to choose, and the chosen row must stay -1.
    Press(screen, kPageDown);
    EXPECT_EQ(screen.GetChosenRow(), -1);
    ClickHotSpot(screen, CObjectivesScreen::kHotSpotFirstRow);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kSelect}) << "only the key's sound; the empty row is silent";
    ClickHotSpot(screen, CObjectivesScreen::kHotSpotOk);
    EXPECT_EQ(Answer(), 0);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kOk});
}

TEST_F(ObjectivesScreenTest, TheQuestChosenLastIsChosenAgainWhenTheListHoldsIt) {
    for (const char* quest : {"a", "b", "c"})
        SetValue(std::string("q.gz1g.") + quest, 1.0f);
    CObjectivesScreen& first = Open("gz1g");
    EXPECT_EQ(first.GetChosenRow(), 0);
    ClickHotSpot(first, CObjectivesScreen::kHotSpotFirstRow + 2);
    EXPECT_EQ(first.GetChosenRow(), 2);
    // The list has three quests, so the fourth row is empty. Clicking it must change neither the
    // chosen row nor the remembered quest.
    ClickHotSpot(first, CObjectivesScreen::kHotSpotFirstRow + 3);
    EXPECT_EQ(first.GetChosenRow(), 2) << "no quest in that row";
    EXPECT_EQ(CObjectivesScreen::GetLastChosenQuest(), "c");
    // The new name sorts before the others and pushes c from row 2 to row 3. Choosing it again
    // therefore has to go by its name and not by the old row.
    SetValue("q.gz1g.0first", 1.0f);
    CObjectivesScreen& second = Open("gz1g");
    EXPECT_EQ(second.GetQuests()[static_cast<size_t>(second.GetChosenRow())], "c");
}

TEST_F(ObjectivesScreenTest, ExitsAreMarkedOnTheMapAndTravelModeChoosesTheNearest) {
    CObjectivesScreen& mission = Open("gz1g");
    ASSERT_EQ(mission.GetExits().size(), 3u) << "the closed exit is left out";
    // Each shown exit remembers its index in the zone's own list. The closed exit at index 1 is
    // missing, so the second one shown carries index 2.
    EXPECT_EQ(mission.GetExits()[1].index, 2);
    EXPECT_EQ(mission.GetChosenExit(), -1);
    // West: a quarter turn one way, hot spot left of the tip; east the other
    // way, hot spot right of it; the exit at the map's top (high y) turned
    // half round, hot spot above it.
    const auto& exits = mission.GetExits();
    EXPECT_EQ(std::make_pair(exits[0].mapX, exits[0].mapY), std::make_pair(434.6875f, 190.0f));
    EXPECT_EQ(mission.GetHotSpot(9).GetBounds(), (SRect{409, 175, 439, 205}));
    EXPECT_EQ(mission.GetHotSpot(10).GetBounds(), (SRect{720, 175, 750, 205}));
    EXPECT_EQ(mission.GetHotSpot(11).GetBounds(), (SRect{565, 19, 595, 49}));
    // A turn about z by some angle has the sine of half that angle as its z part, so a quarter
    // turn gives sin(pi / 4), with the sign for the direction. For a half turn w is cos(pi / 2) =
    // 0.
    const float quarter = std::sin(std::numbers::pi_v<float> / 4.0f);
    EXPECT_NEAR(mission.GetExitMarkers()[0]->localOrientation.z, quarter, 1e-5f);
    EXPECT_NEAR(mission.GetExitMarkers()[1]->localOrientation.z, -quarter, 1e-5f);
    EXPECT_NEAR(mission.GetExitMarkers()[2]->localOrientation.w, 0.0f, 1e-5f) << "turned by pi";
    for (const CI3DFigure* marker : mission.GetExitMarkers())
        EXPECT_FLOAT_EQ(marker->textureOffsetU, 0.0f) << "every target is open";
    ClickHotSpot(mission, 9);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kCancel}) << "outside travel mode exits are not chosen";
    EXPECT_EQ(mission.GetChosenExit(), -1);

    // Every exit shown leads to this zone, so marking it as visited changes the picture of each
    // marker.
    SetValue("z.gz2g", 1.0f);
    CObjectivesScreen& visited = Open("gz1g");
    for (const CI3DFigure* marker : visited.GetExitMarkers())
        EXPECT_FLOAT_EQ(marker->textureOffsetU, -0.125f);

    // The list pairs an exit's index in the zone with the hours to travel. Indices 2 and 3 tie at
    // 2 hours and the earlier wins. It is reported as 1 because the chosen exit counts among the
    // exits shown.
    CObjectivesScreen& travel = Open("gz1g", {{0, 5.0f}, {2, 2.0f}, {3, 2.0f}}, true);
    EXPECT_EQ(travel.GetChosenExit(), 1) << "the fewest hours, the first of equals";
    // Exit 0 is not chosen at this point, so its scale is the plain one, and the chosen marker is
    // 1.2 times as large. Choosing another exit must set the former one back.
    const float normal = travel.GetExitMarkers()[0]->GetScale();
    EXPECT_FLOAT_EQ(travel.GetExitMarkers()[1]->GetScale(), normal * 1.2f);
    EXPECT_EQ(travel.GetOkButton()->visible, 1);
    ClickHotSpot(travel, 9);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kEnterExit});
    EXPECT_EQ(travel.GetChosenExit(), 0);
    EXPECT_FLOAT_EQ(travel.GetExitMarkers()[0]->GetScale(), normal * 1.2f);
    EXPECT_FLOAT_EQ(travel.GetExitMarkers()[1]->GetScale(), normal);
    EXPECT_STREQ(travel.GetTutorialSection(), "quest_global_map");
    Press(travel, kEscape);
    EXPECT_EQ(Answer(), 0);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kCancel});

    // Index 1 is the closed exit, which is not shown. The way offered therefore matches none of
    // the exits, so there is nothing to confirm and only cancelling is left.
    CObjectivesScreen& nowhere = Open("gz1g", {{1, 3.0f}}, true);
    EXPECT_EQ(nowhere.GetChosenExit(), -1);
    EXPECT_EQ(nowhere.GetOkButton()->visible, 0);
    Press(nowhere, kEnter);
    EXPECT_EQ(Answer(), std::nullopt) << "nothing to travel by";
    ClickHotSpot(nowhere, CObjectivesScreen::kHotSpotCancel);
    EXPECT_EQ(Answer(), 0);
}

TEST_F(ObjectivesScreenTest, IslandModeStepsThroughTheIslandsZonesWithActiveQuests) {
    CObjectivesScreen& none = Open("gz1g", {}, false, true);
    EXPECT_EQ(Answer(), 0) << "no active quest: closes at once";
    EXPECT_TRUE(none.GetZones().empty());

    SetValue("q.gz2g.a", 1.0f);
    SetValue("q.far1.b", 1.0f);
    // A completed quest does not make its zone count, so the meadow stays out of the list although
    // the screen is opened for it.
    SetValue("q.gz1g.c", 2.0f);
    CObjectivesScreen& one = Open("gz1g", {}, false, true);
    EXPECT_EQ(Answer(), std::nullopt);
    EXPECT_EQ(one.GetZones(), std::vector<std::string>{"gz2g"}) << "active quests of this island only";
    EXPECT_EQ(one.GetShownZone(), "gz2g");
    ClickHotSpot(one, CObjectivesScreen::kHotSpotNextZone);
    EXPECT_EQ(one.GetShownZone(), "gz2g") << "no arrows for one zone";

    SetValue("q.gz1g.d", 1.0f);
    // The capital A must match the quest named a in gz2g, so letter case does not matter. That
    // zone is then shown first, although the screen is opened for gz1g.
    root.GetSavedState().lastQuestPart = "A";
    CObjectivesScreen& two = Open("gz1g", {}, false, true);
    EXPECT_EQ(two.GetZones(), (std::vector<std::string>{"gz1g", "gz2g"}));
    EXPECT_EQ(two.GetShownZone(), "gz2g") << "the zone of the last quest received";
    // Next goes from the last zone round to the first, and previous goes back round to the last.
    ClickHotSpot(two, CObjectivesScreen::kHotSpotNextZone);
    EXPECT_EQ(two.GetShownZone(), "gz1g");
    // The completed quest is listed again: it does not bring a zone into the list, but it shows
    // once its zone is there.
    EXPECT_EQ(two.GetQuests(), (std::vector<std::string>{"c", "d"}));
    ClickHotSpot(two, CObjectivesScreen::kHotSpotPreviousZone);
    EXPECT_EQ(two.GetShownZone(), "gz2g");
    root.GetSavedState().lastQuestPart.clear();
}

TEST_F(ObjectivesScreenTest, EscAndTheObjectivesKeyCloseWithTheirSounds) {
    // The scan code of the O key on a PC keyboard. The binding is looked up by the scan code in
    // the key data and not by the letter, and P with code 25 is the key without this binding.
    constexpr int32_t kScan = 24;
    CKeyBindings& bindings = GetKeyBindings();
    // A copy of the whole table, because the bindings are shared and must be put back at the end.
    const auto saved = bindings.scanCodes;
    bindings.scanCodes[kScan] = CKeyBindings::FindActionByName("obj");
    struct SRow {
        int32_t key;
        int32_t keyData;
        bool travel;
        std::optional<int32_t> answer;
        std::vector<std::string> heard;
    };
    // Outside travel mode Esc and Enter both close with the sound of the OK button. The objectives
    // key closes with a sound of its own, but in travel mode it does nothing and stays silent.
    const SRow rows[] = {
        {kEscape, 0, false, 0, {kOk}},      {'O', kScan, false, 0, {kCloseKey}}, {'O', kScan, true, std::nullopt, {}},
        {'P', 25, false, std::nullopt, {}}, {kEnter, 0, false, 0, {kOk}},
    };
    for (const SRow& row : rows) {
        CObjectivesScreen& screen = Open("gz1g", {{0, 1.0f}}, row.travel);
        Press(screen, row.key, row.keyData);
        EXPECT_EQ(Answer(), row.answer) << row.key;
        EXPECT_EQ(sounds.Take(), row.heard) << row.key;
    }
    bindings.scanCodes = saved;
}

TEST_F(ObjectivesScreenTest, PushedOverTheGameItOpensItsTutorialTheFirstTime) {
    const int32_t savedSetting = GetGameSettings().ShowTutorial;
    GetGameSettings().ShowTutorial = 1;
    CallLog log;
    // The probe stands for the game below and writes down what reaches it, which is how the result
    // of the closed screen can be checked later.
    root.SetScreen(std::make_unique<CProbeScreen>(root, log));
    auto screen = std::make_unique<CObjectivesScreen>(root, world);
    screen->Create("gz1g", {}, false, false);
    root.PushScreen(std::move(screen), true, true);
    // The probe, the objectives screen and, on top of them, the tutorial that the objectives
    // screen opened when it was pushed.
    ASSERT_EQ(root.GetScreenCount(), 3);
    auto* tutorial = dynamic_cast<CTutorialScreen*>(root.GetTopScreen());
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->GetSection(), "quest_mission");
    // The key reaches only the top screen, and the closing is seen after the root's Update. So the
    // first Esc ends the tutorial and the second ends the objectives screen. In between the
    // objectives screen comes back to the top and must not open the tutorial again.
    root.OnKeyDown(kEscape, 1, 0);
    root.Update();
    ASSERT_EQ(root.GetScreenCount(), 2);
    EXPECT_NE(dynamic_cast<CObjectivesScreen*>(root.GetTopScreen()), nullptr);
    root.OnKeyDown(kEscape, 1, 0);
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 1);
    // The screen below is told that its child closed and with which result, here 0.
    EXPECT_EQ(log.back(), "screen:child 0");

    // The setting is still on, so what keeps the tutorial away this time is that its section has
    // already been shown.
    auto again = std::make_unique<CObjectivesScreen>(root, world);
    again->Create("gz1g", {}, false, false);
    root.PushScreen(std::move(again), true, true);
    EXPECT_EQ(root.GetScreenCount(), 2) << "seen before: no tutorial";
    root.CloseAllScreens();
    GetGameSettings().ShowTutorial = savedSetting;
}

} // namespace
