/*
 * Decides which track the sound manager's stream should play and when, from themes read out of a
 * registry. In zone mode Segment is the driver: it watches the stream's name and state, and uses
 * silence to time the next calm track. Zone and calm tracks go through PlayOnce, which follows the
 * play request with a request to end, while screen tracks are requested without one and so repeat.
 * The mode decides who is in charge, since Segment does nothing outside zone mode or while the
 * hold is set. Themes have to be loaded before a zone or theme track can be found.
 */
#include "audio/MusicSystem.h"

#include "app/LogChannel.h"
#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "core/FatalError.h"
#include "core/FileRegistry.h"
#include "core/IsaacRandom.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <string_view>
#include <thread>
#include <utility>

namespace {

constexpr const char* kCommonSection = "Common";
constexpr const char* kTrackEnding = ".mp3";

// A stream file name from a peer or a script may name a file below the stream
// folder, never one outside it: no absolute path, no drive, no way up, no
// control characters.
bool IsStreamRelativeName(std::string_view name) {
    if (!name.empty() && (name.front() == '\\' || name.front() == '/'))
        return false;
    size_t start = 0;
    // Runs one step past the last character so that the final part is checked too, as in "a\..".
    // Only a part that is exactly ".." is refused; "a..b" passes, and so does an empty name.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size()) {
            // Through a signed char, bytes from 0x80 up would be negative and be refused as
            // control characters.
            const auto c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || c == 0x7f || c == ':')
                return false;
            if (c != '\\' && c != '/')
                continue;
        }
        if (name.substr(start, i - start) == "..")
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

CMusicSystem::CMusicSystem(std::string resources) : resourcesPath(std::move(resources)) {}

CMusicSystem::~CMusicSystem() = default;

void CMusicSystem::SetClock(platform::CClock* newClock) {
    clock = newClock;
}

CSoundManager& CMusicSystem::Sounds() const {
    return soundManager ? *soundManager : GetSoundManager();
}

