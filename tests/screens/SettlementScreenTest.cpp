// The settlement screen on the recording renderer with townsfolk standing in
// the client world: a person clicked lists its topics, a "constr" topic
// opens the camp, the list scrolls by five rows, an arriving party hears its
// briefing phrase by phrase (timed by length or by its speech), Enter skips
// to the whole transcript with the rewards and without a sound, the camera
// frames the actor a "#camera" line names, and closing the briefing
// completes it by its value's name. The worlds beyond the screen (values,
// exits, the server's link) are the test's own.

#include "screens/SettlementScreen.h"

#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "server/QuestDatabase.h"
#include "tests/support/BriefingScriptWriter.h"
#include "tests/support/RecordingSoundManager.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/ScrollBar.h"
#include "ui/ScrollText.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;

// One camera placement the screen sent. The flag is 1 for a shot set by a camera line and 0 when
// the saved camera is put back.
struct SPlacement {
    CVector3 eye;
    CVector3 target;
    uint8_t fixed = 0;
};

// Answers the screen's questions about the world from plain fields and records what the screen
// asks for. The records are only appended to, so a test compares everything that happened since
// the screen was made.
class CTestBaseScreen : public CBaseScreen {
public:
    using CBaseScreen::CBaseScreen;

    // Topics come from names of the form "b.", a person or zone, "." and the topic, set to 1.
    CNamedValues values;
    // Screen rectangles by unit key, the only thing the hit test looks at. It is empty until the
    // fixture's Draw fills it, so a click before that finds nobody.
    std::map<int32_t, SRect> drawn;
    std::vector<int32_t> members;
    std::vector<int32_t> camps;
    std::vector<std::string> completed;
    std::vector<SPlacement> placements;
    std::vector<int32_t> exitsUsed;
    int32_t escapeMenus = 0;
    bool campStageKnown = true;
    // Time one Update takes off a phrase's timer, fixed so that frames can be counted exactly.
    float frameSeconds = 0.1f;
    bool network = false;
    // The exits under the ground point by their number, and where each leads.
    int32_t exitUnderPointer = -1;
    std::map<int32_t, std::string> exitZones;

protected:
    // The right and bottom edges lie outside a rectangle. Where rectangles overlap, the lowest
    // unit key wins, since the map is walked in key order.
    CUnit* UnitAtPoint(int32_t x, int32_t y) override {
        for (const auto& [unitKey, at] : drawn)
            if (x >= at.left && x < at.right && y >= at.top && y < at.bottom)
                return ToUnit(GetResources().GetUnitById(unitKey));
        return nullptr;
    }
    // The same point for any pointer position, which leaves the choice of the exit to
    // exitUnderPointer alone.
    CVector3 GroundPoint(int32_t, int32_t) override { return {50.0f, 50.0f, 0.0f}; }
    int32_t ExitAt(const CVector3&) override { return exitUnderPointer; }
    // An exit without an entry leads to "gz2g", so tests that do not care about exits need not set
    // any.
    std::string ExitZoneName(int32_t exit) override {
        const auto found = exitZones.find(exit);
        return found != exitZones.end() ? found->second : "gz2g";
    }
    bool LeaderInExit(int32_t) override { return false; }
    void UseExit(int32_t exit) override { exitsUsed.push_back(exit); }
    void CopyPlayerValues(std::string_view prefix, CNamedValues& out) override { values.CopyByPrefix(prefix, out); }
    float PlayerValue(std::string_view name) override { return values.Get(name); }
    bool NetworkGame() const override { return network; }
    std::string PartyZoneName() override { return "bz1g"; }
    void PushEscapeMenu() override { ++escapeMenus; }
    float FrameSeconds() override { return frameSeconds; }
    CPlayerServer* ServerLink() override { return nullptr; }
    void OpenCamp(int32_t stage) override { camps.push_back(stage); }
    bool HasCampStage(int32_t) override { return campStageKnown; }
    void CompleteBriefing(const std::string& name) override { completed.push_back(name); }
    void SendCameraPlacement(const CVector3& eye, const CVector3& target, uint8_t fixed) override {
        placements.push_back({eye, target, fixed});
    }
    std::vector<int32_t> PartyMemberKeys() override { return members; }
};

