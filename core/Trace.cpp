/*
 * Prints printf-style notes to standard error when QV_TRACE starts with '1'; the variable is read
 * once, at the first call.
 */
#include "core/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
bool TraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("QV_TRACE");
        return value != nullptr && value[0] == '1';
    }();
    return enabled;
}
} // namespace

void Trace(const char* format, ...) {
    if (!TraceEnabled())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
