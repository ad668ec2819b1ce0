// The credits: "credits.scr" read into pages with its faults named, still
// pages shown for their time and rolling pages at their speed under their
// title, one after another; the end when pages and movie are done (with the
// "fout" movies), at once on Enter, Esc, Space or a click (without them), a
// page whose entry is missing keeping the last text, and the outro that
// ends the game instead of closing.

#include "screens/CreditsScreen.h"

#include "app/GameSettings.h"
#include "server/session/Game.h"
#include "tests/app/LogCapture.h"
#include "tests/support/CreditsScriptWriter.h"
#include "tests/support/RichTextWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/I3DSurface.h"
#include "ui/RichTextView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Puts no separator between the pieces, so a message that the log receives in parts can still be
// found whole.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

TEST(CreditsScriptTest, LinesBecomePagesAndFaultyLinesAreNamedAndLeftOut) {
    const std::string text = "#still 40 p1\r\n"
                             "#scroll 20 p2 Title extra\r\n"
                             "\r\n"
                             "still 2.5 p3\n"
                             "#scroll   12.5x   p4    Cast\n"
                             "#scroll -3 p5 Down\n"
                             "#still nan p6\n"
                             "#still 5\n"
                             "#scroll";
    std::vector<std::string> faults;
    const std::vector<SCreditsPageRecord> pages = CCreditsScreen::ReadScript(text, &faults);
    struct SRow {
        bool rolling;
        float number;
        const char* entry;
        const char* title;
    };
    const SRow expected[] = {
        {false, 40.0f, "p1", ""}, {true, 20.0f, "p2", "Title"}, {false, 2.5f, "p3", ""}, {true, 12.5f, "p4", "Cast"}};
    // Has to stop the test on a wrong count, because the loop uses the page index on expected as
    // well.
    ASSERT_EQ(pages.size(), std::size(expected));
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].rolling, expected[i].rolling) << i;
        EXPECT_EQ(pages[i].number, expected[i].number) << i;
        EXPECT_EQ(pages[i].entry, expected[i].entry) << i;
        EXPECT_EQ(pages[i].title, expected[i].title) << i;
    }
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[0], "line 6: \"-3\" is no speed of 0 or more; the page is left out");
    EXPECT_EQ(faults[1], "line 7: \"nan\" is no time of 0 or more; the page is left out");
    EXPECT_EQ(faults[2], "line 8: no page entry; the page is left out");
    EXPECT_EQ(faults[3], "line 9: no page entry; the page is left out");
}

// Opens the credits over a probe screen, which logs the result code it gets when they close. Time
// is the member now, set by hand, and a movie request is only noted by its section name, so frames
// can be stepped through without waiting.
class CreditsScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        GetGameSettings().ResourcesPath = zoneDir.Path().string() + "/res/";
        CInterface3D::SShellHooks hooks;
        hooks.playMovies = [this](const std::string& section) { movies.push_back(section); };
        // Must be in place before Open, because the "fin" movies are asked for while the credits
        // open.
        root.SetShellHooks(hooks);
        CI3DSurface::SetDrawnTextRecorder([this](const CI3DSurface::SDrawnText& drawn) { texts.push_back(drawn); });
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
    void BeforeRootCloses() override {
        // The recorder is static and its function points at this fixture; left in place, it would
        // write into a destroyed object at a later draw.
        CI3DSurface::SetDrawnTextRecorder({});
        root.CloseAllScreens();
        root.SetShellHooks({});
    }

    static std::string Page(const std::string& text) { return CRichTextWriter().Add(text).Build(); }
    // Call it before Open, which reads the script. The archive gets the same three entries each
    // time, so a page that names another one, such as "gone", has no text.
    void WriteOutro(const std::vector<SCreditsPage>& pages) {
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"p1", Page("Still page")}, {"p2", Page("Rolling page")}, {"p3", Page("Cast")}};
        zoneDir.WriteFile("res/outro.res", BuildOutroArchive(pages, entries));
    }
    // The root owns the screen from the push on, so the reference is good only until the root
    // removes it; the tests stop using it before root.Update(). The tag, "Titles" or "Crdt",
    // begins the section names of the movies.
    CCreditsScreen& Open(bool fromMenu) {
        auto screen = std::make_unique<CCreditsScreen>(root, fromMenu, fromMenu ? "Titles" : "Crdt", world);
        screen->SetClientTime([this] { return now; });
        CCreditsScreen& made = *screen;
        root.PushScreen(std::move(screen), false, false);
        return made;
    }
    // One frame at client time t.
    void DrawAt(CCreditsScreen& credits, float t) {
        // Set before the draw, which reads it through the function given in Open to decide whether
        // the next page is due.
        now = t;
        credits.Draw(GetVisualizator());
    }
    // Cutting each character to one byte is enough for the plain ASCII of the test pages. The
    // document ends its text with a line break, hence the "\n" in the expected texts.
    std::string ShownText(const CCreditsScreen& credits) const {
        const CRichTextDocument* document = credits.GetPageView()->GetDocument();
        if (document == nullptr)
            return {};
        std::string out;
        for (char32_t c : document->GetPlainText())
            out += static_cast<char>(c);
        return out;
    }

    CallLog calls;
    std::vector<std::string> movies;
    std::vector<CI3DSurface::SDrawnText> texts;
    float now = 0.0f;
};

