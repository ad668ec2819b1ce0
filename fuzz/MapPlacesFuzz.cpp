// Arbitrary bytes as the zone list "map.txt" read for quest places and as a
// zone's text: every place found is a finite point, and a quest whose section
// is missing has none.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTextArchive.h"
#include "screens/ObjectivesTexts.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CTextManager texts;
    const std::filesystem::path& path =
        OpenFuzzTexts(texts, "qv-fuzz-map-places-", data, size, {"map.txt", "zone fuzz"});
    for (const char* quest : {"fuzz", "a", "", "Wolves", "two words"})
        for (const objectives::SPlace& place : objectives::QuestPlaces(texts, quest))
            Check(std::isfinite(place.x) && std::isfinite(place.y));
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('#') == std::string::npos)
        Check(objectives::QuestPlaces(texts, "fuzz").empty());
    const objectives::SZoneText zone = objectives::ZoneText(texts, "fuzz");
    Check(zone.title.size() + zone.body.size() <= size);
    texts.Destroy();
    std::filesystem::remove(path);
    return 0;
}
