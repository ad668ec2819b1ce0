// Reads arbitrary bytes as the player's named values, one "name value" a
// line, the way a saved party or a peer could hand them to the settlement
// screen, and asks what the screen asks of them: the topics of a person
// named on the first line, the highlighted persons, the arrival briefing of
// the zone named on the second, the completed briefing's value and the camp
// stage of every topic. Topics end with at most one "constr" topic, keys are
// sorted and unique, and a camp stage is a whole non-negative number.

#include "core/NamedValues.h"
#include "fuzz/FuzzSupport.h"
#include "screens/SettlementTopics.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    CNamedValues values;
    for (const std::string& line : lines) {
        const size_t blank = line.rfind(' ');
        if (blank == std::string::npos)
            continue;
        const std::string number = line.substr(blank + 1);
        values.Set(line.substr(0, blank), static_cast<float>(std::strtod(number.c_str(), nullptr)));
    }
    const std::string person = lines.empty() ? std::string() : lines[0];
    const std::string zone = lines.size() > 1 ? lines[1] : std::string();

    const std::vector<std::string> topics = settlement::BuildTopics(values, NameToId(person));
    for (size_t i = 0; i + 1 < topics.size(); ++i)
        Check(!settlement::IsConstructorTopic(topics[i]));
    for (const std::string& topic : topics) {
        Check(topic.find('.') == std::string::npos);
        if (const auto stage = settlement::ConstructorStage(topic))
            Check(*stage >= 0 && settlement::IsConstructorTopic(topic));
        Check(settlement::TopicEntryName(topic).starts_with("briefing "));
        if (const auto name = settlement::FindBriefingValueName(values, topic))
            Check(settlement::SplitBriefingName(*name).has_value());
    }
    const std::vector<int32_t> keys = settlement::PersonsToHighlight(values);
    Check(std::is_sorted(keys.begin(), keys.end()) && std::adjacent_find(keys.begin(), keys.end()) == keys.end());
    if (const auto arrival = settlement::FindArrivalTopic(values, zone))
        Check(arrival->find('.') == std::string::npos);
    return 0;
}
