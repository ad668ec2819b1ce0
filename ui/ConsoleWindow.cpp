/*
 * Keeps a scrolling text output and an edit line with caret, selection and history, and draws both
 * into one surface that lasts while the console is shown. OnKeyDown moves the caret, the view and
 * the history and handles Delete, OnChar changes the text, and Enter prints the line and passes it
 * to the handler. Text, scroll position and history live outside the surface, so Print and keys
 * work while hidden and Show redraws from them. The offset counts lines back from the newest one,
 * and code that changes the output or the panel height calls ClampOffset before drawing.
 */
#include "ui/ConsoleWindow.h"

#include "core/Trace.h"
#include "ui/I3DSurface.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Virtual keys.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyShift = 16;
constexpr int32_t kKeyCtrl = 17;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyEnd = 35;
constexpr int32_t kKeyHome = 36;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;
constexpr int32_t kKeyDelete = 46;

// Colours (COLORREF).
constexpr uint32_t kPanelColor = 0x282828;
constexpr uint32_t kOutputColor = 0xB4B4B4;
constexpr uint32_t kEditColor = 0xFFFFFF;
constexpr uint32_t kSelectionColor = 0x505050;

// Layout in display pixels, from the panel's bottom edge.
constexpr int32_t kLineSpacing = 15;
constexpr int32_t kEditHeight = 31;
constexpr int32_t kMargin = 8;
constexpr const char* kPrompt = "> ";

using namespace platform::textformat;

std::string TrimBlanks(std::string_view piece) {
    const size_t first = piece.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const size_t last = piece.find_last_not_of(" \t\r");
    return std::string(piece.substr(first, last - first + 1));
}

} // namespace

CConsoleWindow::CConsoleWindow(CInterface3D& owner) : root(&owner) {
    SetFontFile(fontFile);
    SetRect(kDefaultRect);
}

CConsoleWindow::~CConsoleWindow() = default;

void CConsoleWindow::SetFontFile(const std::string& path) {
    fontFile = path;
    if (!font.OpenPointSize(fontFile, kFontPointTenths))
        Trace("%s; the console draws no text\n", font.GetLastError().c_str());
    DrawOutput();
    DrawEditLine();
}

void CConsoleWindow::SetCommandHandler(CommandHandler newHandler) {
    handler = std::move(newHandler);
}

void CConsoleWindow::SetRect(const SRect& virtualRect) {
    const SRect screen = root->ToScreenRect(virtualRect);
    // The minimum size applies first and the screen size last, so a screen smaller than the
    // minimum wins. Left and top are kept as converted.
    const int32_t width =
        std::min(std::max(screen.right - screen.left, kMinWidth), std::max(root->GetScreenWidth(), 0));
    const int32_t height =
        std::min(std::max(screen.bottom - screen.top, kMinHeight), std::max(root->GetScreenHeight(), 0));
    panelRect = {screen.left, screen.top, screen.left + width, screen.top + height};
    // A height of 240 gives 216 / 15 - 1 = 13 lines, the top one at y = 14; a 14th would start at
    // -1. Low panels give 0, not a negative count.
    visibleLines = std::max((height - 24) / kLineSpacing - 1, 0);
    ClampOffset();
    // The surface has the panel's old size, so it is made again; a hidden console gets its surface
    // in Show.
    if (visible) {
        surface.reset();
        CreateSurface();
        DrawOutput();
        DrawEditLine();
    }
}

void CConsoleWindow::SetMaxLines(int32_t count) {
    maxLines = std::max(count, 0);
    DropOldLines();
    ClampOffset();
    DrawOutput();
}

void CConsoleWindow::Show(bool show) {
    visible = show;
    if (!show) {
        surface.reset();
        return;
    }
    if (!surface)
        CreateSurface();
    DrawOutput();
    DrawEditLine();
}

bool CConsoleWindow::IsOpen() const {
    return visible;
}

void CConsoleWindow::CreateSurface() {
    surface = std::make_unique<CI3DSurface>(*root, panelRect.left, panelRect.top, panelRect.right, panelRect.bottom,
                                            CI3DSurface::kActive, false);
}

