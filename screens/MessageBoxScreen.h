#pragma once

// CMessageBoxScreen: the interface's one modal question box: a title, a
// message or a one-line text input, and an OK button, a Cancel button or
// both, over a dark translucent panel. The asking screen pushes it and
// learns the answer in its OnChildClosed: the box's result code OR 1 for OK
// (the button or Enter), OR 2 for Cancel (the button or Esc). Enter and Esc
// answer even when their button is not shown.
//
// An input box edits a copy of the caller's buffer and, on OK, writes the
// text back cut to the buffer's capacity and zero-terminated; Cancel leaves
// the buffer as it was. The end-of-game box (kResultQuitGame) answers OK by
// playing the exit movie and ending the program instead of closing.
//
// Titles and messages are keys of the client world's texts; a key without
// an entry shows as it stands, so callers may pass a literal text. Main
// thread only; the interface root owns and deletes it.

#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CEditBox;

class CMessageBoxScreen : public CInterfaceScreen {
public:
    // Flags.
    static constexpr int32_t kFlagOk = 1;
    static constexpr int32_t kFlagCancel = 2;
    static constexpr int32_t kFlagInput = 4;
    // The code of the box whose OK ends the program.
    static constexpr int32_t kResultQuitGame = static_cast<int32_t>(0xFFFF0000u);
    // DrawText format of the message: every caller centres it.
    static constexpr int32_t kCentred = 1;

    static constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
    static constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
    static constexpr const char* kTexture = "saveload";
    static constexpr int32_t kTextureKind = 3;
    static constexpr int32_t kOkTooltip = 50100;
    static constexpr int32_t kCancelTooltip = 50101;
    static constexpr int32_t kInputMaxLength = 50;

    // Virtual keys that answer.
    static constexpr int32_t kKeyEnter = 13;
    static constexpr int32_t kKeyEscape = 27;

    // Where the box's parts lie for a title T and a message M units high (H = T + M).
    struct SLayout {
        int32_t top = 0;    // e = (490 - H) / 2
        SRect background;   // (200, e)-(600, e + H + 60)
        SRect frame;        // (195, e - 5)-(605, e + H + 65)
        SRect okButton;     // empty when not shown
        SRect cancelButton; // empty when not shown
        SRect titleText;    // in the text surface's units
        SRect messageText;  // likewise; the input line's rectangle is on the screen
        SRect inputLine;
    };
    static SLayout ComputeLayout(int32_t titleHeight, int32_t messageHeight, int32_t flags);

    // A question: the message is the text of messageKey.
    CMessageBoxScreen(CInterface3D& root, std::string_view titleKey, std::string_view messageKey, int32_t resultCode,
                      int32_t flags, int32_t textFormat = kCentred, CWorldClient& world = GetWorldClient());
    // An input box (kFlagInput is added to the flags): the line starts with
    // the buffer's text (up to its first zero) and OK writes at most
    // capacity - 1 bytes and a zero back into it.
    CMessageBoxScreen(CInterface3D& root, std::string_view titleKey, std::span<char> inputBuffer, int32_t resultCode,
                      int32_t flags, int32_t textFormat = kCentred, CWorldClient& world = GetWorldClient());
    ~CMessageBoxScreen() override;

    void OnActivate() override;
    void OnClose() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    const std::string& GetTitle() const { return title; }
    const std::string& GetMessage() const { return message; }
    int32_t GetResultCode() const { return resultCode; }
    int32_t GetFlags() const { return flags; }
    bool IsInputBox() const { return (flags & kFlagInput) != 0; }
    // The input line once activated (input boxes only), else null.
    CEditBox* GetEditBox() const { return editBox; }
    // The message font: 1 for the end-of-game box, 2 otherwise.
    int32_t GetMessageFont() const;
    const SLayout& GetLayout() const { return layout; }

protected:
    // Answers OK (0) or Cancel (1) as the buttons do.
    void Answer(int32_t index);

private:
    std::string LookUp(std::string_view textKey) const;

    std::string title;
    std::string message;
    int32_t resultCode;
    int32_t flags;
    int32_t textFormat;
    CEditBox* editBox = nullptr;
    std::span<char> inputBuffer;
    SLayout layout;
};
