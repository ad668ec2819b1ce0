/*
 * Turns the party's named values and the text archive into what a quest log shows: lists of names,
 * marked-up strings, map points and row positions. A zone's quests are collected by name prefix
 * and then sorted separately, because collecting keeps the order of the values. The functions that
 * read an entry share one text reader held by the caller, so each closes it before returning, also
 * when opening failed. Nothing is kept between calls except one constant colour code, and missing
 * entries give empty or fallback results instead of errors.
 */
#include "screens/ObjectivesTexts.h"

#include "core/AsciiCase.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "server/QuestDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace objectives {

namespace {

constexpr const char* kBreak = "\n ";

// Builds the five-byte code from a character list, not a C string, so a colour part of 0 stays in
// the string instead of ending it.
std::string Colour(uint8_t r, uint8_t g, uint8_t b) {
    return std::string{'\x07', 'C', static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

const std::string& Beige() {
    static const std::string colour = Colour(228, 215, 167);
    return colour;
}

std::string TextOf(CTextManager& texts, const std::string& key) {
    std::string text;
    texts.GetString(key, text);
    return text;
}

// A reward as the list shows it: the whole part, within the range of int.
int32_t WholePart(float value) {
    // Clamping comes before the cast because converting an out-of-range double to int32_t is
    // undefined. NaN would pass through the clamp, so callers must rule it out first: rewards by
    // their > 0 test, states by isnan.
    const double whole = std::trunc(static_cast<double>(value));
    return static_cast<int32_t>(std::clamp(whole, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

std::string Reward(const std::string& label, float amount) {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes are
    // enough.
    char number[16];
    std::snprintf(number, sizeof number, "%d", WholePart(amount));
    return label + " " + number + kBreak;
}

// Line breaks in archive texts end in a line feed; the carriage returns
// before them would show as characters.
std::string WithoutReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

struct SSubObjective {
    std::string name;
    std::string goal;
    std::string explanation;
};

} // namespace

std::vector<std::string> ZoneQuests(const CNamedValues& values, std::string_view zone) {
    std::vector<std::string> quests;
    // With zone "a", the prefix "q.a." turns "q.a.b" into the quest "b", while the sub-objective
    // "q.a.b.c" leaves "b.c" and is dropped for its dot.
    const std::string prefix = "q." + std::string(zone) + ".";
    for (const auto& [name, value] : values) {
        if (value == 0.0f || !name.starts_with(prefix))
            continue;
        const std::string quest = name.substr(prefix.size());
        // The zone itself may not hold a dot: its part ends at the second dot.
        if (quest.empty() || quest.find('.') != std::string::npos || zone.find('.') != std::string_view::npos)
            continue;
        quests.push_back(quest);
    }
    return quests;
}

void SortQuests(std::vector<std::string>& quests, const FindQuest& find) {
    struct SKey {
        const CQuestRecord* definition;
        std::string name;
    };
    std::vector<SKey> keys;
    keys.reserve(quests.size());
    // Elements of a braced list are evaluated left to right, so the lookup sees the name before it
    // is moved away.
    for (std::string& quest : quests)
        keys.push_back({find ? find(quest) : nullptr, std::move(quest)});
    std::sort(keys.begin(), keys.end(), [](const SKey& a, const SKey& b) {
        if ((a.definition == nullptr) != (b.definition == nullptr))
            return a.definition == nullptr;
        if (a.definition != nullptr) {
            // As unsigned numbers, negative orders rank above all others: -1 becomes 4294967295
            // and is listed before 5.
            const auto orderA = static_cast<uint32_t>(a.definition->order);
            const auto orderB = static_cast<uint32_t>(b.definition->order);
            if (orderA != orderB)
                return orderA > orderB;
        }
        return a.name < b.name;
    });
    quests.clear();
    for (SKey& key : keys)
        quests.push_back(std::move(key.name));
}

std::string QuestTitle(CTextManager& texts, const std::string& quest) {
    std::string title = quest;
    if (texts.OpenText("quest " + quest))
        texts.ReadLine(title, false);
    // If the entry did not open, the title is still the quest's own name.
    texts.CloseText();
    // A lead byte before the line feed takes it into the line; a title is one line.
    std::erase_if(title, [](char c) { return c == '\n' || c == '\r'; });
    return title;
}

std::string QuestDescription(CTextManager& texts, std::string_view zone, const std::string& quest,
                             const CQuestRecord* definition, const ValueOf& value) {
    if (!texts.OpenText("quest " + quest)) {
        texts.CloseText();
        return {};
    }
    std::string line;
    std::string body;
    texts.ReadLine(line, true);
    texts.ReadBody(body, true);
    // The sections are gathered first: looking texts up uses the same reader.
    std::vector<SSubObjective> subObjectives;
    std::vector<std::string> header;
    // Sections other than named sub-objectives are passed over; an empty header or the next
    // quest's header ends the search.
    while (texts.FindSection()) {
        texts.ReadLineWords(header, true);
        if (header.empty())
            break;
        if (EqualsNoCase(header[0], "#quest"))
            break;
        if (header.size() < 2 || header[0] != "#subobj")
            continue;
        SSubObjective sub;
        sub.name = header[1];
        texts.ReadLine(sub.goal, true);
        texts.ReadBody(sub.explanation, true);
        subObjectives.push_back(std::move(sub));
    }
    texts.CloseText();

    std::string text = Beige() + " " + WithoutReturns(body) + kBreak;
    if (definition != nullptr) {
        text += Colour(255, 255, 255) + " ";
        // A reward of zero, below zero or NaN fails this test and gets no line.
        if (definition->experience > 0.0f)
            text += Reward(TextOf(texts, "obj_cost_exp"), definition->experience);
        if (definition->money > 0.0f)
            text += Reward(TextOf(texts, "obj_cost_money"), definition->money);
    }
    const std::string stem = "q." + std::string(zone) + "." + quest + ".";
    for (const SSubObjective& sub : subObjectives) {
        // Without a value source every state counts as 0, so no sub-objective is shown.
        const float state = value ? value(stem + sub.name) : 0.0f;
        if (state == 0.0f || std::isnan(state))
            continue;
        text += Colour(255, 179, 49) + " " + WithoutReturns(sub.goal) + " ";
        // States are compared by whole part, so 2.5 still counts as completed. Any other nonzero
        // state, such as 1, shows the goal without a suffix.
        if (WholePart(state) == 2)
            text += Colour(116, 220, 1) + " " + TextOf(texts, "obj_completed");
        else if (WholePart(state) == 3)
            text += Colour(255, 96, 72) + " " + TextOf(texts, "obj_failed");
        text += std::string(kBreak) + kBreak + Beige() + WithoutReturns(sub.explanation) + kBreak + kBreak;
    }
    return text;
}

std::vector<SPlace> QuestPlaces(CTextManager& texts, const std::string& quest) {
    std::vector<SPlace> places;
    // The reader compares the file's words lower-cased with the header's.
    if (!texts.OpenText("map.txt") || !texts.FindSection(LowerCase("#quest " + quest)) || !texts.NextLine() ||
        !texts.NextLine()) {
        texts.CloseText();
        return places;
    }
    std::vector<std::string> words;
    texts.ReadLineWords(words, false);
    texts.CloseText();
    // Stepping by pairs leaves out an odd last word: five words give two places. A word that is
    // not a number reads as 0.
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const double x = std::strtod(words[i].c_str(), nullptr);
        const double y = std::strtod(words[i + 1].c_str(), nullptr);
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        // Tested after narrowing, because a finite double such as 1e40 is too large for a float.
        if (std::isfinite(fx) && std::isfinite(fy))
            places.push_back({fx, fy});
    }
    return places;
}

SZoneText ZoneText(CTextManager& texts, const std::string& zone) {
    SZoneText out;
    if (texts.OpenText("zone " + zone)) {
        texts.ReadLine(out.title, true);
        texts.ReadBody(out.body, true);
    }
    texts.CloseText();
    return out;
}

SRows MoveRow(SRows rows, int32_t delta, int32_t count) {
    if (count <= 0)
        return {-1, 0};
    // The sum is taken in 64 bits so that a large delta cannot overflow. With 7 quests, row 3
    // moved by 5 gives 8, is clamped to 6, and the window's top then becomes 2.
    const int64_t moved = int64_t{rows.chosen} + delta;
    rows.chosen = static_cast<int32_t>(std::clamp<int64_t>(moved, 0, count - 1));
    return BringIntoView(rows);
}

SRows BringIntoView(SRows rows) {
    if (rows.chosen < 0)
        return rows;
    // The window moves only as far as needed: a row below it becomes the last visible one, a row
    // above it the first, and a row already inside leaves the top unchanged.
    if (rows.chosen >= rows.top + kVisibleRows)
        rows.top = rows.chosen - (kVisibleRows - 1);
    else if (rows.chosen < rows.top)
        rows.top = rows.chosen;
    return rows;
}

} // namespace objectives
