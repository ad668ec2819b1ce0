/*
 * Tests for the layer that turns SDL input into Windows-style messages, and for the window that
 * feeds it. Key events are translated by scan code into a virtual key and a packed lParam, text is
 * decoded into single-byte characters, and both arrive through one message queue. That queue is
 * shared by the whole process, so tests that count or order messages clear it first. The last part
 * checks how a picture is fitted into an area of another size, and that mouse positions pass
 * through the same frame in both directions.
 */
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace platform;

namespace {

// SDL scan codes (USB usage ids) of the keys in the table below.
constexpr int32_t kSdlA = 4;
constexpr int32_t kSdlTab = 43;
constexpr int32_t kSdlF4 = 61;
constexpr int32_t kSdlRight = 79;
constexpr int32_t kSdlKpEnter = 88;
constexpr int32_t kSdlLAlt = 226;
constexpr int32_t kSdlRCtrl = 228;
constexpr int32_t kSdlMute = 127;

struct SKeyRow {
    const char* name;
    int32_t sdlScanCode;
    bool down;
    bool repeat;
    // Whether Alt is held during the event; it sets the context bit, 29, of lParam.
    bool alt;
    uint32_t virtualKey;
    // Bits 0 to 15 hold the repeat count, 1 in all rows; bits 16 to 23 the PC scan code; 24 marks
    // an extended key; 29 is Alt; 30 the previous state; 31 the release. Right arrow: 0x4D << 16
    // plus bit 24 plus 1 gives 0x014D0001.
    uint32_t lParam;
};

TEST(KeyTranslationTest, KeysGiveVirtualKeysAndTheLParamBits) {
    const SKeyRow rows[] = {
        {"A pressed", kSdlA, true, false, false, 'A', 0x001E0001},
        {"A held: previous state set", kSdlA, true, true, false, 'A', 0x401E0001},
        {"A released: previous state and transition", kSdlA, false, false, false, 'A', 0xC01E0001},
        {"Alt+F4: context bit 29", kSdlF4, true, false, true, VK_F4, 0x203E0001},
        {"Alt+Tab released", kSdlTab, false, false, true, VK_TAB, 0xE00F0001},
        {"right arrow: extended", kSdlRight, true, false, false, 0x27, 0x014D0001},
        {"keypad enter: extended return", kSdlKpEnter, true, false, false, VK_RETURN, 0x011C0001},
        {"left Alt", kSdlLAlt, true, false, true, VK_MENU, 0x20380001},
        {"right Ctrl: extended control", kSdlRCtrl, true, false, false, VK_CONTROL, 0x011D0001},
    };
    // A release reports the key as previously down even with repeat false, so bits 30 and 31
    // appear together: 0xC0000000 added to 0x001E0001 for the letter A.
    for (const SKeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SKeyTranslation key = TranslateScanCode(row.sdlScanCode);
        EXPECT_EQ(key.virtualKey, row.virtualKey);
        EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(key, row.down, row.repeat, row.alt)), row.lParam);
    }
    // Virtual key 0 is the answer for a key without a translation.
    EXPECT_EQ(TranslateScanCode(kSdlMute).virtualKey, 0u);
}

TEST(KeyTranslationTest, EveryKnownKeyHasAScanCode) {
    // Covers SDL's scan code range, 0 to 511. A virtual key without a scan code would produce an
    // lParam that does not tell which key was pressed.
    for (int32_t code = 0; code < 512; ++code) {
        const SKeyTranslation key = TranslateScanCode(code);
        if (key.virtualKey != 0) {
            EXPECT_NE(key.scanCode, 0u) << "SDL scan code " << code;
        }
    }
}

struct SKeyEventRow {
    const char* name;
    int32_t sdlScanCode;
    // The key's meaning in the current layout, against sdlScanCode for its position. With the Q
    // position giving 'a', the message carries virtual key 'A' but keeps scan code 0x10.
    int32_t keyCode;
    bool down;
    bool alt;
    bool ctrl;
    // Expected messages in order; empty when the key has no translation.
    std::vector<SMessage> messages;
};

