#include "items/SpellContainer.h"

#include "core/FatalError.h"
#include "items/SpellDatabase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.1415927f;
// The effect kind and kind word of a prototype the database does not index.
constexpr int32_t kUnknownKind = 255;
constexpr uint8_t kGrade = 16;
constexpr int32_t kLargestRuneNumber = 255;

// Toward zero, held inside the 64-bit range (NaN counts as 0).
int64_t TruncSaturated(float value) {
    if (std::isnan(value))
        return 0;
    constexpr float kLimit = 9.2e18f;
    return static_cast<int64_t>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// Sums of data values are held inside the 32-bit range.
int32_t AddClamped(int32_t value, int64_t addend) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(value) + addend,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The rune's position + 1 in the database, 0 when the database has no rune of its code.
int32_t RuneNumberOf(const SSpellRune& rune) {
    return GetSpellDatabase().FindRuneIndex(rune.GetCode()) + 1;
}

uint32_t FilterBitOf(char variant) {
    switch (variant) {
    case 'f':
        return SpellFlagNotHostile;
    case 'e':
        return SpellFlagOnlyHostile;
    case 'h':
        return SpellFlagNotHumans;
    case 'g':
        return SpellFlagNotGoblins;
    case 'o':
        return SpellFlagNotOrcs;
    case 'l':
        return SpellFlagNotLizards;
    default:
        return 0;
    }
}

uint32_t ItemBitOf(char variant) {
    if (variant == 'c')
        return SpellFlagItemCarried;
    return variant == 't' ? static_cast<uint32_t>(SpellFlagItemStrike) : 0u;
}

} // namespace

int CSpellContainer::Create() {
    prototype = nullptr;
    runes.clear();
    runeNumbers.clear();
    name.clear();
    return spell.Create();
}

void CSpellContainer::Destroy() {
    prototype = nullptr;
    runes.clear();
    spell.Destroy();
}

int32_t CSpellContainer::CanAddRune(const SSpellRune* rune) const {
    if (!prototype || !rune)
        return 0;
    // A rune number is one byte: a rune that cannot be numbered does not fit.
    const int32_t number = RuneNumberOf(*rune);
    if (number < 1 || number > kLargestRuneNumber)
        return 0;
    return prototype->AllowsRuneKind(rune->GetKindLetter());
}

void CSpellContainer::AddRune(const SSpellRune* rune) {
    if (!rune)
        ReportFatalError("Invalid rune");
    runes.push_back(rune);
}

int32_t CSpellContainer::Evaluate() {
    CSpell& s = spell;
    runeNumbers.clear();
    if (!prototype) {
        s.Create();
        return 1;
    }
    const SSpellPrototype& p = *prototype;
    s.flightSpeed = p.flightSpeed;
    s.range = p.range;
    if (p.targetKind == 'u')
        s.flags = SpellFlagAtUnits;
    else if (p.targetKind == 't')
        s.flags = SpellFlagAtPoint;
    s.targets = p.targets;
    s.manaCost = p.manaCost;
    s.complexity = p.complexity;
    s.price = p.price;
    s.castingTime = p.castingTime;
    s.effect.intensity = kGrade;
    // The kind is found through the code, so of two prototypes sharing a code
    // both build the later one's kind.
    const int32_t found = GetSpellDatabase().FindPrototypeIndex(p.code);
    const int32_t position = found < 0 ? kUnknownKind : found;
    s.effect.kind = static_cast<uint8_t>(std::min(position, kUnknownKind));
    s.SetKindWord(static_cast<uint32_t>(position) << 16);
    s.effect.power = p.power;
    s.effect.radius = p.area;
    s.effect.value = static_cast<int32_t>(std::min<uint32_t>(p.duration, std::numeric_limits<int32_t>::max()));
    s.requiredSkill = p.requiredSkill;

    for (const SSpellRune* rune : runes) {
        const int32_t number = RuneNumberOf(*rune);
        if (number < 1 || number > kLargestRuneNumber)
            continue;
        const float f = rune->factor;
        const char variant = rune->GetVariantLetter();
        switch (rune->GetKindLetter()) {
        case 'a':
            s.effect.radius = std::max(0.0f, s.effect.radius + f * p.area);
            break;
        case 'd': {
            const int64_t duration = s.effect.value + TruncSaturated(static_cast<float>(p.duration) * f);
            s.effect.value =
                static_cast<int32_t>(std::clamp<int64_t>(duration, 0, std::numeric_limits<int32_t>::max()));
            break;
        }
        case 'e':
            s.effect.power = std::max(0.0f, s.effect.power + f * p.power);
            break;
        case 'f':
            s.flags |= FilterBitOf(variant);
            break;
        case 'i':
            s.flags |= ItemBitOf(variant);
            break;
        case 'm':
            s.manaCost = std::max(0.0f, s.manaCost + f * p.manaCost);
            break;
        case 'r':
            s.range = std::max(0.0f, s.range + f * p.range);
            break;
        case 't': {
            // Held at 0: a negative factor must not wrap the count around.
            const int64_t count = static_cast<int64_t>(s.targets) + TruncSaturated(static_cast<float>(p.targets) * f);
            s.targets = static_cast<uint32_t>(std::clamp<int64_t>(count, 0, std::numeric_limits<uint32_t>::max()));
            break;
        }
        default:
            break;
        }
        s.complexity = AddClamped(s.complexity, 1);
        s.requiredSkill = AddClamped(s.requiredSkill, rune->requiredSkill);
        s.manaCost += rune->manaCost;
        s.price += rune->price;
        runeNumbers.push_back(static_cast<uint8_t>(number));
    }
    if (s.effect.radius > 0.0f)
        s.effect.radius = std::sqrt(s.effect.radius / kPi);
    // Runes never make a spell cheaper in mana than its prototype.
    s.manaCost = std::max(p.manaCost, s.manaCost);

    std::sort(runeNumbers.begin(), runeNumbers.end());
    s.runeNumbers.fill(0);
    std::copy_n(runeNumbers.begin(), std::min(runeNumbers.size(), s.runeNumbers.size()), s.runeNumbers.begin());
    return 1;
}
