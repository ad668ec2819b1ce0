/*
 * Checks how fatal errors turn a message and an optional result code into text, and how they end
 * the process. Most tests catch the fatal text in place and compare it; a death test lets the
 * process really exit. The code texts are checked from three sides: the number of known codes,
 * texts that differ among the draw codes, and exact wording for selected ones. A code added to or
 * removed from the table therefore has to be reflected in the counts here.
 */
#include "core/FatalError.h"

#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

TEST(FatalError, ReportsTheFormattedMessage) {
    auto text = FatalTextOf([] { ReportFatalError("CWorldServer::LoadMap.\n Can't load %s %d.\n", "AIGraph", 7); });
    EXPECT_EQ(text, "CWorldServer::LoadMap.\n Can't load AIGraph 7.\n");
}

// The limit applies to the formatted result, not to the format: a two-character format grows to
// 3000 characters and 1023 of them remain.
TEST(FatalError, CutsMessagesAtTheFormatterLimit) {
    std::string longName(3000, 'x');
    auto text = FatalTextOf([&] { ReportFatalError("%s", longName.c_str()); });
    EXPECT_EQ(text.size(), 1023u);
}

// The message keeps its own newline, so the code starts on the next line after a space.
TEST(FatalError, HResultTextShowsMessageCodeAndCodeText) {
    auto text = FatalTextOf([] { ReportFatalHResult(0x88760231u, "Can't create D3D object.\n"); });
    EXPECT_EQ(text, "Can't create D3D object.\n (0x88760231) The GUID passed to the DirectDrawCreate function is "
                    "not a valid DirectDraw driver identifier\nProbably you have a wrong driver\n");
}

struct HResultCase {
    uint32_t code;
    const char* expected;
};

class HResultText : public ::testing::TestWithParam<HResultCase> {};

TEST_P(HResultText, ComposesEightUpperCaseDigitsAndTheText) {
    EXPECT_EQ(ComposeHResultText(GetParam().code, "m"), GetParam().expected);
}

// The rows 5 and 0x88760005 share their low digits, yet only the second is known: the lookup takes
// the whole code. The first also shows the padding with zeros to eight digits.
INSTANTIATE_TEST_SUITE_P(
    Codes, HResultText,
    ::testing::Values(HResultCase{0x80004005u, "m (0x80004005) Generic failure.\n"},
                      HResultCase{5u, "m (0x00000005) Unrecognized error value.\n"},
                      HResultCase{0x887602BCu, "m (0x887602BC) D3DERR_BADMAJORVERSION\n"},
                      HResultCase{0x88760005u, "m (0x88760005) This object is already initialized.\n"},
                      HResultCase{0x8876017Cu,
                                  "m (0x8876017C) DirectDraw does not have enough memory to perform the operation.\n"},
                      HResultCase{0x887602F8u, "m (0x887602F8) Previous scene has not been completed\nCall "
                                               "EndScene() first!\n"}));

// Tries all 65536 low halves under 0x8876 and counts those that don't give the fallback text. The
// 88 are the draw codes listed in a later test.
TEST(FatalError, EveryDisplayCodeOfTheTableHasItsOwnText) {
    int known = 0;
    for (uint32_t n = 0; n < 0x10000; ++n)
        if (std::string(DXErrorText(0x88760000u | n)) != "Unrecognized error value.\n")
            ++known;
    EXPECT_EQ(known, 88 + 52);
}

TEST(DXException, CodedFormKeepsTheCodeAndComposesItsText) {
    std::unique_ptr<CDXException> e(new CDXException(0x80004005u, "Can't find z-buffer %d:%d.\n", 16, 2));
    EXPECT_EQ(e->GetResult(), 0x80004005u);
    EXPECT_EQ(e->GetText(), "Can't find z-buffer 16:2.\n (0x80004005) Generic failure.\n");
    // Held through the base class, so the text has to be reachable from there, and deleting it
    // relies on a virtual destructor in CGameException.
    std::unique_ptr<CGameException> plain(new CDXException("Can't create D3D object.\n"));
    EXPECT_EQ(plain->GetText(), "Can't create D3D object.\n");
}

