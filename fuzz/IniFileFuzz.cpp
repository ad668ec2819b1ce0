// Parses arbitrary text as a profile (ini) file and asks every question of
// every section and key it names. Nothing may crash or end the program.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The names between '[' and ']' at line starts, as the parser would read them (roughly).
std::vector<std::string> SectionNames(std::string_view text) {
    std::vector<std::string> names{"", "Start"};
    size_t at = 0;
    while (at < text.size() && names.size() < 32) {
        const size_t open = text.find('[', at);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find_first_of("]\n", open);
        names.emplace_back(text.substr(open + 1, close == std::string_view::npos ? text.npos : close - open - 1));
        at = open + 1;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CIniDocument ini = CIniDocument::Parse(text);
    for (const auto& section : SectionNames(text)) {
        std::vector<std::string> keys;
        ini.GetKeys(section, keys);
        keys.push_back("missing");
        for (const auto& key : keys) {
            const std::string value = ini.GetString(section, key, "default");
            if (value.size() > CIniDocument::kMaxStringLength)
                __builtin_trap();
            std::vector<std::string> list;
            ini.GetList(section, key, list, ',');
            ini.GetList(section, key, list, ' ');
            CAlignedArray<int32_t> numbers;
            ini.GetNumbers(section, key, numbers);
        }
    }
    ParseDecimalInt(text);
    return 0;
}
