#pragma once

// The rules of creating a multiplayer hero that need no window: the portrait
// and voice lists made from the unit prototypes, the voice list's scrolling,
// whether the looks may be accepted, the pick of a voice sample, and the new
// hero's file in the heroes folder. The hero screen's creation modes call
// these and keep the state they return.
//
// The heroes folder belongs to the player and may hold anything: file
// numbers are read with bounds, and a new hero's file never replaces an
// existing one; it is written whole through a temporary file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CMsRand;

// What the creation screen needs of one unit prototype.
struct SHeroPrototype {
    std::string name;
    std::string modelFigure; // the figure of its unit model: "unhuma" male, "unhufe" female
    bool hasVoice = false;
};

struct SHeroVoice {
    std::string name; // a prototype name
    std::string label;
};

struct SHeroLooks {
    std::vector<std::string> maleNames;   // ascending
    std::vector<std::string> femaleNames; // descending
    std::vector<SHeroVoice> maleVoices;   // in prototype order
    std::vector<SHeroVoice> femaleVoices;
};

// Portraits by gender and the voices among them, labelled "<label> <n>" with
// the voice's number within its gender. Other models take no part.
SHeroLooks CollectHeroLooks(std::span<const SHeroPrototype> prototypes, std::string_view maleLabel,
                            std::string_view femaleLabel);

// The three attributes of a new hero and its third body-shape value.
inline constexpr float kNewHeroAttribute = 25.0f;
inline constexpr float kNewHeroBodyShape = 0.7f;
// The attributes always sum to this; the looks are taken only then.
inline constexpr float kHeroAttributeSum = 75.0f;

// True when the looks may be accepted: a name, and attributes summing to 75.
bool CanAcceptLooks(const std::array<float, 3>& attributes, std::string_view name);

// The voice list: 11 rows shown, the selection kept in view.
class CVoiceRows {
public:
    static constexpr int32_t kVisibleRows = 11;

    void Reset(int32_t voiceCount);
    // Moves the selection (arrows 1, pages 11) and keeps it in the list and in view.
    void Move(int32_t delta);
    void Select(int32_t index);
    void ScrollTo(int32_t row);

    int32_t GetSelected() const { return selected; }
    int32_t GetFirstRow() const { return firstRow; }
    int32_t GetScrollRange() const { return count >= kVisibleRows + 1 ? count - kVisibleRows : 0; }
    int32_t GetCount() const { return count; }

private:
    void Clamp();

    int32_t count = 0;
    int32_t selected = 0;
    int32_t firstRow = 0;
};

// The first candidate sample tried, drawn from the generator; the others
// follow in order, wrapping. Nothing for no candidates.
std::optional<int32_t> PickVoiceStart(CMsRand& random, int32_t candidates);

// The number of a new hero's file among these file names: 1 + the largest
// number their leading digits give (names without leading digits count 0;
// numbers above kMaxHeroFileNumber are ignored, so the next one stays in range).
inline constexpr int32_t kMaxHeroFileNumber = 99999999;
int32_t NextHeroFileNumber(std::span<const std::string> fileNames);

// Writes a new hero's file "<n>.mp" into the folder, n from the folder's
// "*.mp" files, moving past any name that exists already; the file name
// written, or nothing (logged) when it could not be written.
std::optional<std::string> WriteNewHeroFile(const std::string& folder, std::span<const std::byte> content);
