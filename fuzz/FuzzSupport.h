#pragma once

// Shared by the fuzz targets: a fatal report must not end the fuzzing
// process, so it becomes an exception the target catches; a broken
// invariant aborts, which the fuzzer reports as a crash.

#include "core/FatalError.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

struct SFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs the throwing hook once per process.
inline void ThrowOnFatalReports() {
    static const bool installed = [] {
        SetFatalErrorHook([](const std::string& text) { throw SFatal(text); });
        return true;
    }();
    (void)installed;
}

inline void Check(bool holds) {
    if (!holds)
        std::abort();
}

// The fuzzer's bytes as a stream positioned at its start.
inline CMemoryStream StreamOf(const uint8_t* data, size_t size) {
    CMemoryStream stream;
    if (size > 0)
        stream.Write(data, static_cast<int32_t>(size));
    stream.Seek(0);
    return stream;
}
