/*
 * Keeps the state of one spell: resetting, saving, loading and copying it, and answering questions
 * about its targets and prototype. The kind word selects the prototype and the rune bytes select
 * runes, both looked up in the spell database at each call, so the queries cope with a missing
 * record. Read and Write must agree on field order and sizes, and neither touches the kind word,
 * which has to be set separately. Rune bytes count up to the first 0, a rule that Read enforces
 * and that counting and copying rely on.
 */
#include "items/Spell.h"

#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/Stream.h"
#include "world/Unit.h"

#include <algorithm>
#include <iterator>

namespace {

// Model names each target-filter bit keeps the spell away from.
struct SModelFilter {
    uint32_t bit;
    // A null slot means the filter has just one model name.
    const char* models[2];
};
constexpr SModelFilter kModelFilters[] = {
    {SpellFlagNotHumans, {"unhuma", "unhufe"}},
    {SpellFlagNotGoblins, {"unmogo", nullptr}},
    {SpellFlagNotOrcs, {"unorma", "unorfe"}},
    {SpellFlagNotLizards, {"unmoli", nullptr}},
};

constexpr int32_t kUnitAimedKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 17, 19, 25, 30, 32, 34, 36, 38};

// Offsets inside the saved record.
constexpr int64_t kRunesAt = 46;
// The effect record takes 14 bytes and the eight four-byte fields after it 32, so the runes start
// at 46. Eight rune bytes lead to 54, and two more four-byte fields end the record at 62,
// kSavedSize. Both offsets serve error messages alone.
constexpr int64_t kReleasedAt = 54;

} // namespace

int CSpell::Create() {
    // A pooled spell comes back as a new one: no kind either.
    savedValue = 0;
    // Leaves the kind word alone, which is why it is reset separately above.
    ClearParameters();
    return 1;
}

void CSpell::Destroy() {
    // Only the runes are dropped; the other parameters keep their values until Create, Read or
    // CopyTo replaces them.
    runeNumbers.fill(0);
}

void CSpell::ClearParameters() {
    effect.Clear();
    flightSpeed = 0.0f;
    range = 0.0f;
    targets = 0;
    flags = 0;
    manaCost = 0.0f;
    complexity = 0;
    price = 0.0f;
    castingTime = 0;
    requiredSkill = 1;
    runeNumbers.fill(0);
}

void CSpell::Write(CStream& stream) {
    effect.Write(stream);
    stream.WriteFloat(flightSpeed);
    stream.WriteFloat(range);
    stream.WriteUInt32(targets);
    stream.WriteUInt32(flags);
    stream.WriteFloat(manaCost);
    stream.WriteInt32(complexity);
    stream.WriteFloat(price);
    stream.WriteInt32(castingTime);
    // All eight slots are written, used or not, which keeps the record at its fixed size.
    stream.Write(runeNumbers.data(), kRuneSlots);
    // A spell that is written is alive: never released.
    stream.WriteInt32(0);
    stream.WriteInt32(requiredSkill);
}

bool CSpell::Read(CStream& stream) {
    readError.clear();
    const int64_t at = stream.GetPosition();
    // Signed, so a position beyond the end gives a negative rest that fails the size test instead
    // of wrapping to a huge one.
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - at;
    auto fail = [&](int64_t offset, const std::string& problem) {
        readError = "saved spell at byte " + std::to_string(at + offset) + ": " + problem;
        return false;
    };
    if (left < kSavedSize) {
        // Nothing has been consumed yet, so the stream is marked bad to let the caller's later
        // reads notice the failure.
        stream.good = 0;
        return fail(0, "expected " + std::to_string(kSavedSize) + " bytes, found " +
                           std::to_string(std::max<int64_t>(left, 0)));
    }
    // Read aside and checked whole before anything of this spell changes.
    SSpellEffect readEffect;
    readEffect.Read(stream);
    const float readFlightSpeed = stream.ReadFloat();
    const float readRange = stream.ReadFloat();
    const uint32_t readTargets = stream.ReadUInt32();
    const uint32_t readFlags = stream.ReadUInt32();
    const float readManaCost = stream.ReadFloat();
    const int32_t readComplexity = stream.ReadInt32();
    const float readPrice = stream.ReadFloat();
    const int32_t readCastingTime = stream.ReadInt32();
    std::array<uint8_t, kRuneSlots> readRunes{};
    stream.Read(readRunes.data(), kRuneSlots);
    const int32_t released = stream.ReadInt32();
    const int32_t readRequiredSkill = stream.ReadInt32();
    if (!stream.good)
        return fail(0, "the stream failed inside the record");

    bool ended = false;
    for (size_t i = 0; i < readRunes.size(); ++i) {
        const uint8_t number = readRunes[i];
        const int64_t offset = kRunesAt + static_cast<int64_t>(i);
        // Runes 3, 7, 0, 0 pass, while 3, 0, 7 are refused at offset 48, the third rune byte.
        // Accepting a gap would hide the later runes from GetRuneCount.
        if (ended && number != 0)
            return fail(offset, "rune number " + std::to_string(number) + " after the end of the rune list");
        if (number == 0)
            ended = true;
        else if (i > 0 && number < readRunes[i - 1])
            return fail(offset, "rune number " + std::to_string(number) + " after " + std::to_string(readRunes[i - 1]) +
                                    ": rune numbers must ascend");
    }
    if (released != 0 && released != 1)
        return fail(kReleasedAt, "released flag " + std::to_string(released) + ", expected 0 or 1");

    // No check follows, so a refused record leaves the spell's parameters as they were; only
    // readError has changed.
    effect = readEffect;
    flightSpeed = readFlightSpeed;
    range = readRange;
    targets = readTargets;
    flags = readFlags;
    manaCost = readManaCost;
    complexity = readComplexity;
    price = readPrice;
    castingTime = readCastingTime;
    runeNumbers = readRunes;
    requiredSkill = readRequiredSkill;
    return true;
}

