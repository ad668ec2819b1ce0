#pragma once

// Small text functions used all over the game: splitting configuration lists
// and console lines, joining, replacing characters, reading length-prefixed
// texts out of model data, a line tokenizer for the credits text.
// Texts are std::string, lists std::vector<std::string>. The functions that
// answer 1 keep that answer because their callers chain on it.

#include "core/ByteReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Cuts the text at every separator; every piece, trimmed of blanks, tabs and
// line breaks, is appended, empty pieces included (k separators give k + 1
// pieces, the empty text one empty piece). Empties the array first.
int SplitString(const std::string& text, std::vector<std::string>& array, char separator);

// As SplitString, but pieces of length zero (two separators in a row, a
// leading or trailing separator) are left out; a piece of blanks only still
// gives an empty text.
int SplitWords(const std::string& text, std::vector<std::string>& array, char separator);

// Splits a console line into words: blanks separate words, a double quote
// toggles quoting and stays part of the word, blanks inside quotes belong to
// the word, empty words are never appended. With a double-byte code page
// (932, 936, 949, 950) a lead byte and the byte after it count as one
// character; the default 0 is a single-byte code page.
int ParseConsoleLine(const std::string& text, std::vector<std::string>& array, uint32_t codePage = 0);

// True when the byte starts a double-byte character in the given code page.
bool IsDbcsLeadByte(unsigned char byte, uint32_t codePage);

// The target becomes the elements joined with the separator between them.
int JoinStrings(std::string& target, const std::vector<std::string>& array, char separator);

int ReplaceChar(std::string& text, char oldChar, char newChar);

// Reads a u32 length and that many bytes from the cursor; the target becomes
// the bytes up to the first zero. A length of 0 leaves the target as it was.
// Any length the data holds is read whole; a length beyond the data throws
// CFormatError (strict cursor) or yields nothing (sticky cursor).
void ReadPrefixedString(std::string& target, CByteReader& cursor);

// The same, except that a length of 0 gives the empty text.
void ReadPrefixedCString(std::string& target, CByteReader& cursor);

void RemoveCarriageReturns(std::string& text);

// A name from outside (a peer, a data file) that may only name a file directly
// inside the folder it is joined to: not empty, no folder part, no drive, no
// way up ("..") and no control characters.
bool IsBareFileName(std::string_view name);

// Walks a text token by token. The text is held by reference and must outlive
// the tokenizer. A text ending with the separator has no empty last token;
// two separators in a row give an empty token; an empty text has none.
class CTokenizer {
public:
    CTokenizer(const std::string& text, std::string separator);

    // Restarts at the beginning; answers the first token or null.
    const std::string* First();
    // Answers the next token, or null when there are no more.
    const std::string* Next();

private:
    const std::string& text;
    std::string separator;
    int64_t position = -1;
    std::string token;
};

// A printf-style text of at most 511 bytes (longer results are cut); for
// the resource names the game builds from patterns.
template <typename... Values> std::string Printf(const char* pattern, Values... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), pattern, values...);
    return buffer;
}
