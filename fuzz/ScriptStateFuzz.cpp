// Reads arbitrary bytes as a saved script state (current and pre-area data
// versions). A refused state must leave the runtime empty; an accepted one
// must write back to bytes that read again to the same bytes, and must run
// for a few script ticks without reaching a fatal report.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "script/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameBytes(const CMemoryStream& a, const CMemoryStream& b) {
    return a.GetLength() == b.GetLength() &&
           (a.GetLength() == 0 || std::memcmp(a.GetBuffer(), b.GetBuffer(), static_cast<size_t>(a.GetLength())) == 0);
}

void ReadState(const uint8_t* data, size_t size, int32_t version) {
    CMemoryStream input = StreamOf(data, size);
    input.dataVersion = version;
    CScript script;
    if (!script.Read(input)) {
        if (!script.scripts.empty() || !script.contexts.empty() || !script.instances.empty() || script.loaded != 0 ||
            script.lights.size() != CScript::kLightSlots || !script.GetScriptLists().empty())
            std::abort();
        return;
    }
    CMemoryStream first;
    script.Write(first);
    first.Seek(0);
    CScript copy;
    if (!copy.Read(first))
        std::abort();
    CMemoryStream second;
    copy.Write(second);
    if (!SameBytes(first, second))
        std::abort();
    for (int tick = 0; tick < 3; ++tick)
        script.Segment();
    script.Restart();
    script.Segment();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        ReadState(data, size, CStream::kCurrentVersion);
        ReadState(data, size, CScript::kAreasVersion - 1);
    } catch (const SFatal&) {
        // An accepted state must never reach the interpreter's fatal reports.
        std::abort();
    }
    return 0;
}
