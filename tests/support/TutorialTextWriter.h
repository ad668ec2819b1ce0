#pragma once

// Writes tutorial sections as the tutorial screen reads them: the entry
// "tutorial <section>" with its title key and its pages ("#screen" with the
// heading key, "#position", "#rectangle", "#text" with the item's key on the
// next line), and the "tutor <key>" entries that hold the texts.

#include <cstdint>
#include <string>
#include <utility>

class CTutorialTextWriter {
public:
    explicit CTutorialTextWriter(std::string titleKey) : text(std::move(titleKey) + "\r\n") {}

    static std::string EntryName(const std::string& section) { return "tutorial " + section; }
    static std::string TextEntryName(const std::string& key) { return "tutor " + key; }
    // The body of a "tutor <key>" entry.
    static std::string TextEntry(const std::string& body) { return body + "\r\n"; }

    CTutorialTextWriter& Page(const std::string& headingKey) { return Line("#screen").Line(headingKey); }
    CTutorialTextWriter& Position(int32_t x1, int32_t y1, int32_t x2) {
        return Line("#position " + Numbers({x1, y1, x2}));
    }
    CTutorialTextWriter& Position(int32_t x1, int32_t y1, int32_t x2, int32_t lines) {
        return Line("#position " + Numbers({x1, y1, x2, lines}));
    }
    CTutorialTextWriter& Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        return Line("#rectangle " + Numbers({x1, y1, x2, y2}));
    }
    // A text item; with a picture name the image "tutorial_<picture>" shows beside it.
    CTutorialTextWriter& Text(const std::string& key, const std::string& picture = {}) {
        return Line(picture.empty() ? "#text" : "#text " + picture).Line(key);
    }
    // Anything else, as it stands (comments, other headers).
    CTutorialTextWriter& Line(const std::string& line) {
        text += line + "\r\n";
        return *this;
    }

    const std::string& Build() const { return text; }

private:
    static std::string Numbers(std::initializer_list<int32_t> values) {
        std::string out;
        for (const int32_t value : values)
            out += (out.empty() ? "" : " ") + std::to_string(value);
        return out;
    }

    std::string text;
};
