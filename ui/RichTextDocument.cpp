/*
 * Turns RTF bytes into paragraphs of styled runs in one forward pass, with no token list or tree
 * between. The main loop saves the formatting state at an opening brace and restores it at the
 * closing one, hands backslashes to the control parser and sends plain characters to the byte
 * decoder. Text from either path ends in Character, which extends the current run or opens a new
 * one, and EndParagraph moves the gathered runs into the document. The font and colour tables fill
 * during the same pass, so they must stand in the text before the characters that use them. The
 * first failure stops the loop, and the caller then gets only the reason.
 */
#include "ui/RichTextDocument.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

// Grammar read here: text is groups "{...}" of control words "\word[-]N "
// (letters, an optional signed number, one delimiting blank eaten), control
// symbols "\x" and plain bytes; CR and LF between them are nothing. A
// destination (a group's first control word, or any group after "\*") either
// feeds a table, is skipped whole, or is ordinary text.

namespace {

constexpr size_t kMaxWordLength = 32;
// Ten digits are enough for any int32 value (2147483647 has ten), and so short a number cannot
// overflow the int64 it is gathered in.
constexpr size_t kMaxNumberDigits = 10;
constexpr int32_t kDefaultCodePage = 1252;

// Destinations whose content is no text of the page.
constexpr std::string_view kSkippedDestinations[] = {
    "stylesheet", "info",       "pict",       "object",    "header",      "headerl",     "headerr",
    "headerf",    "footer",     "footerl",    "footerr",   "footerf",     "footnote",    "fldinst",
    "listtable",  "listoverridetable",        "rsidtbl",   "generator",   "xmlnstbl",    "themedata",
    "colorschememapping",      "latentstyles", "datastore", "filetbl",    "revtbl",      "pgdsctbl",
    "private",    "nonshppict", "bkmkstart",  "bkmkend",   "author",      "operator",    "title",
    "subject",    "keywords",   "comment",    "doccomm",   "company",     "category",    "template",
};

// The Windows code page of a font's character set.
uint32_t CodePageOfCharset(int32_t charset) {
    // Only the listed sets have a page of their own: 204 gives 1251, while an unlisted one such as
    // 2 gives 1252 and not the document's page.
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return kDefaultCodePage;
    }
}

// ASCII letters only, whatever the locale, so a byte of 0x80 or more never becomes part of a
// control word.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit's value from 0 to 15 in either case, or -1, which the caller turns into a failure.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where the content of the current group goes. It is part of the group state, so nested groups
// inherit it and the closing brace ends it.
enum class EDestination : uint8_t { Text, FontTable, ColourTable, Skip };

struct SFontEntry {
    ERichTextFamily family = ERichTextFamily::Default;
    // -1 means that the table gave no character set; the text then stays in the document's code
    // page.
    int32_t charset = -1;
};

// What a group carries; "}" brings the enclosing group's back.
struct SGroupState {
    EDestination destination = EDestination::Text;
    // -1 means that no font was chosen, which makes FontOf fall back to the default font.
    int32_t font = -1;
    int32_t halfPoints = CRichTextDocument::kDefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    int32_t colour = 0;
    int32_t unicodeSkip = 1;
    ERichTextAlign align = ERichTextAlign::Left;
    // The font table entry being read.
    int32_t fontEntry = -1;
};

} // namespace

