#pragma once

// The demo data set's part for network play: the zone list of the
// multiplayer zones ("map-KWD.txt", with the base "bz1mpg" on the demo
// meadow), the texts of the session's events and refusals, the additional
// map-object files that network play loads by zone name, and one map
// package of class 0, "wolfden": its message file "maps\wolfden.mq" holds the
// quest's display text, its briefings, "wolfden\quest.reg" and
// "wolfden\map.txt" (the zone "wolfden" on a copy of the meadow whose map is
// named "zone2"). The rule databases of network play ("databaseKWD.res") are
// the single-play ones.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDemoBaseZone = "bz1mpg";
inline constexpr const char* kDemoPackageName = "wolfden";
// The map the package's zone is built on: a copy of the demo meadow's.
inline constexpr const char* kDemoPackageMap = "zone2";
// The figure who gives the package's briefings.
inline constexpr const char* kDemoPackageSpeaker = "Huntsman";

// Entries of "texts.res": "map-KWD.txt" and the session's texts.
std::vector<std::pair<std::string, std::string>> BuildDemoNetworkTexts();
// The bytes of "maps\wolfden.mq".
std::vector<std::byte> BuildDemoPackage();
// An additional map-object file of a network zone, by file name ("<zone>.mob"):
// no objects, the default environment and players.
std::vector<std::byte> BuildDemoNetworkObjects(const char* fileName);
// The zones whose additional map-object files network play loads; "gz1g",
// the demo's first zone, is the one the console's "server gz1g" hosts.
inline constexpr const char* kDemoNetworkZones[] = {kDemoBaseZone, kDemoPackageName, "gz1g"};
