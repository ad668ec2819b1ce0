/*
 * Drives the refresh that turns the session's variables, quest states, current quest and game mode
 * into party values, attached package files and quest events. Out of battle the party's values are
 * rebuilt from the session; in battle variables pass in the order of their serials, tracked by a
 * sequence object that lives on between refreshes. A test sets the inputs and calls Refresh, which
 * empties the recorded events first, so the assertions on events describe the latest refresh
 * alone.
 */
#include "server/session/MultiplayerBriefings.h"

#include "core/NamedValues.h"
#include "tests/server/MapPackagesFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using SEvent = std::pair<std::string, float>;

class MultiplayerBriefingsTest : public MapPackagesFixture {
protected:
    MultiplayerBriefingsTest() {
        inputs.packages = &packages;
        inputs.texts = &texts;
        inputs.partyValues = &values;
        // Both hooks only record what they are given, name and value in order of arrival, so the
        // two lists can be compared with each other.
        inputs.reportQuestEvent = [this](const std::string& name, float value) { events.emplace_back(name, value); };
        inputs.setQuestVariable = [this](const std::string& name, float value) {
            questVariables.emplace_back(name, value);
        };
    }

    // The sequence and the party values are deliberately not cleared here: what carries over from
    // one refresh to the next is part of what the tests check.
    void Refresh(const std::vector<SGameVariable>& variables, int32_t playerMode) {
        inputs.variables = variables;
        inputs.playerMode = playerMode;
        events.clear();
        questVariables.clear();
        UpdateMultiplayerBriefings(inputs, sequence);
    }
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const SEvent& event : events)
            names.push_back(event.first);
        return names;
    }

    static constexpr int32_t kBattle = SMultiplayerBriefingInputs::kBattleMode;
    static constexpr int32_t kBase = 0;

    CNamedValues values;
    SMultiplayerBriefingInputs inputs;
    SBriefingSequence sequence;
    std::vector<SEvent> events;
    std::vector<SEvent> questVariables;
};

TEST_F(MultiplayerBriefingsTest, OutOfBattleTheSessionsValuesReplaceTheParty) {
    WritePackage("wolfden", "zone2", "Wolfmother");
    WritePackage("bears", "zone3", "Hunter");
    values.Set("constr.current", 3.0f);
    values.Set("b.old.briefing", 1.0f);
    values.Set("gtime", 12.0f);
    const std::vector<std::string> states{"wolfden_1"};
    inputs.questStates = states;
    inputs.currentQuest = "bears";
    inputs.gameMode = 1;

    Refresh({{"q.wolfden.wolves", 4.0f, 7}, {"mood", 2.0f, 3}}, kBase);

    EXPECT_EQ(values.Get("constr.current"), 3.0f);
    EXPECT_EQ(values.Get("b.old.briefing"), 0.0f);
    EXPECT_EQ(values.Get("gtime"), 0.0f);
    EXPECT_EQ(values.Get("b.Shopper.constr_3"), 1.0f);
    EXPECT_EQ(values.Get("b.elder.intro_2q"), 1.0f);
    EXPECT_EQ(values.Get("b.elder.intro_2k"), 1.0f);
    // "Wolfmother" is the speaker named in the package's briefing text, so the key can only be
    // formed once the package's texts are at hand.
    EXPECT_EQ(values.Get("b.Wolfmother.wolfden_1"), 1.0f);
    EXPECT_EQ(values.Get("q.wolfden.wolves"), 4.0f);
    EXPECT_EQ(values.Get("mood"), 2.0f);
    // Seven in all: constr.current, which survives, one construction briefing, two intro
    // briefings, wolfden_1 and the two session variables.
    EXPECT_EQ(values.Size(), 7u);
    // The current quest's and the variable's packages are attached; the
    // variable's package has been read.
    EXPECT_EQ(packages.GetAttachedFiles().size(), 2u);
    EXPECT_EQ(packages.GetLoadedPackages(), std::vector<std::string>{"wolfden"});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sequence.highestSerial, 7u);
    EXPECT_EQ(sequence.nextSerial, 0u);
}

TEST_F(MultiplayerBriefingsTest, EachRefreshStartsFromDetachedFiles) {
    WritePackage("bears", "zone3");
    inputs.currentQuest = "bears";
    Refresh({}, kBase);
    ASSERT_EQ(packages.GetAttachedFiles().size(), 1u);
    // With no current quest nothing asks for the file again, so it would stay attached if a
    // refresh did not detach first.
    inputs.currentQuest.reset();
    Refresh({}, kBase);
    EXPECT_TRUE(packages.GetAttachedFiles().empty());
    EXPECT_FALSE(texts.OpenText("quest bears"));
}

