#pragma once

// A briefing's script, read whole when the briefing starts, and the steps it
// is played in. The script is the text entry "briefing <topic>": its first
// line is the topic's title, then section lines beginning with '#' (a "##"
// line is a comment), a "#phrase" followed by what is said up to the next
// '#'. Words are separated by blanks, keywords compare without case:
//
//   #show name [slot]     a unit on stage, or a quest item's picture in slot - 1
//   #hide name [run]      off stage (with a third word partner 2 runs home)
//   #animation n          the next speaker plays action n instead of talking
//   #camera n [deg dist height]   preset shot n, or a free placement (5 words)
//   #nolips               the next phrase in grey, lips still
//   #phrase speaker [speech]      a line; speech N > 0 plays "briefing\<topic>\N.mp3"
//
// The screen reads the script once into sections and walks them with its own
// cursor, so nothing else that reads texts between two phrases can move it.
// Scripts come from data files and map packages: unknown keywords, short
// lines and bad numbers are ignored, nothing is trusted for its size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTextManager;

struct SBriefingSection {
    // The section line's words, the first one lower-cased ("#show").
    std::vector<std::string> words;
    // What a "#phrase" says; empty for the other keywords.
    std::string body;
};

struct SBriefingScript {
    std::string title;
    std::vector<SBriefingSection> sections;
};

// A show or hide met on the way to the next phrase, in script order.
struct SBriefingStageAction {
    enum class EKind : uint8_t { Show, Hide };
    EKind kind = EKind::Show;
    std::string name;
    // Show: the picture slot (the script's number - 1), -1 for none. Hide: unused.
    int32_t slot = -1;
    // Hide: partner 2 runs back instead of walking.
    bool run = false;
};

// What one step of the briefing met: stage actions, the directives for the
// phrase, the phrase itself when there was one, and whether another follows.
struct SBriefingStep {
    std::vector<SBriefingStageAction> stage;
    bool lips = true;
    int32_t animation = -1;
    int32_t cameraNumber = -1;
    bool freeCamera = false;
    float cameraDegrees = 0.0f;
    float cameraDistance = 0.0f;
    float cameraHeight = 0.0f;
    bool phraseRead = false;
    std::string speaker;
    int32_t speech = 0;
    std::string text;
    // No "#phrase" after this step: the rewards follow and the briefing is finished.
    bool last = true;
};

namespace briefing {

// Seconds a phrase without speech stays, per character of its shown line,
// and the extra time the first phrase of a briefing gets.
inline constexpr float kSecondsPerCharacter = 0.05f;
inline constexpr float kFirstPhraseExtra = 1.0f;
// Colour switches of the transcript: the speaker's name, the spoken text,
// a text said without lips, a reward line.
inline constexpr std::string_view kNameColour = "\x07" "C\xFF\xB3\x31";
inline constexpr std::string_view kTextColour = "\x07" "C\xE4\xD7\xA7";
inline constexpr std::string_view kSilentColour = "\x07" "C\xA8\xA8\xA8";
inline constexpr std::string_view kRewardColour = "\x07" "C\xFF\xFF\xFF";

// The script of a text entry; none when the entry does not exist.
std::optional<SBriefingScript> ReadScript(CTextManager& texts, const std::string& entryName);
// The same from the entry's text (tests and the fuzzer).
SBriefingScript ParseScript(std::string_view text);
// Walks from the cursor through the next "#phrase" (or to the end), gathering what it met.
SBriefingStep NextStep(const SBriefingScript& script, size_t& cursor);
// Whether a section line lies at or after the cursor.
bool HasMoreSections(const SBriefingScript& script, size_t cursor);

// The transcript line of a phrase; control bytes of the name become blanks.
std::string PhraseLine(std::string_view name, std::string_view text, bool lips);
float PhraseSeconds(std::string_view line, bool first);
// A white reward line: the label, then a blank and the value when there is one.
std::string RewardLine(std::string_view label, std::string_view value = {});
// The speech file of a phrase: "briefing\<topic>\<n>.mp3".
std::string SpeechFile(std::string_view topic, int32_t speech);
// The picture slot's centre on the 800 x 600 screen (slot modulo 7).
struct SSlotCentre {
    int32_t x = 0;
    int32_t y = 0;
};
SSlotCentre SlotCentre(int32_t slot);

} // namespace briefing
