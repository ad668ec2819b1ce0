#include "tools/DemoDataSet.h"

#include "server/CampaignProfile.h"
#include "tests/support/CameraPathWriter.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tools/DemoMinimap.h"
#include "tools/DemoCursors.h"
#include "tools/DemoAcks.h"
#include "tools/DemoBattleZone.h"
#include "tools/DemoCamp.h"
#include "tools/DemoHudTexts.h"
#include "tools/DemoInfoTexts.h"
#include "tools/DemoOptions.h"
#include "tools/DemoTutorial.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoEscMenu.h"
#include "tools/DemoHeroes.h"
#include "tools/DemoInterfaceTextures.h"
#include "tools/DemoLights.h"
#include "tools/DemoMainMenuZone.h"
#include "tools/DemoModels.h"
#include "tools/DemoMenus.h"
#include "tools/DemoMovies.h"
#include "tools/DemoMusic.h"
#include "tools/DemoNetwork.h"
#include "tools/DemoSettings.h"
#include "tools/DemoSettlement.h"
#include "tools/DemoSky.h"
#include "tools/DemoSounds.h"
#include "tools/DemoTextures.h"
#include "tools/DemoZone.h"
#include "tools/DemoZoneList.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <cstdio>
#include <functional>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void WriteBytes(const fs::path& file, const std::vector<std::byte>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Textures and materials: the three texture archives the texture manager
// attaches, the material archive and a loose bitmap with its alpha under the
// game folder's "textures\" folder.
void WriteTextures(const fs::path& root) {
    for (const SDemoTextureFile& file : BuildDemoTextureFiles())
        WriteBytes(root / file.path, file.bytes);
}

// Start-up messages: the display requirement and the free-space warning.
void WriteStartupTexts(const fs::path& root) {
    WriteText(root / "res" / "sysmsg.txt", "This game needs a working display to run.\n"
                                           "Not enough free disk space - play on your own risk!\n");
}

// Game rules: the sections the rules read, with their usual values.
void WriteGameRules(const fs::path& root) {
    CRegistryFileWriter rules;
    rules.AddFloat("Logic", "GuardStayTime", 10.0f);
    rules.AddFloat("Logic", "SentryStayTime", 10.0f);
    rules.AddFloat("Logic", "FollowMinDist", 2.0f);
    rules.AddFloat("Logic", "FollowMaxDist", 4.0f);
    rules.AddFloat("Logic", "GuardRadius", 10.0f);
    rules.AddFloat("Logic", "CallForHelpRadius", 7.0f);
    rules.AddFloat("Logic", "CallForHelpRadiusDefault", 7.0f);
    rules.AddFloat("Logic", "FollowLimit", 15.0f);
    rules.AddFloat("Logic", "PlayerCallForHelp", 16.0f);
    rules.AddFloat("Logic", "RangedRunDist", 4.0f);
    rules.AddFloat("Logic", "RangedAttackDist", 7.0f);
    rules.AddFloat("Logic", "SwarmRadius", 10.0f);
    rules.AddSection("Scenario");
    rules.AddSection("KWD");
    rules.AddFloat("RPG", "BackstabAdd", 3.0f);
    rules.AddFloat("RPG", "DamageLevel1", 0.5f);
    rules.AddFloat("RPG", "DamageLevel1Value", 0.5f);
    rules.AddFloat("RPG", "DamageLevel2", 0.0f);
    rules.AddFloat("RPG", "DamageLevel2Value", 0.33f);
    rules.AddFloat("RPG", "DamageLevelRunLimit", 0.5f);
    const float curve[5] = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    for (int i = 0; i < 5; ++i) {
        rules.AddFloat("RPG", "HP Val " + std::to_string(i + 1), curve[i]);
        rules.AddFloat("RPG", "MP Val " + std::to_string(i + 1), curve[i]);
    }
    rules.AddFloat("RPG", "Skill Val 1", 50.0f);
    rules.AddFloat("RPG", "Skill Val 2", 5.0f);
    rules.AddFloat("RPG", "Perk Power Base", 2.0f);
    rules.AddFloat("RPG", "Consider Modifier", 200.0f);
    rules.AddFloat("RPG", "Consider Log Base", 1.61f);
    rules.AddFloat("RPG", "Item Durability Critical", 0.3f);
    rules.AddFloatArray("DifficultyLevels", "Absorption", {1.25f, 1.0f, 0.8f});
    rules.AddFloatArray("DifficultyLevels", "Attack", {0.8f, 1.0f, 1.25f});
    rules.AddFloatArray("DifficultyLevels", "Defence", {1.25f, 1.0f, 0.8f});
    fs::create_directories(root / "config");
    rules.WriteFile(root / "config" / "ai.reg");
}

// The texts the server sends its players.
void WriteServerMessages(const fs::path& root) {
    WriteServerMessageBase(root / "res");
}

// Movies by event: the demo has its one start movie.
void WriteMovieList(const fs::path& root) {
    WriteText(root / "config" / "movie.ini",
              std::string("[Start]\nmovies=") + kDemoStartMovie + "\n" + BuildDemoMenuMovieList());
}

// The text archives: a few keys the interface shows and the zone list.
void WriteTexts(const fs::path& root) {
    CResourceArchiveWriter texts;
    texts.Add("string main_title", "Quorvane\r\n#");
    texts.Add("string format_item1", "%s %s\r\n#");
    texts.Add("string format_item2", "%s %s (%d)\r\n#");
    texts.Add("map.txt", BuildDemoZoneList());
    for (const auto& [name, body] : BuildDemoAckTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoInterfaceTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoInfoTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoOptionsTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoTutorialTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoHudTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoNetworkTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoSettlementTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoCampTexts())
        texts.Add(name, body);
    for (const auto& [name, body] : BuildDemoMenuTexts())
        texts.Add(name, body);
    WriteBytes(root / "res" / "texts.res", texts.Build());
    CResourceArchiveWriter kwd;
    kwd.Add("string kwd_title", "Quorvane multiplayer\r\n#");
    WriteBytes(root / "res" / "textsKwd.res", kwd.Build());
}