// An exit status keeps only its low 8 bits on POSIX systems, so -1 arrives as 255. The process
// ends in a child of the test, which leaves the other tests running.
TEST(FatalErrorDeathTest, EndsTheProcessWithMinusOneAndPrintsTheText) {
    EXPECT_EXIT(ReportFatalError("Can't open units database\n"), ::testing::ExitedWithCode(255),
                "Can't open units database");
}

TEST(FatalError, EveryDrawCodeSaysWhatFailedInItsOwnSentence) {
    std::vector<uint32_t> codes = {5,   10,  20,  40,  55,  90,  95,  100, 110, 120, 130, 145, 150, 160, 170,
                                   180, 205, 210, 212, 215, 220, 225, 230, 240, 250, 255, 260, 280, 290, 310,
                                   316, 317, 320, 330, 335, 340, 350, 360, 380, 382, 384, 387, 400, 410, 420,
                                   430, 440, 450, 460, 470, 480, 490, 510, 520, 537, 540, 591, 630};
    // These 30 codes join the 58 listed above to make 88. Code 590 is left out on purpose of the
    // count: it has no text of its own.
    for (uint32_t n = 560; n <= 589; ++n)
        codes.push_back(n);
    ASSERT_EQ(codes.size(), 88u);

    std::map<std::string, uint32_t> seen;
    for (uint32_t n : codes) {
        const std::string text = DXErrorText(0x88760000u | n);
        SCOPED_TRACE(n);
        EXPECT_NE(text, "Unrecognized error value.\n");
        // Has to stop the loop for a text that is too short, because front and back are undefined
        // on an empty string.
        ASSERT_GE(text.size(), 2u);
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front())));
        EXPECT_EQ(text.back(), '\n');
        // A sentence of its own, not a generic one told apart only by the number.
        EXPECT_EQ(text.find(std::to_string(n)), std::string::npos) << text;
        // The map goes from text to the first code that had it. If the text is already there,
        // emplace inserts nothing and where points to that earlier code.
        const auto [where, inserted] = seen.emplace(text, n);
        EXPECT_TRUE(inserted) << "same text as " << where->second;
    }
}

// Unlike the draw codes among themselves, codes of different families may share a text: 0x8876017C
// and 0x8007000E both report too little memory. The last row, 0x8876024E, is number 590, the gap
// between 589 and 591, and must give the fallback.
TEST(FatalError, QuotedCodeTextsStandAsTheyAre) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0x88760005u, "This object is already initialized.\n"},
        {0x88760064u, "One or more of the caps bits passed to the callback are incorrect.\n"},
        {0x8876017Cu, "DirectDraw does not have enough memory to perform the operation.\n"},
        {0x88760231u, "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver identifier\n"
                      "Probably you have a wrong driver\n"},
        {0x80004001u, "Action not supported.\n"},
        {0x80004005u, "Generic failure.\n"},
        {0x8007000Eu, "DirectDraw does not have enough memory to perform the operation.\n"},
        {0x80070057u, "One or more of the parameters passed to the function are incorrect.\n"},
        {0x887602BCu, "D3DERR_BADMAJORVERSION\n"},
        {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE\n"},
        {0x887602F9u,
         "Attempts to call rendering methods when a scene is not in progress!\nCall BeginScene() first.\n"},
        {0x8876080Fu, "The vertex buffer could not be unlocked because the vertex buffer memory was overrun.\n Be sure "
                      "that your application does not write beyond the size of the vertex buffer\n"},
        {0x8876024Eu, "Unrecognized error value.\n"},
    };
    for (const auto& [code, text] : rows)
        EXPECT_STREQ(DXErrorText(code), text) << std::hex << code;
}
