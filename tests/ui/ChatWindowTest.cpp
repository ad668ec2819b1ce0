// The chat window: wrapping received texts (colour codes, blanks, long
// words, double-byte characters and control bytes) with a fixed-width
// measure, and on the recording device the lines it keeps and their life,
// the colours and places their pixels take, and the input line's keys,
// limits and sending.

#include "ui/ChatWindow.h"

#include "net/SessionClient.h"
#include "tests/support/SessionClientTesting.h"
#include "platform/Clock.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/ChatLineWrap.h"
#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using SPiece = SChatLineText::SPiece;

// Message colours hold red in the low byte, so red is 0x0000FF here. GetPixel returns red in bits
// 16 to 23, which is why the pixel tests below look for the same red as 0xFF0000.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

// Windows virtual-key numbers. The chat window takes Enter, Esc and Backspace as keys through
// OnKeyDown, not as characters.
constexpr int32_t kBackspace = 8;
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;
constexpr int32_t kEnd = 35;
constexpr int32_t kHome = 36;
constexpr int32_t kLeft = 37;
constexpr int32_t kRight = 39;
constexpr int32_t kDelete = 46;
constexpr int32_t kCtrl = 17;

// Every byte 10 units wide: 78 fit the 780 limit.
int32_t TenPerByte(std::string_view text) {
    return static_cast<int32_t>(text.size()) * 10;
}

// Keeps only the coded form of each line, which is the text with the colour codes it still needs.
// A message that leaves nothing to show gives an empty list, not one empty line.
std::vector<std::string> CodedLines(std::string_view text, uint32_t codePage = 1252) {
    const platform::CCodePage page(codePage);
    std::vector<std::string> coded;
    for (const SChatLineText& line : WrapChatMessage(text, page, TenPerByte, 780))
        coded.push_back(line.coded);
    return coded;
}

TEST(ChatLineWrapTest, CodesBlanksAndLongWords) {
    const std::string x78(78, 'x');
    const std::string a70(70, 'a');
    struct SCase {
        std::string text;
        uint32_t codePage;
        std::vector<std::string> lines;
    };
    // With 78 bytes to a line the cuts can be counted by hand: 70 letters, 7 blanks and "b" make
    // 78 and stay together, while with 8 blanks the "b" would be byte 79, so it moves down and the
    // blanks at the cut go. Codes that colour nothing are dropped, and so is ^7 at the start,
    // since a line begins white anyway.
    const SCase cases[] = {
        {"^4red ^2green", 1252, {"^4red ^2green"}},
        {"a^xb", 1252, {"ab"}},
        {"^9z^", 1252, {"z"}},
        {"^4^2^7plain", 1252, {"plain"}},
        {"", 1252, {}},
        {"    ", 1252, {}},
        {"^1", 1252, {}},
        {"a\tb\nc\x7f"
         "d",
         1252,
         {"abcd"}},
        {x78 + "yy", 1252, {x78, "yy"}},
        // The colour in force where a line is cut goes on with the next.
        {"^4" + x78 + "yy", 1252, {"^4" + x78, "^4yy"}},
        {a70 + " bbbbbbbbbbbb", 1252, {a70, "bbbbbbbbbbbb"}},
        {a70 + "        " + "b", 1252, {a70, "b"}},
        {a70 + "       " + "b", 1252, {a70 + "       b"}},
        {"one two  ", 1252, {"one two"}},
        // A trail byte that looks like "^" belongs to its double-byte character.
        {"\x81^1x", 932, {"\x81^1x"}},
        {"\x81^1x", 1252, {"\x81^1x"}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CodedLines(c.text, c.codePage), c.lines) << c.text;
    // In a single-byte page the same bytes hold a code.
    const platform::CCodePage western(1252);
    // The coded form is the same in both code pages, so the table alone cannot tell them apart.
    // The visible text can: in 1252 the "^1" is taken out as a code, while in 932 the byte 0x81
    // claims the "^" as its trail byte.
    const std::vector<SChatLineText> lines = WrapChatMessage("\x81^1x", western, TenPerByte, 780);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].visible, "\x81x");
}

