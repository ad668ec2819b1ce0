#include "ai/AIParams.h"

#include "app/LogChannel.h"
#include "core/AlignedArray.h"
#include "core/FileRegistry.h"

#include <ostream>

namespace {

void ReadList(const CFileRegistry& registry, const char* key, std::array<float, CAIParams::kDifficultyLevels>& out) {
    CAlignedArray<float> values;
    if (!registry.GetFloatArray("DifficultyLevels", key, values))
        return;
    for (int32_t i = 0; i < values.GetSize() && i < CAIParams::kDifficultyLevels; ++i)
        out[static_cast<size_t>(i)] = values[i];
}

} // namespace

CAIParams::CAIParams() = default;
CAIParams::~CAIParams() = default;

bool CAIParams::Load(const std::string& path) {
    auto registry = std::make_unique<CFileRegistry>();
    if (!registry->Open(path)) {
        Log(ELogChannel::Console) << "Game rules \"" << path << "\" not found; using the built-in values" << std::endl;
        file.reset();
        return false;
    }
    ReadValues(*registry);
    file = std::move(registry);
    return true;
}

void CAIParams::ReadValues(const CFileRegistry& registry) {
    const char* rpg = "RPG";
    backstabAdd = registry.GetFloat(rpg, "BackstabAdd", backstabAdd);
    damageLevel1 = registry.GetFloat(rpg, "DamageLevel1", damageLevel1);
    damageLevel1Value = registry.GetFloat(rpg, "DamageLevel1Value", damageLevel1Value);
    damageLevel2 = registry.GetFloat(rpg, "DamageLevel2", damageLevel2);
    damageLevel2Value = registry.GetFloat(rpg, "DamageLevel2Value", damageLevel2Value);
    damageLevelRunLimit = registry.GetFloat(rpg, "DamageLevelRunLimit", damageLevelRunLimit);
    for (size_t i = 0; i < hpVal.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        hpVal[i] = registry.GetFloat(rpg, "HP Val " + n, hpVal[i]);
        mpVal[i] = registry.GetFloat(rpg, "MP Val " + n, mpVal[i]);
    }
    skillVal1 = registry.GetFloat(rpg, "Skill Val 1", skillVal1);
    skillVal2 = registry.GetFloat(rpg, "Skill Val 2", skillVal2);
    perkPowerBase = registry.GetFloat(rpg, "Perk Power Base", perkPowerBase);
    considerModifier = registry.GetFloat(rpg, "Consider Modifier", considerModifier);
    considerLogBase = registry.GetFloat(rpg, "Consider Log Base", considerLogBase);
    itemDurabilityCritical = registry.GetFloat(rpg, "Item Durability Critical", itemDurabilityCritical);
    ReadList(registry, "Absorption", absorption);
    ReadList(registry, "Attack", attack);
    ReadList(registry, "Defence", defence);
}

float CAIParams::GetFloat(std::string_view section, std::string_view key, float def) const {
    return file ? file->GetFloat(section, key, def) : def;
}

CAIParams& GetAIParams() {
    static CAIParams params;
    return params;
}
