#include "ai/AIParams.h"

#include "app/LogChannel.h"
#include "core/AlignedArray.h"
#include "core/FileRegistry.h"

#include <ostream>

namespace {

// A difficulty key always starts over at 1.0 for every level, so a short list
// in the file leaves the levels it does not name at the neutral factor.
void ReadDifficulty(const CFileRegistry& registry, const char* key,
                    std::array<float, CAIParams::kDifficultyLevels>& out) {
    out.fill(1.0f);
    CAlignedArray<float> values;
    if (!registry.GetFloatArray("DifficultyLevels", key, values))
        return;
    for (int32_t i = 0; i < values.GetSize() && i < CAIParams::kDifficultyLevels; ++i)
        out[static_cast<size_t>(i)] = values[i];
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
    const char* logic = "Logic";
    guardStayTime = registry.GetFloat(logic, "GuardStayTime", guardStayTime);
    sentryStayTime = registry.GetFloat(logic, "SentryStayTime", sentryStayTime);
    followMinDist = registry.GetFloat(logic, "FollowMinDist", followMinDist);
    followMaxDist = registry.GetFloat(logic, "FollowMaxDist", followMaxDist);
    guardRadius = registry.GetFloat(logic, "GuardRadius", guardRadius);
    callForHelpRadius = registry.GetFloat(logic, "CallForHelpRadius", callForHelpRadius);
    callForHelpRadiusDefault = registry.GetFloat(logic, "CallForHelpRadiusDefault", callForHelpRadiusDefault);
    followLimit = registry.GetFloat(logic, "FollowLimit", followLimit);
    playerCallForHelp = registry.GetFloat(logic, "PlayerCallForHelp", playerCallForHelp);
    rangedRunDist = registry.GetFloat(logic, "RangedRunDist", rangedRunDist);
    rangedAttackDist = registry.GetFloat(logic, "RangedAttackDist", rangedAttackDist);
    swarmRadius = registry.GetFloat(logic, "SwarmRadius", swarmRadius);

    const char* rpg = "RPG";
    humanCrossAnimationSpeed = registry.GetFloat(rpg, "HumanCrossAnimationSpeed", humanCrossAnimationSpeed);
    backstabAdd = registry.GetFloat(rpg, "BackstabAdd", backstabAdd);
    backstabMult = registry.GetFloat(rpg, "BackstabMult", backstabMult);
    rotateSpeedMult = registry.GetFloat(rpg, "RotateSpeedMult", rotateSpeedMult);
    damageLevel1 = registry.GetFloat(rpg, "DamageLevel1", damageLevel1);
    damageLevel1Value = registry.GetFloat(rpg, "DamageLevel1Value", damageLevel1Value);
    damageLevel2 = registry.GetFloat(rpg, "DamageLevel2", damageLevel2);
    damageLevel2Value = registry.GetFloat(rpg, "DamageLevel2Value", damageLevel2Value);
    damageLevelRunLimit = registry.GetFloat(rpg, "DamageLevelRunLimit", damageLevelRunLimit);
    int1ExpBonus = registry.GetFloat(rpg, "Int1ExpBonus", int1ExpBonus);
    for (size_t i = 0; i < hpVal.size(); ++i)
        hpVal[i] = registry.GetFloat(rpg, "HP Val " + std::to_string(i + 1), hpVal[i]);
    for (size_t i = 0; i < mpVal.size(); ++i)
        mpVal[i] = registry.GetFloat(rpg, "MP Val " + std::to_string(i + 1), mpVal[i]);
    skillVal1 = registry.GetFloat(rpg, "Skill Val 1", skillVal1);
    skillVal2 = registry.GetFloat(rpg, "Skill Val 2", skillVal2);
    perkPowerBase = registry.GetFloat(rpg, "Perk Power Base", perkPowerBase);
    considerModifier = registry.GetFloat(rpg, "Consider Modifier", considerModifier);
    considerLogBase = registry.GetFloat(rpg, "Consider Log Base", considerLogBase);
    itemDurabilityCritical = registry.GetFloat(rpg, "Item Durability Critical", itemDurabilityCritical);

    questsToRespawn = registry.GetInt("Scenario", "QuestsToRespawn", questsToRespawn);

    lostMoney = registry.GetFloat("KWD", "Lost Money", lostMoney);
    lostXP = registry.GetFloat("KWD", "Lost XP", lostXP);

    ReadDifficulty(registry, "Absorption", absorption);
    ReadDifficulty(registry, "Attack", attack);
    ReadDifficulty(registry, "Defence", defence);
}

CAIParams& GetAIParams() {
    static CAIParams params;
    return params;
}
