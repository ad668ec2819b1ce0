#pragma once

// Diagnostic notes that the game keeps in its code but never shows (a failed
// lookup that the caller handles, a double release). They cost nothing; a
// debugging session can route them to standard error with QV_TRACE=1.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
