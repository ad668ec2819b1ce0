// The edit box: a text set from outside replaced by the first typed or
// erasing key, caret keys, the length and width limits (a refused character
// still consumed), the character classes, the keys it leaves to its owner,
// and the caret drawn where the caret is.

#include "ui/EditBox.h"

#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input: a key (virtual key) or a typed character.
struct SInput {
    bool isKey;
    int32_t code;
};
SInput Key(int32_t code) {
    return {true, code};
}
SInput Char(char c) {
    // Goes through uint8_t so that a character such as \xE9 arrives as 233 and not as a negative
    // number where char is signed.
    return {false, static_cast<uint8_t>(c)};
}

class EditBoxTest : public InterfaceWindowFixture {
protected:
    // Makes a new box 30 high and right - 100 wide, 500 by default. Earlier boxes stay alive, and
    // the references handed out stay valid when the vector grows because it holds pointers.
    CEditBox& Box(int32_t right = 600) {
        boxes.push_back(std::make_unique<CEditBox>(root, 100, 100, right, 130, world));
        return *boxes.back();
    }
    static void Send(CEditBox& box, const SInput& input) {
        // Cleared before each input, so the flag tells about this input alone.
        box.handled = 0;
        if (input.isKey)
            box.OnKeyDown(input.code, 1, 0);
        else
            box.OnChar(input.code, 1, 0);
    }
    // The boxes were built on the root window, so they go before it closes.
    void BeforeRootCloses() override { boxes.clear(); }

    std::vector<std::unique_ptr<CEditBox>> boxes;
};

TEST_F(EditBoxTest, ASetTextIsReplacedByTheFirstEditUnlessACaretKeyCameFirst) {
    struct SRow {
        const char* name;
        std::vector<SInput> inputs;
        const char* text;
        int32_t caret;
    };
    // SetText leaves the caret at the end, 3 for "abc". Two Lefts bring it to 1, so x goes in
    // after the a and the caret ends at 2. Any caret key, even one that cannot move, ends the
    // state in which the next edit replaces everything: Right at the end followed by Delete
    // removes nothing.
    const SRow rows[] = {
        {"a typed letter replaces it", {Char('x')}, "x", 1},
        {"End, then the letter is appended", {Key(CEditBox::kKeyEnd), Char('x')}, "abcx", 4},
        {"Home, then the letter goes first", {Key(CEditBox::kKeyHome), Char('x')}, "xabc", 1},
        {"Left twice, then inserted inside", {Key(37), Key(37), Char('x')}, "axbc", 2},
        {"Backspace empties it", {Key(CEditBox::kKeyBackspace)}, "", 0},
        {"Delete empties it", {Key(CEditBox::kKeyDelete)}, "", 0},
        {"Left, Backspace takes the character before", {Key(37), Key(8)}, "ac", 1},
        {"Home, Delete takes the character at the caret", {Key(36), Key(46)}, "bc", 0},
        {"Home, Left stays at the start", {Key(36), Key(37), Key(8)}, "abc", 0},
        {"Right stays at the end", {Key(39), Key(39), Key(46)}, "abc", 3},
    };
    for (const SRow& row : rows) {
        CEditBox& box = Box();
        box.SetText("abc");
        box.changed = 0;
        for (const SInput& input : row.inputs) {
            Send(box, input);
            EXPECT_EQ(box.handled, 1) << row.name;
        }
        EXPECT_EQ(box.text, row.text) << row.name;
        EXPECT_EQ(box.GetCaret(), row.caret) << row.name;
        // Keys that only move the caret, or find nothing to erase, must not report a change.
        EXPECT_EQ(box.changed, box.text != "abc" ? 1 : 0) << row.name;
    }
}

TEST_F(EditBoxTest, TheFiftyFirstCharacterIsRefusedButConsumed) {
    CEditBox& box = Box(800);
    // The limit is 50 characters, and the box is 700 wide so that fifty narrow letters fit and the
    // width plays no part.
    box.SetStyle(CEditBox::kAllClasses, false, 0, 50, 0xFFFFFF, 255);
    for (int i = 0; i < 50; ++i)
        Send(box, Char('i'));
    ASSERT_EQ(box.text, std::string(50, 'i'));
    box.changed = 0;
    Send(box, Char('i'));
    EXPECT_EQ(box.text.size(), 50u);
    EXPECT_EQ(box.changed, 0);
    EXPECT_EQ(box.handled, 1) << "nobody else gets the character";
}

