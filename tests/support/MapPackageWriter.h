#pragma once

// Writes the message file of a map package ("<name>.mq", a text archive) as
// network play reads it: the quest's display text "quest <name>", briefing
// texts, the package's "<name>\quest.reg" and "<name>\map.txt", and any other
// text. Tests and the demo data generator build their packages with it.

#include "tests/support/QuestDatabaseWriter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SMapPackageContents {
    std::string name;
    // The first line of "quest <name>"; none leaves the entry out.
    std::optional<std::string> questText;
    // Briefing name and its whole text ("briefing <name>").
    std::vector<std::pair<std::string, std::string>> briefings;
    // Written as "<name>\quest.reg" when given.
    std::optional<SQuestDefinition> definition;
    // Written as "<name>\map.txt" when not empty.
    std::string zoneList;
    // Further entries, name and text, as they stand.
    std::vector<std::pair<std::string, std::string>> texts;
};

std::vector<std::byte> BuildMapPackage(const SMapPackageContents& contents);

// A briefing text: the title line, then a "#show" line per figure and one
// phrase of the first figure.
std::string BuildBriefingText(const std::string& title, const std::vector<std::string>& shownFigures);

// A zone list of one game zone with one exit (to "MPGame1") whose deploy
// area lies by the west border of a 128 x 128 map.
std::string BuildPackageZoneList(const std::string& zone, const std::string& island, const std::string& mapName,
                                 const std::string& objectName);