// The record databases.
void WriteDatabases(const fs::path& root) {
    WriteBytes(root / "res" / "database.res", BuildDemoDatabaseArchive());
}

// The party a new campaign starts with.
void WriteStartParty(const fs::path& root) {
    WriteBytes(root / "res" / CCampaignProfile::kStartPartyFile, BuildDemoStartParty());
}

// A zone's map archive under the work folder's maps and its AI graph beside
// it, built over the whole map as the world server reads it with the zone.
// The ground kinds ("res\aiinfo.res") must be written before.
void WriteZoneMap(const fs::path& root, const std::string& name, const std::vector<std::byte>& map) {
    const fs::path file = root / "maps" / (name + ".mpr");
    WriteBytes(file, map);
    const std::vector<std::byte> graph = BuildAIGraphFile(file, root / "res");
    if (graph.empty())
        throw std::runtime_error("the map " + name + " does not load");
    WriteBytes(root / "maps" / (name + ".grp"), graph);
}

// The demo zone: its map, graph and map-object file; the ground kinds the AI
// map reads with every zone; the start script the game is run with.
void WriteZone(const fs::path& root) {
    WriteBytes(root / "res" / "aiinfo.res", BuildDemoAIInfo());
    WriteZoneMap(root, "demo", BuildDemoMap());
    WriteBytes(root / "maps" / "demo.mob", BuildDemoZone());
    WriteText(root / "Scripts" / "demo.scr", BuildDemoStartScript());
    const std::vector<SCameraPathKey> intro = BuildDemoIntroCamera();
    WriteCameraPath(root / "camera" / kDemoIntroCamera, intro);
}

// The battle of 500 units, started from the command line without a script
// of its own.
void WriteBattleZone(const fs::path& root) {
    const std::string name = kDemoBattleZoneName;
    WriteZoneMap(root, name, BuildDemoBattleMap());
    WriteBytes(root / "maps" / (name + ".mob"), BuildDemoBattleObjects());
}

// Network play: its rule databases (the single-play ones), the base zone's
// objects, the additional object files loaded by zone name, and the map
// package "wolfden" with the copy of the meadow its zone is built on.
void WriteNetworkPlay(const fs::path& root) {
    WriteBytes(root / "res" / "databaseKWD.res", BuildDemoDatabaseArchive());
    WriteBytes(root / "maps" / "bz1mpg_objects.mob", BuildDemoNetworkObjects("bz1mpg_objects.mob"));
    for (const char* zone : kDemoNetworkZones) {
        const std::string file = std::string(zone) + ".mob";
        WriteBytes(root / "maps" / file, BuildDemoNetworkObjects(file.c_str()));
    }
    WriteZoneMap(root, kDemoPackageMap, BuildDemoMap());
    WriteBytes(root / "maps" / (std::string(kDemoPackageName) + ".mq"), BuildDemoPackage());
}

// The models and the effects' figures: their part, bone and animation archives.
void WriteModels(const fs::path& root) {
    std::vector<SDemoModel> models = BuildDemoModels();
    for (SDemoModel& model : BuildDemoEffectModels())
        models.push_back(std::move(model));
    WriteBytes(root / "res" / "figures.res", BuildDemoFiguresArchive(models));
}

// The zone the main menu stands on, with its graph beside the map.
void WriteMainMenuZone(const fs::path& root) {
    const std::string name = kDemoMainMenuZoneName;
    WriteZoneMap(root, name, BuildDemoMainMenuMap());
    WriteBytes(root / "maps" / (name + ".mob"), BuildDemoMainMenuObjects());
}

} // namespace

void WriteDemoGameRules(const fs::path& root) {
    WriteGameRules(root);
}

void WriteDemoZoneFiles(const fs::path& root) {
    WriteZone(root);
}

void WriteDemoDataSet(const fs::path& root, const std::function<void(const char*)>& progress) {
    const std::pair<const char*, void (*)(const fs::path&)> steps[] = {
        {"start-up texts", WriteStartupTexts},
        {"game rules", WriteGameRules},
        {"movie list", WriteMovieList},
        {"server messages", WriteServerMessages},
        {"text archives", WriteTexts},
        {"record databases", WriteDatabases},
        {"start party", WriteStartParty},
        {"demo zone", WriteZone},
        {"main menu zone", WriteMainMenuZone},
        {"battle zone", WriteBattleZone},
        {"network play", WriteNetworkPlay},
        {"settlement", WriteDemoSettlement},
        {"textures", WriteTextures},
        {"minimap picture", WriteDemoMinimap},
        {"models", WriteModels},
        {"light files", WriteDemoLights},
        {"sky, weather and lightning", WriteDemoGfx},
        {"settings", WriteDemoSettings},
        {"sound samples", WriteDemoSounds},
        {"movies", WriteDemoMovies},
        {"music", WriteDemoMusic},
        {"key bindings", WriteDemoKeyboard},
        {"escape menu, save and load", WriteDemoEscMenu},
        {"main menu and credits", WriteDemoMenus},
    };
    for (const auto& [what, step] : steps) {
        if (progress)
            progress(what);
        step(root);
    }
}
