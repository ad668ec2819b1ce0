#pragma once

// A script's saved state must read back: a state the runtime wrote that its
// own reader refuses is a fault, reported and ended here.

#include "net/MemoryStream.h"
#include "script/Script.h"

#include <cstdio>
#include <cstdlib>

inline void CheckScriptReadsBack(const CScript& script) {
    CMemoryStream saved;
    script.Write(saved);
    saved.Seek(0);
    CScript copy;
    if (!copy.Read(saved)) {
        std::fprintf(stderr, "%s\n", copy.GetReadError().c_str());
        std::abort();
    }
}
