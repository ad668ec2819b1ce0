// Reads arbitrary bytes as the keyboard file: only key table rows may be
// bound, only to known actions; the text written back binds the same keys
// and reads back to the same table.

#include "fuzz/FuzzSupport.h"
#include "ui/KeyBindings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CKeyBindings bindings;
    bindings.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (uint32_t code = 0; code < CKeyBindings::kScanCodeCount; ++code) {
        const uint8_t action = bindings.scanCodes[code];
        if (action == 0)
            continue;
        Check(CKeyBindings::FindKeyByCode(code) >= 0);
        Check(action < CKeyBindings::kActionCount);
        Check(bindings.FindAction(action) != nullptr);
    }
    const std::string text = bindings.Format();
    CKeyBindings again;
    again.Parse(text);
    Check(again.scanCodes == bindings.scanCodes);
    Check(again.Format() == text);
    return 0;
}
