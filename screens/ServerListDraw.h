#pragma once

// Drawing of the server list into the connect screen's surface 0, which
// covers the virtual rectangle (100, 100)-(700, 500): the button labels, the
// column headers and their rule, up to 15 lines of rows and the details panel
// of the selected row. Text goes through IServerListPainter, which the screen
// implements over its surface (font 1 with the shadow); where the figures of
// the screen go (highlight bar, sort arrow, host controls, mode choice) comes
// back as SServerListFigures for the screen to place.

#include "screens/ServerList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SServerListRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const SServerListRect&) const = default;
};

// Colours of the list (0x00BBGGRR as the surface takes them).
inline constexpr uint32_t kServerListTextColour = 0xA7D7E4;
inline constexpr uint32_t kServerListBookColour = 0x31B3FF;
inline constexpr uint32_t kServerListOtherColour = 0x31E3EE;
// Text formats.
inline constexpr uint32_t kFormatLeft = 0;
inline constexpr uint32_t kFormatCentre = 1;
inline constexpr uint32_t kFormatRight = 2;
inline constexpr uint32_t kFormatNoPrefix = 0x800;

class IServerListPainter {
public:
    virtual ~IServerListPainter() = default;
    virtual void Text(std::string_view text, const SServerListRect& rect, uint32_t colour, uint32_t format) = 0;
    // Draws at most maxLines of the wrapped text; answers how many lines it made.
    virtual int32_t WrappedText(std::string_view text, const SServerListRect& rect, int32_t maxLines, uint32_t colour,
                                uint32_t format) = 0;
    // A one-pixel line between two surface points.
    virtual void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) = 0;
};

// The screen's texts: the 22 connection texts and the four mode names.
struct SServerListTexts {
    std::array<std::string, 22> connection;
    std::array<std::string, CServerList::kSessionModes> modeNames;
};

struct SServerListFigures {
    bool host = false;                 // host controls (name box, players bar, boxes 4 and 5) shown
    std::optional<int32_t> highlightY; // the highlight bar's virtual y, when the selection is in view
    bool arrowShown = false;           // with sort mode 0 the arrow keeps its visibility
    int32_t arrowX = 0;                // virtual x of the sort arrow, at y 116
    bool arrowUpsideDown = false;      // odd (ascending) modes
    bool modeChoiceShown = false;
};

// Lines of the details panel drawn below the description at most.
inline constexpr int32_t kDescriptionLines = 3;

SServerListFigures DrawServerList(const CServerList& list, const SServerListTexts& texts, std::string_view hostName,
                                  int32_t maxPlayers, IServerListPainter& painter);
