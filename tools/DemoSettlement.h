#pragma once

// The demo settlement "bz1g": a village on the meadow north of "gz2g",
// reached through gz2g's third exit and left through its own first one. Its
// townsfolk, the elder and the trader, stand by the house; the elder greets a
// party that comes in (the arrival briefing "welcome") and gives the wolves'
// quest ("demo_wolves_1"), the trader's topic opens the camp at stage 3.
// Everything the settlement screen reads is here: the zone list's lines, the
// object file with the townsfolk and a zone script that hears finished
// briefings, the texts (names, briefing scripts, reward labels, the player
// status words, the exchange screen's), the spoken phrases, the "welcome" reward and the start
// party's briefing values.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class CNamedValues;
struct CBriefingRecord;

inline constexpr const char* kDemoSettlementZone = "bz1g";
inline constexpr const char* kDemoElder = "elder";
inline constexpr const char* kDemoTrader = "trader";
inline constexpr const char* kDemoArrivalTopic = "welcome";
// The phrases of "briefing welcome" that are spoken ("briefing\welcome\N.mp3").
inline constexpr int kDemoWelcomeSpeeches = 3;

// The "#zone bz1g" block of the zone list.
std::string BuildDemoSettlementZone();
// The object file "bz1g.mob".
std::vector<std::byte> BuildDemoSettlementObjects();
// Text entries (name, body) of "texts.res".
std::vector<std::pair<std::string, std::string>> BuildDemoSettlementTexts();
// The briefing rewards of "quests.qdb" the settlement adds.
std::vector<CBriefingRecord> BuildDemoSettlementBriefings();
// The briefings the start party is offered.
void AddDemoSettlementValues(CNamedValues& values);
// Entries (name, MP3 bytes) of "speech.res".
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoSettlementSpeech();
// The heroes of network play the hero screen lists: "mp\1.mp", "mp\2.mp".
inline constexpr const char* kDemoHeroNames[] = {"Ann | Red", "Bob"};
void WriteDemoHeroFiles(const std::filesystem::path& root);
// The hero screen's background in four tiles, "campm1.mmp" to "campm4.mmp"
// of "textures.res".
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoHeroScreenTextures();
// Writes "maps\bz1g.mob" (the zone reuses the demo meadow's map) and the hero files.
void WriteDemoSettlement(const std::filesystem::path& root);
