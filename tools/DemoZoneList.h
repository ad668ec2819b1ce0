#pragma once

// The demo data set's zone list ("map.txt" in the text archive "texts.res"):
// one island and two game zones joined both ways, built on the demo zone's
// map and map-object files. The main-menu zone needs no entry.

#include <string>

std::string BuildDemoZoneList();