// The number after a speaker chooses the speech: 0 has none and the phrase is timed by its length,
// 1 plays the sound file 1 of this briefing. The camera line stands before the second phrase and
// takes effect with it.
const std::string kWelcome = CBriefingScriptWriter("Welcome")
                                 .Show("elder")
                                 .Show("Brenna")
                                 .Phrase("elder", 0, "Hello.")
                                 .Camera(3, 45, 4, 2)
                                 .Phrase("Brenna", 1, "Good day.")
                                 .Phrase("elder", 0, "Farewell.")
                                 .Build();

class SettlementScreenTest : public InterfaceWindowFixture {
protected:
    // Texts, sounds, the reward and the three people are in place before the screen is made, and
    // the leader is entered as the party's one member before OnActivate runs.
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        CResourceArchiveWriter writer;
        writer.Add("briefing welcome", kWelcome);
        writer.Add("briefing constr", "Trade\r\n#");
        writer.Add("briefing chat", CBriefingScriptWriter("A chat").Show("elder").Phrase("elder", 0, "Hm.").Build());
        // Gives the elder a display name for the transcript. Brenna has no such text and appears
        // under her own key name.
        writer.Add("pers elder", "Elder Maren\r\n#");
        writer.Add("string brief_get_money", "Money:\r\n#");
        writer.Add("string brief_get_exp", "Experience:\r\n#");
        archive = dir.WriteFile("texts.res", writer.Build()).string();
        ASSERT_TRUE(world.GetTexts()->AddSource(archive));
        world.SetSoundManager(&sounds);
        // The quest database is shared by the whole process, so a copy is kept here and put back
        // at the end; otherwise the reward added below would reach other tests.
        savedQuests = GetQuestDatabase();
        CBriefingRecord reward;
        reward.name = "welcome";
        reward.money = 100.0f;
        reward.experience = 50.0f;
        GetQuestDatabase().AddBriefing(reward);

        // The three rectangles do not overlap, so a click in the middle of one hits exactly that
        // person.
        leader = Person("Brenna", {10.0f, 10.0f, 0.0f}, {300, 300, 340, 380});
        elder = Person("elder", {10.0f, 20.0f, 0.0f}, {400, 300, 440, 380});
        trader = Person("trader", {20.0f, 20.0f, 0.0f}, {500, 300, 540, 380});
        screen = std::make_unique<CTestBaseScreen>(root, world);
        screen->members = {leader->GetKey()};
        screen->OnActivate();
    }
    // The screen goes first, because it was built on the root and the world. The sound manager is
    // then taken out of the world, since it is a member of this fixture and is destroyed before
    // the base fixture's members.
    void BeforeRootCloses() override {
        screen->OnClose();
        screen.reset();
        world.SetSoundManager(nullptr);
        world.GetTexts()->RemoveSource(archive);
        GetQuestDatabase() = savedQuests;
    }
    // Registers the unit under the key made from its name, the same name the topic values and
    // scripts use. The rectangle is kept in drawnAtPending because SetUp calls this before the
    // screen exists.
    CUnit* Person(const char* name, const CVector3& at, const SRect& drawnAt) {
        const int32_t unitKey = NameToId(name);
        CUnit* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        EXPECT_NE(unit, nullptr);
        world.AddObject(unit);
        unit->vitals.health = 1;
        unit->localPosition = at;
        drawnAtPending[unitKey] = drawnAt;
        return unit;
    }
    // Copies the kept rectangles into the screen, as if a frame had drawn the people. Repeating it
    // is harmless.
    void Draw() {
        for (const auto& [unitKey, at] : drawnAtPending)
            screen->drawn[unitKey] = at;
    }
    // Presses in the middle of the rectangle. The handled field is cleared first so that nothing
    // left from an earlier event affects this one.
    void ClickAt(const SRect& at) {
        screen->handled = 0;
        screen->OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Draws first, because the hit test needs the rectangle on the screen and the lookup would
    // otherwise add an empty one.
    void ClickPerson(const CUnit* unit) {
        Draw();
        ClickAt(screen->drawn[unit->GetKey()]);
    }
    // Counts visible rows from 0, not topics: with the list scrolled by 2, row 0 is topic 2.
    void ClickRow(int32_t row) { ClickAt(screen->GetHotSpot(static_cast<size_t>(row)).GetBounds()); }
    void Key(int32_t key) {
        screen->handled = 0;
        screen->OnKeyDown(key, 1, 0);
    }
    // Reports the leader as a new party unit. An arrival briefing starts from this call, so its
    // value has to be set before.
    void Arrive() { screen->OnPartyUnitAdded(leader); }

    CTempDir dir;
    std::string archive;
    CRecordingSoundManager sounds{3};
    CQuestDatabase savedQuests;
    std::map<int32_t, SRect> drawnAtPending;
    CUnit* leader = nullptr;
    CUnit* elder = nullptr;
    CUnit* trader = nullptr;
    std::unique_ptr<CTestBaseScreen> screen;
};

