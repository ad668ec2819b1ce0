// Parses arbitrary text as a settings store file. Whatever reads must write
// out and read back unchanged; nothing may crash or end the program.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "platform/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const platform::CSettingsStore store = platform::CSettingsStore::Parse(text);
    const std::string written = store.Serialize();
    const platform::CSettingsStore reread = platform::CSettingsStore::Parse(written);
    if (reread.Serialize() != written)
        __builtin_trap();
    for (const auto& key : store.Keys())
        for (const auto& value : key.values)
            if (reread.Find(key.path, value.name) == nullptr)
                __builtin_trap();
    return 0;
}
