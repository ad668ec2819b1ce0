#pragma once

// CStartupOptions: what the program learns before anything else runs: the
// start-up message texts (shown when the display library is too old and when
// the work drive is nearly full) and the command line's words. The shell
// owns one for the whole run; nothing else changes it after start-up.
//
// The command line writes three settings (DrawingTarget, CreateOutputInfo,
// NumberOfFrames) into the settings object it is given. It must run before
// CGameSettings::Load, so that a value the settings store holds replaces the
// command line's, while a value the store lacks survives and is saved at exit.
// Neither reader ever fails: a missing or short text file means the built-in
// texts, an unknown word is ignored.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CGameSettings;

// The settings' key below HKEY_CURRENT_USER.
inline constexpr std::string_view kRegistryRootKey = "Software\\Drumlek\\Quorvane";
// The start-up text file, relative to the game folder.
inline constexpr std::string_view kStartupTextsFile = ".\\res\\sysmsg.txt";

inline constexpr const char* kDirectXMissingText = "This Game requires DX7 in order to run!";
inline constexpr const char* kLowDiskSpaceText = "Not enough free disk space - play on your own risk!";

class CStartupOptions {
public:
    CStartupOptions();

    // A start-up text file is a few lines; beyond this it is taken for damage.
    static constexpr uint64_t kMaxTextsFileSize = uint64_t{16} << 20;

    // Reads the start-up texts from the file; a file that does not open, is
    // not a regular file or holds more than maxSize bytes gives the built-in
    // texts (the last with a line in the log).
    void ReadStartupTexts(const std::filesystem::path& file, uint64_t maxSize = kMaxTextsFileSize);
    // The same from the game folder's start-up text file.
    void ReadStartupTexts();
    // Takes the file's content (nothing when it did not open): one text per
    // line, all of them when there are at least two, else the built-in texts.
    void SetStartupTexts(const std::optional<std::string>& content);

    const std::vector<std::string>& GetStartupTexts() const { return startupTexts; }
    // Text 1: the display library is missing or too old.
    const std::string& GetDirectXText() const { return startupTexts[0]; }
    // Text 2: the work drive has little free space.
    const std::string& GetFreeSpaceText() const { return startupTexts[1]; }

    // Treats each blank-separated word by the first rule that matches:
    // "-moviepath_<folder>", a word containing ".scr", ".mob" or ".mpr",
    // "-benchmark_<frames>", "-devicetarget_<index>", "-sessionaddress_<a.b.c.d>";
    // other words, and an address that is not four decimal octets, are ignored.
    void ParseCommandLine(const std::string& commandLine, CGameSettings& settings);

    // Folder of captured movie frames, always ending with a backslash.
    std::string captureFolder = ".\\capture\\";
    std::string startScript;
    std::string startMapObjectFile;
    std::string startMap;
    // The frame count of "-benchmark_", when the command line gave one.
    std::optional<int32_t> benchmarkFrames;
    // The local address network sessions bind to, when "-sessionaddress_"
    // gave one (127.0.0.1 keeps a hosted game on this machine).
    std::optional<std::array<uint8_t, 4>> sessionBindAddress;

private:
    std::vector<std::string> startupTexts;
};
