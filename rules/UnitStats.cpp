/*
 * Keeps a unit's characteristics in two forms and moves them to and from streams. CUnitStats holds
 * float values, body part health and armour layers; its Write and Read go through WriteBlock and
 * ReadBlock, which must list the fields in one identical order. Pack reduces that state to the
 * byte record of CUnitStatsPacked, whose getters read the same fixed offsets. Worn armour pieces
 * are added into body part layers, which Pack and the armour totals sum, while a unit's overall
 * health is worked out from the condition of its parts. COpenerRecord is a separate small record
 * that decides whether an opener fits a lock.
 */
#include "rules/UnitStats.h"

#include "ai/AIParams.h"
#include "core/ByteReader.h"
#include "net/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Stands in for an infinite mana cost factor when intelligence is zero, so no division by zero
// takes place.
constexpr float kLargest = std::numeric_limits<float>::max();

// Packed fields the record says keep their low bits: round (or truncate),
// then take the low bits of the 64-bit result. NaN packs as 0.
int64_t ToWideInteger(double value) {
    // std::clamp would pass NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // Just under 2^63 (about 9.223e18), so the conversion stays defined even for infinities.
    constexpr double kLimit = 9.2e18;
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// Wraps instead of saturating: 300 gives 44 and -1 gives 255. In the default rounding mode halves
// go to the even neighbour, so 2.5 gives 2.
uint8_t RoundedLowByte(float value) {
    return static_cast<uint8_t>(ToWideInteger(std::nearbyint(static_cast<double>(value))) & 0xFF);
}

uint8_t TruncatedLowByte(float value) {
    return static_cast<uint8_t>(ToWideInteger(std::trunc(static_cast<double>(value))) & 0xFF);
}

// Rounded, 255 for anything outside 0..255.
uint8_t RoundedByteOr255(double value) {
    const double r = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as
    // 255.
    if (!(r >= 0.0 && r <= 255.0))
        return 255;
    return static_cast<uint8_t>(r);
}

// A 32-bit field saturates rather than overflowing the conversion.
int32_t RoundedSaturatedI32(double value) {
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    // Both int32 limits are exact in a double, so these tests catch every value the cast below
    // could not hold.
    if (r >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// Stores the low byte first whatever the host's byte order; LoadI16 is the inverse.
void StoreI16(uint8_t* p, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

void StoreI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int16_t LoadI16(const uint8_t* p) {
    // Going through uint16_t restores the sign: bytes FF FF become 65535 and then -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

int32_t LoadI32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting, so a high top byte does not shift into the
    // sign bit of an int.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Body parts an armour position covers: the first part, then two more (-1 = none).
constexpr int32_t kArmorCoverage[7][3] = {
    {0, -1, -1}, {1, 2, 3}, {-1, 4, 5}, {1, 2, 3}, {-1, 4, 5}, {-1, 4, 5}, {-1, 2, 3},
};

template <size_t N> void WriteFloats(CByteWriter& w, const std::array<float, N>& values) {
    for (float v : values)
        w.F32(v);
}

template <size_t N> void ReadFloats(CByteReader& r, std::array<float, N>& values) {
    for (float& v : values)
        v = r.F32();
}

template <size_t N> void WriteBytes(CByteWriter& w, const std::array<uint8_t, N>& values) {
    for (uint8_t v : values)
        w.U8(v);
}

template <size_t N> void ReadBytes(CByteReader& r, std::array<uint8_t, N>& values) {
    for (uint8_t& v : values)
        v = r.U8();
}

// The order and width of these writes are the saved layout. Read lays shorter, older blocks over
// this one by byte position, so a new field belongs at the end, with a matching entry in ReadBlock
// and in the sizes of GetSavedSize.
void WriteBlock(const CUnitStats& s, CByteWriter& w) {
    w.U32(s.reserved0);
    w.F32(s.experience);
    w.F32(s.spentExperience);
    w.F32(s.strengthBase);
    w.F32(s.strength);
    w.F32(s.dexterityBase);
    w.F32(s.dexterity);
    w.F32(s.intelligenceBase);
    w.F32(s.intelligence);
    w.F32(s.speedBase);
    w.F32(s.speed);
    w.F32(s.attackSpeedBase);
    w.F32(s.attackSpeed);
    WriteFloats(w, s.poseSpeeds);
    w.F32(s.sightCone);
    w.F32(s.prototypeValue);
    w.F32(s.secondCone);
    w.F32(s.load);
    w.F32(s.capacity);
    w.F32(s.legFactor);
    w.F32(s.armFactor);
    w.I32(s.movementType);
    w.F32(s.modelValue);
    w.I16(s.passClassStand);
    w.I16(s.reserved106);
    w.I16(s.passClassLie);
    w.I16(s.passClassCrawl);
    w.F32(s.naturalValue);
    w.F32(s.naturalAttack);
    w.F32(s.attackSpread);
    w.F32(s.naturalDefence);
    w.F32(s.naturalWeight);
    w.F32(s.naturalMinDamage);
    w.F32(s.naturalDamageRange);
    w.F32(s.naturalRecovery);
    WriteFloats(w, s.naturalDamageShares);
    w.I32(s.naturalAttackClass);
    // Base and current values alternate per sense; writing them as two separate runs would change
    // the layout.
    for (int i = 0; i < CUnitStats::kSenses; ++i) {
        w.F32(s.perceptionBase[i]);
        w.F32(s.perception[i]);
    }
    for (int i = 0; i < CUnitStats::kSenses; ++i) {
        w.F32(s.exposureBase[i]);
        w.F32(s.exposure[i]);
    }
    for (const CUnitStats::CBodyPart& p : s.bodyParts) {
        w.I32(p.partClass);
        w.U32(p.vulnerableKinds);
        for (const CUnitStats::CArmorLayer& l : p.layers) {
            w.U32(l.coverageFlags);
            WriteFloats(w, l.protection);
            WriteFloats(w, l.reserved);
            w.I32(l.layerState);
            WriteBytes(w, l.reservedTail);
        }
        w.I32(p.state);
        w.F32(p.health);
        w.F32(p.maxHealth);
        w.F32(p.healthShare);
        w.F32(p.conditionShare);
    }
    WriteBytes(w, s.specialSkills);
    WriteBytes(w, s.skills);
    WriteBytes(w, s.perkLevels);
    WriteBytes(w, s.reservedAfterPerks);
    w.U32(s.eventFlags);
    w.F32(s.fixedMaxHealth);
    w.F32(s.experienceDebt);
}

// Mirrors WriteBlock field by field. One read of the wrong width or out of order would shift
// everything after it.
void ReadBlock(CUnitStats& s, CByteReader& r) {
    s.reserved0 = r.U32();
    s.experience = r.F32();
    s.spentExperience = r.F32();
    s.strengthBase = r.F32();
    s.strength = r.F32();
    s.dexterityBase = r.F32();
    s.dexterity = r.F32();
    s.intelligenceBase = r.F32();
    s.intelligence = r.F32();
    s.speedBase = r.F32();
    s.speed = r.F32();
    s.attackSpeedBase = r.F32();
    s.attackSpeed = r.F32();
    ReadFloats(r, s.poseSpeeds);
    s.sightCone = r.F32();
    s.prototypeValue = r.F32();
    s.secondCone = r.F32();
    s.load = r.F32();
    s.capacity = r.F32();
    s.legFactor = r.F32();
    s.armFactor = r.F32();
    s.movementType = r.I32();
    s.modelValue = r.F32();
    s.passClassStand = r.I16();
    s.reserved106 = r.I16();
    s.passClassLie = r.I16();
    s.passClassCrawl = r.I16();
    s.naturalValue = r.F32();
    s.naturalAttack = r.F32();
    s.attackSpread = r.F32();
    s.naturalDefence = r.F32();
    s.naturalWeight = r.F32();
    s.naturalMinDamage = r.F32();
    s.naturalDamageRange = r.F32();
    s.naturalRecovery = r.F32();
    ReadFloats(r, s.naturalDamageShares);
    s.naturalAttackClass = r.I32();
    for (int i = 0; i < CUnitStats::kSenses; ++i) {
        s.perceptionBase[i] = r.F32();
        s.perception[i] = r.F32();
    }
    for (int i = 0; i < CUnitStats::kSenses; ++i) {
        s.exposureBase[i] = r.F32();
        s.exposure[i] = r.F32();
    }
    for (CUnitStats::CBodyPart& p : s.bodyParts) {
        p.partClass = r.I32();
        p.vulnerableKinds = r.U32();
        for (CUnitStats::CArmorLayer& l : p.layers) {
            l.coverageFlags = r.U32();
            ReadFloats(r, l.protection);
            ReadFloats(r, l.reserved);
            l.layerState = r.I32();
            ReadBytes(r, l.reservedTail);
        }
        p.state = r.I32();
        p.health = r.F32();
        p.maxHealth = r.F32();
        p.healthShare = r.F32();
        p.conditionShare = r.F32();
    }
    ReadBytes(r, s.specialSkills);
    ReadBytes(r, s.skills);
    ReadBytes(r, s.perkLevels);
    ReadBytes(r, s.reservedAfterPerks);
    s.eventFlags = r.U32();
    s.fixedMaxHealth = r.F32();
    s.experienceDebt = r.F32();
}

} // namespace

std::string_view GetDamageKindName(int32_t kind) {
    static constexpr std::string_view kNames[7] = {"impaling", "slashing",   "crushing", "termical",
                                                   "chemical", "electrical", "general"};
    // The range test comes before the lookup, so an unknown kind yields the fallback text. The
    // views point at static text and stay valid after the call.
    return kind >= 0 && kind < 7 ? kNames[kind] : std::string_view("mistake");
}

std::string_view GetBodyPartLogName(int32_t part) {
    static constexpr std::string_view kNames[7] = {"Head!", "Body", "LHand", "RHand", "LLeg", "RLeg", "all"};
    return part >= 0 && part < 7 ? kNames[part] : std::string_view("xz");
}

// ---- opener record ----------------------------------------------------------

bool COpenerRecord::CanOpen(const COpenerRecord& lock) const {
    // Only kinds that both the opener and the lock carry count; without a common bit, neither key
    // nor level matters.
    const uint32_t shared = kindMask & lock.kindMask;
    if (shared == 0)
        return false;
    // A key mismatch does not refuse by itself. With both masks 0x9 and different keys, the shared
    // low bit still allows a level of 3 to open a lock of level 2.
    if ((shared & 0x8u) != 0 && keyId == lock.keyId)
        return true;
    if ((shared & 0x7u) != 0)
        return level >= lock.level;
    return false;
}

// Read takes the three values back in this same order.
void COpenerRecord::Write(CStream& stream) const {
    stream.WriteUInt32(kindMask);
    stream.WriteInt32(keyId);
    stream.WriteUInt32(level);
}

void COpenerRecord::Read(CStream& stream) {
    kindMask = stream.ReadUInt32();
    keyId = stream.ReadInt32();
    level = stream.ReadUInt32();
}

// ---- characteristics ------------------------------------------------------------

void CUnitStats::Reset() {
    *this = CUnitStats{};
    // These values differ from the member defaults just assigned, so they have to be set after
    // that assignment.
    attackSpread = 1.0f;
    naturalAttackClass = 8;
    // State 0 makes AddArmor, SetMaxHealth and ScaleByCondition pass over a part until something
    // gives it another state. Class 4 is also what CUnitStatsPacked::Clear writes.
    for (CBodyPart& p : bodyParts) {
        p = CBodyPart{};
        p.partClass = 4;
        p.state = 0;
    }
}

// Offsets here are a contract with the getters of CUnitStatsPacked and must change together with
// them. Byte 0 and bytes 32 and 33 are not written, so they keep what the record held before.
void CUnitStats::Pack(CUnitStatsPacked& packed) const {
    uint8_t* b = packed.bytes.data();
    std::memset(b + 1, 0, 3);
    StoreI32(b + 4, RoundedSaturatedI32(experience));
    // Experience still free to spend, less any debt: 500 earned, 300 spent and a debt of -50 give
    // 150. The cast makes the whole sum run in double.
    StoreI32(b + 8, RoundedSaturatedI32(static_cast<double>(experienceDebt) + experience - spentExperience));
    b[12] = RoundedLowByte(strength);
    b[13] = RoundedLowByte(dexterity);
    b[14] = RoundedLowByte(intelligence);
    b[15] = static_cast<uint8_t>(movementType & 0xFF);
    // Maps 0..2 onto 0..255: a pose speed of 1.0 becomes 127.5 and rounds to 128. Values above 2
    // and negative ones both become 255.
    for (int i = 0; i < 4; ++i)
        b[16 + i] = RoundedByteOr255(static_cast<double>(poseSpeeds[i]) * 255.0 / 2.0);
    // Maps 0..10 onto 0..255, so a speed of 4 is stored as 102.
    b[20] = RoundedByteOr255(static_cast<double>(speed) * 25.5);
    b[21] = RoundedLowByte(attackSpeed);
    StoreI16(b + 22, PackSaturatedI16(capacity));
    b[24] = RoundedLowByte(naturalValue);
    b[25] = RoundedLowByte(naturalAttack);
    b[26] = RoundedLowByte(attackSpread);
    b[27] = RoundedLowByte(naturalDefence);
    b[28] = RoundedLowByte(naturalWeight);
    // The two damage values drop their fraction where the neighbouring fields round: 7.9 is stored
    // as 7, not 8.
    b[29] = TruncatedLowByte(naturalMinDamage);
    b[30] = TruncatedLowByte(naturalDamageRange);
    b[31] = static_cast<uint8_t>(naturalAttackClass & 0xFF);
    for (int i = 0; i < kSenses; ++i) {
        // The first two senses land in bytes 34 and 35, which GetSightRange reads as day range and
        // night sight.
        b[34 + i] = RoundedLowByte(perception[i]);
        b[40 + i] = RoundedLowByte(exposure[i]);
    }
    b[46] = 0;
    b[47] = 0;
    for (int i = 0; i < kBodyParts; ++i) {
        const CBodyPart& p = bodyParts[i];
        uint8_t* q = b + CUnitStatsPacked::kBodyPartOffset + i * CUnitStatsPacked::kBodyPartSize;
        StoreI32(q, p.partClass);
        q[4] = static_cast<uint8_t>(p.vulnerableKinds & 0xFF);
        q[5] = 0;
        for (int k = 0; k < kDamageKinds; ++k) {
            // The record has one armour value per damage kind, so the three layers are merged here
            // and cannot be told apart afterwards. Their layerState is not consulted, unlike in
            // GetArmorTotals.
            const float total = p.layers[0].protection[k] + p.layers[1].protection[k] + p.layers[2].protection[k];
            StoreI16(q + 6 + 2 * k, PackSaturatedI16(total));
        }
        StoreI32(q + 20, p.state);
        StoreI16(q + 24, PackSaturatedI16(p.health));
        StoreI16(q + 26, PackSaturatedI16(p.maxHealth));
    }
    // The four arrays lie back to back: the offsets leave 3, 8, 26 and 10 bytes, so a larger count
    // would run into the next array.
    std::memcpy(b + 216, specialSkills.data(), kSpecialSkills);
    std::memcpy(b + 219, skills.data(), kSkills);
    std::memcpy(b + 227, perkLevels.data(), kPerkSlots);
    std::memcpy(b + 253, reservedAfterPerks.data(), 10);
    // Event flags above the low eight bits do not reach the packed record.
    b[263] = static_cast<uint8_t>(eventFlags & 0xFF);
}

// Starts from the unit's own current protection and adds the Body part's layers whose state is 2
// or more. A hero counts all layers, other units just layer 0. Results start at out[1]; out[0] is
// left for the caller to set.
void CUnitStats::GetArmorTotals(bool hero, const CUnitVitals& vitals, int16_t out[8]) const {
    const CBodyPart& body = bodyParts[static_cast<int>(EBodyPart::Body)];
    const int layerCount = hero ? kLayers : 1;
    for (int k = 0; k < kDamageKinds; ++k) {
        float total = vitals.protection[k].current;
        for (int l = 0; l < layerCount; ++l)
            if (body.layers[l].layerState >= 2)
                total += body.layers[l].protection[k];
        out[k + 1] = PackSaturatedI16(total);
    }
}

// Adds one piece to the parts its position covers, all on the piece's own layer. Protection
// accumulates, so adding the same piece twice counts it twice; RebuildArmor starts from empty
// outer layers for that reason.
void CUnitStats::AddArmor(const SArmorPiece& item) {
    if (item.position < 0 || item.position >= 7 || item.layer < 0 || item.layer >= kLayers)
        return;
    for (int i = 0; i < 3; ++i) {
        const int32_t part = kArmorCoverage[item.position][i];
        // The test for -1 has to come first, since it keeps the part from being used as an index.
        // Parts in state 0 receive no armour.
        if (part < 0 || bodyParts[part].state == 0)
            continue;
        CArmorLayer& layer = bodyParts[part].layers[item.layer];
        // The first table column takes the piece's block 0, the other two share block 1. Position
        // 1 thus puts block 0 on part 1 and block 1 on parts 2 and 3; position 2 uses block 1
        // alone, on parts 4 and 5.
        const int block = i == 0 ? 0 : 1;
        for (int k = 0; k < kDamageKinds; ++k)
            layer.protection[k] += item.protection[block][k];
        layer.coverageFlags |= item.coverage[block];
        // State 3 meets the threshold of 2 in GetArmorTotals, so the layer counts there from now
        // on.
        layer.layerState = 3;
    }
}

// Empties the layers above 0 but leaves their layerState as it was, whereas RebuildArmor resets
// the whole layer. Layer 0 is untouched by both.
void CUnitStats::ClearArmor() {
    for (CBodyPart& p : bodyParts) {
        for (int l = 1; l < kLayers; ++l) {
            CArmorLayer& layer = p.layers[l];
            layer.coverageFlags = 0;
            layer.protection.fill(0.0f);
            layer.reserved.fill(0.0f);
            layer.reservedTail.fill(0);
        }
    }
}

void CUnitStats::RebuildArmor(std::span<const SArmorPiece> worn) {
    for (CBodyPart& p : bodyParts)
        for (int l = 1; l < kLayers; ++l)
            p.layers[l] = CArmorLayer{};
    // Condition is rounded before the test, so a piece at 0.4 gives no protection and one at 0.6
    // does.
    for (const SArmorPiece& item : worn)
        if (std::nearbyint(item.condition) > 0.0f)
            AddArmor(item);
}

// A negative debt is paid off before experience grows. With a debt of -30, a gain of 50 adds 20
// and clears the debt, while a gain of 20 leaves -10 and adds nothing.
void CUnitStats::AddExperienceRaw(float x) {
    experienceDebt += x;
    if (experienceDebt > 0.0f) {
        experience += experienceDebt;
        experienceDebt = 0.0f;
    }
}

void CUnitStats::AddExperience(float x) {
    // Each point of intelligence above 25 compounds 4 percent: at 25 the gain is unchanged, at 35
    // a gain of 100 becomes about 148. Below 25 it shrinks.
    AddExperienceRaw(static_cast<float>(x * std::pow(1.04, static_cast<double>(intelligence) - 25.0)));
}

// Lowers the debt and not the total, so earned experience stays put and later gains are absorbed
// first.
void CUnitStats::SubtractExperience(float x) {
    experienceDebt -= x;
}

// Also lifts the state of every part that is not absent to Sound; RestoreHealth fills health but
// leaves states alone.
void CUnitStats::HealFully() {
    for (CBodyPart& p : bodyParts) {
        if (p.state == static_cast<int32_t>(EBodyPartState::Absent))
            continue;
        p.state = static_cast<int32_t>(EBodyPartState::Sound);
        p.health = p.maxHealth;
    }
}

void CUnitStats::RestoreHealth() {
    for (CBodyPart& p : bodyParts)
        if (p.state == static_cast<int32_t>(EBodyPartState::Down) ||
            p.state == static_cast<int32_t>(EBodyPartState::Sound))
            p.health = p.maxHealth;
}

float CUnitStats::GetManaCostFactor() const {
    // Neutral at 25: an intelligence of 50 halves the cost.
    return intelligence > 0.0f ? 25.0f / intelligence : kLargest;
}

float CUnitStats::GetStrengthRatio() const {
    // The first entry of the AI parameter table is the strength that counts as 1.0; a zero there
    // gives 0 instead of a division by zero.
    const float neutral = GetAIParams().hpVal[0];
    return neutral != 0.0f ? strength / neutral : 0.0f;
}

float CUnitStats::GetDexterityRatio() const {
    const float neutral = GetAIParams().mpVal[0];
    return neutral != 0.0f ? dexterity / neutral : 0.0f;
}

float CUnitStats::GetSkillForDisplay(int32_t i) const {
    if (i < 0 || i >= kSpecialSkills)
        return 0.0f;
    // Skill 2 is shifted by intelligence, the other two by dexterity, with 25 as the neutral
    // point. A stored 40 with dexterity 30 shows as 45; a low attribute can push the result below
    // zero.
    const float bonus = i == 2 ? intelligence - 25.0f : dexterity - 25.0f;
    return specialSkills[i] + bonus;
}

uint8_t CUnitStats::GetSkillByte(int32_t i) const {
    return i >= 0 && i < kSkills ? skills[i] : 0;
}

uint8_t CUnitStats::GetSpecialSkillByte(int32_t i) const {
    return i >= 0 && i < kSpecialSkills ? specialSkills[i] : 0;
}

// Classes 0 to 4 and 8 share the first skill, 5 and 6 the second; class 7 and unknown classes have
// none.
uint8_t CUnitStats::GetWeaponSkillByte(int32_t weaponClass) const {
    if ((weaponClass >= 0 && weaponClass <= 4) || weaponClass == 8)
        return skills[0];
    if (weaponClass == 5 || weaponClass == 6)
        return skills[1];
    return 0;
}

// The bounds are inclusive: version 68 has 1784 bytes, 69 still reads 1788 and 80 reads 1792. Read
// depends on these sizes to take exactly one block from the stream.
int32_t CUnitStats::GetSavedSize(int32_t dataVersion) {
    if (dataVersion <= 68)
        return 1784;
    if (dataVersion <= 79)
        return 1788;
    if (dataVersion <= 98)
        return 1792;
    return kRecordSize;
}

// Writes the full current layout whatever the stream's version, so the block must come to
// kRecordSize bytes for Read to match it.
void CUnitStats::Write(CStream& stream) const {
    CByteWriter w;
    WriteBlock(*this, w);
    stream.Write(w.Buffer().data(), static_cast<int32_t>(w.Size()));
}

void CUnitStats::Read(CStream& stream) {
    const int32_t size = GetSavedSize(stream.dataVersion);
    std::vector<std::byte> read(static_cast<size_t>(size));
    const int32_t got = stream.Read(read.data(), size);
    if (got != size) {
        // A cut block changes nothing; the stream's good flag tells the caller.
        stream.good = 0;
        return;
    }
    // Older blocks are shorter: lay the bytes read over the current block so
    // the fields they lack keep their values, with the debt starting at 0.
    experienceDebt = 0.0f;
    CByteWriter current;
    WriteBlock(*this, current);
    // The current image has to be at least as long as the bytes read, or this copy would run past
    // its end.
    std::memcpy(current.Buffer().data(), read.data(), read.size());
    CByteReader reader(current.Buffer(), "unit characteristics");
    ReadBlock(*this, reader);
}

void CUnitStats::GetBodyShape(float& a, float& b) const {
    constexpr float kDivisor = 20.0f;
    // Dexterity lowers d and strength raises e, with 15 as origin and 20 as span. Both at 15 give
    // a = 0.3 and b = 0.84; both at 35 give a = 0.7 and b = 0.36. Nothing is clamped, so other
    // inputs can leave that range.
    const float d = 1.0f - (dexterity - 15.0f) / kDivisor;
    const float e = (strength - 15.0f) / kDivisor;
    a = 0.3f * d + 0.7f * e;
    b = (0.8f * d + 0.2f * e) * 0.8f + 0.2f;
}

// ---- condition and healing ------------------------------------------------------

float CUnitStats::ScaleByCondition(float x) const {
    // Takes away from x what each present part has lost, weighted by its condition share. For x =
    // 100, a part with share 0.5 at 15 of 20 health has lost a quarter and costs 12.5.
    float result = x;
    for (const CBodyPart& p : bodyParts) {
        if (p.state < 1)
            continue;
        // Remains 1 for negative health too, so such a part costs its full share and no more.
        float c = 1.0f;
        // A part without a maximum counts as fully lost rather than dividing by 0.
        if (p.health >= 0.0f && p.maxHealth > 0.0f)
            c = (p.maxHealth - p.health) / p.maxHealth;
        result -= x * p.conditionShare * c;
    }
    return result;
}

float CUnitStats::GetLimbFactor(int32_t partClass) const {
    const CAIParams& params = GetAIParams();
    const float m = GetLimbCondition(partClass);
    // Level 2 is tested first, so a condition that lies under both thresholds gets the level 2
    // value.
    if (m <= params.damageLevel2)
        return params.damageLevel2Value;
    if (m <= params.damageLevel1)
        return params.damageLevel1Value;
    return 1.0f;
}

float CUnitStats::GetLegFactor() const {
    return GetLimbFactor(3);
}

float CUnitStats::GetArmFactor() const {
    return GetLimbFactor(2);
}

// Here m is the maximum of the Body part, and others follow by their share: with m = 100, a body
// share of 0.5 and a part share of 0.25, the part gets 50. Current health is cut to the new
// maximum but not raised.
void CUnitStats::SetMaxHealth(float m) {
    const float bodyShare = bodyParts[static_cast<int>(EBodyPart::Body)].healthShare;
    for (CBodyPart& p : bodyParts) {
        if (p.state == 0)
            continue;
        // Without a body share there is nothing to scale by: the part gets the whole maximum.
        p.maxHealth = bodyShare != 0.0f ? m / bodyShare * p.healthShare : m;
        p.health = std::min(p.health, p.maxHealth);
    }
}

void CUnitStats::SetMaxHealthScaled(float m) {
    const float bodyShare = bodyParts[static_cast<int>(EBodyPart::Body)].healthShare;
    for (CBodyPart& p : bodyParts) {
        if (p.state == 0)
            continue;
        const float newMax = bodyShare != 0.0f ? m / bodyShare * p.healthShare : m;
        // Keeps the fraction of health, so 20 of 40 becomes 30 of 60. The old maximum is needed
        // here, hence it is replaced afterwards; a part whose old maximum was 0 has no fraction to
        // keep.
        if (p.maxHealth != 0.0f)
            p.health *= newMax / p.maxHealth;
        p.maxHealth = newMax;
        p.health = std::min(p.health, p.maxHealth);
    }
}

// Spreads an amount given in whole-unit health over the damaged parts whose state is above 1. The
// result is true on every path, so it does not tell whether anything was healed.
bool CUnitStats::Heal(float maxHealthOfUnit, float amount) {
    if (std::fabs(amount) <= 0.001f)
        return true;
    float s = 0.0f;
    for (const CBodyPart& p : bodyParts)
        if (p.state > 1 && p.health < p.maxHealth)
            s += p.conditionShare;
    // With no damaged part or no unit maximum the division below would be by zero.
    if (s == 0.0f || maxHealthOfUnit == 0.0f)
        return true;
    // Fraction of its own maximum that each damaged part regains. For 10 points on a unit of 100
    // with damaged shares 0.3 and 0.2, f is 0.2, and ScaleByCondition then yields 10 more. What a
    // nearly full part cannot take is not passed on.
    const float f = amount / (s * maxHealthOfUnit);
    for (CBodyPart& p : bodyParts) {
        if (!(p.state > 1 && p.health < p.maxHealth))
            continue;
        p.health = std::min(p.maxHealth, p.health + f * p.maxHealth);
        if (p.health >= 0.001f)
            p.state = static_cast<int32_t>(EBodyPartState::Sound);
    }
    return true;
}

void CUnitStats::HealVitals(CUnitVitals& vitals, float amount) {
    Heal(vitals.maxHealth, amount);
    // Overall health is recomputed from the parts, not increased by the amount, so this has to
    // follow Heal.
    vitals.health = ScaleByCondition(vitals.maxHealth);
}

// ---- packed record -----------------------------------------------------------------

void CUnitStatsPacked::Clear() {
    bytes.fill(0);
    // Sets the low byte of a zeroed 16-bit field, so GetLastHitKind returns 7, one past the kinds
    // that GetDamageKindName knows.
    bytes[kLastHitKindOffset] = 7;
    for (int i = 0; i < CUnitStats::kBodyParts; ++i)
        StoreI32(bytes.data() + kBodyPartOffset + i * kBodyPartSize, 4);
}

void CUnitStatsPacked::Write(CStream& stream) const {
    stream.Write(bytes.data(), kRecordSize);
}

void CUnitStatsPacked::Read(CStream& stream) {
    // Reads into a local array so that a short read cannot leave a half-filled record. Failure
    // resets this record, whereas CUnitStats::Read keeps its earlier values.
    std::array<uint8_t, kRecordSize> read{};
    if (stream.Read(read.data(), kRecordSize) != kRecordSize) {
        stream.good = 0;
        Clear();
        return;
    }
    bytes = read;
}

int32_t CUnitStatsPacked::GetExperience() const {
    return LoadI32(bytes.data() + 4);
}

int32_t CUnitStatsPacked::GetFreeExperience() const {
    return LoadI32(bytes.data() + 8);
}

int16_t CUnitStatsPacked::GetCapacity() const {
    return LoadI16(bytes.data() + 22);
}

int16_t CUnitStatsPacked::GetLastHitKind() const {
    return LoadI16(bytes.data() + kLastHitKindOffset);
}

void CUnitStatsPacked::SetLastHitKind(int16_t kind) {
    StoreI16(bytes.data() + kLastHitKindOffset, kind);
}

// An index outside the body parts yields 0 here and in the other part getters, which keeps the
// offset inside the record.
int32_t CUnitStatsPacked::GetPartClass(int32_t part) const {
    if (part < 0 || part >= CUnitStats::kBodyParts)
        return 0;
    return LoadI32(bytes.data() + kBodyPartOffset + part * kBodyPartSize);
}

int32_t CUnitStatsPacked::GetPartState(int32_t part) const {
    if (part < 0 || part >= CUnitStats::kBodyParts)
        return 0;
    return LoadI32(bytes.data() + kBodyPartOffset + part * kBodyPartSize + 20);
}

int16_t CUnitStatsPacked::GetPartHealth(int32_t part) const {
    if (part < 0 || part >= CUnitStats::kBodyParts)
        return 0;
    return LoadI16(bytes.data() + kBodyPartOffset + part * kBodyPartSize + 24);
}

int16_t CUnitStatsPacked::GetPartMaxHealth(int32_t part) const {
    if (part < 0 || part >= CUnitStats::kBodyParts)
        return 0;
    return LoadI16(bytes.data() + kBodyPartOffset + part * kBodyPartSize + 26);
}

int16_t CUnitStatsPacked::GetPartArmor(int32_t part, int32_t kind) const {
    if (part < 0 || part >= CUnitStats::kBodyParts || kind < 0 || kind >= CUnitStats::kDamageKinds)
        return 0;
    return LoadI16(bytes.data() + kBodyPartOffset + part * kBodyPartSize + 6 + 2 * kind);
}

float CUnitStatsPacked::GetSightRange(float darkness) const {
    const float dayRange = bytes[34];
    const float nightSight = bytes[35];
    // Blends from full day range to night sight, a percentage of it. With day range 40 and night
    // sight 50, darkness 0 gives 40, 0.5 gives 30 and 1 gives 20.
    return (nightSight * darkness * 0.01f + (1.0f - darkness)) * dayRange;
}

float CUnitStatsPacked::GetManaCostFactor() const {
    return bytes[14] != 0 ? 25.0f / bytes[14] : kLargest;
}

void CUnitStatsPacked::GetArmorSummary(const CUnitVitalsPacked& vitals, float out[7], bool hero,
                                       float absorption) const {
    static constexpr float kClassWeight[6] = {10.0f, 30.0f, 15.0f, 15.0f, 15.0f, 35.0f};
    for (int k = 0; k < CUnitStats::kDamageKinds; ++k) {
        // Units that are not heroes have no per-part average: their own protection is scaled by
        // absorption, which the hero path does not use.
        if (!hero) {
            out[k] = vitals.protection[k] * absorption;
            continue;
        }
        float sum = 0.0f;
        float weights = 0.0f;
        for (int part = 0; part < CUnitStats::kBodyParts; ++part) {
            // Parts in state 1 or below add neither armour nor weight, so losing one does not drag
            // the average towards zero.
            if (GetPartState(part) <= 1)
                continue;
            // Classes come from received data: one outside the table weighs nothing.
            const int32_t partClass = GetPartClass(part);
            const float weight = partClass >= 0 && partClass < 6 ? kClassWeight[partClass] : 0.0f;
            sum += weight * GetPartArmor(part, k);
            weights += weight;
        }
        // Weighted mean over the counted parts: armour 10 at weight 30 and armour 2 at weight 10
        // give 320 / 40 = 8. If no part has weight, just the unit's own protection remains.
        out[k] = (weights > 0.0f ? sum / weights : 0.0f) + vitals.protection[k];
    }
}
