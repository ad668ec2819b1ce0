#include "server/GameDatabases.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/MappedResource.h"
#include "core/TextManager.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "platform/FileSystem.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "world/LeverDatabase.h"

#include <optional>
#include <vector>

// The switch rebuilds the four databases from scratch (a fresh object each,
// so nothing of the old archive survives) in the order units, perks, spells,
// items, the same loaders the start-up uses; a missing archive or entry ends
// the program with the loader's message. Only the rule databases switch: the
// quest, lever and other start-up databases keep what they loaded.
//
// The difficulty that goes with the switch is the working one the game runs
// at; the stored "Difficulty Level" the player chose is left alone, so that
// settings saved during a network game keep the player's own value.

namespace {

constexpr const char* kSingleArchive = "database.res";
constexpr const char* kNetworkArchive = "databaseKWD.res";
constexpr const char* kEffectsArchive = "sfx.res";
constexpr const char* kSpeechArchive = "res\\speech.res";
constexpr const char* kSampleMask = "*.wav";

std::string& ArchiveName() {
    static std::string name = kSingleArchive;
    return name;
}

// Unset until the first switch: then it is the stored setting.
std::optional<int>& SavedDifficulty() {
    static std::optional<int> saved;
    return saved;
}

// The samples whose variants the unit models count: the "*.wav" entries of
// the two sound archives the sound output plays from. The rules read the
// archives' directories themselves rather than asking the sound output, so
// that they depend on nothing of the view and count the same whether sound
// is on or off. A missing archive holds no samples, as the sound output
// takes it; a damaged one ends the program naming the file.
std::vector<std::string> ListSoundSamples() {
    const CGameSettings& settings = GetGameSettings();
    std::vector<std::string> samples;
    for (const std::string& path : {settings.ResourcesPath + kEffectsArchive, settings.CdRomPath + kSpeechArchive}) {
        if (!platform::FileSize(platform::ResolveDataPath(path)))
            continue;
        CMappedResource archive;
        archive.OpenResource(path);
        std::vector<std::string> found;
        archive.FindFiles(found, kSampleMask);
        samples.insert(samples.end(), found.begin(), found.end());
    }
    return samples;
}

void RebuildDatabases(const std::string& archiveName) {
    const std::string& folder = GetGameSettings().ResourcesPath;

    CUnitDatabase& units = GetUnitDatabase();
    units = CUnitDatabase{};
    units.Load(folder, archiveName);
    units.ResolveSounds(ListSoundSamples());

    CPerkTable& perks = GetPerkTable();
    perks = CPerkTable{};
    perks.Load(folder, archiveName);

    CSpellDatabase& spells = GetSpellDatabase();
    spells = CSpellDatabase{};
    spells.Load(folder, archiveName);

    CItemDatabase& items = GetItemDatabase();
    items = CItemDatabase{};
    items.Load(folder, archiveName);
}

} // namespace

void LoadSimulationRecords() {
    const std::string& folder = GetGameSettings().ResourcesPath;
    GetPerkTable().Load(folder, kSingleArchive);
    GetUnitDatabase().Load(folder, kSingleArchive);
    GetUnitDatabase().ResolveSounds(ListSoundSamples());
    GetSpellDatabase().Load(folder, kSingleArchive);
    GetItemDatabase().Load(folder, kSingleArchive);
    GetLeverDatabase().Load(folder);
    GetQuestDatabase().Load(folder);
}

// The zone lists live in the text archives. The game keeps no text manager of
// its own yet, so start-up opens the archives that are there for this one
// read; a folder without a zone list starts with an empty one.
void LoadStartupZoneLists() {
    const CGameSettings& settings = GetGameSettings();
    CTextManager texts;
    texts.SetCharSet(settings.FontCharSet);
    texts.Create();
    for (const char* archive : {"texts.res", "textsKwd.res"}) {
        const std::string path = settings.ResourcesPath + archive;
        if (platform::FileSize(platform::ResolveDataPath(path)))
            texts.AddSource(path);
    }
    GetMapList().LoadZoneLists(texts);
    if (GetMapList().zones.empty())
        Log(ELogChannel::Console) << "No zones in the zone list \"map.txt\"" << std::endl;
}

void LoadSimulationDatabases() {
    LoadSimulationRecords();
    LoadStartupZoneLists();
}

const std::string& GetDatabaseArchiveName() {
    return ArchiveName();
}

void LoadDatabases(bool multiplayer) {
    const std::string wanted = multiplayer ? kNetworkArchive : kSingleArchive;
    if (wanted == ArchiveName())
        return;
    ArchiveName() = wanted;
    RebuildDatabases(wanted);

    CGameSettings& settings = GetGameSettings();
    if (multiplayer) {
        SetSavedDifficulty(settings.CurrentDifficultyLevel);
        settings.CurrentDifficultyLevel = 0;
    } else {
        settings.CurrentDifficultyLevel = GetSavedDifficulty();
    }
}

void ReloadDatabases(const std::string& archiveName) {
    ArchiveName() = archiveName;
    RebuildDatabases(archiveName);
}

int GetSavedDifficulty() {
    return SavedDifficulty().value_or(GetGameSettings().DifficultyLevel);
}

void SetSavedDifficulty(int difficulty) {
    SavedDifficulty() = difficulty;
}
