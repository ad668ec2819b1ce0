/*
 * Keeps a line of text with a caret index and turns key and character events into edits of both.
 * The two event handlers pass through StartEditing, which decides whether a text set from outside
 * is emptied or kept, then edit and finish in Redraw. Redraw brings the caret back into range,
 * measures the text before it and paints text and caret line into the surface. The rectangle must
 * be set before the surface is made and drawn, as the constructor does.
 */
#include "ui/EditBox.h"

#include "ui/I3DSurface.h"

#include "platform/TextContext.h"

#include <algorithm>
#include <memory>

namespace {

constexpr uint32_t kSurfaceFlags = CI3DSurface::kTransparent | CI3DSurface::kActive;

// The characters the box never takes: they are the owner's keys.
bool IsControlKey(int32_t character) {
    // Backspace does its work in OnKeyDown; its character let through here could end up in the
    // text.
    return character == 8 || character == 9 || character == 13 || character == 27;
}

bool IsLetterCode(char32_t code) {
    if ((code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z'))
        return true;
    if (code < 0x80)
        return false;
    // Latin-1 and the Latin extensions, less the multiplication and division signs.
    if (code == 0xAA || code == 0xB5 || code == 0xBA)
        return true;
    if (code >= 0xC0 && code <= 0x24F)
        return code != 0xD7 && code != 0xF7;
    // Greek, Cyrillic and the scripts after them; punctuation and symbols
    // start again at the general punctuation block.
    return code >= 0x370 && code < 0x2000;
}

} // namespace

CEditBox::CEditBox(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom, CWorldClient& world)
    : CInterfaceWindow(root, world) {
    SetRect({left, top, right, bottom});
    // The window takes ownership; the member is only a plain pointer to the surface.
    surface = AddSurface(std::make_unique<CI3DSurface>(root, left, top, right, bottom, kSurfaceFlags, true));
    Redraw();
}

CEditBox::~CEditBox() = default;

// The new mask and length limit apply to later typing only; the present text is not tested against
// them.
void CEditBox::SetStyle(int32_t allowedClasses, bool centred, int32_t font, int32_t maxLength, uint32_t textColour,
                        uint32_t caretColour) {
    allowed = allowedClasses;
    centredText = centred ? 1 : 0;
    fontIndex = font;
    maximumLength = maxLength;
    textColor = textColour;
    caretColor = caretColour;
    Redraw();
}

// Takes the text as it is, without the class, length and width tests of OnChar.
void CEditBox::SetText(std::string_view newText) {
    text.assign(newText);
    edited = 0;
    changed = 1;
    caret = static_cast<int32_t>(text.size());
    Redraw();
}

void CEditBox::SetActive(bool isActive) {
    active = isActive ? 1 : 0;
    CInterfaceWindow::SetActive(isActive);
}

// Digits, the two punctuation marks and the blank are settled by their byte value; other bytes go
// through the code page. A byte that decodes to nothing counts as kClassOther.
int32_t CEditBox::ClassOf(uint8_t character) const {
    if (character >= '0' && character <= '9')
        return kClassDigit;
    if (character == '.' || character == ':')
        return kClassPunctuation;
    if (character == ' ')
        return kClassLetter;
    const platform::CCodePage& page = interfaceRoot->GetCodePage();
    // A lead byte is the first half of a character of the double-byte
    // scripts, which are letters.
    if (page.IsLeadByte(character))
        return kClassLetter;
    const char byte = static_cast<char>(character);
    const std::vector<platform::STextChar> decoded = page.Decode(std::string_view(&byte, 1));
    if (!decoded.empty() && IsLetterCode(decoded.front().code))
        return kClassLetter;
    return kClassOther;
}

// Acts once after each SetText. With "abc" set, typing x at once gives "x"; pressing Left first
// keeps the text and moves the caret to 2, so x then gives "abxc".
void CEditBox::StartEditing(bool empty) {
    if (edited != 0)
        return;
    edited = 1;
    if (empty) {
        text.clear();
        caret = 0;
        changed = 1;
    } else {
        caret = static_cast<int32_t>(text.size());
    }
}

void CEditBox::OnKeyDown(int32_t virtualKey, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (active == 0)
        return;
    // Taken before StartEditing can clear the text, so only the caret keys, which never clear it,
    // may use it.
    const auto length = static_cast<int32_t>(text.size());
    switch (virtualKey) {
    case kKeyBackspace:
        // On a text set from outside this empties the whole line and puts the caret at 0, so
        // nothing is left for the erase below.
        StartEditing(true);
        if (caret > 0) {
            text.erase(static_cast<size_t>(caret - 1), 1);
            --caret;
            changed = 1;
        }
        break;
    case kKeyDelete:
        StartEditing(true);
        if (caret < static_cast<int32_t>(text.size())) {
            text.erase(static_cast<size_t>(caret), 1);
            changed = 1;
        }
        break;
    case kKeyEnd:
        StartEditing(false);
        caret = length;
        break;
    case kKeyHome:
        StartEditing(false);
        caret = 0;
        break;
    case kKeyLeft:
        StartEditing(false);
        caret = std::max(caret - 1, 0);
        break;
    case kKeyRight:
        StartEditing(false);
        caret = std::min(caret + 1, length);
        break;
    default:
        // Other keys leave without setting handled.
        return;
    }
    Redraw();
    handled = 1;
}

void CEditBox::OnChar(int32_t character, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (active == 0 || IsControlKey(character) || interfaceRoot->IsCtrlDown())
        return;
    const auto byte = static_cast<uint8_t>(character);
    if ((ClassOf(byte) & allowed) == 0)
        return;
    StartEditing(true);
    // The owner can change text directly, so the caret may lie beyond its end by now.
    caret = std::clamp(caret, 0, static_cast<int32_t>(text.size()));
    // Compared as signed numbers, so a zero or negative limit admits no character.
    if (static_cast<int64_t>(text.size()) < maximumLength) {
        // The insertion is tried on a copy; a line that turns out too wide leaves text and caret
        // alone.
        std::string candidate = text;
        candidate.insert(static_cast<size_t>(caret), 1, static_cast<char>(byte));
        // Strictly narrower: a box 100 wide takes a line of 99 and refuses one of 100.
        if (interfaceRoot->GetTextExtent(candidate, fontIndex).x < rect.right - rect.left) {
            text = std::move(candidate);
            ++caret;
            changed = 1;
        }
    }
    Redraw();
    // Refused characters are consumed too: nobody else types into the box's line.
    handled = 1;
}

void CEditBox::Redraw() {
    caret = std::clamp(caret, 0, static_cast<int32_t>(text.size()));
    const int32_t boxWidth = rect.right - rect.left;
    const int32_t boxHeight = rect.bottom - rect.top;
    const std::string_view prefix = std::string_view(text).substr(0, static_cast<size_t>(caret));
    caretX = interfaceRoot->GetTextExtent(prefix, fontIndex).x;
    // A centred line starts half its width left of the middle. Box 200, text 60 and prefix 20 give
    // 20 + 100 - 30 = 90.
    if (centredText != 0)
        caretX += boxWidth / 2 - interfaceRoot->GetTextExtent(text, fontIndex).x / 2;
    if (surface == nullptr)
        return;
    surface->Clear();
    const uint32_t format = platform::textformat::kNoPrefix | (centredText != 0 ? platform::textformat::kCenter : 0);
    surface->DrawText(text, {}, fontIndex, textColor, format, true);
    if (caretX < 0 || caretX >= boxWidth)
        return;
    const CInterface3D::SPoint top = interfaceRoot->ToScreenPoint({caretX, 0});
    const CInterface3D::SPoint bottom = interfaceRoot->ToScreenPoint({caretX, boxHeight});
    if (platform::CTextContext* dc = surface->GetDC()) {
        // The width is added after the conversion to screen points, so the line stays one pixel
        // wide at any scale.
        dc->FillRect({top.x, top.y, top.x + 1, bottom.y}, caretColor);
        surface->ReleaseDC();
    }
}