TEST(ChatLineWrapTest, PiecesCarryTheirColours) {
    const platform::CCodePage page(1252);
    const std::vector<SChatLineText> lines = WrapChatMessage("lead ^4red ^2green^x!", page, TenPerByte, 780);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].visible, "lead red green!");
    // A blank belongs to the piece before the next code, and a "^" with a letter goes back to
    // white, as the "!" shows.
    EXPECT_EQ(lines[0].pieces,
              (std::vector<SPiece>{{kWhite, "lead "}, {kRed, "red "}, {kGreen, "green"}, {kWhite, "!"}}));
    // The digit works as three bits: 1 adds blue, 2 green and 4 red. So '5' is 4 + 1, red and
    // blue, or 0xFF00FF with red in the low byte.
    const uint32_t expected[] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (char d = '0'; d <= '7'; ++d)
        EXPECT_EQ(ChatCodeColor(d), expected[d - '0']) << d;
}

// Runs a chat window on the fixture's interface root, with a clock that moves only when a test
// moves it and a session client that records what is shared. Keys and characters go straight to
// the window, so a test that needs the root's own key state must call the root itself.
class ChatWindowTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        // The base goes first because the chat window is built on its root.
        InterfaceWindowFixture::SetUp();
        chat = std::make_unique<CChatWindow>(root);
        chat->SetClock(&clock);
        SetSessionClient(session.Get());
    }
    void BeforeRootCloses() override {
        // The window refers to the root, so it must go before the root closes. The session client
        // is set for the whole program and is taken back here, so that it does not reach into the
        // next test.
        chat.reset();
        SetSessionClient(nullptr);
    }
    void Type(const std::string& text) {
        // Sends one byte per call, so a double-byte character arrives as two calls. The cast keeps
        // bytes above 0x7F positive: 0x82 must arrive as 130, not as -126 where char is signed.
        for (const char c : text)
            chat->OnChar(static_cast<uint8_t>(c), 1, 0);
    }
    void Key(int32_t key) { chat->OnKeyDown(key, 1, 0); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> texts;
        for (size_t i = 0; i < chat->GetLineCount(); ++i)
            texts.push_back(chat->GetLineText(i));
        return texts;
    }
    // A message of words that wraps into exactly `count` lines.
    std::string MessageOfLines(int32_t count, const std::string& word) {
        // Adds one word at a time and wraps the whole text again with the window's own font and
        // limit, stopping as soon as the count is reached. The last line therefore holds a single
        // word, and the text ends in a blank that wrapping drops.
        std::string text;
        int32_t lines = 0;
        // The word must not be empty, or the text would stay blank, wrap into no lines and never
        // end the loop. It must also be narrower than the limit, since a longer word is cut and
        // could add several lines at once.
        while (lines < count) {
            text += word + " ";
            const platform::CCodePage& page = root.GetCodePage();
            lines = static_cast<int32_t>(
                WrapChatMessage(
                    text, page, [this](std::string_view v) { return root.GetTextExtent(v, CChatWindow::kFont).x; },
                    CChatWindow::kWidthLimit)
                    .size());
        }
        return text;
    }

    platform::CSteppedClock clock{1000};
    CRefPtr<CSessionClient> session = MakeTestSessionClient();
    std::unique_ptr<CChatWindow> chat;
};

