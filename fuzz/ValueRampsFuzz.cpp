// Reads arbitrary bytes as a set of value ramps. A refused set leaves the
// entries as they were; an accepted one writes back exactly the bytes it
// consumed, and stepping it never grows it.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "server/ValueRamps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemoryStream input = StreamOf(data, size);
    CValueRamps ramps;
    ramps.Set(5, 2.0f, 3);
    if (!ramps.Read(input)) {
        Check(!input.good && !ramps.GetReadError().empty());
        Check(ramps.GetEntries().size() == 1 && ramps.GetEntries()[0].key == 5);
        return 0;
    }
    const int32_t used = input.GetPosition();
    Check(used == 4 + static_cast<int32_t>(ramps.GetEntries().size()) * CValueRamps::kEntrySize);
    CMemoryStream output;
    ramps.Write(output);
    Check(output.GetLength() == used && std::memcmp(output.GetBuffer(), data, static_cast<size_t>(used)) == 0);
    const size_t before = ramps.GetEntries().size();
    ramps.Advance();
    Check(ramps.GetEntries().size() <= before);
    return 0;
}