TEST_F(SettlementScreenTest, TheTraderListsItsConstructorTopicAndItOpensTheCamp) {
    // The digits after "constr_" are the stage the camp is opened with, here 3.
    screen->values.Set("b.trader.constr_3", 1.0f);
    Arrive();
    ClickPerson(trader);
    ASSERT_EQ(screen->GetMode(), CBaseScreen::kModeTopics);
    // "goodbye" is added behind the topics found in the values, so with one topic it is row 1.
    EXPECT_EQ(screen->GetTopics(), (std::vector<std::string>{"constr_3", "goodbye"}));
    ClickRow(0);
    EXPECT_EQ(screen->camps, std::vector<int32_t>{3});
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);

    // A stage the campaign does not hold opens nothing.
    screen->campStageKnown = false;
    // The refused stage still closes the list; camps keeps the single 3 from the first visit.
    ClickPerson(trader);
    ClickRow(0);
    EXPECT_EQ(screen->camps, std::vector<int32_t>{3});
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);

    // A person with nothing to say opens no list; Esc and "goodbye" close one.
    ClickPerson(elder);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    ClickPerson(trader);
    Key(kEscape);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    // The key was used up by closing the list, so the escape menu must not open as well.
    EXPECT_EQ(screen->escapeMenus, 0);
    ClickPerson(trader);
    ClickRow(1);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    EXPECT_EQ(screen->camps, std::vector<int32_t>{3});
}

TEST_F(SettlementScreenTest, SevenTopicsShowFiveRowsAndTheRowsFollowTheScrollBar) {
    // Six values and the added "goodbye" make seven topics, two more than the five rows, hence a
    // range of 2.
    for (const char* topic : {"a", "b", "c", "d", "e", "f"})
        screen->values.Set(std::string("b.elder.") + topic, 1.0f);
    Arrive();
    ClickPerson(elder);
    ASSERT_EQ(screen->GetTopics().size(), 7u);
    EXPECT_EQ(screen->GetTopicScrollBar()->GetRange(), 2);
    screen->GetTopicScrollBar()->SetPosition(2);
    // The screen takes over the bar's position in Update, so the first visible topic is read after
    // it.
    screen->Update();
    EXPECT_EQ(screen->GetFirstVisibleTopic(), 2);
    // Row 4 is topic 6, "goodbye"; row 0 is topic 2, a briefing without a script.
    ClickRow(0);
    EXPECT_EQ(screen->GetChosenTopic(), "c");
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree) << "no script, no briefing";
}

