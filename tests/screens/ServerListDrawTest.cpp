/*
 * Draws a server list through a painter that records texts instead of putting them on a screen,
 * then checks their places, colours and formats. The fixture holds the entries, the list and the
 * painter: AddServers fills the entries and rebuilds the list from them, and Draw empties the
 * record and returns the figures of one drawing. Pointers from Find lead into that record, so they
 * must be used before the next Draw. The fixed texts are made of a letter and an index, so a found
 * string shows which text was used.
 */
#include "screens/ServerListDraw.h"

#include "net/SessionServerInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SDrawn {
    std::string text;
    SServerListRect rect;
    uint32_t colour = 0;
    uint32_t format = 0;
};

class CRecordingPainter : public IServerListPainter {
public:
    void Text(std::string_view text, const SServerListRect& rect, uint32_t colour, uint32_t format) override {
        drawn.push_back({std::string(text), rect, colour, format});
    }
    // Answers wrappedLines whatever the text is, so a test decides how many lines a text claims to
    // take and can check what is laid out below it.
    int32_t WrappedText(std::string_view text, const SServerListRect& rect, int32_t maxLines, uint32_t colour,
                        uint32_t format) override {
        drawn.push_back({std::string(text), rect, colour, format});
        maxLinesAsked = maxLines;
        return wrappedLines;
    }
    void Line(int32_t, int32_t, int32_t, int32_t, uint32_t) override { ++lines; }

    // Compares the whole text and returns the first match in drawing order, or null when nothing
    // equal was drawn.
    const SDrawn* Find(std::string_view text) const {
        for (const SDrawn& d : drawn)
            if (d.text == text)
                return &d;
        return nullptr;
    }

    std::vector<SDrawn> drawn;
    int32_t wrappedLines = 1;
    int32_t maxLinesAsked = 0;
    // Draw does not reset this count, so it has to be checked after a single drawing.
    int lines = 0;
};

// A text drawn as "t7 Arn" is connection text 7, a space and the player's name.
SServerListTexts Texts() {
    SServerListTexts texts;
    for (size_t i = 0; i < texts.connection.size(); ++i)
        texts.connection[i] = "t" + std::to_string(i);
    texts.modeNames = {"m0", "m1", "m2", "m3"};
    return texts;
}

struct CDrawFixture : ::testing::Test {
    // Sources cycle through 0, 1, 2 and modes through 0 to 3, so s1 has source 1, mode 1 and the
    // address 10.0.0.2. Numbering starts at 0 in each call, so a second call would repeat names
    // and addresses.
    void AddServers(int count) {
        for (int i = 0; i < count; ++i) {
            auto& e = entries.emplace_back();
            e.name = "s" + std::to_string(i);
            e.source = i % 3;
            e.mode = i % 4;
            e.players = 2;
            e.maxPlayers = 6;
            e.roundTripTime = 0.04f;
            e.quest = "quest";
            e.address = SNetAddress::Make({10, 0, 0, static_cast<uint8_t>(i + 1)}, 8888);
        }
        list.RebuildList([this](int32_t n) -> const CSessionServerInfo* {
            return n < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(n)] : nullptr;
        });
    }
    SServerListFigures Draw() {
        painter.drawn.clear();
        return DrawServerList(list, Texts(), "Arn", 4, painter);
    }
    std::vector<CSessionServerInfo> entries;
    CServerList list;
    CRecordingPainter painter;
};

