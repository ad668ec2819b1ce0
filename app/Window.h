#pragma once

// The game window and everything that passes through it: creation, the
// window procedure (activation, painting, cursor, system commands), the
// routing of keys and mouse input to the interface root once frames run, the
// pump that the interface's modal loops use, the presentation of each frame
// (with the software cursor and optional movie-frame capture), message boxes
// over the game, and the movies listed in "config\movie.ini".
//
// All of it runs on the main thread, driven by the main loop. The window
// procedure never ends the program itself: it posts the quit message, and
// only while quitting is allowed.

#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

class CGameSettings;

// The game's one window (created or not).
platform::CWindow& GetGameWindow();

// Looks for a running instance of the game. When one runs, it is asked to come
// to the front and the answer is true: the caller then exits with -1. The lock
// that marks this instance as the first is held until exit.
bool ActivateRunningInstance();

// Creates the hidden window at (0, 0) with the "VideoResolution" size of the
// settings (the desktop's in full screen) and the caption of the application state. False when it cannot be
// created (the caller then exits with 0, without a message).
bool CreateGameWindow(const CGameSettings& settings);
void DestroyGameWindow();

// The window procedure; answers the message's result.
int32_t WndProc(uint32_t message, uint32_t wParam, int32_t lParam);
// What happens to a message the window procedure does not handle itself.
int32_t DefWindowProc(uint32_t message, uint32_t wParam, int32_t lParam);

// Routes one message once frames run: keys, characters and mouse input to the
// interface root, Alt+F4 to a quit, Alt+Tab release to a deactivation, the
// rest to WndProc.
int32_t DispatchFrameMessage(uint32_t message, uint32_t wParam, int32_t lParam);

// Hands every waiting message straight to WndProc (the interface's modal loops).
void PumpMessages();

// Presents one frame: inside the scene the interface's 3D pass (the screens
// that show the zone draw it first), then (when asked) its 2D pass, then,
// when flip is set, the software cursor and the flip; then a captured movie
// frame when capture is on.
void PresentFrame(bool flip, bool draw2D);

// A message box owned by the game window with the caption as title.
int32_t ShowMessageBox(const std::string& text, uint32_t style);
// Installs ShowMessageBox as the box of fatal reports.
void InstallFatalMessageBox();

// The movie names listed under "movies" in the section of work path + "config\movie.ini", trimmed.
std::vector<std::string> ReadMovieList(const std::string& section);
// Plays the movies of the section in order, each from CD-ROM path + "Movies\".
void PlayMovies(const std::string& section, bool clearBefore, bool clearAfter, bool stopSounds, bool lastFlag);

// The name of a captured movie frame: "%sshot%.4d.bmp" of the folder and number.
std::string MovieFrameFileName(const std::string& folder, int32_t frameNumber);
