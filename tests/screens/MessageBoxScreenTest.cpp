// The message box: where its panel, frame and buttons lie for the heights
// of its texts, which button a click answers and with which code and sound,
// Enter and Esc whatever buttons show, the input box's bounded copy back
// into the caller's buffer, the end-of-game box, and texts by key.

#include "screens/MessageBoxScreen.h"

#include "core/TextManager.h"
#include "platform/Window.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceSounds.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/EditBox.h"
#include "ui/HotSpot.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;
// The low bits are free, so the answer can be added to the code: 0x20001 for OK and 0x20002 for
// Cancel.
constexpr int32_t kCode = 0x20000;
constexpr const char* kOk = CMessageBoxScreen::kOkSound;
constexpr const char* kCancel = CMessageBoxScreen::kCancelSound;

// Only left and top carry the point; right and bottom stay zero.
SRect Centre(const SRect& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, 0, 0};
}

// ComputeLayout takes text heights and flags as plain numbers, so the arithmetic is checked here
// without a window or a font.
TEST(MessageBoxLayoutTest, TheBoxIsCentredOnItsTextsAndTheButtonsOnTheFlags) {
    struct SRow {
        int32_t title, message, flags;
        int32_t top;
        SRect ok, cancel;
    };
    // Flag 1 shows OK and flag 2 Cancel; flag 0 still gets a Cancel button, and an empty rectangle
    // means no button. The top is (490 - h) / 2 for both texts together: 200 gives 145, and 51
    // gives 219 after rounding down. Buttons are 74 by 48, centred on x 300 and 500 as a pair or
    // on 400 alone.
    const SRow rows[] = {
        {100, 100, 3, 145, {263, 431, 337, 479}, {463, 431, 537, 479}},
        {100, 100, 1, 145, {363, 431, 437, 479}, {}},
        {100, 100, 2, 145, {}, {363, 431, 437, 479}},
        {100, 100, 0, 145, {}, {363, 431, 437, 479}},
        {30, 21, 7, 219, {263, 356, 337, 404}, {463, 356, 537, 404}},
    };
    for (const SRow& row : rows) {
        const CMessageBoxScreen::SLayout layout = CMessageBoxScreen::ComputeLayout(row.title, row.message, row.flags);
        const int32_t h = row.title + row.message;
        EXPECT_EQ(layout.top, row.top);
        EXPECT_EQ(layout.okButton, row.ok) << row.flags;
        EXPECT_EQ(layout.cancelButton, row.cancel) << row.flags;
        EXPECT_EQ(layout.background, (SRect{200, row.top, 600, row.top + h + 60}));
        EXPECT_EQ(layout.frame, (SRect{195, row.top - 5, 605, row.top + h + 65}));
        // The input line takes the place of the message, 30 below the title and as high as the
        // message would be: 275 to 375 in the first row.
        EXPECT_EQ(layout.inputLine, (SRect{215, row.top + row.title + 30, 585, row.top + h + 30}));
    }
}