TEST_F(SettlementScreenTest, TheArrivalBriefingPlaysItsPhrasesByTheirLengthOrTheirSpeech) {
    // The middle part is the party's zone from PartyZoneName rather than a person, which makes
    // this a briefing that starts on arrival.
    screen->values.Set("b.bz1g.welcome", 1.0f);
    Arrive();
    ASSERT_EQ(screen->GetMode(), CBaseScreen::kModePlaying);
    EXPECT_TRUE(screen->IsArrivalBriefing());
    EXPECT_EQ(screen->GetPartner1Key(), elder->GetKey());
    // The first phrase is the elder's, under the name of the "pers" text.
    const std::string first = briefing::PhraseLine("Elder Maren", "Hello.", true);
    EXPECT_EQ(screen->GetTranscript(), first);
    // A phrase without speech stands for 0.05 seconds per byte of its whole line plus one second:
    // a line of 40 bytes stands for 3 seconds.
    EXPECT_FLOAT_EQ(screen->GetPhraseTimer(), 0.05f * static_cast<float>(first.size()) + 1.0f);
    EXPECT_TRUE(sounds.played.empty());

    // Frames until the timer runs out: the second phrase is spoken.
    int frames = 0;
    // Repeats the screen's countdown with the same float steps, so rounding falls the same way.
    // The timer must drop below zero: 0.2 seconds at 0.1 a frame take three frames, because
    // exactly zero still holds the phrase.
    for (float left = screen->GetPhraseTimer(); !(left < 0.0f); left -= screen->frameSeconds)
        ++frames;
    ASSERT_GT(frames, 20) << "about three seconds at a tenth a frame";
    // One frame short of the count leaves the timer at or above zero, so the first phrase must
    // still stand. The single Update after it brings the second phrase.
    for (int i = 0; i < frames - 1; ++i)
        screen->Update();
    EXPECT_TRUE(sounds.played.empty()) << "the phrase still stands";
    screen->Update();
    // The path is made of the briefing's script name and the phrase's speech number.
    ASSERT_EQ(sounds.Names(), std::vector<std::string>{"briefing\\welcome\\1.mp3"});
    EXPECT_EQ(sounds.played.front().priority, 256);

    // The camera of "#camera 3 45 4 2": partner 1 from 45 degrees, 4 away, 2 high.
    ASSERT_FALSE(screen->placements.empty());
    // The last placement is the one the camera line before the second phrase caused.
    const SPlacement& shot = screen->placements.back();
    const CBaseScreen::SPlace& place = screen->GetScenePlace(1);
    // Offset on the ground from the place of partner 1 to the camera. Its length is the distance,
    // and height is compared separately between eye and target.
    const float dx = shot.eye.x - place.point.x;
    const float dy = shot.eye.y - place.point.y;
    EXPECT_NEAR(std::hypot(dx, dy), 4.0f, 1e-4f);
    EXPECT_NEAR(shot.eye.z - shot.target.z, 2.0f, 1e-4f);
    // Dividing the dot product with the facing by the distance of 4 gives the cosine of the angle
    // between them, provided the facing has length 1. The arc cosine drops the sign, so a camera
    // on either side of the partner would pass.
    EXPECT_NEAR(std::acos((dx * place.facing.x + dy * place.facing.y) / 4.0f), std::numbers::pi_v<float> / 4.0f,
                1e-4f);
    EXPECT_EQ(shot.fixed, 1);

    // With speech the next step waits for the sound to end, not for a timer.
    for (int i = 0; i < 10; ++i)
        screen->Update();
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModePlaying);
    // The screen's own updates did not move the sound on. After these three updates of the
    // recording manager the speech has ended, and the screen's next Update steps to the last
    // phrase.
    sounds.Update();
    sounds.Update();
    sounds.Update();
    screen->Update();
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFinished) << "the last phrase lists the rewards";
    EXPECT_NE(screen->GetTranscript().find("Money: 100"), std::string::npos);
}

TEST_F(SettlementScreenTest, EnterSkipsSilentlyToTheWholeTranscriptAndRewardsAndClosingCompletesIt) {
    screen->values.Set("b.bz1g.welcome", 1.0f);
    Arrive();
    ASSERT_EQ(screen->GetMode(), CBaseScreen::kModePlaying);
    // While phrases play, Enter jumps to the end: the second phrase has speech, yet no sound may
    // be started for it.
    Key(kEnter);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFinished);
    EXPECT_TRUE(sounds.played.empty()) << "a skip speaks nothing";
    // The skipped text must equal what playing would have gathered, phrase by phrase. The camera
    // line leaves no text, and experience comes before money although the record was filled the
    // other way round.
    const std::string expected = briefing::PhraseLine("Elder Maren", "Hello.", true) +
                                 briefing::PhraseLine("Brenna", "Good day.", true) +
                                 briefing::PhraseLine("Elder Maren", "Farewell.", true) +
                                 briefing::RewardLine("Experience:", "50") + briefing::RewardLine("Money:", "100");
    EXPECT_EQ(screen->GetTranscript(), expected);
    // The text view shows it all at once.
    std::string shown;
    // The view holds the text as single words with style runs between them. The words are joined
    // by spaces here, so the checks look for single words and not for whole lines.
    for (const ScrollText::SRun& run : screen->GetTextView()->GetRuns())
        if (!run.IsStyle())
            shown += run.word + " ";
    EXPECT_NE(shown.find("Farewell."), std::string::npos);
    EXPECT_NE(shown.find("100"), std::string::npos);

    // Once the briefing is finished, the same key closes it. It is completed under its full value
    // name "b.bz1g.welcome", not under the script's name "welcome".
    Key(kEnter);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    EXPECT_EQ(screen->completed, std::vector<std::string>{"b.bz1g.welcome"});
    EXPECT_FALSE(screen->IsArrivalBriefing());
    EXPECT_TRUE(screen->GetShownActors().empty());
}

