#pragma once

// CEditBox: a one-line text input with a caret. It takes typed characters of
// the allowed classes while the text stays under its length limit and fits
// the box's width, and edits with Backspace, Delete, Home, End and the left
// and right arrows. A text set from outside is replaced as a whole by the
// first typed or erasing key; a caret key first makes it editable.
//
// The text is drawn into a surface over the box (left-aligned or centred,
// with the interface's shadow) with a one-pixel caret line. The owner reads
// `text` and `changed` directly and clears `changed` itself. A refused
// character still counts as consumed, so it never reaches other controls.
// Main thread only; owned by its screen.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <string>
#include <string_view>

class CEditBox : public CInterfaceWindow {
public:
    // Character classes of the allowed mask.
    static constexpr int32_t kClassDigit = 1;
    static constexpr int32_t kClassLetter = 2; // letters and the blank
    static constexpr int32_t kClassOther = 4;
    static constexpr int32_t kClassPunctuation = 8; // "." and ":"
    static constexpr int32_t kAllClasses = 15;
    static constexpr int32_t kDefaultMaxLength = 50;

    // Virtual keys the box acts on.
    static constexpr int32_t kKeyBackspace = 8;
    static constexpr int32_t kKeyEnd = 35;
    static constexpr int32_t kKeyHome = 36;
    static constexpr int32_t kKeyLeft = 37;
    static constexpr int32_t kKeyRight = 39;
    static constexpr int32_t kKeyDelete = 46;

    CEditBox(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
             CWorldClient& world = GetWorldClient());
    ~CEditBox() override;

    void SetStyle(int32_t allowedClasses, bool centred, int32_t font, int32_t maxLength, uint32_t textColour,
                  uint32_t caretColour);
    // Replaces the text as set from outside: the caret at its end, not yet edited.
    void SetText(std::string_view newText);
    // Keys and characters are ignored while inactive. This is also the
    // window's activation: a box on a screen that is covered stops taking
    // keys and its surface gives its device memory back, and both return
    // with the screen.
    void SetActive(bool active) override;

    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnChar(int32_t character, int32_t repeat, int32_t keyData) override;

    // The class bit of a character byte under the interface's code page.
    int32_t ClassOf(uint8_t character) const;

    int32_t GetCaret() const { return caret; }
    // The caret's x in interface units from the box's left edge (where it was last drawn).
    int32_t GetCaretX() const { return caretX; }
    bool IsEdited() const { return edited != 0; }
    bool IsInputActive() const { return active != 0; }
    CI3DSurface* GetTextSurface() const { return surface; }

    std::string text;
    uint8_t changed = 0;

private:
    void Redraw();
    // The first erasing or typed key replaces a text set from outside.
    void StartEditing(bool empty);

    int32_t allowed = kAllClasses;
    uint8_t centredText = 0;
    int32_t fontIndex = 1;
    int32_t maximumLength = kDefaultMaxLength;
    uint32_t textColor = 0xFFFFFF;
    uint32_t caretColor = 255;
    int32_t caret = 0;
    int32_t caretX = 0;
    uint8_t edited = 0;
    uint8_t active = 1;
    CI3DSurface* surface = nullptr;
};
