#pragma once

// The texts of the quest log and the tutorial pages for the demo data set's
// "texts.res": the tutorial sections "quest_mission" (shown the first time
// the quest log opens) and "options" with the texts of their keys; the demo
// quest's title and description with a sub-objective ("#subobj den", the
// wolves' den that the zone list marks at the quest's place); the titles and
// texts of the demo zones; the reward and state words; and the tooltips of
// both screens' buttons.

#include <string>
#include <utility>
#include <vector>

// The text entries: (entry name, its body).
std::vector<std::pair<std::string, std::string>> BuildDemoTutorialTexts();
