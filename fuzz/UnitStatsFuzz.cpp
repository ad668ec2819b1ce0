// Reads arbitrary bytes as a unit's saved characteristics (at the data
// version the first byte picks) and as the packed records sent to clients,
// then runs the rules that read those values: packing, the armour summary,
// the condition factors, the recomputation and the perk rules. None may read
// outside a table, divide into undefined behaviour or convert an out-of-range
// float; a full-size block must write back to exactly the bytes it read.

#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const CPerkTable& FuzzPerks() {
    static const CPerkTable table = [] {
        CPerkTable t;
        // One record short of the 26 slots, so the last slot's top level is missing.
        for (int i = 0; i < 77; ++i) {
            SPerkRecord r;
            r.name = "P" + std::to_string(i);
            r.exclusionGroup = i / 5;
            r.available = 1;
            r.cost = 10 * (i % 3 + 1);
            r.value = 10;
            r.requiredPerk = i % 7 == 0 ? "P" + std::to_string(i / 2) : "none";
            r.requiredSkill = i % 4 == 0 ? "melee" : "none";
            r.requiredSkillIndex = i % 8 == 0 ? 2147483647 : i % 9;
            t.perks.push_back(r);
        }
        SPerkGroup g;
        g.attributes = {"dexterity"};
        t.groups.push_back(g);
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 16))
        return 0;
    static constexpr int32_t kVersions[4] = {68, 79, 98, CStream::kCurrentVersion};
    const int32_t version = kVersions[data[0] & 3];
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;

    CMemoryStream input;
    if (bodySize > 0)
        input.Write(body, static_cast<int32_t>(bodySize));
    input.Seek(0);
    input.dataVersion = version;

    try {
        CUnitStats stats;
        stats.Reset();
        stats.Read(input);
        if (input.good && version == CStream::kCurrentVersion) {
            CMemoryStream output;
            stats.Write(output);
            if (output.GetLength() != CUnitStats::kRecordSize ||
                std::memcmp(output.GetBuffer(), body, CUnitStats::kRecordSize) != 0)
                std::abort();
        }

        CUnitStatsPacked packed;
        packed.Clear();
        stats.Pack(packed);
        CUnitVitalsPacked packedVitals;
        packedVitals.Read(input);
        CUnitStatsPacked received;
        received.Read(input);
        float summary[7];
        received.GetArmorSummary(packedVitals, summary, (data[0] & 4) != 0, 1.0f);
        received.GetSightRange(0.5f);
        received.GetManaCostFactor();

        const CPerkTable& perks = FuzzPerks();
        CUnitVitals vitals;
        vitals.maxHealth = 10.0f;
        int16_t totals[8];
        stats.GetArmorTotals((data[0] & 8) != 0, vitals, totals);
        SUnitFacts unit;
        unit.hero = (data[0] & 16) != 0;
        stats.Recompute(perks, vitals, unit);
        stats.Pack(packed);
        vitals.Pack(packedVitals);
        vitals.Regenerate(stats, perks, 1.0f, false);
        for (int32_t k = -1; k <= CUnitStats::kPerkSlots; ++k)
            stats.GetPerkValue(perks, k);
        for (const SPerkRecord& r : perks.perks) {
            stats.CanLearnPerk(perks, r);
            stats.GetPerkPrice(perks, r);
        }
        stats.AddPerk(perks, perks.perks[static_cast<size_t>(data[0]) % perks.perks.size()]);
        for (int32_t school = -1; school <= 8; ++school)
            stats.GetSkill(perks, school);
        for (int32_t c = -1; c <= 9; ++c)
            stats.GetWeaponSkill(perks, c, unit.hero, data[0]);
        stats.GetConsiderLevel();
        stats.RaiseSkill(perks, data[0] & 7, data[0], &vitals, unit);
        stats.GrantExperience(perks, &vitals, unit.effects, 100.0f);
        stats.Pack(packed);
    } catch (const SFatal&) {
    }
    return 0;
}