// The state of one pass, used for a single Read. It stands outside the unnamed namespace because
// the document's friend declaration names a global class; moved inside, it would lose access to
// the private paragraphs and length.
class CRichTextReader {
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit CRichTextReader(std::span<const std::byte> bytes)
        : data(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

    std::optional<CRichTextDocument> Read(std::string& error);

private:
    // Records the reason and answers false, so that a parsing method can return the call's result
    // directly and end the main loop.
    bool Fail(size_t at, const std::string& what) {
        failure = "byte " + std::to_string(at) + ": " + what;
        return false;
    }
    bool ReadControl();
    bool ControlWord(std::string_view word, bool hasNumber, int32_t number, size_t at);
    void Byte(uint8_t byte);
    void Character(char32_t code);
    // Ends the paragraph with the properties of `at` (the state at its \par,
    // or the one its last character had when the text ends without one).
    void EndParagraph(const SGroupState& at);
    const SFontEntry* Font() const { return FontOf(state); }
    const SFontEntry* FontOf(const SGroupState& at) const;
    SRichTextStyle Style() const { return StyleOf(state); }
    SRichTextStyle StyleOf(const SGroupState& at) const;
    const platform::CCodePage& CodePage();
    bool InSkippedGroup() const { return state.destination == EDestination::Skip; }

    std::string_view data;
    size_t pos = 0;
    std::string failure;
    SGroupState state;
    std::vector<SGroupState> stack;
    // The next control word opens a destination ("{" just read), and "\*" was seen.
    bool groupStart = false;
    bool starred = false;
    // Characters still to drop after a \u (its stand-ins).
    int32_t skipPending = 0;
    int32_t documentCodePage = kDefaultCodePage;
    int32_t defaultFont = 0;
    // Keyed by the N of \fN, since font numbers may have gaps and come in any order.
    std::map<int32_t, SFontEntry> fonts;
    std::vector<uint32_t> colours;
    // A colour table entry being read: red, green, blue and whether any was given.
    std::array<uint32_t, 3> colourParts{};
    bool colourGiven = false;
    std::map<uint32_t, std::unique_ptr<platform::CCodePage>> codePages;
    // The first byte of a two-byte character while its second is awaited, or -1.
    int32_t leadByte = -1;
    CRichTextDocument document;
    SRichTextParagraph paragraph;
    // The state at the latest character kept. A text without a closing \par has already had its
    // groups popped when the last paragraph is ended: in "{\rtf1\qc Hi}" the state is back to left
    // by then, and only this copy still says centred.
    SGroupState lastTextState;
    // The character state the last run's style was made from.
    SGroupState runState;
};

std::optional<CRichTextDocument> CRichTextDocument::Read(std::span<const std::byte> data, std::string& error) {
    return CRichTextReader(data).Read(error);
}

// Gives as many characters as GetLength counts: "ab", \par and "c" come out as "ab\nc\n", five
// characters.
std::u32string CRichTextDocument::GetPlainText() const {
    std::u32string text;
    for (const SRichTextParagraph& paragraph : paragraphs) {
        for (const SRichTextRun& run : paragraph.runs)
            text += run.text;
        text += U'\n';
    }
    return text;
}

std::optional<CRichTextDocument> CRichTextReader::Read(std::string& error) {
    size_t start = 0;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\r' || data[start] == '\n' ||
                                   data[start] == '\t'))
        ++start;
    // Only the prefix is compared, so "{\rtf1" passes, and empty or blank input is refused here.
    // It also ensures that the loop starts on an opening brace.
    if (data.substr(start, 5) != "{\\rtf") {
        error = "not a rich text (it does not start with \"{\\rtf\")";
        return std::nullopt;
    }
    pos = start;
    int32_t depth = 0;
    bool closed = false;
    while (pos < data.size() && !closed) {
        const char c = data[pos];
        if (c == '{') {
            // Tested before the push, so 256 open groups are accepted and the 257th is refused;
            // this bounds the stack whatever the input.
            if (depth >= CRichTextDocument::kMaxDepth) {
                Fail(pos, "groups nested deeper than " + std::to_string(CRichTextDocument::kMaxDepth));
                break;
            }
            // The state is copied but not reset, so the new group starts with the formatting and
            // destination of the one around it.
            stack.push_back(state);
            ++depth;
            groupStart = true;
            starred = false;
            ++pos;
        } else if (c == '}') {
            // The stack cannot be empty here: the first character read is an opening brace, and
            // the loop ends as soon as the depth is back to 0.
            state = stack.back();
            stack.pop_back();
            --depth;
            groupStart = false;
            leadByte = -1;
            // A \u's stand-ins never reach past its group.
            skipPending = 0;
            ++pos;
            // Text after the outermost group is no part of the document.
            closed = depth == 0;
        } else if (c == '\\') {
            // ReadControl moves the position itself, past the whole control; false means that the
            // failure text is already set.
            if (!ReadControl())
                break;
        } else if (c == '\r' || c == '\n') {
            ++pos;
        } else {
            groupStart = false;
            Byte(static_cast<uint8_t>(c));
            ++pos;
        }
    }
    // The test for an earlier failure keeps its reason from being replaced by this one, as a
    // stopped loop leaves groups open too.
    if (failure.empty() && !closed)
        Fail(data.size(), "the text ends inside " + std::to_string(depth) + " open group(s)");
    if (!failure.empty()) {
        error = failure;
        return std::nullopt;
    }
    // The last paragraph needs no \par to count.
    if (!paragraph.runs.empty() || document.paragraphs.empty())
        EndParagraph(paragraph.runs.empty() ? state : lastTextState);
    // The document is a member, which a plain return would copy; the reader is not used again
    // after this.
    return std::move(document);
}