// The boxes are never pushed on the root. The fixture owns them and calls their handlers directly,
// so a box lives on after it has answered and can be asked again.
class MessageBoxScreenTest : public InterfaceWindowFixture {
protected:
    // The list holds pointers, so a reference returned earlier stays good when another box is
    // opened and the list grows.
    CMessageBoxScreen& Open(int32_t flags, int32_t code = kCode, const char* message = "Really?") {
        boxes.push_back(std::make_unique<CMessageBoxScreen>(root, "Question", message, code, flags, 1, world));
        return Activate();
    }
    CMessageBoxScreen& OpenInput(std::span<char> buffer) {
        boxes.push_back(std::make_unique<CMessageBoxScreen>(root, "Name", buffer, kCode, 7, 1, world));
        return Activate();
    }
    // No root activates these boxes, so it is done by hand. Sounds from opening are dropped, to
    // leave only those of the test's own clicks and keys.
    CMessageBoxScreen& Activate() {
        boxes.back()->OnActivate();
        sounds.Take();
        return *boxes.back();
    }
    // The code the box asked to close with since the last click or key, if it asked.
    std::optional<int32_t> Answer() const {
        if (!root.IsCloseTopRequested() || root.GetCloseResultCode() == kNoAnswer)
            return std::nullopt;
        return root.GetCloseResultCode();
    }
    void Click(CMessageBoxScreen& box, int32_t x, int32_t y) {
        // The marker must be set before the event. Otherwise an answer to an earlier click would
        // be read as the answer to this one.
        ResetAnswer();
        box.handled = 0;
        box.OnLButtonDown(0, x, y);
    }
    void Press(CMessageBoxScreen& box, int32_t key) {
        ResetAnswer();
        box.handled = 0;
        box.OnKeyDown(key, 1, 0);
    }
    void Type(CMessageBoxScreen& box, const std::string& text) {
        for (const char c : text) {
            box.handled = 0;
            // Going through uint8_t keeps characters above 127 from reaching the box as negative
            // numbers.
            box.OnChar(static_cast<uint8_t>(c), 1, 0);
        }
    }
    // The root keeps the last request until its update: a code no box gives marks "none since".
    static constexpr int32_t kNoAnswer = -7;
    void ResetAnswer() { root.CloseTopScreen(kNoAnswer); }
    // The boxes were built on the root, so they are closed and deleted while it still exists.
    void BeforeRootCloses() override {
        for (auto& box : boxes)
            box->OnClose();
        boxes.clear();
    }

    CInterfaceSounds sounds;
    std::vector<std::unique_ptr<CMessageBoxScreen>> boxes;
};

TEST_F(MessageBoxScreenTest, AClickOnAButtonAnswersItsCodeWithItsSound) {
    struct SRow {
        const char* name;
        int32_t flags;
        int32_t x;
        std::optional<int32_t> code;
        std::vector<std::string> heard;
    };
    // The columns 363 and 437 test the edges: the left one belongs to the button, the right one is
    // already outside. Where a hidden button would stand, a click gives neither a code nor a
    // sound.
    const SRow rows[] = {
        {"two buttons: OK", 3, 300, kCode | 1, {kOk}},
        {"two buttons: Cancel", 3, 500, kCode | 2, {kCancel}},
        {"two buttons: between them", 3, 400, std::nullopt, {}},
        {"OK only, centred", 1, 400, kCode | 1, {kOk}},
        {"OK only: where Cancel would be", 1, 500, std::nullopt, {}},
        {"Cancel only, centred", 2, 400, kCode | 2, {kCancel}},
        {"Cancel only: its left edge", 2, 363, kCode | 2, {kCancel}},
        {"Cancel only: past its right edge", 2, 437, std::nullopt, {}},
        {"Cancel only: where OK would be", 2, 300, std::nullopt, {}},
    };
    for (const SRow& row : rows) {
        CMessageBoxScreen& box = Open(row.flags);
        // The table gives only x. The height comes from a button that is really shown, since the
        // rectangle of a missing one is empty.
        const SRect& button = (row.flags & 1) != 0 ? box.GetLayout().okButton : box.GetLayout().cancelButton;
        const int32_t y = Centre(button).top;
        ASSERT_EQ(button.bottom - button.top, 48) << row.name;
        Click(box, row.x, y);
        EXPECT_EQ(Answer(), row.code) << row.name;
        EXPECT_EQ(sounds.Take(), row.heard) << row.name;
        // The same x is clicked again just inside the frame's top, so the height must count as
        // well as the column.
        Click(box, row.x, box.GetLayout().frame.top + 2);
        EXPECT_EQ(Answer(), std::nullopt) << row.name << ": above the buttons";
        EXPECT_EQ(sounds.Take(), std::vector<std::string>{}) << row.name << ": above the buttons";
    }
}

