#pragma once

// Shared by the fuzz targets: a fatal report must not end the fuzzing
// process, so it becomes an exception the target catches.

#include "core/FatalError.h"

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