TEST_F(CreditsScreenTest, StillPagesWaitTheirTimeAndRollingPagesRollUnderTheirTitleUntilGone) {
    WriteOutro({{false, "10", "p1", ""}, {true, "2000", "p2", "Title"}, {true, "20", "p3", "Cast"}});
    CCreditsScreen& credits = Open(true);
    EXPECT_EQ(movies, (std::vector<std::string>{"Titlesfin"}));
    ASSERT_EQ(credits.GetPages().size(), 3u);
    EXPECT_EQ(credits.GetCurrentPage(), 0u);

    // The page number counts the pages taken so far: 0 before the first frame, 1 while the first
    // page shows. That page is taken at time 1, not at opening, so its time of 10 runs out at 11.
    DrawAt(credits, 1.0f);
    EXPECT_EQ(credits.GetCurrentPage(), 1u);
    EXPECT_EQ(ShownText(credits), "Still page\n");
    EXPECT_FALSE(credits.GetPageView()->IsScrolling());
    EXPECT_EQ(credits.GetNextTime(), 11.0f);
    EXPECT_FALSE(credits.GetTitleSurface()->GetFlags() & CI3DSurface::kActive) << "a still page has no title";
    DrawAt(credits, 11.0f);
    EXPECT_EQ(credits.GetCurrentPage(), 1u) << "not beyond its time yet";

    // Drops what earlier frames drew, so that the one text expected below is the title drawn with
    // this page.
    texts.clear();
    DrawAt(credits, 11.5f);
    EXPECT_EQ(credits.GetCurrentPage(), 2u);
    EXPECT_EQ(ShownText(credits), "Rolling page\n");
    EXPECT_EQ(credits.GetPageView()->GetSpeed(), 2000.0f);
    EXPECT_EQ(credits.GetPageView()->GetScroll(), -4500) << "from just under the view";
    EXPECT_TRUE(credits.GetTitleSurface()->GetFlags() & CI3DSurface::kActive);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Title");
    EXPECT_EQ(texts[0].font, CCreditsScreen::kTitleFont);
    EXPECT_FALSE(credits.GetPageView()->IsSmoothing()) << "the credits draw their text unsmoothed";

    // 2000 twips a tick from -4500: it first fits at -2500 and stops past
    // 3000, at 3500, the fourth frame, which takes the next page.
    float t = 11.5f;
    int frames = 0;
    // The four frames bring the scroll to -2500, -500, 1500 and 3500. The limit on t ends the loop
    // should the page not move on.
    while (credits.GetCurrentPage() == 2u && t < 100.0f) {
        t += 1.0f;
        DrawAt(credits, t);
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(credits.GetCurrentPage(), 3u);
    EXPECT_EQ(credits.GetPageView()->GetSpeed(), 20.0f);
    EXPECT_EQ(credits.GetShownTitle(), "Cast");
    EXPECT_EQ(root.GetCloseResultCode(), 0) << "still going";
}

TEST_F(CreditsScreenTest, TheCreditsEndWhenPagesAndMovieAreDoneWithTheOutMovies) {
    WriteOutro({{false, "2", "p1", ""}});
    // The menu pass goes first because it closes its credits and leaves the probe on top for the
    // second pass. The outro pass leaves a request for the main menu in the game.
    for (const bool fromMenu : {true, false}) {
        movies.clear();
        CCreditsScreen& credits = Open(fromMenu);
        DrawAt(credits, 1.0f);
        EXPECT_FALSE(credits.IsFinished());
        // Taken at 1 with a time of 2, the page is over after 3, and there is no further page or
        // movie to wait for.
        DrawAt(credits, 3.5f);
        EXPECT_TRUE(credits.IsEnded()) << "no movie opened: it counts as ended";
        const std::string tag = fromMenu ? "Titles" : "Crdt";
        EXPECT_EQ(movies, (std::vector<std::string>{tag + "fin", tag + "fout"}));
        EXPECT_FALSE(root.HasCurrentScreen()) << "nothing drawn until the next screen";
        if (fromMenu) {
            EXPECT_EQ(root.GetCloseResultCode(), CCreditsScreen::kResultClosed);
            // The screen below hears of the closing, with its code, in this call.
            root.Update();
            EXPECT_EQ(calls.back(), "screen:child " + std::to_string(CCreditsScreen::kResultClosed));
            EXPECT_TRUE(root.HasCurrentScreen()) << "closing gives the screen-present flag back";
        } else {
            EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestMainMenu) << "the outro ends the game";
        }
    }
}

