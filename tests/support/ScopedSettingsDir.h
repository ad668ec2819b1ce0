#pragma once

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <optional>
#include <string>

// Points the settings store at a fresh folder for its lifetime and restores
// the previous setting afterwards, so tests never touch the user's settings.
class CScopedSettingsDir : public CTempDir {
public:
    CScopedSettingsDir() {
        if (const char* value = std::getenv("QV_SETTINGS_DIR"))
            saved = value;
        setenv("QV_SETTINGS_DIR", Path().c_str(), 1);
    }
    ~CScopedSettingsDir() {
        if (saved)
            setenv("QV_SETTINGS_DIR", saved->c_str(), 1);
        else
            unsetenv("QV_SETTINGS_DIR");
    }
    CScopedSettingsDir(const CScopedSettingsDir&) = delete;
    CScopedSettingsDir& operator=(const CScopedSettingsDir&) = delete;

private:
    std::optional<std::string> saved;
};
