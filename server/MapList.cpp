#include "server/MapList.h"

#include "core/TextManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <numbers>

// The zone list is plain text: header lines whose first word starts with '#'
// (the text manager skips "##" comment lines), each followed by the value
// lines its keyword reads. Keywords and the value words of "#zone",
// "#weather" and "#sky" are compared exactly. A keyword that does not fit
// where it stands (no current zone, no current exit, too few words) is passed
// over; nothing in the text can stop the reading or make it fail.

namespace {

constexpr size_t kIslandValueLines = 5;
constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

// The C library's integer conversion without its undefined overflow: leading
// digits only, clamped to 32 bits, 0 for a word that is no number.
int32_t ToInt(const std::string& word) {
    errno = 0;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

float ToFloat(const std::string& word) {
    return static_cast<float>(std::strtod(word.c_str(), nullptr));
}

float DegreesToRadians(const std::string& word) {
    return ToFloat(word) * kDegreesToRadians;
}

int32_t ZoneTypeOf(const std::string& word) {
    if (word == "edge")
        return ZoneTypeEdge;
    if (word == "brief")
        return ZoneTypeBrief;
    return ZoneTypeGame; // "game" and every other word
}

int32_t WeatherOf(const std::string& word) {
    if (word == "none")
        return 0;
    if (word == "snow")
        return 2;
    if (word == "tornado")
        return 3;
    return 1;
}

// Reads the value line at the cursor into words and moves to the next line
// (an empty list at the end of the text).
std::vector<std::string> NextValueLine(CTextManager& text) {
    std::vector<std::string> words;
    text.ReadLineWords(words, true);
    return words;
}

// The area of "#deploy" and "#remove": four numbers and an optional angle in degrees.
bool ReadArea(const std::vector<std::string>& words, float area[4], float& angle) {
    if (words.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        area[i] = ToFloat(words[i]);
    angle = words.size() >= 5 ? DegreesToRadians(words[4]) : 0.0f;
    return true;
}

} // namespace

bool CMapList::ReadZoneList(CTextManager& text, const std::string& entryName) {
    if (!text.OpenText(entryName)) {
        // An entry that exists but holds nothing leaves the cursor set.
        const bool exists = text.GetCursor() != nullptr;
        text.CloseText();
        return exists;
    }

    // Indices, not addresses: appending a zone moves the array.
    size_t currentZone = zones.empty() ? SIZE_MAX : zones.size() - 1;
    size_t currentExit = SIZE_MAX;

    std::vector<std::string> header;
    while (text.FindSection()) {
        text.ReadLineWords(header, true);
        if (header.empty())
            break; // cannot happen on a header line; guards the loop all the same
        const std::string& keyword = header[0];

        if (keyword == "#omrel") {
            if (header.size() < 2)
                continue;
            SIslandRecord island;
            island.name = header[1];
            for (size_t i = 0; i < kIslandValueLines; ++i) {
                const std::vector<std::string> words = NextValueLine(text);
                if (!words.empty())
                    island.values[i] = words[0];
            }
            islands.push_back(std::move(island));
            continue;
        }
        if (keyword == "#zone") {
            if (header.size() < 4)
                continue;
            SZoneRecord zone;
            zone.name = header[1];
            zone.island = header[2];
            zone.type = ZoneTypeOf(header[3]);
            const auto zoneIndex = static_cast<uint32_t>(zones.size());
            for (SIslandRecord& island : islands) {
                if (island.name == zone.island) {
                    island.zones.push_back(zoneIndex);
                    break;
                }
            }
            zones.push_back(std::move(zone));
            currentZone = zones.size() - 1;
            currentExit = SIZE_MAX;
            continue;
        }
        if (currentZone == SIZE_MAX)
            continue;
        SZoneRecord& zone = zones[currentZone];

        if (keyword == "#res") {
            const std::vector<std::string> words = NextValueLine(text);
            if (words.size() >= 2) {
                zone.mapFile = words[0];
                zone.objectFile = words[1];
            }
        } else if (keyword == "#camera") {
            const std::vector<std::string> words = NextValueLine(text);
            if (!words.empty())
                zone.camera = words[0];
            zone.cameraPoint.clear();
            for (const std::string& word : words)
                zone.cameraPoint.push_back(ToFloat(word));
        } else if (keyword == "#maps") {
            const std::vector<std::string> numbers = NextValueLine(text);
            if (numbers.size() >= 2) {
                zone.mapsNumberA = ToInt(numbers[0]);
                zone.mapsNumberB = ToInt(numbers[1]);
            }
            const std::vector<std::string> names = NextValueLine(text);
            if (names.size() >= 2) {
                zone.mapsNameA = names[0];
                zone.mapsNameB = names[1];
            }
        } else if (keyword == "#figure") {
            const std::vector<std::string> words = NextValueLine(text);
            if (!words.empty())
                zone.figure = words[0];
        } else if (keyword == "#weather") {
            const std::vector<std::string> words = NextValueLine(text);
            if (!words.empty())
                zone.weather = WeatherOf(words[0]);
        } else if (keyword == "#cage") {
            zone.cage = 1;
        } else if (keyword == "#restrict") {
            const std::vector<std::string> words = NextValueLine(text);
            if (words.size() >= 3) {
                zone.restricted = 1;
                for (size_t i = 0; i < 3; ++i)
                    zone.restriction[i] = ToFloat(words[i]);
            }
        } else if (keyword == "#sky") {
            const std::vector<std::string> words = NextValueLine(text);
            if (!words.empty())
                zone.sky = words[0] == "cave" ? 1 : 0;
        } else if (keyword == "#exit") {
            zone.exits.emplace_back();
            currentExit = zone.exits.size() - 1;
            const std::vector<std::string> words = NextValueLine(text);
            if (words.size() >= 2) {
                zone.exits[currentExit].target = words[0];
                // The file counts entrances from 1.
                zone.exits[currentExit].entrance = ToInt(words[1]) - 1;
            }
        } else if (currentExit != SIZE_MAX) {
            CZoneExit& exit = zone.exits[currentExit];
            if (keyword == "#deploy") {
                float area[4];
                if (ReadArea(NextValueLine(text), area, exit.angle)) {
                    exit.x1 = exit.deployX1 = area[0];
                    exit.y1 = exit.deployY1 = area[1];
                    exit.x2 = exit.deployX2 = area[2];
                    exit.y2 = exit.deployY2 = area[3];
                }
            } else if (keyword == "#remove") {
                float area[4];
                if (ReadArea(NextValueLine(text), area, exit.angle)) {
                    exit.x1 = area[0];
                    exit.y1 = area[1];
                    exit.x2 = area[2];
                    exit.y2 = area[3];
                }
            } else if (keyword == "#passtime") {
                const std::vector<std::string> words = NextValueLine(text);
                if (!words.empty())
                    exit.passTime = ToFloat(words[0]);
            } else if (keyword == "#view") {
                const std::vector<std::string> words = NextValueLine(text);
                exit.viewAngle = words.empty() ? 0.0f : DegreesToRadians(words[0]);
            } else if (keyword == "#deployangle") {
                exit.hasDeployAngle = 1;
                const std::vector<std::string> words = NextValueLine(text);
                exit.deployAngle = words.empty() ? 0.0f : DegreesToRadians(words[0]);
            }
        }
    }
    text.CloseText();
    return true;
}

void CMapList::LoadZoneLists(CTextManager& text) {
    ReadZoneList(text, "map.txt");
    ReadZoneList(text, "map-KWD.txt");
}

const SZoneRecord* CMapList::FindZone(const std::string& name) const {
    for (const SZoneRecord& zone : zones)
        if (zone.name == name)
            return &zone;
    return nullptr;
}

const SIslandRecord* CMapList::FindIsland(const std::string& name) const {
    for (const SIslandRecord& island : islands)
        if (island.name == name)
            return &island;
    return nullptr;
}

void CMapList::Clear() {
    islands.clear();
    zones.clear();
}

CMapList& GetMapList() {
    static CMapList list;
    return list;
}
