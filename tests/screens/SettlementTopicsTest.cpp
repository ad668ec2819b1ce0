// The settlement's reading of the player's named values: which topics a
// person offers and in which order, who is highlighted, which briefing
// greets an arriving party, and the camp stage of a "constr" topic, with
// names and numbers that do not fit.

#include "screens/SettlementTopics.h"

#include "core/NamedValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace settlement;

CNamedValues Values(std::initializer_list<std::pair<const char*, float>> entries) {
    CNamedValues values;
    for (const auto& [name, value] : entries)
        values.Set(name, value);
    return values;
}

TEST(SettlementTopicsTest, APersonWithOnlyConstructorTopicsIsNotHighlightedButListsThemLast) {
    const CNamedValues values = Values({{"b.trader.constr_3", 1.0f},
                                        {"b.trader.Constr_1", 1.0f},
                                        {"b.elder.welcome", 1.0f},
                                        {"b.elder.zebra", 1.0f},
                                        {"b.elder.Apple", 1.0f},
                                        {"b.elder.constr_2", 1.0f},
                                        {"b.elder.done", 2.0f},
                                        {"b.elder.too.many", 1.0f}});
    // Byte order (upper case first), the one kept "constr" topic last; a
    // topic not at 1.0 or of four parts is none.
    EXPECT_EQ(BuildTopics(values, NameToId("ELDER")), (std::vector<std::string>{"Apple", "welcome", "zebra", "constr_2"}));
    // Of two "constr" topics the later in byte order stays.
    EXPECT_EQ(BuildTopics(values, NameToId("trader")), (std::vector<std::string>{"constr_3"}));
    EXPECT_EQ(PersonsToHighlight(values), (std::vector<int32_t>{NameToId("elder")}));
    EXPECT_TRUE(BuildTopics(values, NameToId("nobody")).empty());
}

TEST(SettlementTopicsTest, TheArrivalBriefingIsTheZonesOfferedOne) {
    EXPECT_EQ(FindArrivalTopic(Values({{"b.bz1g.welcome", 1.0f}}), "bz1g"), "welcome");
    EXPECT_EQ(FindArrivalTopic(Values({{"b.bz1g.welcome", 2.0f}}), "bz1g"), std::nullopt);
    EXPECT_EQ(FindArrivalTopic(Values({{"b.bz1g.a.b", 1.0f}}), "bz1g"), std::nullopt);
    EXPECT_EQ(FindArrivalTopic(Values({{"b.gz2g.welcome", 1.0f}}), "bz1g"), std::nullopt);
    // Completion names the value whatever its state, the topic compared without case.
    EXPECT_EQ(FindBriefingValueName(Values({{"b.elder.Demo_Wolves_1", 2.0f}}), "demo_wolves_1"),
              "b.elder.Demo_Wolves_1");
}

TEST(SettlementTopicsTest, AConstructorTopicNamesAStageOnlyWithAWholeNumberInRange) {
    const struct {
        const char* topic;
        std::optional<int32_t> stage;
    } rows[] = {
        {"constr_3", 3},
        {"CONSTR-12", 12},
        {"constr_0", 0},
        {"constr_2147483647", 2147483647},
        {"constr_2147483648", std::nullopt},
        {"constr_99999999999999999999", std::nullopt},
        {"constr_-1", std::nullopt},
        {"constr_+1", std::nullopt},
        {"constr_1e3", std::nullopt},
        {"constr_inf", std::nullopt},
        {"constr_nan", std::nullopt},
        {"constr_3 ", std::nullopt},
        {"constr_", std::nullopt},
        {"constr", std::nullopt},
        {"welcome_3", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ConstructorStage(row.topic), row.stage) << row.topic;
}

TEST(SettlementTopicsTest, ATopicsScriptEntryIsLowerCaseAndOneForEveryConstructorTopic) {
    EXPECT_EQ(TopicEntryName("Demo_Wolves_1"), "briefing demo_wolves_1");
    EXPECT_EQ(TopicEntryName("Constr_3"), "briefing constr");
}

} // namespace