TEST_F(CDrawFixture, ListLinesShowRowsInTheirSourceColours) {
    list.SetSortMode(1); // by name: s0, s1, s10 ... s19, s2 are the first 14
    AddServers(20);
    const SServerListFigures figures = Draw();
    EXPECT_TRUE(figures.host);
    EXPECT_EQ(figures.highlightY, 144);
    const SDrawn* host = painter.Find("t7 Arn");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->rect, (SServerListRect{12, 35, 265, 56}));
    EXPECT_EQ(host->format, kFormatNoPrefix);
    // Only 15 lines: the host row and 14 servers.
    int names = 0;
    // Among the drawn texts the format without prefix marks the name column, so counting it counts
    // the list lines.
    for (const SDrawn& d : painter.drawn)
        names += d.format == kFormatNoPrefix;
    EXPECT_EQ(names, 15);
    struct Case {
        const char* name;
        uint32_t colour;
    };
    for (const Case c :
         {Case{"s0", kServerListTextColour}, Case{"s1", kServerListBookColour}, Case{"s2", kServerListOtherColour}}) {
        const SDrawn* d = painter.Find(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->colour, c.colour) << c.name;
    }
    // The round trip of 0.04 seconds is shown as 40 milliseconds.
    const SDrawn* ping = painter.Find("40");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->format, kFormatRight);
    EXPECT_EQ(ping->rect.left, 220);
    EXPECT_EQ(painter.lines, 1);

    // Scrolled and a server selected: the bar follows the line it is on.
    list.MoveSelection(18);
    // Row 18 is the last of 15 visible lines, so the first visible row is 4 and the bar stands at
    // 144 + 24 * 14 = 480.
    EXPECT_EQ(Draw().highlightY, 144 + 24 * (18 - list.GetFirstVisibleRow()));
    EXPECT_EQ(painter.Find("t7 Arn"), nullptr);
}

TEST_F(CDrawFixture, SortArrowByMode) {
    AddServers(2);
    struct Case {
        int32_t mode;
        bool shown;
        int32_t x;
        bool upsideDown;
    };
    // Modes 1 and 2 sort the same column, so the arrow keeps its x of 112 and just turns over.
    // Mode 0 belongs to no column and shows no arrow.
    for (const Case c : {Case{0, false, 0, false}, Case{1, true, 112, true}, Case{2, true, 112, false},
                         Case{4, true, 242, false}, Case{5, true, 270, true}, Case{7, true, 340, true}}) {
        list.SetSortMode(c.mode);
        const SServerListFigures figures = Draw();
        EXPECT_EQ(figures.arrowShown, c.shown) << c.mode;
        EXPECT_EQ(figures.arrowX, c.x) << c.mode;
        EXPECT_EQ(figures.arrowUpsideDown, c.upsideDown) << c.mode;
    }
}

TEST_F(CDrawFixture, DetailsOfTheHostRowAndOfAServer) {
    AddServers(3);
    SServerListFigures figures = Draw();
    EXPECT_TRUE(figures.modeChoiceShown);
    ASSERT_NE(painter.Find("t2 4"), nullptr);
    EXPECT_EQ(painter.Find("t2 4")->rect.top, 20 + 48);
    ASSERT_NE(painter.Find("m3"), nullptr);
    EXPECT_EQ(painter.Find("m3")->rect.left, 390);
    ASSERT_NE(painter.Find("t16"), nullptr);
    EXPECT_EQ(painter.Find("t16")->rect.top, 20 + 24 * 9 + 12);
    EXPECT_EQ(painter.Find("t16")->rect.left, 370);

    // Entry 1 becomes row 2, because the host row takes row 0 and s0 with source 0 sorts ahead of
    // it.
    entries[1].password = 1;
    entries[1].quest = "a long description";
    list.RebuildList([this](int32_t n) -> const CSessionServerInfo* {
        return n < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(n)] : nullptr;
    });
    list.SetSelectedRow(2);
    list.ClampSelection();
    painter.wrappedLines = 5;
    figures = Draw();
    EXPECT_FALSE(figures.host);
    EXPECT_FALSE(figures.modeChoiceShown);
    const SDrawn* description = painter.Find("t4 a long description");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(painter.maxLinesAsked, kDescriptionLines);
    const SDrawn* address = painter.Find("t5 10.0.0.2:8888");
    ASSERT_NE(address, nullptr);
    // The address is placed by the line count the painter returned, not by the limit it was given:
    // 5 * 24 = 120 below the description.
    EXPECT_EQ(address->rect.top - description->rect.top, 5 * 24); // five lines made, three drawn
    ASSERT_NE(painter.Find("t1 2 / 6"), nullptr);
    ASSERT_NE(painter.Find("t3 m1"), nullptr);
    ASSERT_NE(painter.Find("t21"), nullptr);
}

} // namespace
