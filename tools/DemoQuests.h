#pragma once

// The demo data set's quests database ("quests.qdb" in "res\database.res"):
// one quest of the first demo zone and its three briefings "<quest>_1" to
// "<quest>_3" (received, rejected, completed).

#include <cstddef>
#include <vector>

inline constexpr const char* kDemoQuestName = "demo_wolves";

std::vector<std::byte> BuildDemoQuests();
