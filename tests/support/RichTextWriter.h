#pragma once

// Builds rich text (RTF) pages as the game's rolling texts are written: a
// font table of the three families the view knows (0 serif, 1 sans, 2 fixed),
// a colour table, and paragraphs of one style each. Texts are UTF-8; their
// characters outside ASCII are written as "\uN?" and the RTF specials are
// escaped, so any text comes back as it was given.

#include <cstdint>
#include <string>
#include <vector>

struct SRichTextPara {
    std::string text;
    // 'l', 'c', 'r' or 'j'.
    char align = 'l';
    int32_t halfPoints = 24;
    bool bold = false;
    bool italic = false;
    // COLORREF; written into the colour table.
    uint32_t colour = 0xA7D7E4;
    // 0 serif, 1 sans, 2 fixed.
    int32_t font = 0;
};

class CRichTextWriter {
public:
    CRichTextWriter& Add(SRichTextPara paragraph);
    // A paragraph of that text in the style of the last one (the default style first).
    CRichTextWriter& Add(std::string text);
    std::string Build() const;

private:
    std::vector<SRichTextPara> paragraphs;
};

// One text escaped for RTF: specials with a backslash, non-ASCII as "\uN?".
std::string EscapeRichText(const std::string& utf8);
