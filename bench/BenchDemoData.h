#pragma once

// What the benchmarks that run the demo game share: the demo data set
// written to a temporary folder of the run and made the working folder, the
// game settings of a windowed, silent display, and the start-up classes,
// databases and zone lists loaded from it as the game loads them.

#include "app/GameSettings.h"
#include "server/session/StartupDatabases.h"
#include "server/StartupClasses.h"
#include "tools/DemoDataSet.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline void LoadDemoDatabases() {
    RegisterStartupClasses();
    LoadStartupDatabases();
}

// The folder is named after the benchmark and the process, and removed with
// this object, which leaves it as the working folder first. The caller sets
// any other settings, then calls LoadDemoDatabases.
class CBenchDemoFolder {
public:
    CBenchDemoFolder(const std::string& benchName, int32_t width, int32_t height)
        : folder(std::filesystem::temp_directory_path() / ("qv_bench_" + benchName + "_" + std::to_string(getpid()))) {
        WriteDemoDataSet(folder);
        std::filesystem::current_path(folder);
        CGameSettings& settings = GetGameSettings();
        settings.FullScreen = 0;
        settings.VideoWidth = width;
        settings.VideoHeight = height;
        settings.Audio = 0;
    }
    ~CBenchDemoFolder() {
        std::filesystem::current_path(folder.parent_path());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CBenchDemoFolder(const CBenchDemoFolder&) = delete;
    CBenchDemoFolder& operator=(const CBenchDemoFolder&) = delete;

private:
    std::filesystem::path folder;
};