TEST_F(ChatWindowTest, AtMostTwelveLinesTheOldestGoFirst) {
    for (int i = 0; i < 12; ++i)
        chat->AddMessage("m" + std::to_string(i), 0);
    EXPECT_EQ(chat->GetLineCount(), 12u);
    chat->AddMessage("m12", 0);
    ASSERT_EQ(chat->GetLineCount(), 12u);
    EXPECT_EQ(chat->GetLineText(0), "m1");
    EXPECT_EQ(chat->GetLineText(11), "m12");

    const std::string threeLines = MessageOfLines(3, "word");
    chat->AddMessage(threeLines, 0);
    // The window held m1 to m12. Three new lines push out m1, m2 and m3, so m4 comes first, m12
    // moves to index 8 and the new message takes 9 to 11.
    ASSERT_EQ(chat->GetLineCount(), 12u);
    EXPECT_EQ(chat->GetLineText(0), "m4");
    EXPECT_EQ(chat->GetLineText(8), "m12");
    std::string joined;
    for (size_t i = 9; i < 12; ++i) {
        EXPECT_LE(root.GetTextExtent(chat->GetLineText(i), CChatWindow::kFont).x, CChatWindow::kWidthLimit);
        joined += chat->GetLineText(i) + " ";
    }
    // Each cut swallowed one blank, and the blank at the end was dropped too, so adding one blank
    // after each line gives back the whole message.
    EXPECT_EQ(joined, threeLines);

    // A message longer than the window keeps its newest lines only.
    chat->AddMessage(MessageOfLines(15, "later"), 0);
    // Of the 15 lines the first three are gone, along with all the older messages, so even the top
    // line now comes from this one.
    EXPECT_EQ(chat->GetLineCount(), 12u);
    EXPECT_EQ(chat->GetLineText(0).substr(0, 5), "later");
    chat->ClearLines();
    EXPECT_EQ(chat->GetLineCount(), 0u);
}

TEST_F(ChatWindowTest, ALongWordIsCutIntoPiecesThatFit) {
    const std::string word(300, 'W');
    chat->AddMessage(word, 0);
    ASSERT_GE(chat->GetLineCount(), 3u);
    std::string joined;
    for (size_t i = 0; i < chat->GetLineCount(); ++i) {
        const int32_t width = root.GetTextExtent(chat->GetLineText(i), CChatWindow::kFont).x;
        EXPECT_LE(width, CChatWindow::kWidthLimit) << i;
        // The line's surface is its text and three units; at 800 x 600 a unit is a pixel.
        EXPECT_EQ(chat->GetLineSurface(i)->GetWidth(), width + 3) << i;
        EXPECT_EQ(chat->GetLineSurface(i)->GetHeight(), 17) << i;
        joined += chat->GetLineText(i);
    }
    EXPECT_EQ(joined, word);
    // Every piece but the last is full: one more letter would not fit.
    EXPECT_GT(root.GetTextExtent(chat->GetLineText(0) + "W", CChatWindow::kFont).x, CChatWindow::kWidthLimit);
}

TEST_F(ChatWindowTest, ColourCodesColourTheirWordsAndTakeNoRoom) {
    chat->AddMessage("^4Alpha ^2Beta", 0);
    chat->AddMessage("Alpha Beta", 0);
    chat->AddMessage("^4Alpha ^zBeta", 0);
    ASSERT_EQ(chat->GetLineCount(), 3u);
    // The references stay good because no message is added after this point and three lines are
    // far from the limit of twelve, so no line is pushed out.
    CI3DSurface& coded = *chat->GetLineSurface(0);
    CI3DSurface& plain = *chat->GetLineSurface(1);
    CI3DSurface& letter = *chat->GetLineSurface(2);
    ASSERT_EQ(coded.GetWidth(), plain.GetWidth());
    // The blank is measured with the first word, so pixels left of this column belong to "Alpha"
    // and the rest to "Beta".
    const int32_t split = root.GetTextExtent("Alpha ", CChatWindow::kFont).x;
    // The same pixels are lit as for the text without codes: no gap where they stood.
    bool redSeen = false;
    bool greenSeen = false;
    bool whiteSeen = false;
    for (int32_t y = 0; y < coded.GetHeight(); ++y)
        for (int32_t x = 0; x < coded.GetWidth(); ++x) {
            const uint32_t c = coded.GetPixel(x, y);
            const uint32_t p = plain.GetPixel(x, y);
            const uint32_t l = letter.GetPixel(x, y);
            // Black counts as unlit. Comparing lit with unlit, not the colours, shows that the
            // glyphs stand in the same places whatever colour they have.
            ASSERT_EQ(c != 0, p != 0) << x << "," << y;
            ASSERT_EQ(l != 0, p != 0) << x << "," << y;
            const uint32_t red = (c >> 16) & 0xFF;
            const uint32_t green = (c >> 8) & 0xFF;
            // Beyond the shadow's grey only the word's own colour shows.
            if (x < split) {
                EXPECT_LE(green, 8u) << x << "," << y;
                // At least one pixel of full strength must turn up. Without this check a line
                // drawn only in the dark shadow would pass the limits on the other channels.
                redSeen = redSeen || c == 0xFF0000;
            } else {
                EXPECT_LE(red, 8u) << x << "," << y;
                greenSeen = greenSeen || c == 0x00FF00;
                whiteSeen = whiteSeen || l == 0xFFFFFF;
            }
        }
    EXPECT_TRUE(redSeen);
    EXPECT_TRUE(greenSeen);
    EXPECT_TRUE(whiteSeen);
}

