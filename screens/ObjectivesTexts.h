#pragma once

// The quest log's texts, apart from the screen so that they can be tested and
// fuzzed alone: which quests a zone lists and in what order, the marked-up
// description of a quest with its rewards and sub-objectives, the places the
// zone list marks for a quest, a zone's title and text, and how the chosen
// row moves through the list.
//
// Quest states are named values of the party: "q.<zone>.<quest>" is 0 for a
// quest not given, 1 active, 2 completed, 3 failed; "q.<zone>.<quest>.<sub>"
// the same for a sub-objective. A quest's text is the entry "quest <name>":
// its first line is the title, the body after it the description, and each
// following "#subobj <name>" section (up to a "#quest" header) a
// sub-objective: its first line the goal, the rest the explanation. The zone
// list "map.txt" may mark a quest's places: the second line after the header
// "#quest <name>" holds x y pairs in world units. Texts from the archives go
// into the description only as text, never as formats.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CNamedValues;
class CTextManager;
struct CQuestRecord;

namespace objectives {

inline constexpr int32_t kVisibleRows = 5;

// The quests a zone lists: the third part of every value "q.<zone>.<quest>"
// that is not 0, whose name has exactly three dot-separated parts and whose
// zone part is the zone itself.
std::vector<std::string> ZoneQuests(const CNamedValues& values, std::string_view zone);

// Quests without a definition first, then the defined ones by their "order"
// value (unsigned), the larger first; equal ones by name, so the list never
// changes between two openings.
using FindQuest = std::function<const CQuestRecord*(const std::string&)>;
void SortQuests(std::vector<std::string>& quests, const FindQuest& find);

// The first line of "quest <name>", or the name without that entry.
std::string QuestTitle(CTextManager& texts, const std::string& quest);

// The scroll text of a quest (BEL 'C' r g b colour codes, "\n " line breaks);
// empty when the quest has no text entry.
using ValueOf = std::function<float(const std::string&)>;
std::string QuestDescription(CTextManager& texts, std::string_view zone, const std::string& quest,
                             const CQuestRecord* definition, const ValueOf& value);

struct SPlace {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const SPlace&) const = default;
};
// The quest's places from "map.txt"; pairs with a number that is not finite are dropped.
std::vector<SPlace> QuestPlaces(CTextManager& texts, const std::string& quest);

// "zone <name>": its first line and the rest up to the next section.
struct SZoneText {
    std::string title;
    std::string body;
};
SZoneText ZoneText(CTextManager& texts, const std::string& zone);

// The chosen row moved by delta and kept in the list (-1 for an empty one),
// and the top row that brings it into a window of five rows.
struct SRows {
    int32_t chosen = -1;
    int32_t top = 0;
    bool operator==(const SRows&) const = default;
};
SRows MoveRow(SRows rows, int32_t delta, int32_t count);
SRows BringIntoView(SRows rows);

} // namespace objectives
