#pragma once

// The texts the info panel of the inventory screens looks up, for the demo
// data set's "texts.res": the item labels "infoitem_0" to "infoitem_44", the
// characteristic labels "infoskill_0" to "infoskill_24", the names of the
// damage kinds and magic schools, and the short material names.

#include <string>
#include <utility>
#include <vector>

// The text entries: ("string <key>", the entry's body).
std::vector<std::pair<std::string, std::string>> BuildDemoInfoTexts();
