// Reads arbitrary bytes as "music.reg". An image the registry reader refuses
// ends in the music system's fatal report naming the file (caught here); any
// other image gives two themes per island section, and every theme can be
// entered, played and left without reading outside the image or the lists.

#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// A stream that takes every request at once and plays it out at the next read.
class CInstantStream : public CSoundManager {
public:
    int32_t PlayStream(const std::string& fileName, int32_t /*type*/) override {
        current = fileName;
        return 1;
    }
    void StopStream(int32_t /*type*/) override { current.clear(); }
    std::string GetStreamName() override { return current; }
    int32_t GetStreamState() override { return current.empty() ? kStreamIdle : kStreamPlaying; }

    std::string current;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    // An exact-size copy, so any read past the end is caught.
    const std::vector<std::byte> image(reinterpret_cast<const std::byte*>(data),
                                       reinterpret_cast<const std::byte*>(data) + size);
    CInstantStream stream;
    platform::CSteppedClock clock(1000);
    CMusicSystem music;
    music.SetSoundManager(&stream);
    music.SetClock(&clock);
    try {
        music.LoadThemes(image, "music.reg");
    } catch (const SFatal& fatal) {
        Check(std::string(fatal.what()).starts_with("CMusicSystem::Create()\nUnable to open file \"music.reg\""));
        return 0;
    }

    const std::vector<SMusicTheme>& themes = music.GetThemes();
    Check(themes.size() % 2 == 0);
    for (size_t i = 0; i < themes.size(); i += 2) {
        Check(themes[i].dungeon == 0 && themes[i + 1].dungeon == 1);
        Check(themes[i].name == themes[i + 1].name && !EqualsNoCase(themes[i].name, "common"));
    }
    for (const SMusicTheme& theme : themes) {
        music.SetZoneMode(theme.name, theme.dungeon);
        music.ClearHold();
        for (int tick = 0; tick < 3; ++tick) {
            music.Segment();
            stream.StopStream(CSoundManager::kSwitchNow);
            clock.Advance(200000);
        }
        music.PlayZoneTrack(theme.briefing);
        music.PlayBriefing(theme.name);
        music.PlayConstructor(theme.name);
    }
    music.PlayMainMenu();
    music.Destroy();
    return 0;
}
