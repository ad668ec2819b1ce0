/*
 * Installs a throwing fatal-error hook, then clears it without restoring an earlier one.
 */
#include "tests/support/FatalCatcher.h"

#include "core/FatalError.h"

CFatalCatcher::CFatalCatcher() {
    SetFatalErrorHook([](const std::string& text) { throw CFatalReport(text); });
}

CFatalCatcher::~CFatalCatcher() {
    SetFatalErrorHook({});
}
