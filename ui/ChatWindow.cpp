/*
 * Keeps a short queue of drawn chat lines and one editable input line. AddMessage wraps a text,
 * draws the resulting lines once into surfaces of their own and stamps them with the time; Update
 * drops lines by age and BlitSurfaces places the rest by their position in the queue. Keys reach
 * the input through OnKeyDown for editing, sending and closing, and through OnChar for typed
 * bytes, and both redraw through DrawInput. The caret is a byte offset, clamped to the text before
 * it is used.
 */
#include "ui/ChatWindow.h"

#include "net/SessionClient.h"
#include "platform/Clock.h"
#include "server/session/Game.h"
#include "ui/ChatLineWrap.h"
#include "ui/I3DSurface.h"

#include <algorithm>

namespace {

// Virtual keys.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyEnd = 35;
constexpr int32_t kKeyHome = 36;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDelete = 46;

constexpr uint32_t kWhite = 0xFFFFFF;
// Interface units.
constexpr CInterface3D::SRect kInputRect{10, 573, 790, 590};
constexpr int32_t kLineLeft = 10;
constexpr int32_t kLineTop = 10;
// Lines are one unit closer than they are high; the twelfth starts at 10 + 11 * 16 = 186 and ends
// at 203.
constexpr int32_t kLineSpacing = 16;
constexpr int32_t kLineHeight = 17;
constexpr int32_t kLinePadding = 3;
// Equals kWidthLimit plus kLinePadding, so a line of full width is drawn with its padding.
constexpr int32_t kTextRight = 783;

} // namespace

CChatWindow::CChatWindow(CInterface3D& root) : CInterfaceWindow(root) {
    inputSurface = AddSurface(std::make_unique<CI3DSurface>(root, kInputRect, CI3DSurface::kActive));
    // The input starts closed, so this turns its surface off.
    DrawInput();
}

CChatWindow::~CChatWindow() = default;

