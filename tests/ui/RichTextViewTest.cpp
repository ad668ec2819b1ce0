// The rich text view: the RTF reader's text, styles and refusals, the line
// breaking in twips, and the view's roll from below with its end mark, the
// fraction kept between frames, still texts, broken pages that keep the last
// text, and glyphs drawn with or without smoothing.

#include "ui/RichTextView.h"

#include "core/MappedResource.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/RichTextWriter.h"
#include "tests/ui/InterfaceMetricsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;

// The span borrows the string's storage and copies nothing, so the string must live until the
// reader has finished with it. A temporary passed straight into the call does, because it lasts to
// the end of the full expression.
std::span<const std::byte> Bytes(const std::string& text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// Turns the reader's two results, an optional document and a reason, into one return value. The
// reason is copied out whether or not the read succeeded, so table tests can print it with a
// failed row.
std::optional<CRichTextDocument> Read(const std::string& text, std::string* error = nullptr) {
    std::string reason;
    std::optional<CRichTextDocument> document = CRichTextDocument::Read(Bytes(text), reason);
    if (error != nullptr)
        *error = reason;
    return document;
}

// Encodes by hand in one, two or three bytes, which covers code points up to U+FFFF. U+00E9 takes
// the middle branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. U+20AC takes the last one and
// gives E2 82 AC.
std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string FontFolder() {
    return std::filesystem::path(QV_TEST_SERIF_FONT_FILE).parent_path().string();
}

TEST(RichTextDocumentTest, ReadsTheTextOfTheSubset) {
    struct SRow {
        const char* name;
        std::string rtf;
        std::string text; // UTF-8, paragraphs ended by '\n'
    };
    const SRow rows[] = {
        {"paragraphs", R"({\rtf1\ansi Hello\par World})", "Hello\nWorld\n"},
        {"line breaks and tabs", R"({\rtf1 a\line b\tab c})", "a\nb\tc\n"},
        {"escaped specials", R"({\rtf1 \{x\} \\})", "{x} \\\n"},
        {"code page byte", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "caf\xC3\xA9\n"},
        {"another code page", R"({\rtf1\ansi\ansicpg1251 \'e9})", "\xD0\xB9\n"},
        {"the font's character set", R"({\rtf1{\fonttbl{\f1\fcharset204 Cyr;}}\f1 \'e9})", "\xD0\xB9\n"},
        {"two-byte code page", R"({\rtf1\ansicpg932 \'82\'a0})", "\xE3\x81\x82\n"},
        {"unicode with its stand-in", R"({\rtf1 \u233?x})", "\xC3\xA9x\n"},
        {"negative unicode", R"({\rtf1 \u-4064?})", "\xEF\x80\xA0\n"},
        {"two stand-ins", R"({\rtf1\uc2 \u8364\'80\'80 x})", "\xE2\x82\xAC x\n"},
        {"no stand-in", R"({\rtf1\uc0 \u8364 x})", "\xE2\x82\xACx\n"},
        {"starred groups skipped", R"({\rtf1 a{\*\shpinst{b}}c})", "ac\n"},
        {"tables and information skipped",
         R"({\rtf1{\fonttbl{\f0 Serif;}}{\colortbl;\red1\green2\blue3;}{\info{\title T}}{\stylesheet{\s0 N;}}x})",
         "x\n"},
        {"binary data skipped", "{\\rtf1 a\\bin3 {}\\b}", "ab\n"},
        {"text after the outer group", R"({\rtf1 a}trailing)", "a\n"},
        {"CR and LF are no text", "{\\rtf1 a\r\nb}", "ab\n"},
        {"empty document", R"({\rtf1})", "\n"},
    };
    for (const SRow& row : rows) {
        std::string error;
        const std::optional<CRichTextDocument> document = Read(row.rtf, &error);
        // Fatal, because the next line dereferences the document; a refused row therefore ends the
        // test with the reader's own reason.
        ASSERT_TRUE(document.has_value()) << row.name << ": " << error;
        EXPECT_EQ(Utf8(document->GetPlainText()), row.text) << row.name;
    }
}

TEST(RichTextDocumentTest, StylesFollowGroupsAndParagraphs) {
    // The colour table starts with a bare semicolon, which fills entry 0, so \cf1 is the red and
    // \cf2 the blue. No \deff is given, and the expectations below take \f0 as the default font.
    // The third paragraph asks for \cf9 and \f7, which neither table holds.
    const auto document = Read(R"({\rtf1{\fonttbl{\f0\froman A;}{\f1\fswiss B;}{\f2\fmodern C;}})"
                               R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                               R"(\qc\f1\fs40\cf1 big {\b\i\cf2 bold} back\par)"
                               R"(\pard\plain\qr plain\par \cf9\f7 odd})");
    ASSERT_TRUE(document.has_value());
    const auto& paragraphs = document->GetParagraphs();
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0].align, ERichTextAlign::Center);
    // Three runs: "big " before the inner group, "bold" inside it and " back" after it. A run ends
    // where the style changes, and the indexing below needs the count to be right.
    ASSERT_EQ(paragraphs[0].runs.size(), 3u);
    // Colours keep red in the lowest byte: \red255 is 0x0000FF and \blue255 is 0xFF0000. Sizes are
    // in half points, as \fs gives them, so 40 is a 20 point font.
    const SRichTextStyle big{ERichTextFamily::Swiss, 40, false, false, 0x0000FF};
    EXPECT_EQ(paragraphs[0].runs[0].style, big);
    EXPECT_EQ(paragraphs[0].runs[1].style, (SRichTextStyle{ERichTextFamily::Swiss, 40, true, true, 0xFF0000}));
    EXPECT_EQ(paragraphs[0].runs[2].style, big) << "the group's end brings the style back";
    EXPECT_EQ(paragraphs[1].align, ERichTextAlign::Right);
    // \pard and \plain drop the centring, the font, the size and the colour of the paragraph
    // before. What remains is the default font at 24 half points, with the \qr that follows them.
    EXPECT_EQ(paragraphs[1].runs[0].style, (SRichTextStyle{ERichTextFamily::Roman, 24, false, false, 0}));
    // A colour or font the tables lack: auto colour, the default font.
    EXPECT_EQ(paragraphs[2].runs[0].style.colour, CRichTextDocument::kAutoColour);
    EXPECT_EQ(paragraphs[2].runs[0].style.family, ERichTextFamily::Roman);
    // "big bold back" 13, "plain" 5, "odd" 3, each with its paragraph's end.
    EXPECT_EQ(document->GetLength(), 14 + 6 + 4);

    // A last paragraph without its \par keeps what its text had, though the group closed.
    const auto unended = Read(R"({\rtf1 {\qr\fs40 right}})");
    ASSERT_TRUE(unended.has_value());
    EXPECT_EQ(unended->GetParagraphs()[0].align, ERichTextAlign::Right);
    EXPECT_EQ(unended->GetParagraphs()[0].markStyle.halfPoints, 40);
}

