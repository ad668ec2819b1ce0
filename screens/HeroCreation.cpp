/*
 * Holds the logic behind creating a hero: sorting prototypes into names and voices by sex,
 * checking the entries, keeping a voice list's selection in view, and storing the result under a
 * free number. CVoiceRows keeps the selected voice and the first visible row in step.
 * WriteNewHeroFile takes its starting number from NextHeroFileNumber and moves upwards past files
 * that exist.
 */
#include "screens/HeroCreation.h"

#include "core/MsRand.h"
#include "app/LogChannel.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

namespace {

bool SameWithoutCase(std::string_view a, std::string_view b) {
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 127 can give.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number the name's leading digits give, or nothing when it is beyond range.
std::optional<int32_t> LeadingNumber(std::string_view name) {
    // "12abc.mp" gives 12 and a name without leading digits gives 0. Stopping at the first value
    // beyond the limit also keeps a long run of digits from overflowing.
    int64_t value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > kMaxHeroFileNumber)
            return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

void HeroLog(const std::string& text) {
    Log(ELogChannel::Console) << text << std::endl;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

} // namespace

SHeroLooks CollectHeroLooks(std::span<const SHeroPrototype> prototypes, std::string_view maleLabel,
                            std::string_view femaleLabel) {
    SHeroLooks looks;
    for (const SHeroPrototype& prototype : prototypes) {
        const bool male = SameWithoutCase(prototype.modelFigure, "unhuma");
        const bool female = SameWithoutCase(prototype.modelFigure, "unhufe");
        if (!male && !female)
            continue;
        // Labels count the voiced prototypes of one sex: a voiced, a silent and a voiced male give
        // numbers 1 and 2, while all three names are listed.
        auto& voices = male ? looks.maleVoices : looks.femaleVoices;
        if (prototype.hasVoice)
            voices.push_back({prototype.name,
                              std::string(male ? maleLabel : femaleLabel) + " " + std::to_string(voices.size() + 1)});
        (male ? looks.maleNames : looks.femaleNames).push_back(prototype.name);
    }
    // Male names run upwards and female names downwards. The voices keep prototype order, so an
    // index into one list does not fit the other.
    std::sort(looks.maleNames.begin(), looks.maleNames.end());
    std::sort(looks.femaleNames.begin(), looks.femaleNames.end(), std::greater<>());
    return looks;
}

bool CanAcceptLooks(const std::array<float, 3>& attributes, std::string_view name) {
    // An exact comparison: points left over or overspent, even by a fraction, are not accepted.
    return !name.empty() && attributes[0] + attributes[1] + attributes[2] == kHeroAttributeSum;
}

void CVoiceRows::Reset(int32_t voiceCount) {
    count = std::max(voiceCount, 0);
    selected = 0;
    firstRow = 0;
}

void CVoiceRows::Move(int32_t delta) {
    // The 64-bit sum keeps a huge delta from overflowing. With 5 voices, 4 selected and a delta of
    // 3, 7 becomes 5 here and Clamp brings it back to 4.
    selected = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(selected) + delta, -1, count));
    Clamp();
}

void CVoiceRows::Select(int32_t index) {
    // An index outside the list is ignored rather than clamped, and the view does not scroll.
    if (index >= 0 && index < count)
        selected = index;
}

void CVoiceRows::ScrollTo(int32_t row) {
    firstRow = std::clamp(row, 0, GetScrollRange());
}

void CVoiceRows::Clamp() {
    // An empty list keeps 0 selected, so check the count before using it as an index.
    selected = std::clamp(selected, 0, std::max(count - 1, 0));
    // Scrolls just far enough: a selection below the view becomes its last row, one above it the
    // first.
    if (selected >= firstRow + kVisibleRows)
        firstRow = selected - (kVisibleRows - 1);
    if (selected < firstRow)
        firstRow = selected;
    firstRow = std::clamp(firstRow, 0, GetScrollRange());
}

std::optional<int32_t> PickVoiceStart(CMsRand& random, int32_t candidates) {
    if (candidates <= 0)
        return std::nullopt;
    // A draw scaled onto the candidates, kept inside them even for the top draw.
    const int64_t scaled = static_cast<int64_t>(random.Next()) * candidates / CMsRand::kMax;
    // The top draw scales to candidates itself, for example 5 of 5, and the remainder turns it
    // into 0.
    return static_cast<int32_t>(scaled % candidates);
}

// Gaps are not filled: 3.mp and 12.mp give 13. An empty folder gives 1, and numbers beyond the
// limit do not count.
int32_t NextHeroFileNumber(std::span<const std::string> fileNames) {
    int32_t largest = 0;
    for (const std::string& name : fileNames)
        if (const auto number = LeadingNumber(name))
            largest = std::max(largest, *number);
    return largest + 1;
}

std::optional<std::string> WriteNewHeroFile(const std::string& folder, std::span<const std::byte> content) {
    const std::vector<std::string> names = platform::ListFiles(folder, "*.mp");
    // The bound is one past the limit because a file with the largest counted number makes that
    // the starting value.
    for (int32_t number = NextHeroFileNumber(names); number <= kMaxHeroFileNumber + 1; ++number) {
        const std::string fileName = std::to_string(number) + ".mp";
        const std::string path = InFolder(folder, fileName);
        std::error_code error;
        if (std::filesystem::exists(platform::ResolveDataPath(path), error))
            continue; // never over a hero that is there
        // A failed write ends the attempt instead of trying the next number.
        if (!platform::WriteWholeFile(path, content)) {
            HeroLog(folder + ": the new hero file " + fileName + " could not be written");
            return std::nullopt;
        }
        // The bare file name, without the folder.
        return fileName;
    }
    HeroLog(folder + ": no free hero file number left");
    return std::nullopt;
}
