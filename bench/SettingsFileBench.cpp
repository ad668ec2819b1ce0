// The settings file at start-up and exit: the game settings loaded from and
// saved to a settings file of about 10 MB (the game's own sections plus many
// keys that mods and hand edits left), beside a plain read and an atomic
// write of the same bytes in the same run. The summary gives both in
// milliseconds and checks that start-up plus exit add well under a second.

#include "app/GameSettings.h"
#include "bench/BenchMain.h"
#include "platform/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kRoot = "Software\\Drumlek\\Quorvane";
constexpr size_t kFileBytes = 10u << 20;
// "Well under a second" for start-up and exit together.
constexpr double kBudgetSeconds = 0.5;

// A folder with the settings file, made once for the program.
struct SSettingsFolder {
    std::filesystem::path dir;
    std::string bytes;

    SSettingsFolder() {
        dir = std::filesystem::temp_directory_path() / ("qv-settings-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        platform::CSettingsStore store;
        const std::string text(48, 'm');
        // Measured every 16 keys: each key adds about 50 KB.
        for (uint32_t k = 0; k % 16 != 0 || store.Serialize().size() < kFileBytes; ++k) {
            const std::string key = std::string(kRoot) + "\\Mods\\Mod " + std::to_string(k);
            for (uint32_t v = 0; v < 1000; ++v) {
                platform::SSettingsValue value;
                value.name = "Value " + std::to_string(v);
                value.type = static_cast<platform::ESettingsType>(v % 3);
                value.text = text;
                value.number = v;
                value.binary = {1, 2, 3, 4};
                store.Set(key, value);
            }
        }
        bytes = store.Serialize();
        std::ofstream(dir / "source.settings", std::ios::binary).write(bytes.data(), std::ssize(bytes));
    }
    ~SSettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

SSettingsFolder& Folder() {
    static SSettingsFolder folder;
    return folder;
}

double settingsSeconds = 0.0;
// Runs so far, for a fresh folder per run.
int runs = 0;
double plainSeconds = 0.0;

// Runs `pass` once per iteration with a fresh copy of the file in a folder of
// its own (the game reads its settings file once per run), timing only the pass.
template <typename F> void TimedOnFreshCopies(benchmark::State& state, double& seconds, F&& pass) {
    SSettingsFolder& folder = Folder();
    double total = 0.0;
    for (auto _ : state) {
        const std::filesystem::path runDir = folder.dir / ("run" + std::to_string(runs++));
        std::filesystem::create_directories(runDir);
        std::filesystem::copy_file(folder.dir / "source.settings", runDir / "HKEY_CURRENT_USER.settings");
        setenv("QV_SETTINGS_DIR", runDir.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        pass(runDir / "HKEY_CURRENT_USER.settings");
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count());
        total += spent.count();
    }
    seconds = total / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(folder.bytes.size()) / (1 << 20);
}

// Start-up's read and exit's write of every game setting.
void BM_GameSettingsLoadAndSave(benchmark::State& state) {
    TimedOnFreshCopies(state, settingsSeconds, [](const std::filesystem::path&) {
        CGameSettings settings;
        settings.Load(kRoot);
        settings.VideoWidth = 1024;
        if (!settings.Save(kRoot))
            std::abort();
    });
}

// The same bytes read whole and written back atomically, with nothing parsed.
void BM_PlainReadAndWrite(benchmark::State& state) {
    TimedOnFreshCopies(state, plainSeconds, [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string temporary = file.string() + ".tmp";
        const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (handle < 0 || ::write(handle, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(handle) != 0 || ::close(handle) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0)
            std::abort();
    });
}

void PrintSummary() {
    if (settingsSeconds <= 0.0 || plainSeconds <= 0.0)
        return;
    std::printf("\nsettings file of %.1f MB\n", static_cast<double>(Folder().bytes.size()) / (1 << 20));
    std::printf("%-40s %10.1f ms\n", "game settings load + save", settingsSeconds * 1.0e3);
    std::printf("%-40s %10.1f ms\n", "plain read + atomic write", plainSeconds * 1.0e3);
    std::printf("settings / plain: %.1f\n", settingsSeconds / plainSeconds);
    std::printf("start-up plus exit within %.0f ms: %s\n", kBudgetSeconds * 1.0e3,
                settingsSeconds < kBudgetSeconds ? "yes" : "NO");
}

} // namespace

// Each run reads a fresh copy; the process keeps what it read, so the runs are few.
BENCHMARK(BM_GameSettingsLoadAndSave)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadAndWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
