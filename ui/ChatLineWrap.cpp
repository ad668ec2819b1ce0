/*
 * Splits a chat text into display lines by walking it one character at a time with the current
 * colour. Characters gather in a word; a blank moves the word to the line, and a word that would
 * overrun the limit sends the line out first. Finish then turns the kept cells into coded text and
 * colour pieces, starting from white so that a line stands on its own.
 */
#include "ui/ChatLineWrap.h"

namespace {

constexpr char kCodeMark = '^';
constexpr char kWhiteDigit = '7';

bool IsDigitCode(std::string_view c) {
    return c.size() == 1 && c[0] >= '0' && c[0] <= '7';
}

bool IsBlank(std::string_view c) {
    return c.size() == 1 && c[0] == ' ';
}

bool IsControl(std::string_view c) {
    return c.size() == 1 && (static_cast<uint8_t>(c[0]) < 0x20 || c[0] == 0x7F);
}

// Visible characters with the colour digit each was written in.
struct SRun {
    struct SCell {
        std::string bytes;
        char digit = kWhiteDigit;
    };
    std::vector<SCell> cells;
    std::string visible;

    void Append(std::string_view bytes, char digit) {
        cells.push_back({std::string(bytes), digit});
        visible += bytes;
    }
    void Append(const SRun& other) {
        cells.insert(cells.end(), other.cells.begin(), other.cells.end());
        visible += other.visible;
    }
    void Clear() {
        cells.clear();
        visible.clear();
    }
    // A blank cell is one byte in both members, so one pop from each keeps them in step.
    void TrimTrailingBlanks() {
        while (!cells.empty() && cells.back().bytes == " ") {
            cells.pop_back();
            visible.pop_back();
        }
    }
};

SChatLineText Finish(const SRun& run) {
    SChatLineText line;
    line.visible = run.visible;
    char current = kWhiteDigit;
    for (const SRun::SCell& cell : run.cells) {
        // The first piece opens even for white, which needs no code. White "a" then red "b" gives
        // "a^4b" and two pieces, white and 0x0000FF.
        if (cell.digit != current || line.pieces.empty()) {
            if (cell.digit != current) {
                line.coded += kCodeMark;
                line.coded += cell.digit;
                current = cell.digit;
            }
            line.pieces.push_back({ChatCodeColor(current), {}});
        }
        line.coded += cell.bytes;
        line.pieces.back().text += cell.bytes;
    }
    return line;
}

} // namespace

uint32_t ChatCodeColor(char digit) {
    if (digit < '0' || digit > '7')
        return 0xFFFFFF;
    const int value = digit - '0';
    return ((value & 4) != 0 ? 0x0000FFu : 0u) | ((value & 2) != 0 ? 0x00FF00u : 0u) |
           ((value & 1) != 0 ? 0xFF0000u : 0u);
}

std::vector<SChatLineText> WrapChatMessage(std::string_view text, const platform::CCodePage& page,
                                           const ChatTextWidth& width, int32_t limit) {
    std::vector<SChatLineText> lines;
    SRun line;
    SRun word;
    char colour = kWhiteDigit;
    bool pendingCode = false;
    // A line of blanks alone shows nothing and takes no place.
    const auto emit = [&](SRun& run) {
        run.TrimTrailingBlanks();
        if (!run.visible.empty())
            lines.push_back(Finish(run));
        run.Clear();
    };
    const auto tooWide = [&](const std::string& candidate) { return width(candidate) > limit; };

    for (size_t i = 0; i < text.size();) {
        const uint32_t length = page.CharLength(text, i);
        const std::string_view c = text.substr(i, length);
        i += length;
        // Tested before a pending code, so a control byte between "^" and its digit is skipped and
        // the digit still counts.
        if (IsControl(c))
            continue;
        if (pendingCode) {
            pendingCode = false;
            colour = IsDigitCode(c) ? c[0] : kWhiteDigit;
            continue;
        }
        if (c.size() == 1 && c[0] == kCodeMark) {
            pendingCode = true;
            continue;
        }
        // Blanks are added unmeasured: one that overruns the limit is trimmed when the line is
        // sent out.
        if (IsBlank(c)) {
            word.Append(c, colour);
            line.Append(word);
            word.Clear();
            continue;
        }
        // At one unit a character and a limit of 5, "ab cdef" sends out "ab" at the "e" and
        // carries "cd" on to the next line.
        if (tooWide(line.visible + word.visible + std::string(c))) {
            emit(line);
            // A word that cannot fit on a line of its own is cut here.
            if (tooWide(word.visible + std::string(c)))
                emit(word);
        }
        word.Append(c, colour);
    }
    line.Append(word);
    emit(line);
    return lines;
}
