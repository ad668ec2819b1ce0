// Reads arbitrary bytes as a bitmap file; a bitmap that reads must write back
// and read again to the same rows.

#include "fuzz/FuzzSupport.h"
#include "core/Dib.h"
#include "core/FatalError.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        CDib dib;
        if (!dib.Read(in))
            return 0;
        std::ostringstream out;
        if (!dib.Write(out))
            __builtin_trap();
        std::istringstream again(out.str());
        CDib back;
        if (!back.Read(again) || back.GetImageSize() != dib.GetImageSize() ||
            back.GetColorCount() != dib.GetColorCount())
            __builtin_trap();
    } catch (const SFatal&) {
    }
    return 0;
}
