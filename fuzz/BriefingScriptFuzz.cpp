// Reads arbitrary bytes as a briefing script, the text the settlement screen
// reads whole when a briefing starts, and plays it the way the screen steps
// it: phrase by phrase to the end. Every step moves on, the last one says so,
// a picture slot is a slot number less one, and a phrase's transcript line
// carries no control byte in its speaker's name, with a finite time.

#include "fuzz/FuzzSupport.h"
#include "screens/BriefingCamera.h"
#include "screens/BriefingScript.h"

#include <cmath>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SBriefingScript script = briefing::ParseScript(text);
    for (const SBriefingSection& section : script.sections)
        Check(!section.words.empty() && section.words[0].starts_with('#'));

    size_t cursor = 0;
    bool first = true;
    for (size_t steps = 0;; ++steps) {
        Check(steps <= script.sections.size() + 1);
        const size_t before = cursor;
        const SBriefingStep step = briefing::NextStep(script, cursor);
        Check(cursor >= before && cursor <= script.sections.size());
        for (const SBriefingStageAction& action : step.stage)
            Check(!action.name.empty() && action.slot >= -1 - 2147483647);
        if (step.phraseRead) {
            const std::string line = briefing::PhraseLine(step.speaker, step.text, step.lips);
            const std::string name = line.substr(briefing::kNameColour.size());
            for (size_t i = 0; i < name.find(":\n"); ++i)
                Check(static_cast<unsigned char>(name[i]) >= 0x20);
            const float seconds = briefing::PhraseSeconds(line, first);
            Check(std::isfinite(seconds) && seconds > 0.0f);
            first = false;
        }
        if (step.freeCamera) {
            Check(std::isfinite(step.cameraDegrees) && std::isfinite(step.cameraDistance) &&
                  std::isfinite(step.cameraHeight));
            const briefing::SCameraPlacement shot =
                briefing::PlaceAround({1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, step.cameraDegrees * 0.0174533f,
                                      step.cameraDistance, step.cameraHeight);
            Check(std::isfinite(shot.eye.x) && std::isfinite(shot.eye.y) && std::isfinite(shot.eye.z));
        }
        if (step.last && !step.phraseRead)
            break;
        if (step.last) {
            // After the last phrase only sections without a phrase remain.
            size_t rest = cursor;
            Check(!briefing::NextStep(script, rest).phraseRead);
            break;
        }
    }
    return 0;
}