TEST_F(CreditsScreenTest, EnterEscSpaceOrAClickEndAtOnceWithoutTheOutMovies) {
    WriteOutro({{false, "100", "p1", ""}});
    struct SRow {
        const char* name;
        int32_t key; // 0 for a click
    };
    for (const SRow& row : {SRow{"Enter", 13}, SRow{"Esc", 27}, SRow{"Space", 32}, SRow{"click", 0}}) {
        movies.clear();
        root.CloseTopScreen(0);
        CCreditsScreen& credits = Open(true);
        DrawAt(credits, 1.0f);
        // Set back so that the 1 checked below comes from this key or click alone.
        credits.handled = 0;
        if (row.key != 0)
            credits.OnKeyDown(row.key, 1, 0);
        else
            credits.OnLButtonDown(0, 400, 300);
        EXPECT_TRUE(credits.IsEnded()) << row.name;
        EXPECT_EQ(credits.handled, 1) << row.name;
        EXPECT_EQ(root.GetCloseResultCode(), CCreditsScreen::kResultClosed) << row.name;
        EXPECT_EQ(movies, std::vector<std::string>{"Titlesfin"}) << row.name;
        root.Update();
    }
    CCreditsScreen& credits = Open(true);
    credits.handled = 0;
    root.CloseTopScreen(0);
    credits.OnKeyDown('A', 1, 0);
    EXPECT_FALSE(credits.IsEnded()) << "other keys do nothing";
}

TEST_F(CreditsScreenTest, AMissingPageKeepsTheLastTextAndAMissingScriptLeavesNoPages) {
    WriteOutro({{false, "1", "p1", ""}, {false, "1", "gone", ""}});
    CCreditsScreen& credits = Open(true);
    DrawAt(credits, 1.0f);
    EXPECT_EQ(ShownText(credits), "Still page\n");
    {
        CLogCapture log;
        DrawAt(credits, 2.5f);
        // The missing page still counts as taken; if it did not, the credits would stay at it.
        EXPECT_EQ(credits.GetCurrentPage(), 2u);
        EXPECT_EQ(ShownText(credits), "Still page\n");
        const std::string said = Joined(log.received);
        EXPECT_NE(said.find("outro.res: no page \"gone\"; the last text stays"), std::string::npos) << said;
    }
    // This takes the probe away as well, so a new one has to go under the next credits.
    root.CloseAllScreens();
    root.SetScreen(std::make_unique<CProbeScreen>(root, calls));

    std::filesystem::remove(zoneDir.Path() / "res" / "outro.res");
    // Starts before Open, because a missing archive is reported while the credits open and not at
    // the first draw.
    CLogCapture log;
    CCreditsScreen& bare = Open(true);
    EXPECT_TRUE(bare.GetPages().empty());
    const std::string said = Joined(log.received);
    EXPECT_NE(said.find("outro.res is missing; the credits show no pages"), std::string::npos) << said;
    DrawAt(bare, 1.0f);
    EXPECT_TRUE(bare.IsEnded()) << "no pages and no movie: done at the first frame";
}

} // namespace
