#pragma once

// CRichTextDocument: a formatted text read from RTF, the subset the game's
// rolling pages are written in: the font and colour tables, font, size,
// bold, italic and colour of characters, left, centred, right and justified
// paragraphs, paragraph and line breaks, tabs, "\'hh" bytes of the code page
// (\ansicpg, or the font's \fcharset) and "\uN" characters with their \ucN
// stand-ins. Groups that start with "\*" and the destinations that hold no
// text (style sheet, information, pictures, headers...) are skipped; other
// control words are ignored.
//
// The bytes come from archives that players and modders edit: a text that
// does not start with "{\rtf", ends inside a group, nests groups deeper than
// kMaxDepth or carries a malformed escape is refused with a reason naming the
// byte offset, and nothing of it is kept. A control word's number is clamped
// to the int32 range; sizes and table indices are checked where they are used.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A font of the font table: its family (\froman, \fswiss, \fmodern...) picks the face.
enum class ERichTextFamily : uint8_t { Default, Roman, Swiss, Modern, Script, Decor, Tech };

enum class ERichTextAlign : uint8_t { Left, Center, Right, Justify };

struct SRichTextStyle {
    ERichTextFamily family = ERichTextFamily::Default;
    // Size in half points (\fs), 24 by default.
    int32_t halfPoints = 24;
    bool bold = false;
    bool italic = false;
    // COLORREF (0x00BBGGRR) of the characters.
    uint32_t colour = 0;
    bool operator==(const SRichTextStyle&) const = default;
};

// Characters of one style in a paragraph. A '\n' is a line break within the
// paragraph, a '\t' a tab.
struct SRichTextRun {
    SRichTextStyle style;
    std::u32string text;
};

struct SRichTextParagraph {
    ERichTextAlign align = ERichTextAlign::Left;
    std::vector<SRichTextRun> runs;
    // The style of the paragraph mark: the height of an empty paragraph.
    SRichTextStyle markStyle;
};

class CRichTextDocument {
public:
    static constexpr int32_t kMaxDepth = 256;
    static constexpr int32_t kDefaultHalfPoints = 24;
    // Colour of "auto" (\cf0 or an entry the table lacks).
    static constexpr uint32_t kAutoColour = 0x000000;

    // The document, or nothing with the reason in `error`.
    static std::optional<CRichTextDocument> Read(std::span<const std::byte> data, std::string& error);

    const std::vector<SRichTextParagraph>& GetParagraphs() const { return paragraphs; }
    // Characters as the view counts them: every character and line break of
    // every paragraph, and one for each paragraph's end.
    int32_t GetLength() const { return length; }
    // The plain text, paragraphs ended by '\n' (tests and logs).
    std::u32string GetPlainText() const;

private:
    friend class CRichTextReader;
    std::vector<SRichTextParagraph> paragraphs;
    int32_t length = 0;
};
