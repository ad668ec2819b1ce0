// Reads arbitrary bytes as a saved campaign profile. The first byte picks the
// data version of the stream (its low three bits index the table below). A
// refused profile stays exactly as it was (here: empty); an accepted one is
// written and read back, which must succeed with the same roster, stage keys
// and party keys.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "server/CampaignProfile.h"
#include "server/StartupClasses.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::array<int32_t, 8> kVersions = {66, 100, 107, 108, 114, 115, 1, CStream::kCurrentVersion};

bool IsEmpty(const CCampaignProfile& profile) {
    return profile.partyStore.empty() && profile.reservedList.empty() && profile.reservedValue == 0 &&
           profile.roster.entries.empty() && profile.roster.selectedName.empty() &&
           profile.roster.loadedName.empty() && profile.campStages.empty();
}

std::vector<std::string> Names(const CCampaignProfile& profile) {
    std::vector<std::string> names{profile.roster.selectedName, profile.roster.loadedName};
    for (const auto& entry : profile.roster.entries)
        names.push_back(entry->name);
    return names;
}

std::vector<int32_t> Keys(const CCampaignProfile& profile) {
    std::vector<int32_t> keys;
    for (const auto& stage : profile.campStages)
        keys.push_back(stage->key);
    for (const auto& [key, party] : profile.partyStore)
        keys.push_back(key);
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static const bool registered = [] {
        RegisterStartupClasses();
        return true;
    }();
    (void)registered;
    if (size == 0)
        return 0;
    try {
        CMemoryStream input = StreamOf(data + 1, size - 1);
        input.dataVersion = kVersions[data[0] & 0x07];
        CCampaignProfile profile;
        if (!profile.Read(input)) {
            Check(IsEmpty(profile));
            return 0;
        }
        for (const auto& stage : profile.campStages)
            Check(stage.Get() != nullptr);
        for (const auto& entry : profile.roster.entries)
            Check(entry.Get() != nullptr);

        CMemoryStream saved;
        profile.Write(saved);
        saved.Seek(0);
        CCampaignProfile again;
        Check(again.Read(saved));
        Check(Names(again) == Names(profile));
        Check(Keys(again) == Keys(profile));
    } catch (const SFatal&) {
    }
    return 0;
}