TEST_F(MultiplayerBriefingsTest, GameModeChoosesTheConstructionAndIntroBriefings) {
    const std::pair<int32_t, const char*> modes[] = {
        {0, "b.smith.constr_1"}, {1, "b.Shopper.constr_3"}, {2, "b.kuzn.constr_4"}, {3, "b.golem.constr_5"}};
    for (const auto& [mode, key] : modes) {
        inputs.gameMode = mode;
        Refresh({}, kBase);
        EXPECT_EQ(values.Get(key), 1.0f) << mode;
        EXPECT_EQ(values.Get("b.elder.intro_" + std::to_string(mode + 1) + "q"), 1.0f) << mode;
        // One construction and two intro briefings. The count stays at three from mode to mode
        // because each refresh drops the values of the one before.
        EXPECT_EQ(values.Size(), 3u) << mode;
    }
    inputs.gameMode = 7;
    Refresh({}, kBase);
    EXPECT_TRUE(values.Empty());
}

TEST_F(MultiplayerBriefingsTest, VariablesNameTheirPackages) {
    WritePackage("wolfden", "zone2");
    // Only "q.", a name and a further dot lead to a package. The wolfden package exists on disk,
    // so "x.wolfden.y" is passed over for its prefix and not for a missing file.
    Refresh({{"q..empty", 1.0f, 1}, {"q.nodot", 1.0f, 2}, {"x.wolfden.y", 1.0f, 3}, {"q.../up.z", 1.0f, 4}}, kBase);
    EXPECT_TRUE(packages.GetLoadedPackages().empty());
    Refresh({{"q.wolfden.step", 1.0f, 5}}, kBase);
    EXPECT_EQ(packages.GetLoadedPackages(), std::vector<std::string>{"wolfden"});
}

TEST_F(MultiplayerBriefingsTest, InBattleAMissedRunIsReportedInSerialOrder) {
    // The highest serial seen is 9 and the next one due is 5, so serials 5 to 9 count as missed.
    sequence = {9, 5};
    Refresh({{"q.a.nine", 9.0f, 9},
             {"q.a.seven", 7.0f, 7},
             {"q.a.ten", 10.0f, 10},
             {"q.a.five", 5.0f, 5},
             {"plain", 6.0f, 6},
             {"q.a.eight", 8.0f, 8},
             {"q.a.old", 4.0f, 4},
             {"q.a.far", 12.0f, 12}},
            kBattle);
    // 5 to 9 caught up (the plain variable is not a quest event), then 10 in turn.
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"q.a.five", "q.a.seven", "q.a.eight", "q.a.nine", "q.a.ten"}));
    // Both hooks get the same names and values in the same order. Serial 4 lies below the next one
    // due: it enters the party values without being reported.
    EXPECT_EQ(questVariables, events);
    EXPECT_EQ(events[0].second, 5.0f);
    EXPECT_EQ(sequence.nextSerial, 11u);
    EXPECT_EQ(values.Get("q.a.old"), 4.0f);
    EXPECT_EQ(values.Get("plain"), 6.0f);
    EXPECT_EQ(values.Get("q.a.ten"), 10.0f);
    // Beyond the next serial: neither reported nor in the party yet.
    EXPECT_EQ(values.Get("q.a.far"), 0.0f);
}

TEST_F(MultiplayerBriefingsTest, InBattleVariablesArriveOneByOneInOrder) {
    Refresh({{"q.a.one", 1.0f, 1}, {"q.a.zero", 1.0f, 0}}, kBase);
    ASSERT_EQ(sequence.highestSerial, 1u);

    // Listed against their order: still reported 0, 1, 2, each once.
    const std::vector<SGameVariable> variables{{"q.a.two", 2.0f, 2}, {"q.a.one", 1.0f, 1}, {"q.a.zero", 1.0f, 0}};
    Refresh(variables, kBattle);
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"q.a.zero", "q.a.one", "q.a.two"}));
    EXPECT_EQ(sequence.nextSerial, 3u);

    // The same list again: all its serials lie below the next one due, 3, so nothing is reported
    // twice.
    Refresh(variables, kBattle);
    EXPECT_TRUE(events.empty());
    // Serial 4 has to wait while 3 is missing. Once 3 arrives, both go out in one refresh, 3
    // first, although 4 is listed before it.
    Refresh({{"q.a.four", 4.0f, 4}}, kBattle);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(values.Get("q.a.four"), 0.0f);
    Refresh({{"q.a.four", 4.0f, 4}, {"q.a.three", 3.0f, 3}}, kBattle);
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"q.a.three", "q.a.four"}));

    // Back in the base the counter starts over.
    Refresh({}, kBase);
    EXPECT_EQ(sequence.nextSerial, 0u);
}

TEST_F(MultiplayerBriefingsTest, NothingWithoutPartyValues) {
    inputs.gameMode = 0;
    inputs.partyValues = nullptr;
    // With no party values to write to, even a quest variable in battle must raise no event.
    Refresh({{"q.a.b", 1.0f, 0}}, kBattle);
    EXPECT_TRUE(events.empty());
}

} // namespace