const SSpellPrototype* CSpell::GetPrototype() const {
    return GetSpellDatabase().GetPrototype(GetSpellKind());
}

int32_t CSpell::GetRuneCount() const {
    // With all eight slots filled no 0 is found and the end iterator gives 8.
    const auto end = std::find(runeNumbers.begin(), runeNumbers.end(), uint8_t{0});
    return static_cast<int32_t>(end - runeNumbers.begin());
}

void CSpell::CopyTo(CSpell& other) const {
    // Copying onto itself must stop here, as Destroy would wipe the runes before they are copied.
    if (&other == this)
        return;
    other.Destroy();
    other.effect = effect;
    other.flightSpeed = flightSpeed;
    other.range = range;
    other.targets = targets;
    other.flags = flags;
    other.manaCost = manaCost;
    other.complexity = complexity;
    other.price = price;
    other.castingTime = castingTime;
    other.requiredSkill = requiredSkill;
    other.runeNumbers.fill(0);
    std::copy_n(runeNumbers.begin(), GetRuneCount(), other.runeNumbers.begin());
    other.savedValue = savedValue;
}

CSpell* CSpell::Clone(CSpellManager& manager) const {
    CSpell* copy = manager.NewSpell();
    if (copy)
        CopyTo(*copy);
    return copy;
}

bool CSpell::IsAllowedTarget(const CMapObject* caster, const CMapObject* target) const {
    // An unfiltered spell accepts any target, even null; once a filter bit is set, anything but a
    // unit is refused below.
    if ((flags & SpellFlagFilterMask) == 0)
        return true;
    const auto* unit = target && target->GetClassId() == EClassId::Unit ? dynamic_cast<const CUnit*>(target) : nullptr;
    if (!unit)
        return false;
    const auto* casterUnit =
        caster && caster->GetClassId() == EClassId::Unit ? dynamic_cast<const CUnit*>(caster) : nullptr;
    // Without a casting unit there is nobody to compare with, so the hostility bits are ignored
    // and the model filters alone decide.
    if (casterUnit && (flags & (SpellFlagNotHostile | SpellFlagOnlyHostile))) {
        // Hostility on either side is enough, so a neutral caster counts as hostile to a unit that
        // is hostile to it.
        const bool hostile = casterUnit->IsHostileTo(*unit) || unit->IsHostileTo(*casterUnit);
        if ((flags & SpellFlagNotHostile) && hostile)
            return false;
        if ((flags & SpellFlagOnlyHostile) && !hostile)
            return false;
    }
    // Each set bit is tested in turn, and one matching model name refuses the target.
    for (const SModelFilter& filter : kModelFilters) {
        if (!(flags & filter.bit))
            continue;
        for (const char* model : filter.models)
            if (model && unit->modelName == model)
                return false;
    }
    return true;
}

// Depends on the kind alone, with no prototype lookup; unlisted kinds, such as 9, give 6.
int32_t CSpell::GetDamageKind() const {
    switch (GetSpellKind()) {
    case 0:
    case 3:
    case 6:
    case 40:
        return 3;
    case 1:
    case 4:
    case 7:
    case 41:
        return 5;
    case 2:
    case 5:
    case 8:
        return 4;
    default:
        return 6;
    }
}

bool CSpell::IsUnitAimed() const {
    return std::ranges::find(kUnitAimedKinds, GetSpellKind()) != std::end(kUnitAimedKinds);
}

bool CSpell::HasItemRune() const {
    const CSpellDatabase& database = GetSpellDatabase();
    for (int32_t i = 0; i < GetRuneCount(); ++i) {
        // Rune numbers are positions plus one, so number 12 reads position 11. A number the
        // database no longer holds is skipped.
        const SSpellRune* rune = database.GetRune(runeNumbers[static_cast<size_t>(i)] - 1);
        if (!rune)
            continue;
        const std::string code = rune->GetCode();
        if (code == "ic" || code == "it")
            return true;
    }
    return false;
}

int32_t CSpell::GetCastingSkill() const {
    const SSpellPrototype* prototype = GetPrototype();
    return prototype ? prototype->castingSkill : 0;
}

bool CSpell::NeedsFreeLine() const {
    const SSpellPrototype* prototype = GetPrototype();
    // A kind without a prototype needs no free line.
    return prototype && prototype->targeted != 0;
}

int32_t CSpell::GetGlowKind() const {
    const SSpellPrototype* prototype = GetPrototype();
    return prototype ? prototype->school : kNoGlow;
}
