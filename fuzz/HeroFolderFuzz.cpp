// Hero folder names of any bytes: the next hero file number must be one more
// than the largest leading number in range, and stay in range however long
// or odd the names are.

#include "fuzz/FuzzSupport.h"
#include "screens/HeroCreation.h"

#include <string>
#include <vector>

namespace {

void Run(const uint8_t* data, size_t size) {
    std::vector<std::string> names(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '/')
            names.emplace_back();
        else
            names.back().push_back(static_cast<char>(data[i]));
    }
    const int32_t next = NextHeroFileNumber(names);
    Check(next >= 1 && next <= kMaxHeroFileNumber + 1);
    for (const std::string& name : names) {
        size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
            ++digits;
        const std::string lead = name.substr(0, digits);
        // Any number in range that a name starts with lies below the next one.
        const size_t first = lead.find_first_not_of('0');
        if (first != std::string::npos && lead.size() - first <= 8)
            Check(std::stol(lead.substr(first)) < next);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        Run(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