uint32_t CChatWindow::Now() const {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

bool CChatWindow::IsNetworkGame() const {
    // value_or evaluates its argument first, so the game is asked even when an override is set.
    return networkGameOverride.value_or(GetGame().IsNetworkGame());
}

int32_t CChatWindow::TextWidth(std::string_view text) const {
    return GetInterface()->GetTextExtent(text, kFont).x;
}

void CChatWindow::AddMessage(const std::string& text, int32_t /*value*/) {
    CInterface3D& root = *GetInterface();
    std::vector<SChatLineText> wrapped = WrapChatMessage(
        text, root.GetCodePage(), [this](std::string_view shown) { return TextWidth(shown); }, kWidthLimit);
    // Only the newest lines can stay: the others are never drawn.
    if (wrapped.size() > kMaxLines)
        wrapped.erase(wrapped.begin(), wrapped.end() - static_cast<ptrdiff_t>(kMaxLines));
    // At most 12 new lines are left by now, so room is always found: 10 lines shown and 4 new ones
    // drop the 2 oldest.
    while (!lines.empty() && lines.size() + wrapped.size() > kMaxLines)
        lines.pop_front();

    const uint32_t now = Now();
    for (const SChatLineText& line : wrapped) {
        SLine& added = lines.emplace_back();
        added.coded = line.coded;
        added.created = now;
        added.surface = std::make_unique<CI3DSurface>(root, 0, 0, TextWidth(line.visible) + kLinePadding, kLineHeight,
                                                      CI3DSurface::kTransparent | CI3DSurface::kActive, true);
        added.surface->Clear();
        // Each colour's run starts where the runs before it ended, so codes leave no gap.
        std::string before;
        for (const SChatLineText::SPiece& piece : line.pieces) {
            added.surface->DrawText(piece.text, {TextWidth(before), 0, kTextRight, kLineHeight}, kFont, piece.colorRef,
                                    platform::textformat::kNoPrefix, true);
            before += piece.text;
        }
    }
}

void CChatWindow::SetInputOpen(bool open) {
    inputOpen = open;
    if (open) {
        // The text is cleared on opening, not on closing: GetInputText still returns the last
        // input after Enter or Escape.
        inputText.clear();
        caret = 0;
    }
    DrawInput();
}

bool CChatWindow::IsInputOpen() const {
    return inputOpen;
}

void CChatWindow::ClearLines() {
    lines.clear();
}

// A line made at 0xFFFFFF00 and looked at when the clock reads 0x100 is 512 ms old; one of exactly
// 20000 ms still stays.
void CChatWindow::Update() {
    const uint32_t now = Now();
    // Unsigned difference: the clock may wrap while a line is shown.
    std::erase_if(lines, [now](const SLine& line) { return now - line.created > kLineLifeMilliseconds; });
}

void CChatWindow::BlitSurfaces() {
    for (size_t i = 0; i < lines.size(); ++i) {
        CI3DSurface& surface = *lines[i].surface;
        // Positions follow the index, so the rest move up when the oldest line goes.
        surface.MoveTo(kLineLeft, kLineTop + kLineSpacing * static_cast<int32_t>(i));
        surface.Blit();
    }
    CInterfaceWindow::BlitSurfaces();
}

// Remembers where the last character before the offset began. With characters of 1 and 2 bytes,
// offset 3 gives 1; offset 0 gives 0.
size_t CChatWindow::PreviousCharStart(size_t offset) const {
    const platform::CCodePage& page = GetInterface()->GetCodePage();
    size_t start = 0;
    for (size_t i = 0; i < offset;) {
        start = i;
        i += page.CharLength(inputText, i);
    }
    return start;
}

size_t CChatWindow::NextCharEnd(size_t offset) const {
    if (offset >= inputText.size())
        return inputText.size();
    // From the start: a trail byte looks like a lead byte on its own.
    const platform::CCodePage& page = GetInterface()->GetCodePage();
    size_t i = 0;
    // With characters of 1 and 2 bytes, offset 1 steps to 1, then to 3, the end of the second one.
    while (i <= offset && i < inputText.size())
        i += page.CharLength(inputText, i);
    return std::min(i, inputText.size());
}

void CChatWindow::OnKeyDown(int32_t virtualKey, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (!inputOpen)
        return;
    // Set for keys that do nothing here too, while a closed input leaves it alone.
    handled = 1;
    const auto length = static_cast<int32_t>(inputText.size());
    caret = std::clamp(caret, 0, length);
    const auto at = static_cast<size_t>(caret);
    switch (virtualKey) {
    case kKeyBackspace:
        if (caret > 0) {
            const size_t start = PreviousCharStart(at);
            inputText.erase(start, at - start);
            caret = static_cast<int32_t>(start);
        }
        break;
    case kKeyEnter:
        // An empty text, a game that is not networked or a missing session sends nothing, yet the
        // input closes.
        if (!inputText.empty() && IsNetworkGame())
            if (CSessionClient* session = GetSessionClient()) {
                auto* line = new CSessionChatInput;
                line->text = inputText;
                session->ShareTimed(kMessageValue, line);
            }
        SetInputOpen(false);
        return;
    case kKeyEscape:
        SetInputOpen(false);
        return;
    case kKeyEnd:
        caret = length;
        break;
    case kKeyHome:
        caret = 0;
        break;
    case kKeyLeft:
        caret = caret > 0 ? static_cast<int32_t>(PreviousCharStart(at)) : 0;
        break;
    case kKeyRight:
        caret = static_cast<int32_t>(NextCharEnd(at));
        break;
    case kKeyDelete:
        if (caret < length)
            inputText.erase(at, NextCharEnd(at) - at);
        break;
    default:
        return;
    }
    DrawInput();
}

void CChatWindow::OnChar(int32_t character, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (!inputOpen)
        return;
    handled = 1;
    if (character == kKeyBackspace || character == kKeyTab || character == kKeyEnter || character == kKeyEscape)
        return;
    // A character is one byte of the code page; control bytes have no place in a chat text.
    const bool printable = character >= 0x20 && character <= 0xFF && character != 0x7F;
    if (printable && !GetInterface()->IsCtrlDown() && inputText.size() < kMaxInputLength) {
        caret = std::clamp(caret, 0, static_cast<int32_t>(inputText.size()));
        std::string candidate = inputText;
        candidate.insert(static_cast<size_t>(caret), 1, static_cast<char>(character));
        // Measured before it replaces the text, so a refused byte changes nothing. A width of 779
        // fits and 780 does not, whereas wrapping accepts 780.
        if (TextWidth(candidate) < kWidthLimit) {
            inputText = std::move(candidate);
            ++caret;
        }
    }
    DrawInput();
}

void CChatWindow::DrawInput() {
    if (inputSurface == nullptr)
        return;
    if (!inputOpen) {
        inputSurface->SetActive(false, false);
        return;
    }
    inputSurface->SetActive(true, false);
    caret = std::clamp(caret, 0, static_cast<int32_t>(inputText.size()));
    inputSurface->Clear();
    inputSurface->DrawText(inputText, {0, 0, kTextRight, kLineHeight}, kFont, kWhite, platform::textformat::kNoPrefix,
                           true);
    const int32_t caretX = TextWidth(std::string_view(inputText).substr(0, static_cast<size_t>(caret)));
    if (caretX < kWidthLimit) {
        CInterface3D& root = *GetInterface();
        // The caret is filled in screen pixels, so its ends are converted from interface units; it
        // is one pixel wide at any scale.
        const CInterface3D::SPoint top = root.ToScreenPoint({caretX, 0});
        const CInterface3D::SPoint bottom = root.ToScreenPoint({caretX, kLineHeight - 1});
        if (platform::CTextContext* dc = inputSurface->GetDC()) {
            dc->FillRect({top.x, top.y, top.x + 1, bottom.y + 1}, kWhite);
            inputSurface->ReleaseDC();
        }
    }
}
