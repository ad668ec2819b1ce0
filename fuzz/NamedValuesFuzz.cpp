// Reads arbitrary bytes as a named-value list, writes the table and reads it
// back: the second table must equal the first, value bits included.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/NamedValues.h"
#include "net/MemoryStream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        CMemoryStream input = StreamOf(data, size);
        CNamedValues values;
        values.Read(input);

        CMemoryStream output;
        values.Write(output);
        output.Seek(0);
        CNamedValues back;
        back.Read(output);
        if (back.Size() != values.Size())
            std::abort();
        for (const auto& [name, value] : values) {
            auto it = back.begin();
            for (; it != back.end() && it->first != name; ++it) {
            }
            if (it == back.end() || std::bit_cast<uint32_t>(it->second) != std::bit_cast<uint32_t>(value))
                std::abort();
        }
    } catch (const SFatal&) {
    }
    return 0;
}
