#pragma once

// The application state that start-up, the main loop and the window share:
// the texts of the window (caption and class name from the program's string
// table), the quit, rendering and activation switches, and the movie-frame
// capture settings. One global object (GetAppState) lives for the whole run;
// only the main thread reads or changes it.

#include <cstdint>
#include <string>

class CMouseInput;

// Ids of the compiled-in string table.
inline constexpr uint32_t kCaptionStringId = 101;
inline constexpr uint32_t kWindowClassStringId = 102;
// Longest text a string-table lookup gives.
inline constexpr size_t kMaxResourceStringLength = 256;

// The text of a string-table id, cut to 256 characters; empty for an unknown id.
std::string LoadResourceString(uint32_t id);

struct SAppState {
    // Window caption, also the title of every message box.
    std::string caption = LoadResourceString(kCaptionStringId);
    std::string windowClassName = LoadResourceString(kWindowClassStringId);
    // RequestQuit, window destruction and Alt+F4 end the program only while set.
    bool quitAllowed = true;
    // The frame presenter's flip argument; nothing clears it.
    bool renderingEnabled = true;
    bool windowActive = false;
    // Set by the window procedure on every activation change; the loop consumes it.
    bool activationChanged = false;
    // Captured movie frames: folder (ending with a backslash), switch and running number.
    std::string captureFolder = ".\\capture\\";
    bool captureOn = false;
    int32_t captureFrameNumber = 0;
    // The mouse device; the shell holds its reference from start-up to shut-down.
    CMouseInput* mouseInput = nullptr;
};

SAppState& GetAppState();

// Posts the quit message with the exit code when quitting is allowed; false
// (and nothing happens) otherwise.
bool RequestQuit(int32_t exitCode);
void SetQuitAllowed(bool allowed);
bool IsQuitAllowed();
bool IsRenderingEnabled();
