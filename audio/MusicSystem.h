#pragma once

// CMusicSystem: chooses what the music stream plays. Every island has a theme
// in "music.reg" (resources folder): a briefing track, a constructor track,
// calm tracks for open land and for caves, and combat tracks. In a zone it
// plays a random calm track of the zone's theme, then leaves 120 to 180 s of
// silence before the next; a zone track from the server interrupts that.
// Screens switch to the main-menu, briefing or constructor track, stop the
// music or fade it.
//
// The client world owns the one instance, calls Segment once per client tick
// and clears the start hold on its 90th tick after a zone load, so the zone's
// music comes a few seconds after the zone shows. It only asks the sound
// manager's stream for files; it never decodes or touches the stream's
// thread. Main thread only. A missing "music.reg" and an island without a
// theme are fatal; a missing track is silence.
//
// "music.reg" (a registry file, see core/FileRegistry.h):
//   section "Common": strings "Credits", "MainMenu"
//   one section per island, named after it: strings "Briefing",
//   "Constructor"; string arrays "CalmOpen", "CalmDungeon", "Combat"
// Track names are stream files without their ".mp3" ending; section names
// compare without case.

#include "core/BaseObject.h"
#include "core/IsaacRandom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CFileRegistry;
class CSoundManager;

namespace platform {
class CClock;
} // namespace platform

// One theme record; every island section gives two, open land then caves.
struct SMusicTheme {
    std::string name;
    int32_t dungeon = 0;
    std::string briefing;
    std::string constructor;
    std::vector<std::string> calm;
    // Read and kept: nothing in the game asks for combat music.
    std::vector<std::string> combat;
};

class CMusicSystem : public CBaseObject {
public:
    enum EMode : int32_t {
        kModeStopped = 0,
        kModeZone = 1,
        kModeBriefing = 2,
        kModeConstructor = 3,
        kModeMainMenu = 4
    };
    static constexpr const char* kFileName = "music.reg";
    static constexpr const char* kNoTrack = "none";
    // Silence between two calm tracks: kCalmPauseMs + random % (kCalmPauseSpreadMs + 1).
    static constexpr uint32_t kCalmPauseMs = 120000;
    static constexpr uint32_t kCalmPauseSpreadMs = 60000;
    // "Due at once": the first calm track of a zone plays as soon as the hold ends.
    static constexpr uint32_t kCalmDueNow = 1;
    // How long a request waits for the feeder to take its switch: two feeder
    // passes. A feeder that is late past this leaves the rest to Segment.
    static constexpr uint32_t kSwitchWaitMs = 200;

    // `resourcesPath` ends in a backslash (the settings' resources path).
    explicit CMusicSystem(std::string resourcesPath = {});
    ~CMusicSystem() override;

    // Reads "music.reg"; fatal when it cannot be opened. Answers 1.
    int Create() override;
    // Forgets the themes; mode 0, names back to "none".
    void Destroy() override;
    // The zone logic, once per client tick; answers 1.
    int Segment() override;
    const char* GetClassName() const override { return "CMusicSystem"; }
    EClassId GetClassId() const override { return EClassId::MusicSystem; }

    // The body of Create over an image already read; `fileName` names it in the fatal report.
    void LoadThemes(std::span<const std::byte> image, const std::string& fileName);

    // The sound manager whose stream plays the music; null: the global one.
    void SetSoundManager(CSoundManager* manager) { soundManager = manager; }
    // The clock of the calm schedule; null: the program's clock.
    void SetClock(platform::CClock* newClock);

    // Selects the island's theme (open land or caves) and enters zone mode,
    // held until ClearHold; fatal when the island has no such theme.
    void SetZoneMode(const std::string& island, int32_t dungeon);
    void ClearHold() { hold = 0; }
    bool IsHeld() const { return hold != 0; }
    // In zone mode: plays the track once, at once; the calm tracks follow 2-3 minutes after it.
    void PlayZoneTrack(const std::string& name);
    // The theme's looping briefing or constructor track; an unknown theme is silence.
    void PlayBriefing(const std::string& theme);
    void PlayConstructor(const std::string& theme);
    void PlayMainMenu();
    // Stops the stream at once.
    void Stop();
    // The stream volume falls to silence and stays there / rises back.
    void FadeOut();
    void FadeIn();

    int32_t GetMode() const { return mode; }
    const std::vector<SMusicTheme>& GetThemes() const { return themes; }
    // The zone's theme record; null outside zone mode.
    const SMusicTheme* GetZoneTheme() const;
    const std::string& GetCreditsTrack() const { return creditsTrack; }
    const std::string& GetMainMenuTrack() const { return mainMenuTrack; }
    // When the next calm track is due (clock milliseconds), 0 when not scheduled.
    uint32_t GetNextCalmTime() const { return nextCalmTime; }
    bool IsZoneTrackPlaying() const { return zoneTrackPlaying != 0; }

private:
    CSoundManager& Sounds() const;
    uint32_t Now();
    uint32_t CalmPauseEnd();
    bool IsCalmDue();
    void ReadThemes(const CFileRegistry& registry);
    // Starts a track at once that falls silent at its own end.
    void PlayOnce(const std::string& track);
    // Polls the stream until its pending switch is taken, at most kSwitchWaitMs.
    bool WaitForSwitch();
    void PlayThemeTrack(const std::string& themeName, int32_t newMode, std::string SMusicTheme::*track);

    std::string resourcesPath;
    CSoundManager* soundManager = nullptr;
    platform::CClock* clock = nullptr;
    // The pauses and picks draw from a generator of their own: a track ends
    // when the sound device has played it, at the machine's pace, and a draw
    // from the shared generator then would change every later draw of the
    // simulation's, so two runs of the same game would part ways.
    CIsaacRandom random;

    std::vector<SMusicTheme> themes;
    std::string creditsTrack = kNoTrack;
    std::string mainMenuTrack = kNoTrack;
    int32_t mode = kModeStopped;
    int32_t zoneTheme = -1;
    int32_t inCombat = 0;
    int32_t hold = 0;
    std::string currentTrack = kNoTrack;
    std::string zoneTrack;
    int32_t zoneTrackPlaying = 0;
    uint32_t nextCalmTime = 0;
    // A track whose switch the feeder had not taken in time: it is told to
    // end once it plays.
    std::string endWhenPlaying;
};
