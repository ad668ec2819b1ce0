#include "app/StartupOptions.h"

#include "app/GameSettings.h"
#include "core/IniFile.h"
#include "core/StringUtil.h"
#include "platform/FileSystem.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace {

bool StartsWith(std::string_view word, std::string_view prefix) {
    return word.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view word, std::string_view part) {
    return word.find(part) != std::string_view::npos;
}

} // namespace

CStartupOptions::CStartupOptions() : startupTexts{kDirectXMissingText, kLowDiskSpaceText} {}

void CStartupOptions::ReadStartupTexts(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        SetStartupTexts(std::nullopt);
        return;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        SetStartupTexts(std::nullopt);
        return;
    }
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    SetStartupTexts(content);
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
    if (pieces.size() < 2)
        pieces = {kDirectXMissingText, kLowDiskSpaceText};
    startupTexts = std::move(pieces);
}

void CStartupOptions::ParseCommandLine(const std::string& commandLine, CGameSettings& settings) {
    static constexpr std::string_view kMoviePath = "-moviepath_";
    static constexpr std::string_view kBenchmark = "-benchmark_";
    static constexpr std::string_view kDeviceTarget = "-devicetarget_";

    std::vector<std::string> words;
    SplitString(commandLine, words, ' ');
    for (const std::string& word : words) {
        const std::string_view w = word;
        if (StartsWith(w, kMoviePath)) {
            // A bare "-moviepath_" names no folder: the capture folder stays as it is.
            std::string folder(w.substr(kMoviePath.size()));
            if (folder.empty())
                continue;
            if (folder.back() != '\\')
                folder += '\\';
            captureFolder = std::move(folder);
        } else if (Contains(w, ".scr")) {
            startScript = word;
        } else if (Contains(w, ".mob")) {
            startMapObjectFile = word;
        } else if (Contains(w, ".mpr")) {
            startMap = word;
        } else if (StartsWith(w, kBenchmark)) {
            settings.NumberOfFrames = ParseDecimalInt(w.substr(kBenchmark.size()));
            settings.CreateOutputInfo = 1;
            benchmarkFrames = settings.NumberOfFrames;
        } else if (StartsWith(w, kDeviceTarget)) {
            settings.DrawingTarget = ParseDecimalInt(w.substr(kDeviceTarget.size()));
        }
    }
}