// Starts on the backslash and leaves the position after the control, including its number and
// delimiting blank. The backslash's own offset is kept for failure reasons.
bool CRichTextReader::ReadControl() {
    const size_t at = pos;
    ++pos;
    if (pos >= data.size())
        return Fail(at, "a backslash ends the text");
    const char c = data[pos];
    if (!IsLetter(c)) {
        // A control symbol.
        ++pos;
        // Any symbol ends the group's opening, so the flag is cleared first and only \* puts it
        // back, letting the word after it still name the destination.
        const bool opening = groupStart;
        groupStart = false;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Byte(static_cast<uint8_t>(c));
            return true;
        case '\'': {
            if (pos + 2 > data.size())
                return Fail(at, "\\' without two hexadecimal digits");
            const int high = HexValue(data[pos]);
            const int low = HexValue(data[pos + 1]);
            if (high < 0 || low < 0)
                return Fail(at, "\\' without two hexadecimal digits");
            pos += 2;
            // For example \'cf gives 12 * 16 + 15 = 207, which Byte then decodes in the current
            // code page.
            Byte(static_cast<uint8_t>(high * 16 + low));
            return true;
        }
        case '*':
            // The group is one this reader may not know: skipped unless it is a table.
            if (opening)
                starred = true;
            groupStart = opening;
            return true;
        case '~':
            Character(0xA0);
            return true;
        case '_':
            Character(U'-');
            return true;
        case '\r':
        case '\n':
            // A backslash before a line break acts as \par. With CR LF the CR makes the paragraph
            // and the main loop passes over the LF, so the pair counts once.
            return ControlWord("par", false, 0, at);
        default:
            // "\-" (an optional hyphen) and unknown symbols show nothing.
            return true;
        }
    }
    const size_t wordStart = pos;
    while (pos < data.size() && IsLetter(data[pos])) {
        if (pos - wordStart >= kMaxWordLength)
            return Fail(at, "a control word longer than " + std::to_string(kMaxWordLength) + " letters");
        ++pos;
    }
    const std::string_view word = data.substr(wordStart, pos - wordStart);
    bool negative = false;
    // A minus belongs to the word only when a digit follows; in "\par-x" it stays in the text.
    if (pos < data.size() && data[pos] == '-' && pos + 1 < data.size() && IsDigit(data[pos + 1])) {
        negative = true;
        ++pos;
    }
    bool hasNumber = false;
    int64_t value = 0;
    const size_t digitsStart = pos;
    while (pos < data.size() && IsDigit(data[pos])) {
        if (pos - digitsStart >= kMaxNumberDigits)
            return Fail(at, "a control word's number longer than " + std::to_string(kMaxNumberDigits) + " digits");
        value = value * 10 + (data[pos] - '0');
        hasNumber = true;
        ++pos;
    }
    // Just one blank is the delimiter: of the two in "\b  x" the second is text.
    if (pos < data.size() && data[pos] == ' ')
        ++pos;
    if (negative)
        value = -value;
    // Ten digits can exceed the int32 range: 9999999999 becomes 2147483647.
    const auto number = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    return ControlWord(word, hasNumber, number, at);
}