TEST_F(SettlementScreenTest, AClickStepsAPhraseAndAnotherClosesTheFinishedBriefing) {
    // The middle part is a person, so this briefing starts from a topic list and not on arrival.
    screen->values.Set("b.elder.chat", 1.0f);
    Arrive();
    ClickPerson(elder);
    ASSERT_EQ(screen->GetTopics(), (std::vector<std::string>{"chat", "goodbye"}));
    ClickRow(0);
    // The actors walk (no server units here: nothing to wait for), then the briefing starts.
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeWalking);
    // One Update ends the walk and shows the only phrase. As the last phrase it also finishes the
    // briefing, so no timer has to run out.
    screen->Update();
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFinished) << "one phrase: finished at once";
    // A corner away from the drawn people, so the press can only act on the finished briefing.
    ClickAt({0, 0, 10, 10});
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    EXPECT_EQ(screen->completed, std::vector<std::string>{"b.elder.chat"});
    // Back from a topic's briefing the saved camera is put back, unfixed.
    ASSERT_FALSE(screen->placements.empty());
    EXPECT_EQ(screen->placements.back().fixed, 0);
}

TEST_F(SettlementScreenTest, TheExitCursorAsksTheExitUnderThePointer) {
    // The cursor manager is shared as well, so it is started for this test and stopped at its end.
    GetCursorManager().Start(CCursorManager::SSetup{});
    Arrive();
    // Exit 0 (the one the screen leaves by) is open, exit 1 leads to a closed zone.
    screen->exitZones = {{0, "gz2g"}, {1, "locked"}, {2, "none"}};
    // A value "z." plus the zone's name marks that zone as closed. Exit 2 has no such value and
    // still gets the default cursor, because its zone is named "none".
    screen->values.Set("z.locked", 1.0f);
    const struct {
        int32_t exit;
        ECursorId cursor;
    } rows[] = {{-1, ECursorId::Default}, {0, ECursorId::Move}, {1, ECursorId::Default}, {2, ECursorId::Default}};
    for (const auto& row : rows) {
        screen->exitUnderPointer = row.exit;
        // The cursor is chosen anew with each move: exit 1 follows exit 0 in the table, so the
        // move cursor has to be taken back.
        screen->OnMouseMove(0, 5, 5);
        EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(row.cursor)) << "exit " << row.exit;
    }
    GetCursorManager().Stop();
}

TEST_F(SettlementScreenTest, ANetworkGameIgnoresTheOwnLeaderAndPickModeTakesEveryPress) {
    screen->network = true;
    // The leader gets a topic on purpose. Without it the list would stay closed for lack of topics
    // and the network rule would not be tested.
    screen->values.Set("b.Brenna.chat", 1.0f);
    Arrive();
    ClickPerson(leader);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree) << "the own leader has no topics for itself";

    // The host picks a player: presses go to the status row, Esc leaves the pick.
    screen->SetPlayerPickMode(1);
    // With this topic a click on the elder would normally open a list, so a mode that stays free
    // shows that the pick took the press.
    screen->values.Set("b.elder.chat", 1.0f);
    ClickPerson(elder);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeFree);
    // Enter must leave the pick as it is; Esc ends it, and that press does not open the escape
    // menu.
    Key(kEnter);
    EXPECT_EQ(screen->GetPlayerPickMode(), 1);
    Key(kEscape);
    EXPECT_EQ(screen->GetPlayerPickMode(), 0);
    EXPECT_EQ(screen->escapeMenus, 0);
    // The same click as before the Esc now reaches the elder, so nothing of the pick is left
    // behind.
    ClickPerson(elder);
    EXPECT_EQ(screen->GetMode(), CBaseScreen::kModeTopics);
}

} // namespace
