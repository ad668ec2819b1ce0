#pragma once

// Message boxes: the text always goes to standard error, and a modal box is
// shown only where a real display exists. Headless runs (no X or Wayland
// display, or SDL_VIDEODRIVER offscreen or dummy) and tests never block: they
// answer the box's first button at once. Only the main thread shows a box;
// other threads only print.

#include <cstdint>
#include <string>

namespace platform {

class CWindow;

// Buttons and icons of the style word.
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;

// Results.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;

// Shows the text with the caption as title; the owner may be null. Answers
// IDOK or IDCANCEL. printText false leaves standard error alone (the caller
// printed the text already).
int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style, const CWindow* owner,
                       bool printText = true);

// Whether a box can be shown to a person: a display exists and the video driver is a real one.
bool HasInteractiveDisplay();

// Records the calling thread as the main thread (the only one that may show a box).
void SetMessageBoxThread();

} // namespace platform