bool CRichTextReader::ControlWord(std::string_view word, bool hasNumber, int32_t number, size_t at) {
    const bool opening = groupStart;
    groupStart = false;
    // Comes before the destination tests because raw bytes may hold braces or backslashes, which
    // would upset the group count even inside a skipped picture. The delimiting blank is already
    // eaten, so the position is on the first raw byte.
    if (word == "bin") {
        // Binary data: skipped by count, wherever it stands.
        const int64_t count = hasNumber ? number : 0;
        // The sign is tested first, since a negative count would turn into a huge unsigned one.
        // The position never passes the end, so the subtraction cannot wrap.
        if (count < 0 || static_cast<uint64_t>(count) > data.size() - pos)
            return Fail(at, "\\bin" + std::to_string(count) + " runs past the end of the text");
        pos += static_cast<size_t>(count);
        return true;
    }
    // Tables are matched before the starred test, so a table marked with \* is still read. A first
    // word that is no destination, such as \rtf1 or \b, falls through and is handled as an
    // ordinary word.
    if (opening) {
        if (word == "fonttbl") {
            state.destination = EDestination::FontTable;
            return true;
        }
        if (word == "colortbl") {
            state.destination = EDestination::ColourTable;
            colourParts = {};
            colourGiven = false;
            return true;
        }
        const bool skipped =
            std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
            std::end(kSkippedDestinations);
        if (starred || skipped) {
            state.destination = EDestination::Skip;
            return true;
        }
    }
    if (InSkippedGroup())
        return true;

    if (state.destination == EDestination::FontTable) {
        if (word == "f" && hasNumber) {
            state.fontEntry = number;
            // A number declared again starts from an empty entry; the words that follow fill it
            // until the ';' after the name.
            fonts[number] = {};
        } else if (state.fontEntry >= 0) {
            SFontEntry& entry = fonts[state.fontEntry];
            if (word == "fcharset" && hasNumber)
                entry.charset = number;
            else if (word == "froman")
                entry.family = ERichTextFamily::Roman;
            else if (word == "fswiss")
                entry.family = ERichTextFamily::Swiss;
            else if (word == "fmodern")
                entry.family = ERichTextFamily::Modern;
            else if (word == "fscript")
                entry.family = ERichTextFamily::Script;
            else if (word == "fdecor")
                entry.family = ERichTextFamily::Decor;
            else if (word == "ftech")
                entry.family = ERichTextFamily::Tech;
        }
        return true;
    }
    if (state.destination == EDestination::ColourTable) {
        // A part without a number counts as 0 but still marks the colour as given, so the entry is
        // black by value and not "auto".
        const auto part = static_cast<uint32_t>(std::clamp(number, 0, 255));
        if (word == "red")
            colourParts[0] = part;
        else if (word == "green")
            colourParts[1] = part;
        else if (word == "blue")
            colourParts[2] = part;
        else
            return true;
        colourGiven = true;
        return true;
    }

    // A \u's stand-ins are characters, \'hh bytes or other control words.
    if (skipPending > 0) {
        --skipPending;
        return true;
    }
    if (word == "ansicpg" && hasNumber) {
        documentCodePage = number;
    } else if (word == "deff" && hasNumber) {
        defaultFont = number;
    } else if (word == "f" && hasNumber) {
        state.font = number;
    } else if (word == "fs") {
        state.halfPoints = hasNumber ? number : CRichTextDocument::kDefaultHalfPoints;
    } else if (word == "b") {
        // \b and \b1 switch bold on, \b0 switches it off; italic follows the same rule.
        state.bold = !hasNumber || number != 0;
    } else if (word == "i") {
        state.italic = !hasNumber || number != 0;
    } else if (word == "cf") {
        state.colour = hasNumber ? number : 0;
    } else if (word == "plain") {
        // Resets the character properties only; alignment belongs to the paragraph and is reset by
        // \pard.
        state.font = -1;
        state.halfPoints = CRichTextDocument::kDefaultHalfPoints;
        state.bold = false;
        state.italic = false;
        state.colour = 0;
    } else if (word == "pard") {
        state.align = ERichTextAlign::Left;
    } else if (word == "ql") {
        state.align = ERichTextAlign::Left;
    } else if (word == "qc") {
        state.align = ERichTextAlign::Center;
    } else if (word == "qr") {
        state.align = ERichTextAlign::Right;
    } else if (word == "qj") {
        state.align = ERichTextAlign::Justify;
    } else if (word == "par") {
        EndParagraph(state);
    } else if (word == "line") {
        Character(U'\n');
    } else if (word == "tab") {
        Character(U'\t');
    } else if (word == "uc" && hasNumber) {
        state.unicodeSkip = std::clamp(number, 0, 8);
    } else if (word == "u" && hasNumber) {
        // A signed 16-bit number; characters outside it come as two surrogates, kept as they are.
        const int32_t code = number < 0 ? number + 65536 : number;
        // Codes above 32767 are written as negative numbers: -4064 gives 61472 (0xF020). A number
        // still outside 16 bits after that becomes the replacement character.
        Character(code >= 0 && code <= 0xFFFF ? static_cast<char32_t>(code) : platform::CCodePage::kReplacement);
        skipPending = state.unicodeSkip;
    } else if (word == "emdash") {
        Character(0x2014);
    } else if (word == "endash") {
        Character(0x2013);
    } else if (word == "bullet") {
        Character(0x2022);
    } else if (word == "lquote") {
        Character(0x2018);
    } else if (word == "rquote") {
        Character(0x2019);
    } else if (word == "ldblquote") {
        Character(0x201C);
    } else if (word == "rdblquote") {
        Character(0x201D);
    }
    return true;
}