TEST_F(ChatWindowTest, LinesOfOneMessageGoTogetherAfterTwentySeconds) {
    chat->AddMessage(MessageOfLines(2, "first"), 0);
    clock.Advance(5000);
    chat->AddMessage("second", 0);
    ASSERT_EQ(chat->GetLineCount(), 3u);
    // The first message came at 1000, so its age is now exactly 20000, which is still allowed. One
    // millisecond later both its lines go. "second" came at 6000 and lasts until the clock passes
    // 26000.
    clock.Set(1000 + 20000);
    chat->Update();
    EXPECT_EQ(chat->GetLineCount(), 3u);
    clock.Advance(1);
    chat->Update();
    EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
    clock.Advance(5000);
    chat->Update();
    EXPECT_EQ(chat->GetLineCount(), 0u);

    // A clock that wraps while a line shows.
    clock.Set(0xFFFFF000u);
    chat->AddMessage("across", 0);
    // The line's age has to be an unsigned 32-bit difference: 0x1000 - 0xFFFFF000 gives 0x2000, or
    // 8192 ms, well under the twenty seconds, although the clock now reads less than when the line
    // came.
    clock.Set(0x1000u);
    chat->Update();
    EXPECT_EQ(chat->GetLineCount(), 1u);
}

TEST_F(ChatWindowTest, LinesAreBlittedDownTheTopLeftAndTheInputAtTheBottom) {
    chat->AddMessage("one", 0);
    chat->AddMessage("two", 0);
    chat->BlitSurfaces();
    // One draw for each line. The closed input adds none until it is opened below.
    EXPECT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(chat->GetLineSurface(0)->GetScreenRect().left, 10);
    EXPECT_EQ(chat->GetLineSurface(0)->GetScreenRect().top, 10);
    // Lines stand 16 units apart although their surfaces are 17 high, so each overlaps the next by
    // one row.
    EXPECT_EQ(chat->GetLineSurface(1)->GetScreenRect().top, 26);
    EXPECT_EQ(chat->GetInputSurface()->GetScreenRect(), (CInterface3D::SRect{10, 573, 790, 590}));
    device->draws.clear();
    chat->SetInputOpen(true);
    chat->BlitSurfaces();
    EXPECT_EQ(device->draws.size(), 3u);
}

