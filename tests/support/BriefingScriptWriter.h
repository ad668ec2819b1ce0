#pragma once

// Briefing scripts as the settlement screen reads them (the text entry
// "briefing <topic>"): the title line, then section lines, each "#phrase"
// followed by what is said, and the closing '#'. Tests and the demo data
// generator write their scripts with it, so a script's shape is written in
// one place.

#include <string>
#include <string_view>

class CBriefingScriptWriter {
public:
    explicit CBriefingScriptWriter(std::string_view title) { text.append(title).append("\r\n"); }

    CBriefingScriptWriter& Comment(std::string_view note) { return Line("## " + std::string(note)); }
    // A unit on stage, or with a slot (from 1) a quest item's picture.
    CBriefingScriptWriter& Show(std::string_view name, int slot = 0) {
        return Line("#show " + std::string(name) + (slot > 0 ? " " + std::to_string(slot) : std::string()));
    }
    // Off stage; `run` has partner 2 run home.
    CBriefingScriptWriter& Hide(std::string_view name, bool run = false) {
        return Line("#hide " + std::string(name) + (run ? " run" : ""));
    }
    CBriefingScriptWriter& Animation(int action) { return Line("#animation " + std::to_string(action)); }
    CBriefingScriptWriter& Camera(int shot) { return Line("#camera " + std::to_string(shot)); }
    // A free placement: framing 2 the leader, 3 partner 1, 4 partner 2, else the middle.
    CBriefingScriptWriter& Camera(int framing, int degrees, int distance, int height) {
        return Line("#camera " + std::to_string(framing) + " " + std::to_string(degrees) + " " +
                    std::to_string(distance) + " " + std::to_string(height));
    }
    CBriefingScriptWriter& NoLips() { return Line("#nolips"); }
    // What the speaker says; a speech number above 0 names its sound file.
    CBriefingScriptWriter& Phrase(std::string_view speaker, int speech, std::string_view said) {
        Line("#phrase " + std::string(speaker) + (speech > 0 ? " " + std::to_string(speech) : std::string()));
        return Line(said);
    }
    std::string Build() const { return text + "#"; }

private:
    CBriefingScriptWriter& Line(std::string_view line) {
        text.append(line).append("\r\n");
        return *this;
    }

    std::string text;
};