TEST(KeyTranslationTest, KeyEventsBecomeKeyAndSystemKeyMessages) {
    constexpr int32_t kSdlF10 = 67;
    constexpr int32_t kSdlReturn = 40;
    constexpr int32_t kSdlQ = 20;
    // Alt makes a system key unless Ctrl is held too, and then the context bit stays clear as
    // well. Two keys are system keys by themselves: F10, without the context bit, and Alt, whose
    // row passes alt as false and still expects bit 29 in 0x20380001.
    const SKeyEventRow rows[] = {
        {"plain key", kSdlA, 'a', true, false, false, {{WM_KEYDOWN, 'A', 0x001E0001}}},
        {"letter follows the layout", kSdlQ, 'a', true, false, false, {{WM_KEYDOWN, 'A', 0x00100001}}},
        {"Alt+F4", kSdlF4, 0, true, true, false, {{WM_SYSKEYDOWN, VK_F4, 0x203E0001}}},
        {"Alt+Tab released",
         kSdlTab,
         '\t',
         false,
         true,
         false,
         {{WM_SYSKEYUP, VK_TAB, static_cast<int32_t>(0xE00F0001u)}}},
        {"Alt pressed alone", kSdlLAlt, 0, true, false, false, {{WM_SYSKEYDOWN, VK_MENU, 0x20380001}}},
        {"F10 without Alt is a system key", kSdlF10, 0, true, false, false, {{WM_SYSKEYDOWN, VK_F10, 0x00440001}}},
        {"AltGr (Ctrl+Alt) is no system key", kSdlA, 'a', true, true, true, {{WM_KEYDOWN, 'A', 0x001E0001}}},
        {"Return gives its character too",
         kSdlReturn,
         '\r',
         true,
         false,
         false,
         {{WM_KEYDOWN, VK_RETURN, 0x001C0001}, {WM_CHAR, VK_RETURN, 0x001C0001}}},
        {"Return released: no character",
         kSdlReturn,
         '\r',
         false,
         false,
         false,
         {{WM_KEYUP, VK_RETURN, static_cast<int32_t>(0xC01C0001u)}}},
        {"unknown key: nothing", kSdlMute, 0, true, false, false, {}},
    };
    for (const SKeyEventRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TranslateKeyEvent(row.sdlScanCode, row.keyCode, row.down, false, row.alt, row.ctrl), row.messages);
    }
}

struct STextRow {
    const char* name;
    // A std::string, not a C string, so that a zero byte can be part of the text.
    std::string text;
    std::vector<uint32_t> codes;
};

// Text input comes from outside; broken UTF-8 must give nothing wrong and never read past the text.
TEST(KeyTranslationTest, TextInputGivesItsSingleByteCharacters) {
    // C3 A9 decodes as (0x03 << 6) | 0x29 = 0xE9, which fits one byte; the euro sign is U+20AC and
    // is dropped. Malformed bytes are dropped without taking the valid character after them. Some
    // literals are split because a hex escape takes every hex digit that follows: "\xBF" and "b"
    // written together would be one escape.
    const STextRow rows[] = {
        {"ASCII", "aZ1", {'a', 'Z', '1'}},
        {"Latin-1 letters", "\xC3\xA9\xC3\x9F", {0xE9, 0xDF}},
        {"no single-byte form: euro sign",
         "\xE2\x82\xAC"
         "x",
         {'x'}},
        {"four-byte form",
         "\xF0\x9F\x98\x80"
         "y",
         {'y'}},
        {"overlong slash",
         "\xC0\xAF"
         "z",
         {'z'}},
        {"lead byte at the end", "a\xC3", {'a'}},
        {"lone continuation bytes",
         "\x80\xBF"
         "b",
         {'b'}},
        {"lead without continuation",
         "\xC3"
         "c",
         {'c'}},
        {"embedded zero", std::string("d\0e", 3), {'d', 0, 'e'}},
    };
    for (const STextRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeCharacters(row.text), row.codes);
    }
}

// Clears the queue on both sides of each test, so messages neither come in from earlier tests nor
// leak into later ones.
class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ClearMessageQueue(); }
    void TearDown() override { ClearMessageQueue(); }
};