TEST_F(ChatWindowTest, EnterSendsOnlyATextInANetworkGame) {
    struct SCase {
        const char* text;
        bool networkGame;
        bool sent;
    };
    const SCase cases[] = {
        {"hello all", true, true},
        {"", true, false},
        {"hello all", false, false},
    };
    // Each case has its own client, so a text shared in one case cannot be counted in another.
    for (const SCase& c : cases) {
        const CRefPtr<CSessionClient> client = MakeTestSessionClient();
        SetSessionClient(client.Get());
        chat->SetNetworkGameOverride(c.networkGame);
        chat->SetInputOpen(true);
        Type(c.text);
        chat->handled = 0;
        Key(kEnter);
        EXPECT_EQ(chat->handled, 1);
        EXPECT_FALSE(chat->IsInputOpen()) << c.text;
        EXPECT_FALSE(chat->GetInputSurface()->GetFlags() & CI3DSurface::kActive);
        if (c.sent)
            EXPECT_EQ(SharedChatLines(*client), (std::vector<SSharedChat>{{c.text, 60.0f}}));
        else
            EXPECT_TRUE(SharedChatLines(*client).empty()) << c.text << " " << c.networkGame;
    }
    // Esc closes without sending; without a session nothing is sent either.
    chat->SetNetworkGameOverride(true);
    // The reference held for each case's client ended with its pass of the loop, so the fixture's
    // lasting session is set again before more is typed.
    SetSessionClient(session.Get());
    chat->SetInputOpen(true);
    Type("typed");
    Key(kEscape);
    EXPECT_FALSE(chat->IsInputOpen());
    SetSessionClient(nullptr);
    chat->SetInputOpen(true);
    // Opening the input empties it. The text left when Esc closed the line does not come back.
    EXPECT_EQ(chat->GetInputText(), "");
    Type("typed");
    Key(kEnter);
    EXPECT_TRUE(SharedChatLines(*session).empty());
}

TEST_F(ChatWindowTest, KeysEditTheInputLine) {
    struct SCase {
        const char* name;
        std::vector<int32_t> keys;
        std::string text;
        int32_t caret;
    };
    // Each case starts with "abcd" and the caret at 4. For "left and backspace" the caret goes to
    // 3, then the "c" before it is removed, leaving "abd" and the caret at 2. Key 65 is the A key:
    // letters are typed by OnChar alone, so its key-down adds nothing.
    const SCase cases[] = {
        {"backspace", {kBackspace}, "abc", 3},
        {"home and delete", {kHome, kDelete}, "bcd", 0},
        {"left and backspace", {kLeft, kBackspace}, "abd", 2},
        {"the caret stops at the start", {kHome, kLeft, kBackspace}, "abcd", 0},
        {"the caret stops at the end", {kRight, kDelete}, "abcd", 4},
        {"home, right, end", {kHome, kRight, kRight, kEnd}, "abcd", 4},
        {"other keys change nothing", {kCtrl, 65}, "abcd", 4},
    };
    for (const SCase& c : cases) {
        // The input is still open from the case before. Opening it again clears text and caret, so
        // each case starts fresh.
        chat->SetInputOpen(true);
        Type("abcd");
        for (const int32_t key : c.keys) {
            chat->handled = 0;
            Key(key);
            EXPECT_EQ(chat->handled, 1) << c.name;
        }
        EXPECT_EQ(chat->GetInputText(), c.text) << c.name;
        EXPECT_EQ(chat->GetCaret(), c.caret) << c.name;
    }
    // Closed, the input takes nothing.
    chat->SetInputOpen(false);
    // Closing keeps the text of the last case; it is the next opening that clears it. A closed
    // input must also leave handled at 0, so that keys are not claimed while it is shut.
    chat->handled = 0;
    Key(kBackspace);
    Type("x");
    EXPECT_EQ(chat->handled, 0);
    EXPECT_EQ(chat->GetInputText(), "abcd");
}