uint32_t CMusicSystem::Now() {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

// ---- Themes ----

int CMusicSystem::Create() {
    const std::string path = resourcesPath + kFileName;
    CFileRegistry registry;
    if (!registry.Open(path)) {
        // A file that is there but no registry gets the reason as well.
        if (platform::FileSize(platform::ResolveDataPath(path)))
            ReportFatalError("CMusicSystem::Create()\nUnable to open file \"%s\"\n%s", path.c_str(),
                             registry.GetProblem().c_str());
        ReportFatalError("CMusicSystem::Create()\nUnable to open file \"%s\"", path.c_str());
    }
    ReadThemes(registry);
    return 1;
}

void CMusicSystem::LoadThemes(std::span<const std::byte> image, const std::string& fileName) {
    CFileRegistry registry;
    if (!registry.OpenMemory(image))
        ReportFatalError("CMusicSystem::Create()\nUnable to open file \"%s\"\n%s", fileName.c_str(),
                         registry.GetProblem().c_str());
    ReadThemes(registry);
}

void CMusicSystem::ReadThemes(const CFileRegistry& registry) {
    // Seeded once from the shared generator, at a point every run reaches alike.
    CIsaacRandom& shared = GetIsaacRandom();
    // A load takes one draw from an initialised shared generator; the pauses and picks that follow
    // draw from the system's own.
    if (shared.IsInitialised())
        random.InitWithSeed(shared.Next());
    else
        random.Init();
    // Read aside, so a second load replaces the themes whole.
    std::vector<SMusicTheme> read;
    std::vector<std::string> sections;
    registry.GetSections(sections);
    for (const std::string& section : sections) {
        if (EqualsNoCase(section, kCommonSection))
            continue;
        SMusicTheme open;
        open.name = section;
        open.briefing = registry.GetString(section, "Briefing", "");
        open.constructor = registry.GetString(section, "Constructor", "");
        registry.GetStringArray(section, "CalmOpen", open.calm);
        registry.GetStringArray(section, "Combat", open.combat);
        // Copied while the open-land record is still whole, because it is moved from below. Both
        // records share name, briefing, constructor and combat tracks and differ in the flag and
        // the calm list.
        SMusicTheme caves = open;
        caves.dungeon = 1;
        registry.GetStringArray(section, "CalmDungeon", caves.calm);
        read.push_back(std::move(open));
        read.push_back(std::move(caves));
    }
    themes = std::move(read);
    creditsTrack = registry.GetString(kCommonSection, "Credits", "");
    mainMenuTrack = registry.GetString(kCommonSection, "MainMenu", "");
    // An old index would point into the replaced list, so there is no zone theme until SetZoneMode
    // picks one.
    zoneTheme = -1;
}

void CMusicSystem::Destroy() {
    themes.clear();
    // Outside zone mode Segment returns at once. The stream itself is not told to stop here.
    mode = kModeStopped;
    zoneTheme = -1;
    creditsTrack = kNoTrack;
    mainMenuTrack = kNoTrack;
    currentTrack = kNoTrack;
    zoneTrack.clear();
    zoneTrackPlaying = 0;
    nextCalmTime = 0;
    hold = 0;
    endWhenPlaying.clear();
}

const SMusicTheme* CMusicSystem::GetZoneTheme() const {
    if (mode != kModeZone || zoneTheme < 0 || static_cast<size_t>(zoneTheme) >= themes.size())
        return nullptr;
    return &themes[static_cast<size_t>(zoneTheme)];
}

// ---- Zone mode ----

void CMusicSystem::SetZoneMode(const std::string& island, int32_t dungeon) {
    Sounds().StopStream(CSoundManager::kSwitchNow);
    // Segment stays out until ClearHold, so the calm track marked as due below does not start yet.
    hold = 1;
    // Theme records hold 0 or 1, so another nonzero value is brought to 1 before comparing.
    const int32_t flag = dungeon != 0 ? 1 : 0;
    for (size_t i = 0; i < themes.size(); ++i) {
        if (themes[i].dungeon != flag || !EqualsNoCase(themes[i].name, island))
            continue;
        zoneTheme = static_cast<int32_t>(i);
        mode = kModeZone;
        nextCalmTime = kCalmDueNow;
        Sounds().StopStream(CSoundManager::kSwitchNow);
        inCombat = 0;
        currentTrack.clear();
        zoneTrack.clear();
        zoneTrackPlaying = 0;
        // A late end request for a track of the previous zone must not reach this one.
        endWhenPlaying.clear();
        return;
    }
    ReportFatalError("CMusicSystem::SetZoneMode()\nUnable to find sound theme for omrel \"%s\"", island.c_str());
}

uint32_t CMusicSystem::CalmPauseEnd() {
    // The added 1 lets the full spread occur: a draw of 75000 % 60001 gives 14999, so the pause is
    // 134999 ms.
    const uint32_t spread = random.Next() % (kCalmPauseSpreadMs + 1);
    return Now() + kCalmPauseMs + spread;
}

bool CMusicSystem::IsCalmDue() {
    // The value 1 is a mark rather than a time, so it is tested without asking the clock.
    return nextCalmTime == kCalmDueNow || platform::TimeUntil(Now(), nextCalmTime) == 0;
}

int CMusicSystem::Segment() {
    if (mode != kModeZone || hold != 0)
        return 1;
    CSoundManager& sounds = Sounds();

    // A track whose switch came late is told to end as soon as it plays;
    // until the switch is taken the stream's name says nothing yet.
    if (!endWhenPlaying.empty()) {
        if (sounds.GetStreamState() == CSoundManager::kStreamSwitching)
            return 1;
        // If another name is playing, or none, the track never started or was replaced, and the
        // end request is dropped.
        if (sounds.GetStreamName() == endWhenPlaying)
            sounds.StopStream(CSoundManager::kSwitchAtEnd);
        endWhenPlaying.clear();
    }

    const std::string current = sounds.GetStreamName();
    if (zoneTrackPlaying != 0) {
        if (current == zoneTrack)
            return 1;
        // The zone track is over. A fresh pause replaces whatever calm time was set before it, so
        // no calm track follows directly.
        zoneTrackPlaying = 0;
        inCombat = 0;
        nextCalmTime = CalmPauseEnd();
    }

    if (current.empty()) {
        currentTrack.clear();
        // Zero in silence means a calm track has just ended or failed to start, so the pause is
        // counted from this tick.
        if (nextCalmTime == 0)
            nextCalmTime = CalmPauseEnd();
        if (IsCalmDue()) {
            // Cleared before playing, so that the silence after this track schedules the next
            // pause.
            nextCalmTime = 0;
            const SMusicTheme* theme = GetZoneTheme();
            if (theme && !theme->calm.empty()) {
                // The list is not empty here, which the remainder needs. The same track may be
                // picked twice in a row.
                const size_t pick = random.Next() % theme->calm.size();
                PlayOnce(theme->calm[pick] + kTrackEnding);
            } else {
                // Nothing to play: look again after the usual silence.
                nextCalmTime = CalmPauseEnd();
            }
        }
    }
    inCombat = 0;
    return 1;
}

void CMusicSystem::PlayZoneTrack(const std::string& name) {
    // Only the mode is checked: a zone track plays even while the hold keeps Segment out.
    if (mode != kModeZone)
        return;
    if (!IsStreamRelativeName(name)) {
        Log(ELogChannel::Net) << "Zone track \"" << name << "\" refused: it names a file outside the stream folder"
                              << std::endl;
        return;
    }
    // Kept with its ending, because Segment compares it with the stream's file name to notice the
    // end.
    zoneTrack = name + kTrackEnding;
    PlayOnce(zoneTrack);
    zoneTrackPlaying = 1;
}

void CMusicSystem::PlayOnce(const std::string& track) {
    CSoundManager& sounds = Sounds();
    sounds.PlayStream(track, CSoundManager::kSwitchNow);
    // Asked before the switch is taken, the end request would replace the
    // track itself with silence.
    if (WaitForSwitch()) {
        sounds.StopStream(CSoundManager::kSwitchAtEnd);
        endWhenPlaying.clear();
    } else {
        // The feeder was late, so Segment makes the end request once the stream reports this
        // track.
        endWhenPlaying = track;
    }
}

bool CMusicSystem::WaitForSwitch() {
    CSoundManager& sounds = Sounds();
    // Measured on real time and not with Now(), whose clock can be replaced and need not advance
    // during this loop.
    platform::CRealClock realTime;
    const uint32_t start = realTime.Now();
    while (sounds.GetStreamState() == CSoundManager::kStreamSwitching) {
        // The unsigned difference survives a wrap of the clock: from 4294967200 to 104 is 200 ms,
        // which ends the wait.
        if (realTime.Now() - start >= kSwitchWaitMs)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// ---- Screens ----

void CMusicSystem::PlayThemeTrack(const std::string& themeName, int32_t newMode, std::string SMusicTheme::*track) {
    // Leaving zone mode first keeps Segment from starting calm tracks over the screen's music.
    mode = newMode;
    CSoundManager& sounds = Sounds();
    sounds.StopStream(CSoundManager::kSwitchNow);
    for (const SMusicTheme& theme : themes) {
        // The first match is the open-land record; the caves record has the same two strings, so
        // either would do.
        if (EqualsNoCase(theme.name, themeName)) {
            sounds.PlayStream(theme.*track + kTrackEnding, CSoundManager::kSwitchNow);
            return;
        }
    }
}

void CMusicSystem::PlayBriefing(const std::string& theme) {
    PlayThemeTrack(theme, kModeBriefing, &SMusicTheme::briefing);
}

void CMusicSystem::PlayConstructor(const std::string& theme) {
    PlayThemeTrack(theme, kModeConstructor, &SMusicTheme::constructor);
}

void CMusicSystem::PlayMainMenu() {
    mode = kModeMainMenu;
    CSoundManager& sounds = Sounds();
    sounds.StopStream(CSoundManager::kSwitchNow);
    // Before any themes are read the name is "none", so the stream is asked for "none.mp3".
    sounds.PlayStream(mainMenuTrack + kTrackEnding, CSoundManager::kSwitchNow);
}

void CMusicSystem::Stop() {
    // Without this, Segment would take the silence in a zone for a finished track and schedule the
    // next one.
    mode = kModeStopped;
    Sounds().StopStream(CSoundManager::kSwitchNow);
}

void CMusicSystem::FadeOut() {
    // Only the volume is meant to change: the mode and the calm schedule stay, so Segment goes on
    // choosing tracks during the fade.
    Sounds().FadeOutStream();
}

void CMusicSystem::FadeIn() {
    Sounds().FadeInStream();
}
