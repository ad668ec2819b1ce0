#pragma once

// CConsoleWindow: the in-game console, a dark panel (by default across the
// top of the screen) showing the log channels' output and the console
// commands' answers, with an edit line at its bottom. The interface root owns
// one, toggles it with the console key, routes key downs, characters and key
// ups to it while it is shown and blits it every frame. Entered lines go to
// the command handler the shell installs (the console interpreter).
//
// Unlike the other interface elements it draws in display pixels directly on
// its surface, which exists only while the console is shown. Its text is the
// fixed-pitch face at 9 points; without that font it draws nothing. Output
// and the history of entered lines survive hiding.

#include "ui/Interface3D.h"

#include "platform/TextContext.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CI3DSurface;

class CConsoleWindow {
public:
    using SRect = CInterface3D::SRect;
    using CommandHandler = std::function<void(const std::string& line)>;

    static constexpr int32_t kDefaultMaxLines = 256;
    static constexpr size_t kMaxHistory = 30;
    // The panel's smallest size, display pixels.
    static constexpr int32_t kMinWidth = 76;
    static constexpr int32_t kMinHeight = 69;
    static constexpr int32_t kFontPointTenths = 90;
    static constexpr SRect kDefaultRect{0, 0, 800, 150};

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

    // The font face (the system's fixed-pitch one unless set); reopened at once.
    void SetFontFile(const std::string& path);
    bool HasFont() const { return font.IsOpen(); }

    // What the panel holds and shows.
    const SRect& GetPanelRect() const { return panelRect; }
    int32_t GetVisibleLineCount() const { return visibleLines; }
    const std::deque<std::string>& GetOutput() const { return output; }
    const std::deque<std::string>& GetHistory() const { return history; }
    const std::string& GetEditLine() const { return editLine; }
    int32_t GetCaret() const { return caret; }
    int32_t GetAnchor() const { return anchor; }
    int32_t GetOffset() const { return offset; }
    // The surface while shown, else null.
    CI3DSurface* GetSurface() const { return surface.get(); }

private:
    int32_t Width() const { return panelRect.right - panelRect.left; }
    int32_t Height() const { return panelRect.bottom - panelRect.top; }
    void CreateSurface();
    void ClampOffset();
    void DropOldLines();
    void LoadHistory();
    bool HasSelection() const { return caret != anchor; }
    void RemoveSelection();
    void MoveCaret(int32_t to);
    void Enter();
    // The surface's text context, or null while the console cannot draw (hidden, or no font).
    platform::CTextContext* BeginDrawing();
    void DrawOutput();
    void DrawEditLine();
    int32_t TextWidth(std::string_view text) const;

    CInterface3D* root;
    CommandHandler handler;
    std::unique_ptr<CI3DSurface> surface;
    platform::CTextFont font;
    std::string fontFile = platform::CTextFont::kMonospaceFontFile;
    std::deque<std::string> history;
    int32_t historyIndex = -1;
    std::string editLine;
    int32_t caret = 0;
    int32_t anchor = 0;
    SRect panelRect{};
    std::deque<std::string> output;
    int32_t maxLines = kDefaultMaxLines;
    int32_t visibleLines = 0;
    int32_t offset = 0;
    bool ctrlHeld = false;
    bool shiftHeld = false;
    bool visible = false;
};
