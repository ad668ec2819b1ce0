/*
 * Draws one page of the server list and the details of the selected row through the painter,
 * reading the list without changing it. DrawServerList goes from the fixed labels to the rows,
 * from the first visible one down, and ends with the details panel, which has one form for the
 * host row and another for a server. What the painter does not draw, such as the highlight bar and
 * the sort arrow, is gathered on the way into the figures it returns.
 */
#include "screens/ServerListDraw.h"

namespace {

constexpr int32_t kLineStep = 24;
constexpr int32_t kFirstLineY = 144; // virtual y of the first list line
// Lines start at 144 and step by 24, so 504 ends the page after (504 - 144) / 24 = 15 lines, the
// same number as CServerList::kVisibleRows; these must change together.
constexpr int32_t kListBottomY = 504;

uint32_t SourceColour(int32_t source) {
    switch (source) {
    case 1:
        return kServerListBookColour;
    case 2:
        return kServerListOtherColour;
    default:
        return kServerListTextColour;
    }
}

// Each column has a pair of modes, ascending then descending, so 3 and 4 both answer 242. Mode 0
// has no column, and the caller leaves it out.
int32_t ArrowX(int32_t mode) {
    if (mode <= 2)
        return 112;
    if (mode <= 4)
        return 242;
    if (mode <= 6)
        return 270;
    return 340;
}

// A mode outside the table answers the name of mode 0, which keeps the index inside the array. The
// reference points into texts.
const std::string& ModeName(const SServerListTexts& texts, int32_t mode) {
    return texts.modeNames[static_cast<size_t>(mode >= 0 && mode < CServerList::kSessionModes ? mode : 0)];
}

} // namespace

SServerListFigures DrawServerList(const CServerList& list, const SServerListTexts& texts, std::string_view hostName,
                                  int32_t maxPlayers, IServerListPainter& painter) {
    SServerListFigures figures;
    const auto& t = texts.connection;
    const auto& rows = list.GetRows();
    const auto count = static_cast<int32_t>(rows.size());
    const int32_t selected = list.GetSelectedRow();
    figures.host = selected == 0;

    painter.Text(t[10], {390, 345, 520, 365}, kServerListTextColour, kFormatCentre);
    painter.Text(t[11], {390, 369, 520, 389}, kServerListTextColour, kFormatCentre);
    painter.Text(t[12], {20, 8, 290, 29}, kServerListTextColour, kFormatLeft);
    painter.Text(t[13], {150, 8, 290, 29}, kServerListTextColour, kFormatLeft);
    painter.Text(t[14], {178, 8, 290, 29}, kServerListTextColour, kFormatLeft);
    painter.Text(t[15], {248, 8, 290, 29}, kServerListTextColour, kFormatLeft);

    const int32_t mode = list.GetSortMode();
    figures.arrowUpsideDown = mode % 2 != 0;
    if (mode != 0) {
        figures.arrowShown = true;
        figures.arrowX = ArrowX(mode);
    }
    painter.Line(8, 27, 270, 27, kServerListTextColour);

    SServerListRect rect{12, 35, 265, 56};
    // Counts virtual screen lines for the highlight, while rect counts surface lines for the text,
    // so both must move by the same step. A selected row outside the page leaves highlightY empty.
    int32_t y = kFirstLineY;
    for (int32_t row = list.GetFirstVisibleRow(); row >= 0 && row < count && y < kListBottomY; ++row) {
        const CServerRow& line = rows[static_cast<size_t>(row)];
        if (row == selected)
            figures.highlightY = y;
        const uint32_t colour = SourceColour(line.source);
        if (row == 0) {
            painter.Text(t[7] + " " + std::string(hostName), rect, colour, kFormatNoPrefix);
        } else {
            painter.Text(line.name, rect, colour, kFormatNoPrefix);
            SServerListRect column = rect;
            column.left = 142;
            painter.Text(std::to_string(line.players) + "/" + std::to_string(line.maxPlayers), column, colour,
                         kFormatLeft);
            column.left = 170;
            painter.Text(ModeName(texts, line.sessionMode), column, colour, kFormatLeft);
            column.left = 220;
            painter.Text(std::to_string(line.ping), column, colour, kFormatRight);
        }
        rect.top += kLineStep;
        rect.bottom += kLineStep;
        y += kLineStep;
    }

    // An empty list, or a selection not yet clamped, has no row to describe; the figures gathered
    // so far still go back.
    if (selected < 0 || selected >= count)
        return figures;
    SServerListRect panel{340, 20, 590, 44};
    const auto next = [&panel](int32_t lines = 1) {
        panel.top += kLineStep * lines;
        panel.bottom += kLineStep * lines;
    };
    const auto line = [&](const std::string& text) {
        painter.Text(text, panel, kServerListTextColour, kFormatLeft);
        next();
    };
    if (figures.host) {
        figures.modeChoiceShown = true;
        line(t[0]);
        line("");
        line(t[2] + " " + std::to_string(maxPlayers));
        line("");
        line(t[3]);
        panel.left = 390;
        for (const std::string& name : texts.modeNames)
            line(name);
        panel.top += 12;
        panel.bottom += 12;
        panel.left = 370;
        line(t[16]);
        line(t[17]);
        return figures;
    }
    const CServerRow& server = rows[static_cast<size_t>(selected)];
    line(t[0] + " " + server.name);
    line(t[1] + " " + std::to_string(server.players) + " / " + std::to_string(server.maxPlayers));
    line(t[3] + " " + ModeName(texts, server.sessionMode));
    // Every line the description makes moves the panel on, also those past the three drawn.
    const int32_t made = painter.WrappedText(t[4] + " " + server.description, panel, kDescriptionLines,
                                             kServerListTextColour, kFormatLeft);
    // The description starts at y 92, so two lines made put the address at 140. None made still
    // takes one line, or the address would land on the description's own place.
    next(made > 0 ? made : 1);
    line(t[5] + " " + FormatNetAddress(server.address));
    line(t[6] + " " + std::to_string(server.ping));
    if (server.password)
        line(t[21]);
    return figures;
}
