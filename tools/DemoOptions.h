#pragma once

// The texts the options screen looks up, for the demo data set's
// "texts.res": the group titles and their tooltips, a shown name and tooltip
// for every option and every key action, the OFF/ON and difficulty choices,
// the button tooltips and the question asked when a key is already taken.

#include <string>
#include <utility>
#include <vector>

// The text entries: (entry name, the entry's body).
std::vector<std::pair<std::string, std::string>> BuildDemoOptionsTexts();