const platform::CCodePage& CRichTextReader::CodePage() {
    // A negative \ansicpg becomes a very large unsigned number here, so the range test below
    // catches it together with 0 and sends both to 1252.
    uint32_t page = static_cast<uint32_t>(documentCodePage);
    // Character sets 0 (ANSI) and 1 (default) leave the document's page.
    if (const SFontEntry* font = Font(); font != nullptr && font->charset > 1)
        page = CodePageOfCharset(font->charset);
    if (page == 0 || page > 65535)
        page = kDefaultCodePage;
    // Each page is made on first use and kept; the reference returned stays valid while the reader
    // lives, even when other pages are added.
    std::unique_ptr<platform::CCodePage>& made = codePages[page];
    if (!made)
        made = std::make_unique<platform::CCodePage>(page);
    return *made;
}

void CRichTextReader::Byte(uint8_t byte) {
    if (InSkippedGroup())
        return;
    if (state.destination == EDestination::FontTable) {
        // Names end with ';'; the reader needs only the family and character set.
        if (byte == ';')
            state.fontEntry = -1;
        return;
    }
    if (state.destination == EDestination::ColourTable) {
        if (byte == ';') {
            // Red is the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
            const uint32_t colour = colourParts[0] | (colourParts[1] << 8) | (colourParts[2] << 16);
            // An entry's index is the number of ';' before it. A table that opens with a bare ';'
            // thus has "auto" as entry 0, and \cf1 picks the first colour written out.
            colours.push_back(colourGiven ? colour : CRichTextDocument::kAutoColour);
            colourParts = {};
            colourGiven = false;
        }
        return;
    }
    if (skipPending > 0) {
        --skipPending;
        return;
    }
    if (byte < 0x80) {
        leadByte = -1;
        Character(byte);
        return;
    }
    const platform::CCodePage& page = CodePage();
    char pair[2];
    std::string_view bytes;
    // The two halves may come from separate \'hh escapes, as each passes through here; the lead
    // byte alone shows nothing and waits for the next call.
    if (leadByte >= 0) {
        pair[0] = static_cast<char>(leadByte);
        pair[1] = static_cast<char>(byte);
        bytes = std::string_view(pair, 2);
        leadByte = -1;
    } else if (page.IsLeadByte(byte)) {
        leadByte = byte;
        return;
    } else {
        pair[0] = static_cast<char>(byte);
        bytes = std::string_view(pair, 1);
    }
    for (const platform::STextChar& decoded : page.Decode(bytes))
        Character(decoded.code);
}

const SFontEntry* CRichTextReader::FontOf(const SGroupState& at) const {
    // A font the table lacks is the default one.
    for (const int32_t font : {at.font, defaultFont})
        if (const auto found = fonts.find(font); font >= 0 && found != fonts.end())
            return &found->second;
    return nullptr;
}

SRichTextStyle CRichTextReader::StyleOf(const SGroupState& at) const {
    SRichTextStyle style;
    if (const SFontEntry* font = FontOf(at))
        style.family = font->family;
    style.halfPoints = at.halfPoints;
    style.bold = at.bold;
    style.italic = at.italic;
    // Entry 0 of the table is "auto"; an index the table lacks is too.
    if (at.colour > 0 && static_cast<size_t>(at.colour) < colours.size())
        style.colour = colours[static_cast<size_t>(at.colour)];
    else
        style.colour = CRichTextDocument::kAutoColour;
    return style;
}

void CRichTextReader::Character(char32_t code) {
    // Needed although Byte filters too: symbols such as \~ come here directly from ReadControl,
    // even inside a table or a skipped group.
    if (state.destination != EDestination::Text)
        return;
    if (code == U'\t' || code == U'\n' || code >= 0x20) {
        // A run goes on while the character state it was made from stays.
        const bool sameState = !paragraph.runs.empty() && state.font == runState.font &&
                               state.halfPoints == runState.halfPoints && state.bold == runState.bold &&
                               state.italic == runState.italic && state.colour == runState.colour;
        // A changed state need not change the style: two fonts of the same family differ in number
        // but give equal styles, so the text goes on in the same run.
        if (!sameState) {
            const SRichTextStyle style = Style();
            if (paragraph.runs.empty() || !(paragraph.runs.back().style == style))
                paragraph.runs.push_back({style, {}});
            runState = state;
        }
        paragraph.runs.back().text.push_back(code);
        ++document.length;
        lastTextState = state;
    }
}

// The alignment is the one in force at the paragraph's end, not its start: "\qc a\ql b\par" is
// left-aligned as a whole.
void CRichTextReader::EndParagraph(const SGroupState& at) {
    paragraph.align = at.align;
    paragraph.markStyle = StyleOf(at);
    document.paragraphs.push_back(std::move(paragraph));
    // A moved-from paragraph has no promised content; the reset makes the next character open a
    // run of its own.
    paragraph = {};
    // The paragraph's end counts as one character, as the view expects.
    ++document.length;
}
