#pragma once

// CChatWindow: the multiplayer chat. Received messages show as lines at the
// top left of the screen for 20 seconds, at most 12 at a time, with in-text
// colour codes; an input line at the bottom lets the player type a message
// for the session. The interface root makes one, keeps it above every
// screen, updates and blits it every frame and routes keys to it while its
// input line is open.
//
// Texts are measured and drawn in the interface's font 1; a double-byte
// character of the interface's code page is one character for the caret and
// for wrapping. Received texts come from other players and are wrapped as
// ChatLineWrap.h describes. Time is the millisecond clock (the real one
// unless a test sets its own).

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class CClock;
}

class CChatWindow : public CInterfaceWindow {
public:
    static constexpr size_t kMaxLines = 12;
    static constexpr uint32_t kLineLifeMilliseconds = 20000;
    // Widths of lines and of the input text, interface units.
    static constexpr int32_t kWidthLimit = 780;
    static constexpr size_t kMaxInputLength = 200;
    static constexpr int32_t kFont = 1;
    // Seconds a line sent from the input stays shared with the session server.
    static constexpr float kMessageValue = 60.0f;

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

    // The clock; null puts the real one back. Not owned.
    void SetClock(platform::CClock* timer) { clock = timer; }
    // Whether Enter sends; unset, the game session says (CGame::IsNetworkGame).
    void SetNetworkGameOverride(std::optional<bool> networkGame) { networkGameOverride = networkGame; }

    // The lines, oldest first: their text with colour codes and their surface.
    size_t GetLineCount() const { return lines.size(); }
    const std::string& GetLineText(size_t index) const { return lines[index].coded; }
    CI3DSurface* GetLineSurface(size_t index) const { return lines[index].surface.get(); }
    const std::string& GetInputText() const { return inputText; }
    int32_t GetCaret() const { return caret; }
    CI3DSurface* GetInputSurface() const { return inputSurface; }

private:
    struct SLine {
        std::string coded;
        uint32_t created = 0;
        std::unique_ptr<CI3DSurface> surface;
    };

    uint32_t Now() const;
    bool IsNetworkGame() const;
    void DrawInput();
    int32_t TextWidth(std::string_view text) const;
    // Byte offsets of the character boundaries around the caret.
    size_t PreviousCharStart(size_t offset) const;
    size_t NextCharEnd(size_t offset) const;

    std::deque<SLine> lines;
    bool inputOpen = false;
    std::string inputText;
    int32_t caret = 0;
    CI3DSurface* inputSurface = nullptr;
    platform::CClock* clock = nullptr;
    std::optional<bool> networkGameOverride;
};
