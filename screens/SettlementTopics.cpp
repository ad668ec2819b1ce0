/*
 * Reads briefing offers out of the named values and answers questions about topics, persons and
 * text entries, keeping no state between calls. Most queries take the sorted list from
 * OfferedNames and pass each name through SplitBriefingName, so a name of the wrong shape is
 * skipped and never reported. FindBriefingValueName gathers its own list because it also accepts
 * values that are not on offer. IsConstructorTopic alone decides what counts as a "constr" topic,
 * and the list, highlight, stage and entry functions branch on it.
 */
#include "screens/SettlementTopics.h"

#include "core/NamedValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace settlement {

namespace {

constexpr std::string_view kBriefingPrefix = "b.";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads b for as many characters
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char matters for bytes above 127: tolower is undefined for a negative
    // char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The names of the offered briefing values, in byte order: the value table
// has no order of its own, and the screen must list the same way every time.
std::vector<std::string> OfferedNames(const CNamedValues& values) {
    std::vector<std::string> names;
    for (const auto& [name, value] : values)
        if (value == kOffered && name.starts_with(kBriefingPrefix))
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Empty parts are kept, so "b..x" still splits into three, and the first part is not compared with
// "b"; the callers here have already filtered by prefix.
std::optional<std::vector<std::string>> SplitBriefingName(std::string_view name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        parts.emplace_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        // A fourth part settles the answer, so a name full of dots costs at most four strings.
        if (parts.size() > 3)
            return std::nullopt;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() != 3)
        return std::nullopt;
    return parts;
}

bool IsConstructorTopic(std::string_view topic) {
    return topic.size() >= kConstructorPrefix.size() &&
           EqualsNoCase(topic.substr(0, kConstructorPrefix.size()), kConstructorPrefix);
}

std::vector<std::string> BuildTopics(const CNamedValues& values, int32_t personKey) {
    std::vector<std::string> topics;
    std::optional<std::string> constructor;
    for (const std::string& name : OfferedNames(values)) {
        const auto parts = SplitBriefingName(name);
        if (!parts || NameToId((*parts)[1]) != personKey)
            continue;
        // Names come sorted, so the last "constr" topic overwrites earlier ones. The order is by
        // bytes, not by number: with "constr_10" and "constr_2" under one person name, "constr_2"
        // is kept.
        if (IsConstructorTopic((*parts)[2]))
            constructor = (*parts)[2];
        else
            topics.push_back((*parts)[2]);
    }
    if (constructor)
        topics.push_back(*constructor);
    return topics;
}

std::vector<int32_t> PersonsToHighlight(const CNamedValues& values) {
    std::vector<int32_t> keys;
    for (const std::string& name : OfferedNames(values)) {
        const auto parts = SplitBriefingName(name);
        if (parts && !IsConstructorTopic((*parts)[2]))
            keys.push_back(NameToId((*parts)[1]));
    }
    // OfferedNames sorts by name, not by key, and std::unique drops only neighbouring duplicates,
    // so the keys need their own sort first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::optional<std::string> FindArrivalTopic(const CNamedValues& values, std::string_view zoneName) {
    const std::string prefix = std::string(kBriefingPrefix) + std::string(zoneName);
    for (const std::string& name : OfferedNames(values)) {
        if (!name.starts_with(prefix))
            continue;
        if (const auto parts = SplitBriefingName(name))
            return (*parts)[2];
    }
    return std::nullopt;
}

// The result is the whole value name in its stored spelling, whatever the case of the topic passed
// in.
std::optional<std::string> FindBriefingValueName(const CNamedValues& values, std::string_view topic) {
    std::vector<std::string> names;
    for (const auto& [name, value] : values)
        if (name.starts_with(kBriefingPrefix))
            names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const auto parts = SplitBriefingName(name);
        if (parts && EqualsNoCase((*parts)[2], topic))
            return name;
    }
    return std::nullopt;
}

std::optional<int32_t> ConstructorStage(std::string_view topic) {
    // "constr", one separating character, then the number and nothing else.
    const size_t start = kConstructorPrefix.size() + 1;
    if (!IsConstructorTopic(topic) || topic.size() <= start)
        return std::nullopt;
    const std::string_view digits = topic.substr(start);
    // Checked by hand because from_chars would accept a minus sign.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int32_t stage = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), stage);
    // "2147483648" consists of digits only but fails here, as from_chars reports it out of range.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return stage;
}

std::string TopicEntryName(std::string_view topic) {
    return "briefing " + (IsConstructorTopic(topic) ? std::string(kConstructorPrefix) : LowerCase(topic));
}

} // namespace settlement
