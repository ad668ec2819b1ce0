// Writes a quest from arbitrary lines and compiles it: the first line names
// the quest, every other line adds one objective as "<type><value>;<name>"
// (type byte modulo 8: 0..6 the seven objectives, 7 a code that is none; the
// value as strtof reads it, nan and inf included). QFinish's text must either
// compile, be refused because a name or value was refused, or fail with the
// quest's name in the message; nothing may reach a fatal report, and what
// compiled must run a few script ticks.

#include "fuzz/FuzzSupport.h"
#include "script/QuestScriptGenerator.h"
#include "script/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::vector<std::string> lines = Lines(std::string(reinterpret_cast<const char*>(data), size));
    try {
        CScript script;
        if (!script.Load("GlobalVars(w:object, gate:object, pack:group, Heroes:group)"))
            std::abort();
        CQuestScriptGenerator generator;
        bool accepted = generator.Start(lines[0]);
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.empty())
                continue;
            const int32_t type = CQuestScriptGenerator::kArea + static_cast<uint8_t>(line[0]) % 8;
            const size_t split = line.find(';');
            const std::string number = line.substr(1, split == std::string::npos ? std::string::npos : split - 1);
            const float value = std::strtof(number.c_str(), nullptr);
            const std::string name = split == std::string::npos ? std::string() : line.substr(split + 1);
            accepted = generator.AddObjective(type, name, value) && accepted;
        }
        const std::string quest = generator.GetQuestName();
        std::string message;
        switch (generator.Finish(script, message)) {
        case CQuestScriptGenerator::EFinish::Compiled:
            if (!accepted || script.GetError().code != 0)
                std::abort();
            for (int tick = 0; tick < 3; ++tick)
                script.Segment();
            break;
        case CQuestScriptGenerator::EFinish::Refused:
            if (accepted || message.rfind("quest \"" + quest + "\" not generated", 0) != 0)
                std::abort();
            break;
        case CQuestScriptGenerator::EFinish::Failed:
            if (!accepted || message.rfind("quest \"" + quest + "\" does not compile", 0) != 0)
                std::abort();
            break;
        }
        if (!generator.GetQuestName().empty())
            std::abort();
    } catch (const SFatal&) {
        // No quest text may reach the compiler's or the runtime's fatal reports.
        std::abort();
    }
    return 0;
}