// Cancel keeps index 1 even when it is alone, with a disabled OK spot holding index 0. An OK box
// needs no such filler and has a single spot.
TEST_F(MessageBoxScreenTest, ACancelOnlyBoxKeepsHotSpotZeroForOkThatNeverAnswers) {
    CMessageBoxScreen& box = Open(2);
    ASSERT_EQ(box.GetHotSpotCount(), 2u);
    EXPECT_FALSE(box.GetHotSpot(0).IsEnabled());
    EXPECT_EQ(box.GetHotSpot(1).GetBounds(), box.GetLayout().cancelButton);
    EXPECT_EQ(box.GetLayout().cancelButton.left, 363);
    EXPECT_EQ(box.GetLayout().cancelButton.right, 437);
    CMessageBoxScreen& okOnly = Open(1);
    EXPECT_EQ(okOnly.GetHotSpotCount(), 1u);
    EXPECT_EQ(okOnly.GetHotSpot(0).GetBounds(), okOnly.GetLayout().okButton);
}

TEST_F(MessageBoxScreenTest, EnterAnswersOkAndEscCancelWhateverButtonsShow) {
    struct SRow {
        int32_t flags;
        int32_t key;
        std::optional<int32_t> code;
        std::vector<std::string> heard;
        uint8_t handled;
    };
    // Key 13 on a Cancel box still answers OK, and 27 on an OK box still answers Cancel. Other
    // keys, here 65 and 32, stay unhandled at 0, so they are left for someone else.
    const SRow rows[] = {
        {3, 13, kCode | 1, {kOk}, 1},     {3, 27, kCode | 2, {kCancel}, 1}, {2, 13, kCode | 1, {kOk}, 1},
        {1, 27, kCode | 2, {kCancel}, 1}, {3, 65, std::nullopt, {}, 0},     {3, 32, std::nullopt, {}, 0},
    };
    for (const SRow& row : rows) {
        CMessageBoxScreen& box = Open(row.flags);
        Press(box, row.key);
        EXPECT_EQ(Answer(), row.code) << row.flags << " " << row.key;
        EXPECT_EQ(sounds.Take(), row.heard) << row.flags << " " << row.key;
        EXPECT_EQ(box.handled, row.handled) << row.flags << " " << row.key;
    }
}

TEST_F(MessageBoxScreenTest, EnterCopiesTheInputLineIntoTheBufferWithinItsCapacityAndEscLeavesIt) {
    // Eight bytes are the box's; the guard bytes after them are not.
    std::array<char, 12> memory{};
    memory.fill('#');
    // Four characters are copied, the fourth being the terminating zero; the remaining bytes keep
    // their # marks.
    std::copy_n("abc", 4, memory.begin());
    const std::span<char> buffer(memory.data(), 8);

    CMessageBoxScreen& box = OpenInput(buffer);
    ASSERT_NE(box.GetEditBox(), nullptr);
    EXPECT_EQ(box.GetEditBox()->text, "abc");
    EXPECT_EQ(box.GetMessage(), "");
    // The End key puts the caret behind the "abc", so the typing that follows is appended.
    Press(box, CEditBox::kKeyEnd);
    EXPECT_EQ(Answer(), std::nullopt) << "the line took the key";
    Type(box, "defghijk");
    // The line holds eleven characters although the buffer has room for eight: the limit applies
    // when copying back, not while typing.
    ASSERT_EQ(box.GetEditBox()->text, "abcdefghijk");

    // Esc comes first, as Enter would already have changed the buffer. The box is still there
    // afterwards with its line intact.
    Press(box, 27);
    EXPECT_EQ(Answer(), kCode | 2);
    EXPECT_EQ(std::string(memory.data()), "abc") << "Esc leaves the buffer";

    Press(box, 13);
    EXPECT_EQ(Answer(), kCode | 1);
    // Of the eight bytes one goes to the terminating zero, which leaves seven characters.
    EXPECT_EQ(std::string(memory.data()), "abcdefg") << "cut to the capacity, terminated";
    EXPECT_EQ(std::string(memory.data() + 8, 4), "####") << "nothing past the buffer";

    // A buffer without a zero gives all its bytes, and no more.
    std::array<char, 6> full{'w', 'x', 'y', 'z', 'q', 'r'};
    CMessageBoxScreen& unterminated = OpenInput(full);
    EXPECT_EQ(unterminated.GetEditBox()->text, "wxyzqr");
    Press(unterminated, 13);
    // Six bytes were read, but writing back needs one for the zero, so the r is lost.
    EXPECT_EQ(std::string(full.data()), "wxyzq");
}

