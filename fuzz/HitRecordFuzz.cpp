// Reads arbitrary bytes as a stored hit record, strictly and from a stream,
// then applies it to a unit whose vitals and characteristics are read from
// the bytes that follow (as a saved game would hold them): the hit test, the
// damage to parts and the wear of armour and weapon. None may index outside
// the body parts or the armour positions, convert an out-of-range float, or
// turn a record into a crash; a whole record must write back to its bytes.
//
// Layout: [flags byte][60-byte hit record][88-byte vitals][1796-byte characteristics]

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "core/IsaacRandom.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "rules/Combat.h"
#include "rules/HitRecord.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

namespace {

class CFuzzUnit : public CCombatUnit {
public:
    bool IsHero() const override { return hero; }
    bool HasPlayer() const override { return player; }
    SItemWear* GetArmorWear(int32_t position) override {
        if (position < 0 || position >= 7)
            std::abort(); // the rules must only ask for real positions
        auto& slot = armor[static_cast<size_t>(position)];
        return slot ? &*slot : nullptr;
    }
    void SendAck(int32_t) override {}
    void DropBrokenArmor() override {}

    bool hero = false;
    bool player = false;
    std::array<std::optional<SItemWear>, 7> armor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 14))
        return 0;
    const uint8_t flags = data[0];
    const auto body = std::as_bytes(std::span(data + 1, size - 1));

    try {
        CHitRecord strict;
        bool whole = true;
        try {
            CByteReader reader(body, "fuzz hit");
            strict.Read(reader);
        } catch (const CFormatError&) {
            whole = false;
        }

        CMemoryStream input;
        if (!body.empty())
            input.Write(body.data(), static_cast<int32_t>(body.size()));
        input.Seek(0);
        CHitRecord hit;
        if (hit.Read(input) != whole)
            std::abort();
        if (whole) {
            CByteWriter back;
            hit.Write(back);
            if (std::memcmp(back.Buffer().data(), body.data(), CHitRecord::kRecordSize) != 0)
                std::abort();
        }

        CUnitVitals vitals;
        vitals.maxHealth = 100.0f;
        vitals.health = 100.0f;
        vitals.Read(input);
        CUnitStats stats;
        stats.Reset();
        stats.Read(input);

        CFuzzUnit unit;
        unit.hero = (flags & 1) != 0;
        unit.player = (flags & 2) != 0;
        for (int i = 0; i < 7; ++i)
            if ((flags >> 2) & (1 << (i % 6)))
                unit.armor[static_cast<size_t>(i)] = SItemWear{50.0f, 100.0f, i - 3};
        SItemWear weapon{100.0f, 100.0f, flags % 5};

        CIsaacRandom random;
        random.InitWithSeed(flags);
        SCombatSide attacker, defender;
        attacker.info.attack = static_cast<int32_t>(hit.weaponValue);
        attacker.info.attackSpread = hit.armorFactor;
        attacker.info.weight = hit.power;
        defender.info.defence = hit.attackKind;
        defender.radius = hit.damage;
        defender.combatStance = (flags & 0x80) != 0;
        CHitRecord tested = hit;
        if (std::abs(tested.attackValue) < CHitRecord::kDecided)
            ComputeHitChance(tested, (flags & 0x40) ? &attacker : nullptr, defender, random);
        PassesHitTest(tested, defender.info);

        stats.ApplyHit(unit, vitals, hit, (flags & 0x20) ? &weapon : nullptr);
        stats.FindSoundPart(hit.bodyPart, random);
        stats.CanRun(true);
        stats.ScaleByLostParts(vitals.maxHealth);
        vitals.ApplyPlainDamage(hit);
        EffectPowers effects{};
        effects[29] = hit.shares[0];
        effects[30] = hit.shares[1];
        ScaleDamageByEffects(effects, hit.damage);
    } catch (const SFatal&) {
    }
    return 0;
}
