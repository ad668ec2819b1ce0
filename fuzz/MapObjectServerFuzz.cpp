// Reads arbitrary bytes as the saved state of a map object's server
// companion. The read must never allocate from the damaged text count, read
// outside the stream, or take over part of a record it refused; a record it
// accepted must write back to exactly the bytes it consumed.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "world/MapObjectServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 20))
        return 0;
    CMemoryStream input = StreamOf(data, size);

    CMapObjectServer companion;
    companion.Create();
    try {
        const bool accepted = companion.Read(input);
        if (!accepted) {
            if (!companion.texts.empty() || !companion.firstText.empty() || input.good)
                std::abort();
            return 0;
        }
        const int32_t consumed = input.GetPosition();
        CMemoryStream output;
        companion.Write(output);
        if (output.GetLength() != consumed || std::memcmp(output.GetBuffer(), data, static_cast<size_t>(consumed)) != 0)
            std::abort();
    } catch (const SFatal&) {
    }
    return 0;
}
