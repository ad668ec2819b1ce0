#include "core/FatalError.h"

#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(FatalError, ReportsTheFormattedMessage) {
    auto text = FatalTextOf([] { ReportFatalError("CWorldServer::LoadMap.\n Can't load %s %d.\n", "AIGraph", 7); });
    EXPECT_EQ(text, "CWorldServer::LoadMap.\n Can't load AIGraph 7.\n");
}

TEST(FatalError, CutsMessagesAtTheFormatterLimit) {
    std::string longName(3000, 'x');
    auto text = FatalTextOf([&] { ReportFatalError("%s", longName.c_str()); });
    EXPECT_EQ(text.size(), 1023u);
}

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
    std::unique_ptr<CGameException> plain(new CDXException("Can't create D3D object.\n"));
    EXPECT_EQ(plain->GetText(), "Can't create D3D object.\n");
}

TEST(FatalErrorDeathTest, EndsTheProcessWithMinusOneAndPrintsTheText) {
    EXPECT_EXIT(ReportFatalError("Can't open units database\n"), ::testing::ExitedWithCode(255),
                "Can't open units database");
}
