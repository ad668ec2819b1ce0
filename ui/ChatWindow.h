#pragma once

// CChatWindow: the multiplayer chat. Received messages show as lines at the
// top left of the screen for 20 seconds, at most 12 at a time, with in-text
// colour codes; an input line at the bottom lets the player type a message
// for the session. The interface root makes one, keeps it above every
// screen, updates and blits it every frame and routes keys to it while its
// input line is open.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <string>

class CChatWindow : public CInterfaceWindow {
public:
    explicit CChatWindow(CInterface3D& root);
    ~CChatWindow() override;

    // Wraps the text into lines; the value is not used.
    void AddMessage(const std::string& text, int32_t value);
    void SetInputOpen(bool open);
    bool IsInputOpen() const;
    void ClearLines();

    void Update() override;
    void BlitSurfaces() override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnChar(int32_t character, int32_t repeat, int32_t keyData) override;
};
