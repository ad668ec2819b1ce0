#include "ai/AIParams.h"

#include "app/LogChannel.h"
#include "core/AlignedArray.h"
#include "core/FileRegistry.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace {

// What each kind of rule value can sensibly hold. A value outside its range
// (or one that is no finite number) would reach integer conversions, divisions
// and growth curves the rules were not made for, so it is refused.
struct SRange {
    float low;
    float high;
};

constexpr SRange kAnyNumber{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max()};
constexpr SRange kSeconds{0.0f, 3600.0f};
constexpr SRange kMetres{0.0f, 1000.0f};
constexpr SRange kRate{0.0f, 100.0f};
constexpr SRange kFactor{0.0f, 10.0f};
constexpr SRange kFraction{0.0f, 1.0f};
// A limb's condition lies in 0..1; a threshold below 0 is never reached.
constexpr SRange kConditionThreshold{-1.0f, 1.0f};
constexpr SRange kDifficultyFactor{0.0f, 100.0f};
// The level curves: neutral attribute, base maximum, experience of level 0,
// growth per level, the level step's log base.
constexpr std::array<SRange, 5> kCurve{
    {{0.0f, 1000.0f}, {0.0f, 1.0e6f}, {0.0f, 1.0e9f}, {0.0f, 100.0f}, {0.0f, 100.0f}}};

bool Holds(SRange range, float value) {
    return std::isfinite(value) && value >= range.low && value <= range.high;
}

// The value of the key when the file holds a usable one; otherwise the
// current value stays, and a refused value is reported once by section and key.
float ReadChecked(const CFileRegistry& registry, const char* section, const std::string& key, float current,
                  SRange range) {
    const float value = registry.GetFloat(section, key, current);
    if (Holds(range, value))
        return value;
    Log(ELogChannel::Console) << "Game rules: \"" << section << "\" \"" << key << "\" value " << value
                              << " is not a number from " << range.low << " to " << range.high << "; using " << current
                              << std::endl;
    return current;
}

// A difficulty key always starts over at 1.0 for every level, so a short list
// in the file leaves the levels it does not name at the neutral factor; so do
// levels whose value is refused.
void ReadDifficulty(const CFileRegistry& registry, const char* key,
                    std::array<float, CAIParams::kDifficultyLevels>& out) {
    out.fill(1.0f);
    CAlignedArray<float> values;
    if (!registry.GetFloatArray("DifficultyLevels", key, values))
        return;
    bool refused = false;
    for (int32_t i = 0; i < values.GetSize() && i < CAIParams::kDifficultyLevels; ++i) {
        if (Holds(kDifficultyFactor, values[i]))
            out[static_cast<size_t>(i)] = values[i];
        else
            refused = true;
    }
    if (refused)
        Log(ELogChannel::Console) << "Game rules: \"DifficultyLevels\" \"" << key
                                  << "\" holds a value that is not a number from " << kDifficultyFactor.low << " to "
                                  << kDifficultyFactor.high << "; such levels use 1" << std::endl;
}

} // namespace

bool CAIParams::Load(const std::string& path) {
    CFileRegistry registry;
    if (!registry.Open(path)) {
        const std::string& problem = registry.GetProblem();
        Log(ELogChannel::Console) << "Game rules \"" << path << "\" not read ("
                                  << (problem.empty() ? "not found" : problem) << "); using the built-in values"
                                  << std::endl;
        return false;
    }
    // A damaged record inside an accepted file reads as missing keys.
    if (!registry.GetProblem().empty())
        Log(ELogChannel::Console) << "Game rules \"" << path << "\" are damaged (" << registry.GetProblem()
                                  << "); what cannot be read keeps its built-in value" << std::endl;
    Load(registry);
    return true;
}

void CAIParams::Load(const CFileRegistry& registry) {
    const auto read = [&registry](const char* section, const std::string& key, float& field, SRange range) {
        field = ReadChecked(registry, section, key, field, range);
    };
    const char* logic = "Logic";
    read(logic, "GuardStayTime", guardStayTime, kSeconds);
    read(logic, "SentryStayTime", sentryStayTime, kSeconds);
    read(logic, "FollowMinDist", followMinDist, kMetres);
    read(logic, "FollowMaxDist", followMaxDist, kMetres);
    read(logic, "GuardRadius", guardRadius, kMetres);
    read(logic, "CallForHelpRadius", callForHelpRadius, kMetres);
    read(logic, "CallForHelpRadiusDefault", callForHelpRadiusDefault, kMetres);
    read(logic, "FollowLimit", followLimit, kMetres);
    read(logic, "PlayerCallForHelp", playerCallForHelp, kMetres);
    read(logic, "RangedRunDist", rangedRunDist, kMetres);
    read(logic, "RangedAttackDist", rangedAttackDist, kMetres);
    read(logic, "SwarmRadius", swarmRadius, kMetres);

    const char* rpg = "RPG";
    read(rpg, "HumanCrossAnimationSpeed", humanCrossAnimationSpeed, kRate);
    read(rpg, "BackstabAdd", backstabAdd, {0.0f, 1000.0f});
    read(rpg, "BackstabMult", backstabMult, {0.0f, 1000.0f});
    read(rpg, "RotateSpeedMult", rotateSpeedMult, {0.0f, 10000.0f});
    read(rpg, "DamageLevel1", damageLevel1, kConditionThreshold);
    read(rpg, "DamageLevel1Value", damageLevel1Value, kFactor);
    read(rpg, "DamageLevel2", damageLevel2, kConditionThreshold);
    read(rpg, "DamageLevel2Value", damageLevel2Value, kFactor);
    read(rpg, "DamageLevelRunLimit", damageLevelRunLimit, kConditionThreshold);
    // Nothing reads it; it only has to be a number.
    read(rpg, "Int1ExpBonus", int1ExpBonus, kAnyNumber);
    for (size_t i = 0; i < hpVal.size(); ++i)
        read(rpg, "HP Val " + std::to_string(i + 1), hpVal[i], kCurve[i]);
    for (size_t i = 0; i < mpVal.size(); ++i)
        read(rpg, "MP Val " + std::to_string(i + 1), mpVal[i], kCurve[i]);
    read(rpg, "Skill Val 1", skillVal1, {0.0f, 1.0e6f});
    read(rpg, "Skill Val 2", skillVal2, {0.0f, 1000.0f});
    read(rpg, "Perk Power Base", perkPowerBase, kRate);
    read(rpg, "Consider Modifier", considerModifier, {0.0f, 1.0e9f});
    read(rpg, "Consider Log Base", considerLogBase, kRate);
    read(rpg, "Item Durability Critical", itemDurabilityCritical, kFraction);

    // Nothing reads it; any integer will do (a real in its place is truncated by the registry).
    questsToRespawn = registry.GetInt("Scenario", "QuestsToRespawn", questsToRespawn);

    read("KWD", "Lost Money", lostMoney, kFraction);
    read("KWD", "Lost XP", lostXP, kFraction);

    ReadDifficulty(registry, "Absorption", absorption);
    ReadDifficulty(registry, "Attack", attack);
    ReadDifficulty(registry, "Defence", defence);
}

CAIParams& GetAIParams() {
    static CAIParams params;
    return params;
}
