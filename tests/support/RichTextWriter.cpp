/*
 * Turns styled paragraphs into one RTF document. Build first gathers the distinct colours, because
 * the colour table must precede the text that refers to it by index, then writes each paragraph
 * with its full style and its escaped text. EscapeRichText decodes the UTF-8 one code point at a
 * time and works without the writer.
 */
#include "tests/support/RichTextWriter.h"

#include <algorithm>

namespace {

// The next code point of a UTF-8 text; a malformed byte stands for itself.
char32_t NextCodePoint(const std::string& text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
    // Stops at the first byte that is not a continuation, so a sequence cut short leaves the next
    // character unread. For C3 A9 the lead gives 3, and 3 * 64 + 0x29 is 0xE9.
    while (extra-- > 0 && at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80)
        code = (code << 6) | (static_cast<uint8_t>(text[at++]) & 0x3F);
    return code;
}

} // namespace

std::string EscapeRichText(const std::string& utf8) {
    std::string out;
    size_t at = 0;
    while (at < utf8.size()) {
        const char32_t code = NextCodePoint(utf8, at);
        if (code == U'\\' || code == U'{' || code == U'}') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code == U'\n') {
            // The space ends the control word and is swallowed by the reader; without it a
            // following letter would join the word.
            out += "\\line ";
        } else if (code == U'\t') {
            out += "\\tab ";
        } else if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code <= 0xFFFF) {
            // A signed 16-bit number, as the format has it.
            const auto value = static_cast<int32_t>(code > 0x7FFF ? static_cast<int32_t>(code) - 65536 : code);
            out += "\\u" + std::to_string(value) + "?";
        } else {
            out += "?";
        }
    }
    return out;
}

CRichTextWriter& CRichTextWriter::Add(SRichTextPara paragraph) {
    paragraphs.push_back(std::move(paragraph));
    return *this;
}

CRichTextWriter& CRichTextWriter::Add(std::string text) {
    SRichTextPara paragraph = paragraphs.empty() ? SRichTextPara{} : paragraphs.back();
    paragraph.text = std::move(text);
    return Add(std::move(paragraph));
}

std::string CRichTextWriter::Build() const {
    std::vector<uint32_t> colours;
    for (const SRichTextPara& paragraph : paragraphs)
        if (std::find(colours.begin(), colours.end(), paragraph.colour) == colours.end())
            colours.push_back(paragraph.colour);
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0"
                      "{\\fonttbl{\\f0\\froman\\fcharset0 Serif;}{\\f1\\fswiss\\fcharset0 Sans;}"
                      "{\\f2\\fmodern\\fcharset0 Fixed;}}\n{\\colortbl ;";
    // Red is the low byte: 0xA7D7E4 gives red 228, green 215, blue 167.
    for (uint32_t colour : colours)
        out += "\\red" + std::to_string(colour & 0xFF) + "\\green" + std::to_string((colour >> 8) & 0xFF) + "\\blue" +
               std::to_string((colour >> 16) & 0xFF) + ";";
    out += "}\n{\\*\\generator test writer;}\n";
    for (const SRichTextPara& paragraph : paragraphs) {
        // The table opens with an empty entry, index 0, so the first gathered colour is 1.
        const auto colourIndex = std::find(colours.begin(), colours.end(), paragraph.colour) - colours.begin() + 1;
        // \pard and \plain reset the style, so bold or italic does not run on from the paragraph
        // before.
        out += "\\pard\\q";
        out += paragraph.align;
        out += "\\plain\\f" + std::to_string(paragraph.font) + "\\fs" + std::to_string(paragraph.halfPoints) + "\\cf" +
               std::to_string(colourIndex);
        if (paragraph.bold)
            out += "\\b";
        if (paragraph.italic)
            out += "\\i";
        out += " " + EscapeRichText(paragraph.text) + "\\par\n";
    }
    out += "}";
    return out;
}
