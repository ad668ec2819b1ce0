/*
 * Text helpers for splitting, joining and checking strings and for reading length-prefixed text.
 * SplitString and SplitWords share one piece walker and differ in how they treat empty pieces.
 * CTokenizer instead hands out one token at a time and keeps its position between calls.
 */
#include "core/StringUtil.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace {

bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string Trim(std::string_view piece) {
    size_t begin = 0;
    size_t end = piece.size();
    while (begin < end && IsTrimmed(piece[begin]))
        ++begin;
    while (end > begin && IsTrimmed(piece[end - 1]))
        --end;
    return std::string(piece.substr(begin, end - begin));
}

// Every piece between separators, the text's end counting as one more separator.
template <typename Append> void ForEachPiece(const std::string& text, char separator, Append append) {
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(separator, start);
        if (cut == std::string::npos) {
            append(std::string_view(text).substr(start));
            return;
        }
        append(std::string_view(text).substr(start, cut - start));
        // May equal the text's size after a trailing separator; substr accepts that and yields a
        // last, empty piece.
        start = cut + 1;
    }
}

} // namespace

int SplitString(const std::string& text, std::vector<std::string>& array, char separator) {
    // Clearing comes first, so the text must not be an element of the array.
    array.clear();
    ForEachPiece(text, separator, [&](std::string_view piece) { array.push_back(Trim(piece)); });
    return 1;
}

int SplitWords(const std::string& text, std::vector<std::string>& array, char separator) {
    array.clear();
    ForEachPiece(text, separator, [&](std::string_view piece) {
        // Tested before trimming: with ',' the text "a,,b" gives two words, but "a, ,b" gives
        // three, the middle one empty.
        if (!piece.empty())
            array.push_back(Trim(piece));
    });
    return 1;
}

bool IsDbcsLeadByte(unsigned char byte, uint32_t codePage) {
    return platform::IsDoubleByteLead(byte, codePage);
}

int ParseConsoleLine(const std::string& text, std::vector<std::string>& array, uint32_t codePage) {
    array.clear();
    std::string word;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both bytes are taken together, since a second byte can also lie in the lead range and
        // would then swallow the character after it.
        if (IsDbcsLeadByte(static_cast<unsigned char>(c), codePage) && i + 1 < text.size()) {
            word += c;
            word += text[++i];
            continue;
        }
        if (c == '"') {
            // Quotes stay in the word and only stop spaces from ending it: say "a b" c gives three
            // words.
            quoted = !quoted;
            word += c;
        } else if (c == ' ' && !quoted) {
            if (!word.empty())
                array.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is emptied explicitly.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        array.push_back(std::move(word));
    return 1;
}

int JoinStrings(std::string& target, const std::vector<std::string>& array, char separator) {
    target.clear();
    for (size_t i = 0; i < array.size(); ++i) {
        if (i > 0)
            target += separator;
        target += array[i];
    }
    return 1;
}

int ReplaceChar(std::string& text, char oldChar, char newChar) {
    std::replace(text.begin(), text.end(), oldChar, newChar);
    return 1;
}

void ReadPrefixedString(std::string& target, CByteReader& cursor) {
    uint32_t length = cursor.U32("a text length");
    // Zero length leaves the target as it was, whereas ReadPrefixedCString empties it.
    if (length == 0)
        return;
    target = cursor.Text(length, "the text's characters");
}

void ReadPrefixedCString(std::string& target, CByteReader& cursor) {
    uint32_t length = cursor.U32("a text length");
    target = length == 0 ? std::string() : cursor.Text(length, "the text's characters");
}

bool IsBareFileName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    // Without the unsigned cast, bytes from 0x80 up would count as control characters where char
    // is signed.
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

void RemoveCarriageReturns(std::string& text) {
    std::erase(text, '\r');
}

CTokenizer::CTokenizer(const std::string& source, std::string separatorText)
    : text(source), separator(std::move(separatorText)) {}

const std::string* CTokenizer::First() {
    position = 0;
    return Next();
}

// The returned pointer refers to a member that the next call overwrites. "a,b," gives "a" and "b",
// then null, with no empty token at the end; position then stays -1 until First.
const std::string* CTokenizer::Next() {
    const auto length = static_cast<int64_t>(text.size());
    if (position >= length) // the end, or a text that shrank under the tokenizer
        position = -1;
    if (position < 0)
        return nullptr;
    const auto from = static_cast<size_t>(position);
    // An empty separator would match in place forever; it means "no separator".
    size_t found = separator.empty() ? std::string::npos : text.find(separator, from);
    if (found == std::string::npos) {
        token = text.substr(from);
        position = length;
    } else {
        token = text.substr(from, found - from);
        position = static_cast<int64_t>(found + separator.size());
    }
    return &token;
}