TEST_F(ChatWindowTest, TypedCharactersStopAtTwoHundredAndAtTheWidth) {
    chat->SetInputOpen(true);
    // Tab, Enter, Esc and other control codes also arrive as characters. They must not land in the
    // text.
    Type("\t\r\x1b\x01");
    EXPECT_EQ(chat->GetInputText(), "");
    // Ctrl held (the interface's flag) types nothing.
    root.OnKeyDown(kCtrl, 1, 29); // left Ctrl's scan code
    Type("c");
    root.OnKeyUp(kCtrl, 1, 0);
    EXPECT_EQ(chat->GetInputText(), "");

    // The width stops a line of wide letters before 200 characters.
    Type(std::string(200, 'W'));
    const size_t wide = chat->GetInputText().size();
    EXPECT_LT(wide, 200u);
    EXPECT_LT(root.GetTextExtent(chat->GetInputText(), CChatWindow::kFont).x, CChatWindow::kWidthLimit);
    // Typed text must stay strictly below the limit, while a received line may reach it exactly,
    // hence the different comparisons here and in the wrapping tests.
    EXPECT_GE(root.GetTextExtent(chat->GetInputText() + "W", CChatWindow::kFont).x, CChatWindow::kWidthLimit);

    // On a screen four times as wide the same fonts measure a quarter: the
    // count stops the line.
    chat->SetInputOpen(true);
    root.SetScreenSize(3200, 2400);
    // Makes sure that even 201 dots fit the width. Otherwise the checks below could pass because
    // of the width and not the count.
    ASSERT_LT(root.GetTextExtent(std::string(201, '.'), CChatWindow::kFont).x, CChatWindow::kWidthLimit);
    Type(std::string(200, '.'));
    EXPECT_EQ(chat->GetInputText().size(), 200u);
    Type(".");
    EXPECT_EQ(chat->GetInputText().size(), 200u);
    EXPECT_EQ(chat->GetCaret(), 200);
    root.SetScreenSize(800, 600);
}

TEST_F(ChatWindowTest, DoubleByteCharactersAreOneForTheCaret) {
    root.SetCodePage(932);
    chat->SetInputOpen(true);
    // "a", a two-byte character whose trail byte is a letter, "b".
    Type("a\x82\x60"
         "b");
    // The text is four bytes long and the caret stands at 4. The first Left goes to 3, before the
    // "b", and the second passes both bytes of the middle character and lands on 1.
    ASSERT_EQ(chat->GetInputText(), "a\x82\x60"
                                    "b");
    Key(kLeft);
    Key(kLeft);
    EXPECT_EQ(chat->GetCaret(), 1);
    Key(kDelete);
    EXPECT_EQ(chat->GetInputText(), "ab");
    // Typed in the middle, at caret 1. Backspace has to take both bytes: removing only the trail
    // byte would leave half a character between "a" and "b".
    Type("\x82\x60");
    Key(kBackspace);
    EXPECT_EQ(chat->GetInputText(), "ab");
    EXPECT_EQ(chat->GetCaret(), 1);
    Key(kEnd);
    Type("\x82\x60");
    Key(kHome);
    Key(kRight);
    Key(kRight);
    // The caret counts bytes but moves by characters: two single-byte steps lead to 2, and the
    // next one passes the two-byte character to 4.
    EXPECT_EQ(chat->GetCaret(), 2);
    Key(kRight);
    EXPECT_EQ(chat->GetCaret(), 4);
    root.SetCodePage(1252);
}

TEST_F(ChatWindowTest, TheInputLineShowsItsTextAndCaret) {
    chat->SetInputOpen(true);
    CI3DSurface& input = *chat->GetInputSurface();
    EXPECT_TRUE(input.GetFlags() & CI3DSurface::kActive);
    // Empty: the caret alone, one white column at the left.
    for (int32_t y = 0; y < 17; ++y)
        EXPECT_EQ(input.GetPixel(0, y), 0xFFFFFFu) << y;
    // The caret is just one column wide, so the column beside it stays black.
    EXPECT_EQ(input.GetPixel(1, 8), 0u);
    Type("Hi");
    const int32_t caretX = root.GetTextExtent("Hi", CChatWindow::kFont).x;
    for (int32_t y = 0; y < 17; ++y)
        EXPECT_EQ(input.GetPixel(caretX, y), 0xFFFFFFu) << y;
    // The scan stops before caretX, so the white caret cannot be mistaken for text. The threshold
    // of 0x80 asks for bright pixels, not just the shadow.
    bool textSeen = false;
    for (int32_t x = 0; x < caretX; ++x)
        for (int32_t y = 0; y < 17; ++y)
            textSeen = textSeen || ((input.GetPixel(x, y) >> 16) & 0xFF) > 0x80;
    EXPECT_TRUE(textSeen);
}

} // namespace