TEST(RichTextDocumentTest, RefusesBrokenTextsWithTheReason) {
    struct SRow {
        const char* name;
        std::string rtf;
        const char* reason;
    };
    // Limits are passed by a clear margin: 301 nested groups against 256, 40 letters against 32,
    // 11 digits against 10. Byte positions count from 0: in the bad hex row "{\rtf1 " fills bytes
    // 0 to 6, so the backslash is byte 7. The cut off row opens two groups and closes one, which
    // leaves the one its message counts.
    const SRow rows[] = {
        {"empty", "", "not a rich text"},
        {"plain text", "Hello", "not a rich text"},
        {"cut off", R"({\rtf1 a{\b b})", "ends inside 1 open group"},
        {"bad hex", R"({\rtf1 \'4g})", "byte 7: \\' without two hexadecimal digits"},
        {"short hex", "{\\rtf1 \\'4", "\\' without two hexadecimal digits"},
        {"backslash at the end", "{\\rtf1 \\", "a backslash ends the text"},
        {"deep groups", "{\\rtf1 " + std::string(300, '{') + std::string(300, '}') + "}", "nested deeper than 256"},
        {"long word", "{\\rtf1 \\" + std::string(40, 'a') + "}", "longer than 32 letters"},
        {"long number", R"({\rtf1 \fs12345678901 x})", "longer than 10 digits"},
        {"binary past the end", R"({\rtf1 \bin99 x})", "runs past the end"},
    };
    for (const SRow& row : rows) {
        std::string error;
        EXPECT_FALSE(Read(row.rtf, &error).has_value()) << row.name;
        // Looks for a part of the message only, so a row may leave out the byte position that the
        // full text can carry.
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
}

TEST(RichTextDocumentTest, TheWriterRoundTripsAnyText) {
    // Braces and the backslash are RTF syntax and the last two characters lie outside ASCII, so
    // the text comes back intact only if the writer escapes them all.
    const std::string text = "A {brace} \\ back\xC3\xA9 \xE2\x82\xAC";
    const auto document = Read(CRichTextWriter().Add(SRichTextPara{text, 'c', 30, true}).Build());
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(Utf8(document->GetPlainText()), text + "\n");
    EXPECT_EQ(document->GetParagraphs()[0].align, ERichTextAlign::Center);
    EXPECT_TRUE(document->GetParagraphs()[0].runs[0].style.bold);
}

// ---- Layout ----

class RichTextLayoutTest : public ::testing::Test {
protected:
    // The sum of the plain advances, blanks included, turned from pixels into twips. It reads the
    // same font set that Lay builds with, so expected positions and laid out ones rest on the same
    // metrics. 24 half points is the size a text has when it sets none.
    int32_t Width(const std::string& text, int32_t halfPoints = 24) {
        const platform::CTextFont* font = fonts.Find({ERichTextFamily::Roman, halfPoints});
        int32_t width = 0;
        for (char c : text)
            width += font->GetAdvance(static_cast<char32_t>(c)) * CRichTextFontSet::kTwipsPerPixel;
        return width;
    }
    // Callers must pass a text the reader accepts, since the document is dereferenced after a
    // check that does not stop the test. The document ends with this call, and only the layout
    // goes back to the caller.
    CRichTextLayout Lay(const std::string& rtf, int32_t width) {
        const auto document = Read(rtf);
        EXPECT_TRUE(document.has_value());
        CRichTextLayout layout;
        layout.Build(*document, width, fonts);
        return layout;
    }
    // The characters of each line as laid out.
    static std::vector<std::string> Lines(const CRichTextLayout& layout) {
        // Blanks have no glyph in a line, so "aaa bbb ccc" comes back as "aaabbbccc". Codes are
        // narrowed to char, which suits the ASCII texts used here.
        std::vector<std::string> out;
        for (const SRichTextLine& line : layout.GetLines()) {
            std::string text;
            for (const SRichTextGlyph& glyph : layout.GetGlyphs(line))
                text += static_cast<char>(glyph.code);
            out.push_back(text);
        }
        return out;
    }

    CRichTextFontSet fonts{FontFolder(), QV_TEST_SERIF_FONT_FILE};
};

TEST_F(RichTextLayoutTest, LinesBreakAtBlanksAndLongWordsBetweenCharacters) {
    struct SRow {
        const char* name;
        std::string text;
        int32_t width;
        std::vector<std::string> lines;
    };
    // Widths are measured, not written as numbers, so the rows hold for whatever advances the font
    // has. With room for exactly "aaa" the four blanks run past the edge and open no line of their
    // own. With no width at all each line still takes one character, so the breaking always moves
    // on.
    const SRow rows[] = {
        {"all on one line", "aaa bbb ccc", Width("aaa bbb ccc"), {"aaabbbccc"}},
        {"two words fit", "aaa bbb ccc", Width("aaa bbb") + 1, {"aaabbb", "ccc"}},
        {"blanks hang past the edge", "aaa    bbb", Width("aaa"), {"aaa", "bbb"}},
        {"a long word breaks", "abcdefgh", Width("abcd"), {"abcd", "efgh"}},
        {"line break", "ab\ncd", Width("abcdef"), {"ab", "cd"}},
        {"no room at all", "ab", 0, {"a", "b"}},
    };
    for (const SRow& row : rows) {
        // A raw newline is no text to the reader, so the "ab\ncd" row depends on the escaping to
        // turn it into a line break.
        const CRichTextLayout layout =
            Lay("{\\rtf1\\f0 " + EscapeRichText(row.text) + "}", row.width);
        EXPECT_EQ(Lines(layout), row.lines) << row.name;
    }
}

TEST_F(RichTextLayoutTest, AlignmentPlacesTheLineAndTheTallestFontSetsItsHeight) {
    const int32_t page = 20000;
    const int32_t text = Width("word");
    struct SRow {
        const char* code;
        int32_t firstX;
    };
    // The room left over is page - text: none of it goes before a left aligned line, half before a
    // centred one and all of it before a right aligned one.
    for (const SRow& row : {SRow{"ql", 0}, SRow{"qc", (page - text) / 2}, SRow{"qr", page - text}}) {
        const CRichTextLayout layout = Lay(std::string("{\\rtf1\\") + row.code + " word}", page);
        ASSERT_EQ(layout.GetLines().size(), 1u);
        EXPECT_EQ(layout.GetGlyphs(layout.GetLines()[0])[0].x, row.firstX) << row.code;
    }
    // The 200 spare twips are what justifying has to spread over the first line, yet are too few
    // for another blank and "dd". The second line ends at \line and the third with the paragraph,
    // so the two cases that must stay unstretched are both here.
    const CRichTextLayout justified = Lay("{\\rtf1\\qj aa bb cc dd ee\\line ff gg}", Width("aa bb cc") + 200);
    ASSERT_EQ(Lines(justified), (std::vector<std::string>{"aabbcc", "ddee", "ffgg"}));
    // Glyph x is a left edge, so the last glyph's own advance is added to get the line's right
    // end. Since blanks have no glyph, index 2 in the next two lines is the first letter of the
    // second word, and its x shows whether the blank was widened.
    const auto first = justified.GetGlyphs(justified.GetLines()[0]);
    EXPECT_EQ(first.back().x + Width("c"), Width("aa bb cc") + 200) << "a full line reaches the right edge";
    EXPECT_EQ(justified.GetGlyphs(justified.GetLines()[1])[2].x, Width("dd ")) << "the line before a break is not";
    EXPECT_EQ(justified.GetGlyphs(justified.GetLines()[2])[2].x, Width("ff ")) << "nor the paragraph's last";

    // One line mixes 24 and 72 half points and the next has only the small size. The first must be
    // as high as the big font, and the second starts right below it. Font heights are in pixels,
    // hence the 15 twips each.
    const CRichTextLayout mixed = Lay("{\\rtf1 small {\\fs72 BIG}\\par small}", page);
    ASSERT_EQ(mixed.GetLines().size(), 2u);
    const platform::CTextFont* big = fonts.Find({ERichTextFamily::Roman, 72});
    const platform::CTextFont* small = fonts.Find({ERichTextFamily::Roman, 24});
    EXPECT_EQ(mixed.GetLines()[0].height, big->GetHeight() * 15);
    EXPECT_EQ(mixed.GetLines()[1].height, small->GetHeight() * 15);
    EXPECT_EQ(mixed.GetLines()[1].top, big->GetHeight() * 15);
    EXPECT_EQ(mixed.GetHeight(), (big->GetHeight() + small->GetHeight()) * 15);
}

TEST_F(RichTextLayoutTest, TheFirstCharacterBeyondAPageIsThatOfTheFirstLineThatDoesNotFit) {
    const CRichTextLayout layout = Lay("{\\rtf1 ab\\par\\par cde\\par f}", 100000);
    ASSERT_EQ(layout.GetLines().size(), 4u);
    const int32_t line = layout.GetLines()[0].height;
    // Each paragraph's end counts as a character: "ab" takes 0 to 2, the empty paragraph 3, "cde"
    // 4 to 7 and "f" 8 and 9, so the length is 10. A page of exactly n lines yields the start of
    // line n + 1; when everything fits the answer is the length itself, and a negative page gives
    // 0.
    EXPECT_EQ(layout.GetLength(), 10);
    EXPECT_EQ(layout.FirstCharBeyond(line - 1), 0);
    EXPECT_EQ(layout.FirstCharBeyond(line), 3) << "the empty paragraph starts after \"ab\" and its end";
    EXPECT_EQ(layout.FirstCharBeyond(2 * line), 4);
    EXPECT_EQ(layout.FirstCharBeyond(3 * line), 8);
    EXPECT_EQ(layout.FirstCharBeyond(4 * line), 10);
    EXPECT_EQ(layout.FirstCharBeyond(-5000), 0);
}

// ---- The view ----

class RichTextViewTest : public ::testing::Test {
protected:
    // The credits' page view at 800 x 600.
    CRichTextView& MakeView() {
        // The rectangle is 780 by 300 pixels, which at 15 twips a pixel makes the 11700 by 4500
        // that the tests count with. A second call would destroy the first view and leave earlier
        // references dangling.
        view = std::make_unique<CRichTextView>(ui.root, SRect{10, 150, 790, 450});
        return *view;
    }
    static std::string ShortText() { return CRichTextWriter().Add("One short line").Build(); }
    static std::string LongText(int paragraphs) {
        CRichTextWriter writer;
        for (int i = 0; i < paragraphs; ++i)
            writer.Add("Line " + std::to_string(i));
        return writer.Build();
    }
    // Every pixel colour of the surface but the background.
    std::set<uint32_t> TextColours() {
        // A set, so its size is the number of different shades and not of pixels; smoothed and
        // unsmoothed text are told apart by it.
        std::set<uint32_t> colours;
        for (int32_t y = 0; y < view->GetHeight(); ++y)
            for (int32_t x = 0; x < view->GetWidth(); ++x)
                if (const uint32_t pixel = view->GetPixel(x, y); pixel != CRichTextView::kBackground)
                    colours.insert(pixel);
        return colours;
    }
    // The first row holding a text pixel, -1 for none.
    int32_t FirstTextRow() {
        // Rows are scanned from the top down, so the first hit is the topmost row with text.
        for (int32_t y = 0; y < view->GetHeight(); ++y)
            for (int32_t x = 0; x < view->GetWidth(); ++x)
                if (view->GetPixel(x, y) != CRichTextView::kBackground)
                    return y;
        return -1;
    }

    // Declared before the view, so it is destroyed after it: the view is built on this interface's
    // root.
    CRecordedInterface ui;
    std::unique_ptr<CRichTextView> view;
};

TEST_F(RichTextViewTest, FromBelowTheTextMovesItsSpeedEachTickAndKeepsTheFraction) {
    CRichTextView& page = MakeView();
    EXPECT_EQ(page.GetTwipsWidth(), 11700);
    EXPECT_EQ(page.GetTwipsHeight(), 4500);
    ASSERT_TRUE(page.StreamIn(Bytes(LongText(40))));
    struct SRow {
        float speed;
        bool fromBelow;
        float tick; // client ticks a frame
        int frames;
        int32_t scroll;
    };
    // Each offset is the start plus speed * tick * frames: 7 * 1 * 3 = 21 twips above -4500, 1 *
    // 0.125 * 80 = 10 and 0.5 * 0.25 * 16 = 2 from the top.
    const SRow rows[] = {
        {20.0f, true, 1.0f, 1, -4500 + 20},
        {7.0f, true, 1.0f, 3, -4500 + 21},
        // Eight frames a tick: a truncation every frame would never leave the top.
        {1.0f, false, 0.125f, 80, 10},
        {0.5f, false, 0.25f, 16, 2},
    };
    for (const SRow& row : rows) {
        // The last argument is the client time the roll starts at, and Update takes absolute times
        // as well, so now must begin at the same 100. One view serves all rows, and the start puts
        // its offset back each time.
        page.StartScroll(row.speed, row.fromBelow, 100.0f);
        // From below means one page height above offset 0, which puts the text's top at the lower
        // edge of the view.
        const double start = row.fromBelow ? -4500.0 : 0.0;
        EXPECT_EQ(page.GetScroll(), static_cast<int32_t>(start));
        float now = 100.0f;
        for (int frame = 0; frame < row.frames; ++frame) {
            now += row.tick;
            page.Update(now);
        }
        EXPECT_NEAR(page.GetExactScroll(), start + row.speed * row.tick * row.frames, 0.01) << row.speed;
        EXPECT_EQ(page.GetScroll(), row.scroll) << row.speed;
    }
}

TEST_F(RichTextViewTest, AShortTextMarksItsEndAtTheFirstRenderAndStops5500TwipsPastIt) {
    CRichTextView& page = MakeView();
    ASSERT_TRUE(page.StreamIn(Bytes(ShortText())));
    page.StartScroll(20.0f, true, 0.0f);
    page.Update(1.0f);
    EXPECT_EQ(page.GetEndMark(), -4480);
    float now = 1.0f;
    // The mark is -4480, so the limit is 1020. Steps of 20 land on it exactly and the roll goes
    // on; the next step, to 1040, stops it. That happens at time 277, so the bound of 1000 only
    // keeps a roll that never stops from hanging the test.
    while (page.IsScrolling() && now < 1000.0f) {
        EXPECT_LE(page.GetScroll(), -4480 + 5500) << "still rolling at or below the mark plus the page";
        now += 1.0f;
        page.Update(now);
    }
    EXPECT_FALSE(page.IsScrolling());
    EXPECT_EQ(page.GetScroll(), -4480 + 5500 + 20) << "the first step past the mark stops it";
    EXPECT_EQ(page.GetEndMark(), 0);
    EXPECT_EQ(FirstTextRow(), -1) << "nothing of the text is left on the surface";
}

TEST_F(RichTextViewTest, ALongTextMarksItsEndOnceItsLastLineFitsTheExtendedPage) {
    CRichTextView& page = MakeView();
    ASSERT_TRUE(page.StreamIn(Bytes(LongText(60))));
    const int32_t height = page.GetLayout().GetHeight();
    // More than two pages of text, so that the end can't fit at the start and the roll has some
    // way to go before the mark is set.
    ASSERT_GT(height, 4500 * 2);
    EXPECT_EQ(page.GetEndMark(), 0) << "not all of it fitted at the top";
    page.StartScroll(100.0f, false, 0.0f);
    float now = 0.0f;
    // An end mark of 0 stands for none yet, which is also what a stopped roll goes back to.
    while (page.GetEndMark() == 0 && now < 1000.0f) {
        now += 1.0f;
        page.Update(now);
    }
    // The extended page is the view's 4500 twips plus 1000. With steps of 100 the mark is the
    // first offset at or past height - 5500: a text 16560 twips high would be marked at 11100,
    // since 11000 + 5500 falls short of it.
    EXPECT_GE(page.GetEndMark() + 4500 + 1000, height);
    EXPECT_LT(page.GetEndMark() - 100 + 4500 + 1000, height) << "one step earlier it did not fit";
    EXPECT_EQ(page.GetLastFit(), page.GetTextLength());
}

TEST_F(RichTextViewTest, AStillTextStaysWhereItIsAndIsNotDrawnAgain) {
    CRichTextView& page = MakeView();
    ASSERT_TRUE(page.StreamIn(Bytes(ShortText())));
    page.StartScroll(0.0f, false, 5.0f);
    // Counted after the start, so any drawing done by StreamIn or StartScroll is left out and only
    // what Update adds would show.
    const uint32_t renders = page.GetRenderCount();
    page.Update(50.0f);
    EXPECT_EQ(page.GetScroll(), 0);
    EXPECT_EQ(page.GetRenderCount(), renders);
    EXPECT_GE(FirstTextRow(), 0) << "the still text shows";
}

TEST_F(RichTextViewTest, ABrokenOrMissingPageKeepsTheLastText) {
    CRichTextView& page = MakeView();
    ASSERT_TRUE(page.StreamIn(Bytes(ShortText())));
    const std::u32string before = page.GetDocument()->GetPlainText();
    // An unchanged count shows that the refused text never reached the layout, beyond the old
    // document still being there.
    const uint32_t layouts = page.GetLayoutCount();
    {
        // The capture lives in a block of its own, so it holds the messages of this one refusal
        // and ends before the archive part.
        CLogCapture log;
        EXPECT_FALSE(page.StreamIn(Bytes("{\\rtf1 cut"), "outro.res: p2"));
        ASSERT_FALSE(log.received.empty());
        EXPECT_NE(log.received[0].find("outro.res: p2: "), std::string::npos) << log.received[0];
        EXPECT_NE(log.received[0].find("open group"), std::string::npos) << log.received[0];
    }
    EXPECT_EQ(page.GetDocument()->GetPlainText(), before);
    EXPECT_EQ(page.GetLayoutCount(), layouts);

    CResourceArchiveWriter writer;
    writer.Add("p1", LongText(3));
    // Declared ahead of the archive attached to it, so the bytes outlive the archive.
    std::vector<std::byte> image = writer.Build();
    CMappedResource archive;
    ASSERT_TRUE(archive.AttachMemory(image, "outro.res"));
    // A name the archive lacks gives false and leaves the text alone, just as a page that can't be
    // read does.
    EXPECT_FALSE(page.LoadText(archive, "missing"));
    EXPECT_EQ(page.GetDocument()->GetPlainText(), before);
    EXPECT_TRUE(page.LoadText(archive, "p1"));
    EXPECT_EQ(Utf8(page.GetDocument()->GetPlainText()), "Line 0\nLine 1\nLine 2\n");
    EXPECT_EQ(archive.GetOpenEntryCount(), 0u) << "the entry went back to the archive";
}

TEST_F(RichTextViewTest, TextIsDrawnWhereTheOffsetPutsItAndUnsmoothedInItsOwnColour) {
    CRichTextView& page = MakeView();
    const std::string text =
        CRichTextWriter().Add(SRichTextPara{"Smooth edges", 'c', 40, false, false, 0x40C0F0}).Build();
    ASSERT_TRUE(page.StreamIn(Bytes(text)));
    // Read straight after StreamIn, with no Update between, so the text must already be on the
    // surface at offset 0. The row serves as the base for the shift measured below.
    const int32_t atTop = FirstTextRow();
    ASSERT_GE(atTop, 0);
    EXPECT_GT(TextColours().size(), 2u) << "smoothed edges blend";

    page.SetSmoothing(false);
    page.StartScroll(30.0f, true, 0.0f);
    page.Update(100.0f); // 3000 twips: the text's top 1500 twips under the surface's
    // The offset is -4500 + 30 * 100 = -1500, and 1500 twips at 15 a pixel move the text down by
    // 100 rows.
    EXPECT_EQ(FirstTextRow(), atTop + 100);
    // The text colour has red in its low byte and a surface pixel has it in the high one, so
    // 0x40C0F0 appears as 0xF0C040. A single colour in the set means no pixel was blended with the
    // background.
    EXPECT_EQ(TextColours(), (std::set<uint32_t>{0xF0C040})) << "every pixel in the text's colour whole";
}

} // namespace
