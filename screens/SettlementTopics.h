#pragma once

// What the settlement screen reads out of the player's named values: the
// dialogue topics a person offers, the persons who have something to say,
// the briefing that greets a party arriving in a zone, and the camp stage a
// "constr" topic opens. A briefing is offered by the value
// "b.<person>.<topic>" at exactly 1.0; the person is named by its object name
// (compared through its key, so without case).
//
// Plain functions over a copy of the values: the screen takes the copy each
// time it asks, and nothing here keeps it. Values come from saves and peers,
// so every name is split and checked, never trusted for its shape.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CNamedValues;

namespace settlement {

// Topics of this kind open the camp instead of a briefing (compared without case).
inline constexpr std::string_view kConstructorPrefix = "constr";
// The topic that closes the list, always offered last.
inline constexpr const char* kGoodbye = "goodbye";
// The value a briefing is offered at.
inline constexpr float kOffered = 1.0f;

// The three dot-separated parts of a value name; none unless there are exactly three.
std::optional<std::vector<std::string>> SplitBriefingName(std::string_view name);
bool IsConstructorTopic(std::string_view topic);

// The topics the person of that key offers, in byte order, with the last
// "constr" topic (by byte order) kept apart and put last; "goodbye" is not
// included.
std::vector<std::string> BuildTopics(const CNamedValues& values, int32_t personKey);
// The keys of persons offering a topic other than "constr" ones, sorted and without duplicates.
std::vector<int32_t> PersonsToHighlight(const CNamedValues& values);
// The topic of the first (in byte order) value "b.<zone>.<topic>" at 1.0.
std::optional<std::string> FindArrivalTopic(const CNamedValues& values, std::string_view zoneName);
// The name of the first (in byte order) offered-or-not value "b.x.<topic>"
// whose topic equals this one without case; the server completes it.
std::optional<std::string> FindBriefingValueName(const CNamedValues& values, std::string_view topic);
// The camp stage a topic "constr" + one character + a number names ("constr_3"
// is 3). None when the topic is no such name, or the number is not a whole
// decimal number in 0..2^31-1 (a stage no campaign can hold).
std::optional<int32_t> ConstructorStage(std::string_view topic);
// The text entry that holds a topic's script and title: "briefing " + the
// topic in lower case, or "briefing constr" for every "constr" topic.
std::string TopicEntryName(std::string_view topic);

} // namespace settlement
