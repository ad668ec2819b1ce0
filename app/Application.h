#pragma once

// The program's entry and its life: start-up in a fixed order, the one
// message loop that drives both worlds in fixed ticks, and shut-down. It runs
// on the main thread and owns the loop's timing and the statistics output;
// every other global object (settings, worlds, camera, game session,
// renderer, interface, sound) is only driven from here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class CClock;
}

// Exit codes besides the quit message's own: the display is missing or the
// player cancelled the free-space warning (173 as Linux reports it).
inline constexpr int kExitNoDisplay = 0xDEAD;
// Free bytes below which the work folder's drive gets a warning.
inline constexpr double kLowDiskSpace = 314572800.0;

// The program from start to end with the command line's words joined by
// blanks; answers the process exit code. The clock is the loop's time source
// (the real clock in the game, a stepped one in tests) and, for the run, the
// program's clock that every frame time, fade and animation reads.
int WinMain(const std::string& commandLine, platform::CClock& clock);

// Asks WinMain's loop to end as the quit command does, with shut-down (the
// settings saved, a network session closed so its peers learn it at once).
// Only sets a flag: safe from a signal handler (SIGTERM, SIGINT).
void RequestApplicationStop() noexcept;

// The same run taken one loop pass at a time, for a caller that drives the
// loop itself and moves the clock between passes (WinMain waits between
// them; a test steps a stepped clock). Shut-down runs on destruction when
// start-up went through. One run at a time.
class CApplicationRun {
public:
    explicit CApplicationRun(platform::CClock& clock);
    ~CApplicationRun();
    CApplicationRun(const CApplicationRun&) = delete;
    CApplicationRun& operator=(const CApplicationRun&) = delete;

    // Start-up with the command line; an exit code when the program ends there.
    std::optional<int> Start(const std::string& commandLine);
    // Every waiting message, then one idle pass (ticks that are due, then a
    // frame). An exit code once the quit message came or the loop failed.
    std::optional<int> Pass();
    // How long the last pass lets the loop wait for a message, in milliseconds.
    uint32_t GetWait() const;

private:
    struct SState;
    std::unique_ptr<SState> state;
};

// The display library's version as the game checks it: 0x700 when the
// display layer can be started, 0 when it cannot.
int32_t GetDirectXVersion();

// Free bytes of the drive that holds the folder; 0 when the query fails.
double GetFreeDiskSpace(const std::string& folder);

// Starts the map of the command line, or the main menu; 1 on success, and
// failures are fatal.
int StartCommandLineMap();
