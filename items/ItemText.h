#pragma once

// Whether an item text names something the item database can make: its
// first piece (before any '.' or '[', trimmed, any case) names a prototype, and a
// second piece of a weapon or armour names a material. Texts from data and
// scripts may name items the database lacks, and making one of those ends
// the program: whoever hands such a text on asks here first.

#include <string>

bool IsKnownItemText(const std::string& text);
