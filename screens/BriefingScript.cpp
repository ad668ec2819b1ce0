/*
 * Parses a briefing script into a title and a list of '#' sections, then plays it back in steps.
 * ReadScript fetches the text and hands it to ParseScript; NextStep then gathers stage, animation
 * and camera orders up to and including the next phrase. The caller owns the cursor and passes the
 * same one each time, as it is the only record of progress. The remaining functions format lines,
 * time them, and work out speech file names and slot positions.
 */
#include "screens/BriefingScript.h"

#include "core/TextManager.h"
#include "ui/ScrollText.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace briefing {

namespace {

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the cast.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsBlank(char c) {
    // The carriage return counts as blank so that the last word of a CRLF line does not carry it.
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        size_t end = i;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        if (end > i)
            words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// A whole number as the C library's atoi reads a script's word: leading
// digits only, 0 for none; out of range is none.
int32_t WordNumber(const std::string& word) {
    int32_t value = 0;
    const char* begin = word.data();
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    if (!word.empty() && (word[0] == '+'))
        ++begin;
    const auto [end, error] = std::from_chars(begin, word.data() + word.size(), value);
    return error == std::errc{} ? value : 0;
}

// A decimal number, 0 for anything that is not a finite one.
float WordFloat(const std::string& word) {
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    // An end still at the start means no number was read; the finite test also turns "inf", "nan"
    // and overflow into 0.
    return end != word.c_str() && std::isfinite(value) ? value : 0.0f;
}

// Text up to the next '#', with its line ends made plain line feeds and the
// blank lines around it gone.
std::string PhraseText(std::string_view body) {
    std::string text;
    for (const char c : body)
        if (c != '\r')
            text += c;
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

} // namespace

SBriefingScript ParseScript(std::string_view text) {
    SBriefingScript script;
    size_t pos = 0;
    const auto lineEnd = [&text](size_t from) {
        const size_t end = text.find('\n', from);
        return end == std::string_view::npos ? text.size() : end;
    };
    {
        // The first line is the title even when it starts with '#', and it never becomes a
        // section.
        const size_t end = lineEnd(0);
        std::string_view title = text.substr(0, end);
        const size_t cut = title.find('\r');
        script.title = std::string(title.substr(0, cut));
        pos = end < text.size() ? end + 1 : end;
    }
    while (pos < text.size()) {
        const size_t end = lineEnd(pos);
        const std::string_view line = text.substr(pos, end - pos);
        size_t next = end < text.size() ? end + 1 : end;
        const std::vector<std::string> words = SplitWords(line);
        // Lines that open with "##" or with no '#' are dropped. A stored section therefore has at
        // least one word, which NextStep relies on when it reads words[0].
        if (!words.empty() && words[0].starts_with('#') && !words[0].starts_with("##")) {
            SBriefingSection section;
            section.words = words;
            // Only the keyword is lowered, to match the exact comparisons in NextStep; names keep
            // their case.
            section.words[0] = LowerCase(words[0]);
            if (section.words[0] == "#phrase" && next < text.size()) {
                // The body ends at any '#', even one in the middle of a line. Scanning resumes on
                // that character, so it is read as the start of a new line.
                size_t stop = text.find('#', next);
                if (stop == std::string_view::npos)
                    stop = text.size();
                section.body = PhraseText(text.substr(next, stop - next));
                next = stop;
            }
            script.sections.push_back(std::move(section));
        }
        pos = next;
    }
    return script;
}

std::optional<SBriefingScript> ReadScript(CTextManager& texts, const std::string& entryName) {
    if (!texts.OpenText(entryName))
        return std::nullopt;
    const char* start = texts.GetCursor();
    const char* end = start;
    while (!texts.AtEnd(end))
        ++end;
    // The view points into the open text, so parsing comes before CloseText; the script keeps its
    // own copies of the strings.
    SBriefingScript script = ParseScript(std::string_view(start, static_cast<size_t>(end - start)));
    texts.CloseText();
    return script;
}

bool HasMoreSections(const SBriefingScript& script, size_t cursor) {
    return cursor < script.sections.size();
}

SBriefingStep NextStep(const SBriefingScript& script, size_t& cursor) {
    SBriefingStep step;
    while (cursor < script.sections.size()) {
        // The cursor moves on before the section is examined, so skipped sections are used up too
        // and a phrase is not returned twice.
        const SBriefingSection& section = script.sections[cursor++];
        const std::vector<std::string>& words = section.words;
        const std::string& keyword = words[0];
        // Tested before the word count because this keyword needs no argument.
        if (keyword == "#nolips") {
            step.lips = false;
            continue;
        }
        // A section without an argument is ignored; a "#phrase" with no speaker does not end the
        // step.
        if (words.size() < 2)
            continue;
        if (keyword == "#show") {
            SBriefingStageAction show;
            show.name = words[1];
            // Slots count from 1 in the script and from 0 here: "3" becomes 2. A missing or
            // unreadable slot becomes -1.
            show.slot = words.size() >= 3 ? WordNumber(words[2]) - 1 : -1;
            step.stage.push_back(std::move(show));
        } else if (keyword == "#hide") {
            SBriefingStageAction hide;
            hide.kind = SBriefingStageAction::EKind::Hide;
            hide.name = words[1];
            hide.run = words.size() >= 3;
            step.stage.push_back(std::move(hide));
        } else if (keyword == "#animation") {
            step.animation = WordNumber(words[1]);
        } else if (keyword == "#camera") {
            step.cameraNumber = WordNumber(words[1]);
            // Keyword, shot number and three values make five words; with fewer, only the shot
            // number is taken.
            if (words.size() >= 5) {
                step.freeCamera = true;
                step.cameraDegrees = WordFloat(words[2]);
                step.cameraDistance = WordFloat(words[3]);
                step.cameraHeight = WordFloat(words[4]);
            }
        } else if (keyword == "#phrase") {
            step.phraseRead = true;
            step.speaker = words[1];
            step.speech = words.size() >= 3 ? WordNumber(words[2]) : 0;
            step.text = section.body;
            break;
        }
    }
    step.last = true;
    // Looks ahead with the same two-word test as above. Trailing "#hide" or "#camera" sections
    // leave last true, although HasMoreSections still reports them.
    for (size_t i = cursor; i < script.sections.size(); ++i)
        if (script.sections[i].words[0] == "#phrase" && script.sections[i].words.size() >= 2) {
            step.last = false;
            break;
        }
    return step;
}

std::string PhraseLine(std::string_view name, std::string_view text, bool lips) {
    std::string line;
    line += kNameColour;
    line += ' ';
    line += ScrollText::PlainText(name);
    line += ":\n";
    line += lips ? kTextColour : kSilentColour;
    line += ' ';
    line += text;
    line += '\n';
    return line;
}

float PhraseSeconds(std::string_view line, bool first) {
    // The size is in bytes, so colour codes, the name and line feeds present in the line lengthen
    // the time as well.
    return kSecondsPerCharacter * static_cast<float>(line.size()) + (first ? kFirstPhraseExtra : 0.0f);
}

std::string RewardLine(std::string_view label, std::string_view value) {
    std::string line;
    line += kRewardColour;
    line += ' ';
    line += label;
    // An empty value also leaves out its separating space.
    if (!value.empty()) {
        line += ' ';
        line += value;
    }
    line += '\n';
    return line;
}

std::string SpeechFile(std::string_view topic, int32_t speech) {
    return "briefing\\" + std::string(topic) + "\\" + std::to_string(speech) + ".mp3";
}

SSlotCentre SlotCentre(int32_t slot) {
    static constexpr std::array<SSlotCentre, 7> kCentres = {
        {{300, 300}, {500, 300}, {200, 300}, {400, 300}, {600, 300}, {75, 500}, {725, 500}}};
    // The remainder of a negative number is negative in C++, so 7 is added before the second
    // remainder: -1 gives 6, and 7 gives 0.
    const int32_t index = ((slot % 7) + 7) % 7;
    return kCentres[static_cast<size_t>(index)];
}

} // namespace briefing
