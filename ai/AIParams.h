#pragma once

// CAIParams: the one global record of tunable game rules from "config\ai.reg":
// the AI's distances and times ("Logic"), the coefficients of the role-playing
// formulas ("RPG"), a counter of the scenario, the share of money and
// experience lost in the multiplayer variant ("KWD") and the factors of the
// three difficulty levels ("DifficultyLevels").
//
// One global instance (GetAIParams) holds the built-in defaults from the start
// and is filled once from the file before the settings are read; it never
// changes afterwards, and the AI and the unit rules read its fields directly.
// A value the file lacks keeps its default, and so does one that is no finite
// number or lies outside what its use can hold (one console line names its
// section and key); a missing or damaged file leaves every default in place
// and is reported on the console channel, never fatal.

#include <array>
#include <cstdint>
#include <string>

class CFileRegistry;

class CAIParams {
public:
    static constexpr int kDifficultyLevels = 3;

    // Writes every built-in default (the initial values below).
    void SetDefaults() { *this = CAIParams(); }
    // Reads every key the file holds over the current values; false when the
    // file could not be opened or is no registry file (the values stay as they were).
    bool Load(const std::string& path);
    // The same from an opened registry.
    void Load(const CFileRegistry& registry);

    // Difficulty factor tables, one value per level; the level is clamped into the table.
    float GetAbsorption(int32_t level) const { return absorption[ClampLevel(level)]; }
    float GetAttack(int32_t level) const { return attack[ClampLevel(level)]; }
    float GetDefence(int32_t level) const { return defence[ClampLevel(level)]; }

    // Section "Logic".
    float guardStayTime = 10.0f;
    float sentryStayTime = 10.0f;
    float followMinDist = 2.0f;
    float followMaxDist = 4.0f;
    float guardRadius = 10.0f;
    float callForHelpRadius = 7.0f;
    // The template help radius that stands for callForHelpRadius.
    float callForHelpRadiusDefault = 7.0f;
    float followLimit = 15.0f;
    float playerCallForHelp = 16.0f;
    float rangedRunDist = 4.0f;
    float rangedAttackDist = 7.0f;
    float swarmRadius = 10.0f;

    // Section "RPG".
    float humanCrossAnimationSpeed = 1.0f;
    float backstabAdd = 3.0f;
    float backstabMult = 0.0f;
    float rotateSpeedMult = 100.0f;
    float damageLevel1 = 0.5f;
    float damageLevel1Value = 0.5f;
    float damageLevel2 = 0.0f;
    float damageLevel2Value = 0.33f;
    float damageLevelRunLimit = 0.5f;
    float int1ExpBonus = 0.2f;
    std::array<float, 5> hpVal{25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    std::array<float, 5> mpVal{25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    float skillVal1 = 50.0f;
    float skillVal2 = 5.0f;
    float perkPowerBase = 2.0f;
    float considerModifier = 200.0f;
    float considerLogBase = 1.61f;
    float itemDurabilityCritical = 0.3f;

    // Section "Scenario".
    int32_t questsToRespawn = 3;

    // Section "KWD".
    float lostMoney = 0.1f;
    float lostXP = 0.1f;

    // Section "DifficultyLevels".
    std::array<float, kDifficultyLevels> absorption{1.0f, 1.0f, 1.0f};
    std::array<float, kDifficultyLevels> attack{1.0f, 1.0f, 1.0f};
    std::array<float, kDifficultyLevels> defence{1.0f, 1.0f, 1.0f};

private:
    static int ClampLevel(int32_t level) {
        return level < 0 ? 0 : (level >= kDifficultyLevels ? kDifficultyLevels - 1 : static_cast<int>(level));
    }
};

CAIParams& GetAIParams();