TEST_F(MessageBoxScreenTest, TheEndOfGameBoxQuitsWithoutClosingOrClicking) {
    // Messages from earlier work are removed, as the loop below expects the first one it takes to
    // be the quit.
    platform::ClearMessageQueue();
    CMessageBoxScreen& box = Open(3, CMessageBoxScreen::kResultQuitGame, "Leave the game?");
    EXPECT_EQ(box.GetMessageFont(), 1);
    EXPECT_EQ(Open(3).GetMessageFont(), 2);
    // Enter and a click on OK have to behave alike, each posting a quit of its own and requesting
    // no close.
    for (const bool byKey : {true, false}) {
        if (byKey)
            Press(box, 13);
        else
            Click(box, 300, Centre(box.GetLayout().okButton).top);
        EXPECT_EQ(Answer(), std::nullopt) << "the box stays";
        EXPECT_EQ(sounds.Take(), std::vector<std::string>{}) << "no click";
        platform::SMessage message;
        ASSERT_TRUE(platform::PeekMessage(message, true));
        EXPECT_EQ(message.message, platform::WM_QUIT);
        EXPECT_EQ(message.wParam, 0u);
    }
    Press(box, 27);
    EXPECT_EQ(Answer(), CMessageBoxScreen::kResultQuitGame | 2) << "Cancel still answers";
    platform::ClearMessageQueue();
}

TEST_F(MessageBoxScreenTest, TitleAndMessageAreTextsOfTheirKeysOrTheKeysThemselves) {
    CTempDir dir;
    CResourceArchiveWriter writer;
    // The line break at the end and the # are stripped from the text shown.
    writer.Add("string quit_title", "Quit\r\n#");
    writer.Add("string quit_text", "Do you really want to quit?\r\n#");
    const std::string archive = dir.WriteFile("texts.res", writer.Build()).string();
    CTextManager* texts = world.GetTexts();
    ASSERT_NE(texts, nullptr);
    ASSERT_TRUE(texts->AddSource(archive));
    // These boxes are never activated, so the texts must have been looked up in the constructor.
    CMessageBoxScreen known(root, "quit_title", "quit_text", kCode, 3, 1, world);
    EXPECT_EQ(known.GetTitle(), "Quit");
    EXPECT_EQ(known.GetMessage(), "Do you really want to quit?");
    // Neither string has an entry, so each is shown as it was passed.
    CMessageBoxScreen literal(root, "Plain title", "no_such_key", kCode, 3, 1, world);
    EXPECT_EQ(literal.GetTitle(), "Plain title");
    EXPECT_EQ(literal.GetMessage(), "no_such_key");
    // The archive lies in the temporary folder, so the source is removed before the folder goes
    // out of scope.
    texts->RemoveSource(archive);
}

TEST_F(MessageBoxScreenTest, ALongMessageRaisesTheBoxAndItsButtons) {
    CMessageBoxScreen& shortBox = Open(3, kCode, "Yes?");
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "a long message that wraps ";
    CMessageBoxScreen& longBox = Open(3, kCode, longText.c_str());
    // The top is (490 - h) / 2, so the box grows both ways: a message 60 higher moves the top up
    // by 30 and the bottom down by 30.
    EXPECT_LT(longBox.GetLayout().top, shortBox.GetLayout().top);
    const int32_t shortHeight = shortBox.GetLayout().background.bottom - shortBox.GetLayout().background.top;
    const int32_t longHeight = longBox.GetLayout().background.bottom - longBox.GetLayout().background.top;
    EXPECT_GT(longHeight - shortHeight, 3 * root.GetTextExtent("A", 2).y) << "several more lines";
    // The buttons hang 26 below the panel's bottom edge, so they move down as the message grows.
    EXPECT_EQ(longBox.GetLayout().okButton.top, longBox.GetLayout().background.bottom + 26);
    EXPECT_EQ(longBox.GetFigures().size(), 4u) << "panel, frame and two buttons";
}

} // namespace