TEST_F(MessageQueueTest, MessagesComeOutInOrderAndQuitEndsGetMessage) {
    PostMessage(WM_KEYDOWN, 'A', 0x1E0001);
    PostQuitMessage(-1);

    SMessage message;
    ASSERT_TRUE(PeekMessage(message, false));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessage(message, false)); // looking does not remove
    // Takes the key message that the two looks left in place, so the quit message is next.
    ASSERT_TRUE(GetMessage(message));
    EXPECT_EQ(message.wParam, static_cast<uint32_t>('A'));
    EXPECT_EQ(message.lParam, 0x1E0001);

    EXPECT_FALSE(GetMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    // The exit code travels in wParam; -1 reads back as -1.
    EXPECT_EQ(static_cast<int32_t>(message.wParam), -1);
    // GetMessage removed the quit message although it returned false, so the queue is empty now.
    EXPECT_FALSE(PeekMessage(message, true));
}

TEST_F(MessageQueueTest, WaitReturnsAfterItsTimeoutWhenNothingComes) {
    EXPECT_FALSE(WaitMessage(30));
    PostMessage(WM_PAINT, 0, 0);
    EXPECT_TRUE(WaitMessage(1000));
}

TEST_F(MessageQueueTest, RegisteredMessagesKeepTheirIds) {
    const uint32_t first = RegisterWindowMessage("QueueTestFirst");
    const uint32_t second = RegisterWindowMessage("QueueTestSecond");
    // Registered ids start at this bound, and the same name has to give the same id again.
    EXPECT_GE(first, kFirstRegisteredMessage);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegisterWindowMessage("QueueTestFirst"), first);
}

TEST_F(MessageQueueTest, RaiseRequestIsTakenOnce) {
    RequestWindowRaise();
    // Taking the request also clears it, so one request raises the window once.
    EXPECT_TRUE(ConsumeWindowRaiseRequest());
    EXPECT_FALSE(ConsumeWindowRaiseRequest());
}

