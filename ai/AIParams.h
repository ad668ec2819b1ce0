#pragma once

// The game-rules parameters from "config\ai.reg" that units and combat read:
// the "RPG" values and the per-difficulty "Absorption", "Attack" and
// "Defence" factors. This is the minimal form the shell loads at start-up;
// the AI's own parameters join it with the AI.
//
// One global instance (GetAIParams), loaded once before the settings; a value
// the file lacks keeps its default, and a missing or damaged file leaves all
// defaults in place (reported on the console channel, never fatal).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CFileRegistry;

class CAIParams {
public:
    static constexpr int kDifficultyLevels = 3;

    CAIParams();
    ~CAIParams();
    CAIParams(const CAIParams&) = delete;
    CAIParams& operator=(const CAIParams&) = delete;

    // Reads the parameters from a registry file; false when it could not be opened.
    bool Load(const std::string& path);

    // Any value of the file by section and key, with a default when absent.
    float GetFloat(std::string_view section, std::string_view key, float def) const;

    // Difficulty factor tables, one value per level; the level is clamped into the table.
    float GetAbsorption(int32_t level) const { return absorption[ClampLevel(level)]; }
    float GetAttack(int32_t level) const { return attack[ClampLevel(level)]; }
    float GetDefence(int32_t level) const { return defence[ClampLevel(level)]; }

    // Section "RPG".
    float backstabAdd = 3.0f;
    float damageLevel1 = 0.5f;
    float damageLevel1Value = 0.5f;
    float damageLevel2 = 0.0f;
    float damageLevel2Value = 0.33f;
    float damageLevelRunLimit = 0.5f;
    std::array<float, 5> hpVal{25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    std::array<float, 5> mpVal{25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    float skillVal1 = 50.0f;
    float skillVal2 = 5.0f;
    float perkPowerBase = 2.0f;
    float considerModifier = 200.0f;
    float considerLogBase = 1.61f;
    float itemDurabilityCritical = 0.3f;

    std::array<float, kDifficultyLevels> absorption{1.0f, 1.0f, 1.0f};
    std::array<float, kDifficultyLevels> attack{1.0f, 1.0f, 1.0f};
    std::array<float, kDifficultyLevels> defence{1.0f, 1.0f, 1.0f};

private:
    static int ClampLevel(int32_t level) {
        return level < 0 ? 0 : (level >= kDifficultyLevels ? kDifficultyLevels - 1 : static_cast<int>(level));
    }
    void ReadValues(const CFileRegistry& registry);

    std::unique_ptr<CFileRegistry> file; // kept open for GetFloat
};

CAIParams& GetAIParams();