// The first piece continues the last output line and each later one starts a new line. "a\nb"
// after "x" gives "xa" and "b"; a closing newline leaves an empty line that the next Print fills.
void CConsoleWindow::Print(const std::string& text) {
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        pieces.push_back(
            TrimBlanks(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // With 30 lines growing to 32, an offset of 5 becomes 7, and the lowest line shown stays index
    // 24.
    const size_t before = output.size();
    if (output.empty())
        output.push_back(std::move(pieces.front()));
    else
        output.back() += pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i)
        output.push_back(std::move(pieces[i]));
    // A view scrolled back keeps showing the same lines while new ones arrive below.
    if (offset > 0)
        offset += static_cast<int32_t>(output.size() - before);
    // Dropping from the front leaves the offset right, as it counts from the back; the clamp
    // handles a view of lines that are gone.
    DropOldLines();
    ClampOffset();
    DrawOutput();
}

void CConsoleWindow::DropOldLines() {
    while (output.size() > static_cast<size_t>(maxLines))
        output.pop_front();
}

void CConsoleWindow::ClampOffset() {
    const int32_t oldest = std::max(static_cast<int32_t>(output.size()) - visibleLines, 0);
    offset = std::clamp(offset, 0, oldest);
}

void CConsoleWindow::Blit() {
    if (surface)
        surface->Blit();
}

// ---- Keys ----

void CConsoleWindow::MoveCaret(int32_t to) {
    caret = std::clamp(to, 0, static_cast<int32_t>(editLine.size()));
    // The anchor is the fixed end of the selection: it follows the caret unless Shift is held,
    // when the text between them becomes selected.
    if (!shiftHeld)
        anchor = caret;
}

// Works with the caret at either end and leaves both at the lower one; with nothing selected it
// erases nothing.
void CConsoleWindow::RemoveSelection() {
    const int32_t from = std::min(caret, anchor);
    const int32_t to = std::max(caret, anchor);
    editLine.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    caret = anchor = from;
}

// Index 0 is the newest entry. -1 and history.size() both mean an empty line, one step past either
// end, so Up beyond the oldest entry clears the line and Down returns to that entry.
void CConsoleWindow::LoadHistory() {
    if (historyIndex >= 0 && historyIndex < static_cast<int32_t>(history.size()))
        editLine = history[static_cast<size_t>(historyIndex)];
    else
        editLine.clear();
    caret = anchor = static_cast<int32_t>(editLine.size());
}

void CConsoleWindow::OnKeyDown(int32_t virtualKey) {
    const auto length = static_cast<int32_t>(editLine.size());
    caret = std::clamp(caret, 0, length);
    anchor = std::clamp(anchor, 0, length);
    bool outputChanged = false;
    switch (virtualKey) {
    case kKeyShift:
        shiftHeld = true;
        return;
    case kKeyCtrl:
        ctrlHeld = true;
        return;
    case kKeyPageUp:
        offset += ctrlHeld ? visibleLines : 1;
        outputChanged = true;
        break;
    case kKeyPageDown:
        offset -= ctrlHeld ? visibleLines : 1;
        outputChanged = true;
        break;
    case kKeyEnd:
        if (ctrlHeld) {
            offset = 0;
            outputChanged = true;
        } else {
            MoveCaret(length);
        }
        break;
    case kKeyHome:
        if (ctrlHeld) {
            // Negative when the output is shorter than the view; ClampOffset below makes it 0
            // before drawing.
            offset = static_cast<int32_t>(output.size()) - visibleLines;
            outputChanged = true;
        } else {
            MoveCaret(0);
        }
        break;
    case kKeyLeft:
        MoveCaret(caret - 1);
        break;
    case kKeyRight:
        MoveCaret(caret + 1);
        break;
    case kKeyUp:
        if (historyIndex < static_cast<int32_t>(history.size()))
            ++historyIndex;
        LoadHistory();
        break;
    case kKeyDown:
        if (historyIndex >= 0)
            --historyIndex;
        LoadHistory();
        break;
    case kKeyDelete:
        if (HasSelection())
            RemoveSelection();
        else if (caret < length)
            editLine.erase(static_cast<size_t>(caret), 1);
        break;
    // Backspace, Enter and Escape end here too: they act in OnChar.
    default:
        return;
    }
    if (outputChanged) {
        ClampOffset();
        DrawOutput();
    }
    DrawEditLine();
}

void CConsoleWindow::OnChar(int32_t character) {
    const auto length = static_cast<int32_t>(editLine.size());
    caret = std::clamp(caret, 0, length);
    anchor = std::clamp(anchor, 0, length);
    switch (character) {
    case kKeyBackspace:
        if (HasSelection()) {
            RemoveSelection();
        } else if (caret > 0) {
            editLine.erase(static_cast<size_t>(caret - 1), 1);
            caret = anchor = caret - 1;
        }
        break;
    case kKeyTab:
        return;
    case kKeyEnter:
        Enter();
        return;
    case kKeyEscape:
        editLine.clear();
        caret = anchor = 0;
        break;
    default:
        // A character is one byte of the code page; other control codes type nothing.
        if (ctrlHeld || character < 0x20 || character > 0xFF || character == 0x7F)
            return;
        // Typing replaces the selection; removing it first moves the caret to where the new byte
        // belongs.
        if (HasSelection())
            RemoveSelection();
        editLine.insert(static_cast<size_t>(caret), 1, static_cast<char>(character));
        caret = anchor = caret + 1;
        break;
    }
    DrawEditLine();
}

void CConsoleWindow::OnKeyUp(int32_t virtualKey) {
    if (virtualKey == kKeyShift)
        shiftHeld = false;
    else if (virtualKey == kKeyCtrl)
        ctrlHeld = false;
}

void CConsoleWindow::Enter() {
    // A moved-from string has no set content, so the edit line is cleared below before it is used.
    const std::string line = std::move(editLine);
    history.push_front(line);
    if (history.size() > kMaxHistory)
        history.pop_back();
    // Back before the newest entry, so the next Up loads the line just entered.
    historyIndex = -1;
    editLine.clear();
    caret = anchor = 0;
    DrawEditLine();
    // Printed before the command runs, so what it prints appears below. The handler is then run
    // from a copy, since replacing it during the call would destroy the function being executed.
    Print(kPrompt + line + "\n");
    // The command may replace the handler, move the panel or hide the console.
    if (CommandHandler run = handler)
        run(line);
}

// ---- Drawing ----

int32_t CConsoleWindow::TextWidth(std::string_view text) const {
    platform::CTextContext measure;
    measure.SelectFont(&font);
    measure.SetCodePage(&root->GetCodePage());
    return measure.GetTextExtent(text).cx;
}

// Null when the console is hidden, the font is not open or the surface gives no context. A caller
// that gets a context must end with ReleaseDC.
platform::CTextContext* CConsoleWindow::BeginDrawing() {
    if (!surface || !font.IsOpen())
        return nullptr;
    return surface->GetDC();
}

void CConsoleWindow::DrawOutput() {
    platform::CTextContext* dc = BeginDrawing();
    if (dc == nullptr)
        return;
    const int32_t w = Width();
    const int32_t h = Height();
    dc->FillRect({0, 0, w, h - kEditHeight}, kPanelColor);
    const platform::CTextFont* previousFont = dc->SelectFont(&font);
    const uint32_t previousColor = dc->GetTextColor();
    dc->SetTextColor(kOutputColor);
    const auto count = static_cast<int32_t>(output.size());
    for (int32_t j = 0; j < visibleLines; ++j) {
        // Lines are drawn upwards from the newest in view: with 40 lines and offset 5, j = 0 is
        // index 34.
        const int32_t index = count - 1 - offset - j;
        if (index < 0)
            break;
        platform::STextBox box{kMargin, h - 46 - kLineSpacing * j, w - 18, h - 26 - kLineSpacing * j};
        dc->DrawText(output[static_cast<size_t>(index)], box, kNoPrefix);
    }
    // Marks for newer lines below the view and older ones above it.
    if (offset > 0) {
        platform::STextBox box{w - 18, h - 46, w - kMargin, h - kEditHeight};
        dc->DrawText("+", box, kRight | kNoPrefix);
    }
    // The topmost visible index is count - offset - visibleLines; above 0, older lines remain.
    if (count - offset > visibleLines) {
        platform::STextBox box{w - 18, kMargin, w - kMargin, 23};
        dc->DrawText("+", box, kRight | kNoPrefix);
    }
    dc->SetTextColor(previousColor);
    dc->SelectFont(previousFont);
    surface->ReleaseDC();
}

void CConsoleWindow::DrawEditLine() {
    platform::CTextContext* dc = BeginDrawing();
    if (dc == nullptr)
        return;
    const int32_t w = Width();
    const int32_t h = Height();
    dc->FillRect({0, h - kEditHeight, w, h}, kPanelColor);
    const auto length = static_cast<int32_t>(editLine.size());
    caret = std::clamp(caret, 0, length);
    anchor = std::clamp(anchor, 0, length);
    const std::string_view edit(editLine);
    // Measured together with the prompt, as both are drawn as one text; kMargin is added at
    // drawing.
    const int32_t caretX = TextWidth(kPrompt + std::string(edit.substr(0, static_cast<size_t>(caret))));
    // Filled before the text is drawn, which it would otherwise cover.
    if (HasSelection()) {
        const int32_t anchorX = TextWidth(kPrompt + std::string(edit.substr(0, static_cast<size_t>(anchor))));
        const int32_t from = std::min(caretX, anchorX);
        // w - 16 is the width between the two margins. At w = 400 a selection from 390 to 450 is
        // cut to 384, which is below its start, so nothing is filled.
        const int32_t to = std::min(std::max(caretX, anchorX), w - 16);
        if (to > from)
            dc->FillRect({from + kMargin, h - 23, to + kMargin, h - 8}, kSelectionColor);
    }
    const platform::CTextFont* previousFont = dc->SelectFont(&font);
    const uint32_t previousColor = dc->GetTextColor();
    dc->SetTextColor(kEditColor);
    platform::STextBox box{kMargin, h - 23, w - kMargin, h - 3};
    dc->DrawText(kPrompt + editLine, box, kNoPrefix);
    dc->SetTextColor(previousColor);
    dc->SelectFont(previousFont);
    if (caretX < w - 16)
        dc->FillRect({caretX + kMargin, h - 23, caretX + kMargin + 2, h - 8}, kEditColor);
    surface->ReleaseDC();
}
