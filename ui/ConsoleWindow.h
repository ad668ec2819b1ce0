#pragma once

// CConsoleWindow: the in-game console, a dark panel (by default across the
// top of the screen) showing the log channels' output and the console
// commands' answers, with an edit line at its bottom. The interface root owns
// one, toggles it with the console key, routes key downs, characters and key
// ups to it while it is shown and blits it every frame. Entered lines go to
// the command handler the shell installs (the console interpreter).
//
// Unlike the other interface elements it draws in display pixels directly on
// its surface, which exists only while the console is shown.

#include "ui/Interface3D.h"

#include <cstdint>
#include <functional>
#include <string>

class CConsoleWindow {
public:
    using SRect = CInterface3D::SRect;
    using CommandHandler = std::function<void(const std::string& line)>;

    explicit CConsoleWindow(CInterface3D& root);
    ~CConsoleWindow();
    CConsoleWindow(const CConsoleWindow&) = delete;
    CConsoleWindow& operator=(const CConsoleWindow&) = delete;

    // Where entered lines go.
    void SetCommandHandler(CommandHandler handler);

    // The panel's place in interface coordinates.
    void SetRect(const SRect& virtualRect);
    // How many output lines are kept (256 by default).
    void SetMaxLines(int32_t count);
    void Show(bool show);
    bool IsOpen() const;
    // Appends output: the first piece up to a line feed continues the last line.
    void Print(const std::string& text);
    void Blit();

    void OnKeyDown(int32_t virtualKey);
    void OnChar(int32_t character);
    void OnKeyUp(int32_t virtualKey);
};