TEST(WordTest, WordsSplitAndJoin) {
    EXPECT_EQ(LoWord(0xFF88'0004u), 4);
    // The high word is read as unsigned: 0xFF88 is 65416, where a signed 16-bit reading would give
    // -120.
    EXPECT_EQ(HiWord(0xFF88'0004u), 65416);
    EXPECT_EQ(MakeLong(4, 65416), 0xFF88'0004u);
}

// A real window of the headless display; its GL context belongs to the
// OpenGL graphics device (tested with it).
TEST(PlatformWindowTest, WindowOpensAndCloses) {
    CWindow window;
    ASSERT_TRUE(window.Create("test", 32, 16)) << window.GetLastError();
    EXPECT_EQ(GetMainWindow(), &window);
    window.Show(true);
    window.Destroy();
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_FALSE(window.IsCreated());
}

TEST(PlatformWindowTest, ShowingTheWindowHeadlessActivatesIt) {
    // Cleared before Create on purpose: a different message left by creation would come out ahead
    // of WM_ACTIVATE and fail the test.
    ClearMessageQueue();
    CWindow window;
    ASSERT_TRUE(window.Create("test", 16, 16)) << window.GetLastError();
    window.Show(true);
    SMessage message;
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_EQ(message.message, WM_ACTIVATE);
    EXPECT_EQ(message.wParam, WA_ACTIVE);
    window.Destroy();
}

TEST(PlatformWindowTest, PushedKeysAndTextArriveAsKeyAndCharacterMessages) {
    CWindow window;
    ASSERT_TRUE(window.Create("test", 16, 16)) << window.GetLastError();
    // Cleared after Create, so that only the pushed events are counted below.
    ClearMessageQueue();
    ASSERT_TRUE(PushKeyEvent(0x29, true)); // the console key
    ASSERT_TRUE(PushTextEvent("fps"));
    ASSERT_TRUE(PushKeyEvent(0x11C, false)); // the keypad's Enter, extended
    // A refused push must also queue nothing, which the count of five confirms.
    EXPECT_FALSE(PushKeyEvent(0x7F, true)) << "no PC key has that scan code";
    std::vector<SMessage> messages;
    for (SMessage message; PeekMessage(message, true);)
        messages.push_back(message);
    window.Destroy();
    // One key press, three characters and one key release. The pushed press brings no WM_CHAR of
    // its own; characters come from the text event.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].message, WM_KEYDOWN);
    // The shift and the nine-bit mask keep the scan code and the extended bit, so 0x11C is scan
    // code 0x1C with bit 24 of lParam set.
    EXPECT_EQ((static_cast<uint32_t>(messages[0].lParam) >> 16) & 0x1FF, 0x29u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[1 + i].message, WM_CHAR);
        EXPECT_EQ(messages[1 + i].wParam, static_cast<uint32_t>("fps"[i]));
    }
    EXPECT_EQ(messages[4].message, WM_KEYUP);
    EXPECT_EQ((static_cast<uint32_t>(messages[4].lParam) >> 16) & 0x1FF, 0x11Cu);
}

// A picture shown in an area of another size keeps its aspect: as large as
// fits, centred, bars on the sides that are left over.
TEST(PictureFrameTest, ThePictureFillsTheAreaWithItsAspectKept) {
    struct SRow {
        const char* name;
        int32_t pictureWidth, pictureHeight, areaWidth, areaHeight;
        SPictureFrame frame;
    };
    // Frames are x, y, width, height. For 1280 x 720 the height limits: 720 * 800 / 600 = 960
    // wide, leaving (1280 - 960) / 2 = 160 on each side. An odd leftover of 9 - 4 = 5 puts 2
    // before and 3 after. A picture of size 0 has no aspect to keep and gets the whole area.
    const SRow rows[] = {
        {"same size", 800, 600, 800, 600, {0, 0, 800, 600}},
        {"same aspect, larger", 800, 600, 1024, 768, {0, 0, 1024, 768}},
        {"wide desktop: bars left and right", 800, 600, 1280, 720, {160, 0, 960, 720}},
        {"tall desktop: bars above and below", 800, 600, 1280, 1024, {0, 32, 1280, 960}},
        {"smaller area", 800, 600, 400, 400, {0, 50, 400, 300}},
        {"odd leftover splits with the extra pixel after", 4, 3, 9, 3, {2, 0, 4, 3}},
        {"no picture yet: the whole area", 0, 0, 640, 480, {0, 0, 640, 480}},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(FitPicture(row.pictureWidth, row.pictureHeight, row.areaWidth, row.areaHeight), row.frame)
            << row.name;
}

// Full screen covers the desktop from the window's creation, and the mouse
// is handed on in the picture's pixels through the same frame the picture is
// shown in.
TEST(PlatformWindowTest, AFullScreenWindowCoversTheDesktopAndMapsTheMouseThroughTheFrame) {
    SetHeadlessDesktopSize(1280, 720);
    CWindow window;
    const bool created = window.Create("full screen", 800, 600, true);
    // Reset before the assertion, which would leave the function on failure and pass the desktop
    // size on to later tests.
    SetHeadlessDesktopSize(0, 0);
    ASSERT_TRUE(created) << window.GetLastError();
    int32_t width = 0;
    int32_t height = 0;
    window.GetSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    window.SetPictureSize(800, 600);
    EXPECT_EQ(window.GetPictureFrame(), (SPictureFrame{160, 0, 960, 720}));

    struct SRow {
        const char* name;
        int32_t windowX, windowY;
        int32_t pictureX, pictureY;
    };
    // The frame's offset is removed, then the scale: (640 - 160) * 800 / 960 = 400. Positions in
    // the bars are clamped to the picture, so 1279 gives 799 and not 932.
    const SRow rows[] = {
        {"top-left of the frame", 160, 0, 0, 0},
        {"bottom-right of the frame", 1119, 719, 799, 599},
        {"middle", 640, 360, 400, 300},
        {"left bar: the nearest edge", 10, 360, 0, 300},
        {"right bar: the nearest edge", 1279, 0, 799, 0},
    };
    for (const SRow& row : rows) {
        int32_t x = row.windowX;
        int32_t y = row.windowY;
        window.WindowToPicture(x, y);
        EXPECT_EQ(x, row.pictureX) << row.name;
        EXPECT_EQ(y, row.pictureY) << row.name;
    }
    // Every picture pixel the game puts the cursor on comes back as itself.
    for (const auto& [px, py] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{400, 300}, std::pair{123, 457}}) {
        int32_t x = px;
        int32_t y = py;
        // Rounding matters here: 123 lands at 160 + 123 * 1.2 = 307.6. Truncating both ways would
        // give 307 and then 122, so the two conversions have to round as a pair. An exact return
        // is possible because the frame is larger than the picture; in a smaller one several
        // picture pixels would share a window pixel.
        window.PictureToWindow(x, y);
        EXPECT_GE(x, 160);
        EXPECT_LT(x, 1120);
        window.WindowToPicture(x, y);
        EXPECT_EQ(x, px);
        EXPECT_EQ(y, py);
    }
}

} // namespace
