// Reads arbitrary bytes as a saved campaign profile. The first byte picks the
// data version of the stream (its low three bits index the table below). A
// refused profile stays exactly as it was (here: empty); an accepted one is
// written and read back, which must succeed with the same roster, stage keys
// and party keys. Then the camp prices what it read: every item on a
// stage's shelves at every price kind with the stage's own factors (prices
// stay int32, repair never below 0, totals never past their limit), and
// each stored party's camp stage value names a trader only when it is a
// finite number in range.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "server/CampaignProfile.h"
#include "server/StartupClasses.h"
#include "items/Item.h"
#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// The camp's prices of everything a stage sells, with the stage's factors.
void PriceShelves(const CPlayerRecord& stage) {
    camp_rules::PriceFactors factors{};
    std::copy(stage.priceFactors.begin(), stage.priceFactors.end(), factors.begin());
    for (const CParty* shelf : {&stage.itemStock, &stage.spellStock}) {
        for (int32_t kind = 0; kind <= static_cast<int32_t>(EPriceKind::None); ++kind) {
            for (const CItem* item : shelf->items) {
                const int32_t price = camp_rules::GetItemPrice(item, kind, factors);
                if (kind == static_cast<int32_t>(EPriceKind::Repair))
                    Check(price >= 0);
                if (kind == static_cast<int32_t>(EPriceKind::None))
                    Check(price == 0);
            }
            const int64_t total = camp_rules::PriceTotal(shelf->items, kind, factors);
            Check(total >= -camp_rules::kTotalLimit && total <= camp_rules::kTotalLimit);
        }
    }
}

// A party's camp stage names a trader only when it is a whole number in range.
void ReadStage(const CCampaignProfile& profile, const CParty& party) {
    const float value = party.values.Get("constr.current");
    int32_t key = 0;
    if (camp_rules::ParseTraderStage(value, key)) {
        Check(std::isfinite(value) && key >= 1);
        (void)profile.FindPlayerRecord(key);
    } else {
        Check(key == 0);
    }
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
        for (const auto& stage : profile.campStages) {
            Check(stage.Get() != nullptr);
            PriceShelves(*stage);
        }
        for (const auto& entry : profile.roster.entries) {
            Check(entry.Get() != nullptr);
            ReadStage(profile, entry->party);
        }
        for (const auto& [key, party] : profile.partyStore)
            ReadStage(profile, party);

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
