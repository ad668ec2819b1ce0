// Compiles arbitrary text as a mission script, twice (the second time as a
// later text with qualified names), runs what compiled for a few script
// ticks, then saves the runtime and reads the save back: a compiled text
// must never reach a fatal report, and its saved state must read back to the
// same bytes.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "script/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void SaveAndReadBack(const CScript& script) {
    CMemoryStream saved;
    script.Write(saved);
    saved.Seek(0);
    CScript copy;
    if (!copy.Read(saved)) {
        std::fprintf(stderr, "%s\n", copy.GetReadError().c_str());
        std::abort();
    }
    CMemoryStream again;
    copy.Write(again);
    if (again.GetLength() != saved.GetLength() ||
        std::memcmp(again.GetBuffer(), saved.GetBuffer(), static_cast<size_t>(saved.GetLength())) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        CScript script;
        std::string preprocessed;
        script.Load(text, &preprocessed);
        script.Load(text);
        for (int tick = 0; tick < 3; ++tick)
            script.Segment();
        SaveAndReadBack(script);
    } catch (const SFatal&) {
        // No text may reach the interpreter's fatal reports.
        std::abort();
    }
    return 0;
}
