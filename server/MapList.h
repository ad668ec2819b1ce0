#pragma once

// CMapList: the zone list, one program-wide object (GetMapList). It tells
// which zones exist, on which island each lies, which map and map-object
// files build it, its weather and sky, and its exits. It is read from text
// entries of the text manager ("map.txt", "map-KWD.txt" and the "map.txt" of
// every map package loaded later) and only grows: a zone name that occurs
// twice is found at its first place.
//
// Records are returned by address; a later ReadZoneList may move them, so a
// caller that reads a list in between looks its zone up again.

#include "server/ZoneExit.h"

#include <cstdint>
#include <string>
#include <vector>

class CTextManager;

// The type word of a "#zone" line.
enum EZoneType : int32_t {
    ZoneTypeGame = 0,
    ZoneTypeEdge = 1,
    ZoneTypeBrief = 2,
};

struct SIslandRecord {
    std::string name;
    // The first word of each of the five lines after "#omrel".
    std::string values[5];
    // Indices into the zone array of the zones on this island, in reading order.
    std::vector<uint32_t> zones;
};

struct SZoneRecord {
    std::string name;
    std::string island;
    // Without ".mob" / ".mpr"; empty when the zone has no "#res".
    std::string objectFile;
    std::string mapFile;
    std::string figure;
    std::string mapsNameB;
    std::string mapsNameA;
    std::string camera;
    // The numbers of the "#camera" line: the point the settlement's camera
    // turns to (x, y) and the radius it keeps to; empty without the line.
    std::vector<float> cameraPoint;
    int32_t mapsNumberA = 0;
    int32_t mapsNumberB = 0;
    int32_t type = ZoneTypeGame; // EZoneType
    int32_t weather = 1;         // EWeatherKind: rain unless the list says otherwise
    int32_t sky = 0;             // ESkyKind
    uint8_t restricted = 0;
    float restriction[3] = {0.0f, 0.0f, 0.0f};
    uint8_t cage = 0;
    std::vector<CZoneExit> exits;
};

class CMapList {
public:
    // The zone the main menu is built in, which no list holds, and the files
    // it comes from: known to every program as if it were listed.
    static constexpr const char* kMainMenuZone = "MainMenu";
    static constexpr const char* kMainMenuMap = "ZoneMainMenuNew.mpr";
    static constexpr const char* kMainMenuObjects = "ZoneMainMenuNew.mob";

    // Appends the islands and zones of one text entry of the text manager;
    // false when the entry does not exist.
    bool ReadZoneList(CTextManager& text, const std::string& entryName);
    // "map.txt", then "map-KWD.txt".
    void LoadZoneLists(CTextManager& text);
    // The first zone / island of exactly that name, or null.
    const SZoneRecord* FindZone(const std::string& name) const;
    const SIslandRecord* FindIsland(const std::string& name) const;
    // Back to empty (tests and a new start-up).
    void Clear();

    std::vector<SIslandRecord> islands;
    std::vector<SZoneRecord> zones;
};

CMapList& GetMapList();