TEST_F(EditBoxTest, ACharacterThatWouldMakeTheTextWiderThanTheBoxIsRefusedButConsumed) {
    CEditBox& box = Box(160);
    for (int i = 0; i < 60; ++i)
        Send(box, Char('W'));
    ASSERT_GT(box.text.size(), 0u);
    ASSERT_LT(box.text.size(), 50u) << "the width, not the length, stopped it";
    // The text must stay strictly narrower than the box, 160 - 100 = 60; one more W would reach or
    // pass that.
    EXPECT_LT(root.GetTextExtent(box.text, 1).x, 60);
    EXPECT_GE(root.GetTextExtent(box.text + "W", 1).x, 60);
    EXPECT_EQ(box.handled, 1);
}

TEST_F(EditBoxTest, OnlyCharactersOfTheAllowedClassesAreTaken) {
    struct SRow {
        int32_t allowed;
        char character;
        bool taken;
    };
    // As the rows show, bit 1 admits digits, 2 letters and the space, 4 signs and 8 the point and
    // the colon. Masks add up: 3 still refuses a minus, 15 takes a number sign. \xD7, the
    // multiplication sign, sits among the accented letters in Latin-1 but counts as a sign.
    const SRow rows[] = {
        {1, '7', true},     {1, 'a', false},   {1, '.', false}, {8, '.', true},  {8, ':', true},  {2, ' ', true},
        {2, 'Q', true},     {2, '\xE9', true}, // e acute
        {2, '\xD7', false}, {4, '\xD7', true}, {4, '-', true},  {3, '-', false}, {4, '.', false}, {15, '#', true},
    };
    for (const SRow& row : rows) {
        CEditBox& box = Box();
        box.SetStyle(row.allowed, false, 1, 50, 0xFFFFFF, 255);
        Send(box, Char(row.character));
        const std::string expected = row.taken ? std::string(1, row.character) : std::string();
        EXPECT_EQ(box.text, expected) << "class mask " << row.allowed << ", character " << int(uint8_t(row.character));
        EXPECT_EQ(box.handled, row.taken ? 1 : 0) << "a character of another class is left to others";
    }
}

TEST_F(EditBoxTest, TheOwnersKeysCtrlAndAnInactiveBoxLeaveEverythingAlone) {
    CEditBox& box = Box();
    box.SetText("abc");
    // Backspace, Tab, Enter and Escape arriving as characters. Windows sends Backspace both as a
    // key and as a character, so acting on both would erase twice.
    for (const int32_t control : {8, 9, 13, 27}) {
        Send(box, {false, control});
        EXPECT_EQ(box.handled, 0) << control;
    }
    // Enter, Escape and the A key; a letter is taken when it arrives as a character, not on its
    // key press.
    for (const int32_t key : {13, 27, 65}) {
        Send(box, Key(key));
        EXPECT_EQ(box.handled, 0) << key;
    }
    root.OnKeyDown(17, 1, 0x1D);
    ASSERT_TRUE(root.IsCtrlDown());
    Send(box, Char('x'));
    EXPECT_EQ(box.handled, 0);
    // Ctrl has to be up again, or the inactive box below would ignore the input for the wrong
    // reason.
    root.OnKeyUp(17, 1, 0x1D);

    box.SetActive(false);
    Send(box, Char('x'));
    Send(box, Key(CEditBox::kKeyBackspace));
    EXPECT_EQ(box.handled, 0);
    box.SetActive(true);
    EXPECT_EQ(box.text, "abc");
    // Setting a text from outside does not count as an edit, nor does input that was ignored.
    EXPECT_FALSE(box.IsEdited());
}

TEST_F(EditBoxTest, TheCaretIsAOnePixelLineInItsColourWhereTheCaretIs) {
    CEditBox& box = Box();
    box.SetStyle(CEditBox::kAllClasses, false, 1, 50, 0xFFFFFF, 0x00FF00);
    box.SetText("abc");
    CI3DSurface* surface = box.GetTextSurface();
    ASSERT_NE(surface, nullptr);
    const int32_t endX = root.GetTextExtent("abc", 1).x;
    EXPECT_EQ(box.GetCaretX(), endX);
    // Row 15 is the middle of the 30-pixel-high box.
    EXPECT_EQ(surface->GetPixel(endX, 15), 0x00FF00u);
    Send(box, Key(CEditBox::kKeyHome));
    EXPECT_EQ(surface->GetPixel(0, 15), 0x00FF00u);
    EXPECT_NE(surface->GetPixel(endX, 15), 0x00FF00u) << "the old caret is gone";

    CEditBox& centred = Box();
    centred.SetStyle(CEditBox::kAllClasses, true, 1, 50, 0xFFFFFF, 0x00FF00);
    centred.SetText("abc");
    // The text starts at the middle of the 500-wide box less half its width, and the caret stands
    // a full width further. The halving rounds down before the width is added: a width of 21 gives
    // 250 - 10 + 21 = 261.
    EXPECT_EQ(centred.GetCaretX(), 250 - root.GetTextExtent("abc", 1).x / 2 + endX);
}

} // namespace
