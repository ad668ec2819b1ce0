#pragma once

// Breaks a received chat text into the lines the chat window shows.
//
// A chat text carries colour codes: "^" and a digit 0..7 select the colour
// of what follows (bit 4 red, bit 2 green, bit 1 blue: 0 black, 4 red, 7
// white); text before the first code is white, and a "^" followed by
// anything else, or ending the text, stands for "^7" (the character after it
// is dropped). Codes take no room. Lines break after blanks; a word wider
// than the limit is cut into pieces that fit. A double-byte character of the
// code page is one character: its trail byte is never read as a code or a
// blank.
//
// The texts come from other players: control bytes are dropped, blanks at
// the end of a line are not kept, and each line keeps the colour the text
// had where it was cut. No line is wider than the limit unless a single
// character is.

#include "platform/TextContext.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SChatLineText {
    // A run of one colour (COLORREF) of the visible text.
    struct SPiece {
        uint32_t colorRef = 0;
        std::string text;
        bool operator==(const SPiece&) const = default;
    };
    // The line with its codes: a code wherever the colour changes, none for
    // white at its start.
    std::string coded;
    std::string visible;
    std::vector<SPiece> pieces;
};

// The width of a visible text, in the limit's units.
using ChatTextWidth = std::function<int32_t(std::string_view visible)>;

// The COLORREF of a colour code's digit ('0'..'7'; any other is white).
uint32_t ChatCodeColor(char digit);

std::vector<SChatLineText> WrapChatMessage(std::string_view text, const platform::CCodePage& page,
                                           const ChatTextWidth& width, int32_t limit);
