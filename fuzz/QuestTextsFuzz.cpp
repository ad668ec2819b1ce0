// Arbitrary bytes as a quest's text with its "#subobj" sections (and as the
// reward and state words): the description is built for every sub-objective
// state and with and without a definition, never reads past the text, and is
// empty when the quest has no text (a text may also read as empty, e.g. one
// cut short by a NUL byte).

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTextArchive.h"
#include "screens/ObjectivesTexts.h"
#include "server/QuestDatabase.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CTextManager texts;
    const std::filesystem::path& path =
        OpenFuzzTexts(texts, "qv-fuzz-quest-texts-", data, size,
                      {"quest fuzz", "string obj_cost_exp", "string obj_completed", "string obj_failed"});
    CQuestRecord definition;
    definition.name = "fuzz";
    definition.experience = size > 1 ? static_cast<float>(data[1]) * 1e37f : 1.0f;
    definition.money = std::numeric_limits<float>::quiet_NaN();
    // Each sub-objective gets a state from its name: 0 to 3, and values between.
    const objectives::ValueOf value = [](const std::string& name) {
        return static_cast<float>(std::hash<std::string>{}(name) % 9) / 2.0f;
    };
    for (const CQuestRecord* record :
         {static_cast<const CQuestRecord*>(&definition), static_cast<const CQuestRecord*>(nullptr)}) {
        const std::string text = objectives::QuestDescription(texts, "zone", "fuzz", record, value);
        Check(size != 0 || text.empty());
    }
    Check(objectives::QuestDescription(texts, "zone", "absent", &definition, value).empty());
    Check(objectives::QuestTitle(texts, "absent") == "absent");
    const std::string title = objectives::QuestTitle(texts, "fuzz");
    Check(title.find('\n') == std::string::npos);
    texts.Destroy();
    std::filesystem::remove(path);
    return 0;
}
