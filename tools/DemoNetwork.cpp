#include "tools/DemoNetwork.h"

#include "tests/support/MapPackageWriter.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tools/DemoZone.h"
#include "world/MapObjectRecords.h"

#include <memory>

namespace {

// The base: the demo meadow's map with no objects of its own but those the
// base loads by its name. Its one exit is where a party leaves for the
// mission, on the western border where it arrives.
std::string BuildDemoNetworkZoneList() {
    return "## Zones of network play\r\n" + BuildPackageZoneList(kDemoBaseZone, "ruvev", "demo", "bz1mpg_objects");
}

std::string Line(const std::string& text) {
    return text + "\r\n#";
}

} // namespace

std::vector<std::pair<std::string, std::string>> BuildDemoNetworkTexts() {
    return {
        {"map-KWD.txt", BuildDemoNetworkZoneList()},
        // Event lines: the one argument is the player's, quest's or zone's name.
        {"string kwd_player_connected", Line("%s has joined the game.")},
        {"string kwd_player_disconnected", Line("%s has left the game.")},
        {"string kwd_player_kicked", Line("%s was kicked from the game.")},
        {"string kwd_player_banned", Line("%s was banned from the game.")},
        {"string kwd_player_lost_connection", Line("%s lost the connection.")},
        {"string kwd_quest_taken", Line("The quest %s was taken.")},
        {"string kwd_quest_canceled", Line("The quest %s was given up.")},
        {"string kwd_quest_completed", Line("The quest %s is done.")},
        {"string kwd_zone_enabled", Line("The way to %s is open.")},
        {"string kwd_zone_disabled", Line("The way to %s is closed.")},
        {"string kwd_trade_requested", Line("%s wants to trade.")},
        {"string kwd_trade_canceled", Line("%s has called off the trade.")},
        {"string reserved_02", Line("%s")},
        // Refusals of a connection: a title and its message.
        {"string kwd_server_full", Line("Server full")},
        {"string kwd_server_full_msg", Line("The game has no room for another player.")},
        {"string kwd_you_are_banned", Line("Banned")},
        {"string kwd_you_are_banned_msg", Line("You may not join this game.")},
        {"string kwd_wrong_password", Line("Wrong password")},
        {"string kwd_wrong_password_msg", Line("The game asks for another password.")},
        {"string kwd_cannot_connect", Line("Cannot connect")},
        {"string kwd_cannot_connect_msg", Line("The game does not answer.")},
    };
}

std::vector<std::byte> BuildDemoPackage() {
    const std::string name = kDemoPackageName;
    SQuestDefinition definition = MakeQuestDefinition(name);
    definition.experience = 300.0f;
    definition.money = 60.0f;
    definition.places = {"{96;96}"};
    // Taking the quest starts its hunt and hands over the key to the den.
    CBriefingRecord& receive = definition.briefings[0];
    receive.giveQuests = {"q." + name + ".hunt"};
    receive.giveItems = {"old key"};
    // Coming back rewards the hunt and takes the key again.
    CBriefingRecord& complete = definition.briefings[2];
    complete.experience = 150.0f;
    complete.money = 40.0f;
    complete.completeQuests = {"q." + name + ".hunt"};
    complete.removeItems = {"old key"};

    SMapPackageContents contents;
    contents.name = name;
    contents.questText = "The Wolves' Den";
    contents.definition = definition;
    contents.briefings = {
        {name + "_1", BuildBriefingText("The wolves' den", {"Hero", kDemoPackageSpeaker})},
        {name + "_2", BuildBriefingText("Not now", {"Hero", kDemoPackageSpeaker})},
        {name + "_3", BuildBriefingText("The den is quiet", {"Hero", kDemoPackageSpeaker})},
    };
    // The mission zone: the meadow's copy with the demo zone's wolves and guards.
    contents.zoneList = BuildPackageZoneList(name, "ruvev", kDemoPackageMap, "demo");
    return BuildMapPackage(contents);
}

std::vector<std::byte> BuildDemoNetworkObjects(const char* fileName) {
    CMobEnvironment environment;
    environment.hour = 12.0f;
    return BuildDemoObjectFile(fileName, environment, CMobPlayersTable(), {}, {});
}
