/*
 * Gathers the start-up texts and the command line's choices. Both file readers end in
 * SetStartupTexts, which keeps at least two texts in the vector whatever the file held, so the
 * getters can index 0 and 1 without a check. ParseCommandLine sorts each word by the first
 * matching rule into a member or into the given settings, and the order of its rules decides words
 * that fit several.
 */
#include "app/StartupOptions.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/IniFile.h"
#include "core/StringUtil.h"
#include "platform/FileSystem.h"

#include <utility>

namespace {

// A word shorter than the prefix gives a shorter substr, which compares unequal, so no length
// check is needed.
bool StartsWith(std::string_view word, std::string_view prefix) {
    return word.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view word, std::string_view part) {
    return word.find(part) != std::string_view::npos;
}

// Four decimal octets joined by dots, nothing else.
std::optional<std::array<uint8_t, 4>> ParseDottedOctets(std::string_view text) {
    std::array<uint8_t, 4> octets{};
    for (size_t i = 0; i < octets.size(); ++i) {
        if (i > 0) {
            // Also catches a fourth digit: "1234.0.0.1" reads 123 and then finds a 4 where the dot
            // must be.
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        int value = 0;
        size_t digits = 0;
        // Stopping at three digits keeps the value at 999 or less, so it cannot overflow before
        // the range check. Leading zeros are decimal: "010" is 10.
        while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + (text[digits++] - '0');
        // No digits means an empty octet, as in "1..2.3".
        if (digits == 0 || value > 255)
            return std::nullopt;
        octets[i] = static_cast<uint8_t>(value);
        text.remove_prefix(digits);
    }
    // Anything after the fourth octet, such as a port or a fifth number, rejects the whole
    // address.
    if (!text.empty())
        return std::nullopt;
    return octets;
}

} // namespace

// The built-in texts are in place from construction, so the getters work before any file is read.
CStartupOptions::CStartupOptions() : startupTexts{kDirectXMissingText, kLowDiskSpaceText} {}

void CStartupOptions::ReadStartupTexts(const std::filesystem::path& file, uint64_t maxSize) {
    // Only a regular file of sane size: a pipe or device in its place must
    // not hold up the start, nor a huge file take the memory.
    platform::SFileContent content = platform::ReadRegularFile(file, maxSize);
    if (content.status == platform::EFileStatus::TooLarge) {
        Log(ELogChannel::Console) << "Start-up text file \"" << file.string() << "\" is " << content.size
                                  << " bytes, more than the " << maxSize
                                  << " bytes a text file may have: the built-in texts are used" << std::endl;
    }
    // An oversized file comes through here too, after its log line; other failures fall back
    // silently.
    if (content.status != platform::EFileStatus::Ok) {
        SetStartupTexts(std::nullopt);
        return;
    }
    // Built with an explicit length, so a zero byte reaches SetStartupTexts, which decides where
    // the text ends.
    SetStartupTexts(std::string(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()));
}

void CStartupOptions::ReadStartupTexts() {
    ReadStartupTexts(platform::ResolveDataPath(kStartupTextsFile));
}

void CStartupOptions::SetStartupTexts(const std::optional<std::string>& content) {
    std::vector<std::string> pieces;
    if (content) {
        // The file is taken as one text: a zero byte ends it. Carriage returns
        // of lines ending in CR LF go with the trimming of each piece.
        const std::string text = content->substr(0, content->find('\0'));
        SplitString(text, pieces, '\n');
    }
    // A file with a single text loses that one as well: both texts are replaced together, never
    // mixed with the file's.
    if (pieces.size() < 2)
        pieces = {kDirectXMissingText, kLowDiskSpaceText};
    startupTexts = std::move(pieces);
}

void CStartupOptions::ParseCommandLine(const std::string& commandLine, CGameSettings& settings) {
    static constexpr std::string_view kMoviePath = "-moviepath_";
    static constexpr std::string_view kBenchmark = "-benchmark_";
    static constexpr std::string_view kDeviceTarget = "-devicetarget_";
    static constexpr std::string_view kSessionAddress = "-sessionaddress_";

    std::vector<std::string> words;
    SplitString(commandLine, words, ' ');
    for (const std::string& word : words) {
        const std::string_view w = word;
        // Tested before the file extensions, so a capture folder with ".scr" in its name is not
        // taken for a script.
        if (StartsWith(w, kMoviePath)) {
            // A bare "-moviepath_" names no folder: the capture folder stays as it is.
            std::string folder(w.substr(kMoviePath.size()));
            if (folder.empty())
                continue;
            // Reading the last character needs the empty check above. "-moviepath_d:\out" becomes
            // "d:\out\", ready to have a file name appended.
            if (folder.back() != '\\')
                folder += '\\';
            // As with the other members, a later word of the same kind replaces an earlier one.
            captureFolder = std::move(folder);
        } else if (Contains(w, ".scr")) {
            // The extension may stand anywhere and the whole word is kept. A word with both ".scr"
            // and ".mpr" counts as a script, and "-benchmark_" followed by a name with ".mpr"
            // counts as a map.
            startScript = word;
        } else if (Contains(w, ".mob")) {
            startMapObjectFile = word;
        } else if (Contains(w, ".mpr")) {
            startMap = word;
        } else if (StartsWith(w, kBenchmark)) {
            settings.NumberOfFrames = ParseDecimalInt(w.substr(kBenchmark.size()));
            settings.CreateOutputInfo = 1;
            // A separate copy, so the command line's count is still known if loading the settings
            // replaces NumberOfFrames.
            benchmarkFrames = settings.NumberOfFrames;
        } else if (StartsWith(w, kDeviceTarget)) {
            settings.DrawingTarget = ParseDecimalInt(w.substr(kDeviceTarget.size()));
        } else if (StartsWith(w, kSessionAddress)) {
            // A malformed address leaves the member as it was, including a good one from an
            // earlier word.
            if (const auto octets = ParseDottedOctets(w.substr(kSessionAddress.size())))
                sessionBindAddress = octets;
        }
    }
}
