#pragma once

// The interface root's plain data and text rules, kept apart from the root so
// that they can be used (and fuzzed) without a display: the saved panel state
// of a saved game, the file of shown tutorial sections, the interface
// commands the server sends as text, the multiplayer event texts and the
// screen numbers a server may choose.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CStream;

// What the interface keeps in a saved game.
struct SInterfaceSavedState {
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    std::string queuedTutorial;
    int32_t queuedTutorialPage = 0;
    std::string lastQuestPart;
    bool operator==(const SInterfaceSavedState&) const = default;
};

// Data versions from which the chunk carries its later fields.
inline constexpr int32_t kChunkValue3Version = 71;
inline constexpr int32_t kChunkTutorialVersion = 86;
inline constexpr int32_t kChunkTutorialPageVersion = 93;
inline constexpr int32_t kChunkQuestPartVersion = 95;

// Always the newest layout, with no (name, page) pairs.
void WriteInterfaceChunk(CStream& stream, const SInterfaceSavedState& state);
// Reads the chunk of the stream's data version into `state`; fields an older
// version lacks keep their values. False when the chunk is cut short or its
// pair count cannot fit in the bytes left; `state` is then unchanged.
bool ReadInterfaceChunk(CStream& stream, SInterfaceSavedState& state);

// The shown tutorial sections: section name -> page, ordered by name.
using TutorialPages = std::map<std::string, int32_t>;
// Lines of at least two blank-separated words map the first word to the
// number of the second (a later line wins); other lines are skipped.
TutorialPages ParseTutorialPages(std::string_view text);
// One "name page" line per entry, in name order.
std::string FormatTutorialPages(const TutorialPages& pages);
// The largest file of shown tutorial sections read: a line per section,
// a few kilobytes for every section the game has.
inline constexpr uint64_t kMaxTutorialFileSize = uint64_t{1} << 20;
// The sections of the file at the game path; none when it is missing. A file
// that is not a regular one (a folder, a pipe, a device) or is larger than
// kMaxTutorialFileSize gives none either, and `problem` names it and says why.
TutorialPages ReadTutorialPagesFile(const std::string& path, std::string* problem = nullptr);

// An interface command: its first word in lower case and the words after it.
struct SInterfaceCommand {
    std::string word;
    std::vector<std::string> args;
};
SInterfaceCommand ParseInterfaceCommand(std::string_view text);

// The text key of a multiplayer event type (0..12); empty for other types.
std::string_view MultiplayerEventKey(int32_t type);
// Puts the argument in place of the text's first "%s"; every other '%'
// sequence stays as written ("%%" becomes "%"), so a text can never read
// arguments that are not there.
std::string FormatEventText(std::string_view format, std::string_view argument);

// Screen numbers a server may choose: 1..5 and 7..9 (0 means "no change").
bool IsServerScreenNumber(int32_t number);
