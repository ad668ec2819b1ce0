#include "ai/AIParams.h"

#include "app/LogChannel.h"
#include "tests/app/LogCapture.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kInfValue = std::numeric_limits<float>::infinity();
constexpr float kNaNValue = std::numeric_limits<float>::quiet_NaN();

// Every single-valued key with the field it fills and its built-in value.
struct SKeyRow {
    const char* section;
    const char* key;
    float CAIParams::*field;
    float def;
};

const SKeyRow kKeyRows[] = {
    {"Logic", "GuardStayTime", &CAIParams::guardStayTime, 10.0f},
    {"Logic", "SentryStayTime", &CAIParams::sentryStayTime, 10.0f},
    {"Logic", "FollowMinDist", &CAIParams::followMinDist, 2.0f},
    {"Logic", "FollowMaxDist", &CAIParams::followMaxDist, 4.0f},
    {"Logic", "GuardRadius", &CAIParams::guardRadius, 10.0f},
    {"Logic", "CallForHelpRadius", &CAIParams::callForHelpRadius, 7.0f},
    {"Logic", "CallForHelpRadiusDefault", &CAIParams::callForHelpRadiusDefault, 7.0f},
    {"Logic", "FollowLimit", &CAIParams::followLimit, 15.0f},
    {"Logic", "PlayerCallForHelp", &CAIParams::playerCallForHelp, 16.0f},
    {"Logic", "RangedRunDist", &CAIParams::rangedRunDist, 4.0f},
    {"Logic", "RangedAttackDist", &CAIParams::rangedAttackDist, 7.0f},
    {"Logic", "SwarmRadius", &CAIParams::swarmRadius, 10.0f},
    {"RPG", "HumanCrossAnimationSpeed", &CAIParams::humanCrossAnimationSpeed, 1.0f},
    {"RPG", "BackstabAdd", &CAIParams::backstabAdd, 3.0f},
    {"RPG", "BackstabMult", &CAIParams::backstabMult, 0.0f},
    {"RPG", "RotateSpeedMult", &CAIParams::rotateSpeedMult, 100.0f},
    {"RPG", "DamageLevel1", &CAIParams::damageLevel1, 0.5f},
    {"RPG", "DamageLevel1Value", &CAIParams::damageLevel1Value, 0.5f},
    {"RPG", "DamageLevel2", &CAIParams::damageLevel2, 0.0f},
    {"RPG", "DamageLevel2Value", &CAIParams::damageLevel2Value, 0.33f},
    {"RPG", "DamageLevelRunLimit", &CAIParams::damageLevelRunLimit, 0.5f},
    {"RPG", "Int1ExpBonus", &CAIParams::int1ExpBonus, 0.2f},
    {"RPG", "Skill Val 1", &CAIParams::skillVal1, 50.0f},
    {"RPG", "Skill Val 2", &CAIParams::skillVal2, 5.0f},
    {"RPG", "Perk Power Base", &CAIParams::perkPowerBase, 2.0f},
    {"RPG", "Consider Modifier", &CAIParams::considerModifier, 200.0f},
    {"RPG", "Consider Log Base", &CAIParams::considerLogBase, 1.61f},
    {"RPG", "Item Durability Critical", &CAIParams::itemDurabilityCritical, 0.3f},
    {"KWD", "Lost Money", &CAIParams::lostMoney, 0.1f},
    {"KWD", "Lost XP", &CAIParams::lostXP, 0.1f},
};

const float kCurve[5] = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};

// Every value of the record against its built-in default, except the named key.
void ExpectDefaultsExcept(const CAIParams& params, const std::string& changedKey = "") {
    for (const SKeyRow& row : kKeyRows) {
        if (row.key != changedKey) {
            EXPECT_EQ(params.*row.field, row.def) << row.key;
        }
    }
    for (size_t i = 0; i < 5; ++i) {
        if (changedKey != "HP Val " + std::to_string(i + 1)) {
            EXPECT_EQ(params.hpVal[i], kCurve[i]) << "HP Val " << i + 1;
        }
        if (changedKey != "MP Val " + std::to_string(i + 1)) {
            EXPECT_EQ(params.mpVal[i], kCurve[i]) << "MP Val " << i + 1;
        }
    }
    if (changedKey != "QuestsToRespawn") {
        EXPECT_EQ(params.questsToRespawn, 3);
    }
    for (int level = 0; level < CAIParams::kDifficultyLevels; ++level) {
        EXPECT_EQ(params.GetAbsorption(level), 1.0f);
        if (changedKey != "Attack") {
            EXPECT_EQ(params.GetAttack(level), 1.0f);
        }
        EXPECT_EQ(params.GetDefence(level), 1.0f);
    }
}

// Captures what the console channel shows while it lives.
class CConsoleCapture {
public:
    CConsoleCapture() {
        SetLogConsoleSink([this](const std::string& line) { text += line; });
    }
    ~CConsoleCapture() { SetLogConsoleSink({}); }
    std::string text;
};

} // namespace

TEST(AIParams, WithoutTheFileEveryValueIsItsDefault) {
    CConsoleCapture console;
    CAIParams params;
    EXPECT_FALSE(params.Load("/no/such/folder/ai.reg"));
    ExpectDefaultsExcept(params);
    EXPECT_NE(console.text.find("/no/such/folder/ai.reg"), std::string::npos) << console.text;
}

// One key set alone reaches its own field and no other: a misspelt key or two
// crossed fields show up here. The value is one every key's use can hold.
TEST(AIParams, EachKeyAloneChangesOnlyItsOwnValue) {
    CTempDir dir;
    for (const SKeyRow& row : kKeyRows) {
        CRegistryFileWriter rules;
        rules.AddFloat(row.section, row.key, 0.75f);
        rules.WriteFile(dir / "ai.reg");
        CAIParams params;
        ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
        EXPECT_EQ(params.*row.field, 0.75f) << row.key;
        ExpectDefaultsExcept(params, row.key);
    }
    for (size_t i = 0; i < 5; ++i) {
        for (const char* curve : {"HP Val ", "MP Val "}) {
            const std::string key = curve + std::to_string(i + 1);
            CRegistryFileWriter rules;
            rules.AddFloat("RPG", key, 0.75f);
            rules.WriteFile(dir / "ai.reg");
            CAIParams params;
            ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
            EXPECT_EQ((curve[0] == 'H' ? params.hpVal : params.mpVal)[i], 0.75f) << key;
            ExpectDefaultsExcept(params, key);
        }
    }
}

TEST(AIParams, NumbersOfTheOtherTypeAreConverted) {
    CTempDir dir;
    CRegistryFileWriter rules;
    rules.AddInt("Logic", "GuardRadius", 12);
    rules.AddFloat("Scenario", "QuestsToRespawn", 5.9f);
    rules.WriteFile(dir / "ai.reg");
    CAIParams params;
    ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
    EXPECT_EQ(params.guardRadius, 12.0f);
    EXPECT_EQ(params.questsToRespawn, 5) << "a real read as the integer is truncated";
}

// A value that is no finite number, or one its use cannot hold, is refused:
// the key keeps its built-in value and the console names section and key once.
// Keys that the file holds well still load beside it.
TEST(AIParams, UnusableValuesKeepTheirDefaultAndAreNamed) {
    struct SCase {
        const char* section;
        const char* key;
        float value;
    };
    const SCase cases[] = {
        {"RPG", "BackstabAdd", kNaNValue},
        {"RPG", "BackstabAdd", -1.0f},
        {"Logic", "GuardRadius", kInfValue},
        {"Logic", "FollowMaxDist", -kInfValue},
        {"Logic", "GuardStayTime", 1.0e30f},
        {"Logic", "SentryStayTime", -3.0f},
        {"RPG", "RotateSpeedMult", 1.0e30f},
        {"RPG", "DamageLevel1Value", -0.5f},
        {"RPG", "DamageLevel2", kNaNValue},
        {"RPG", "HP Val 4", 1.0e30f},
        {"RPG", "MP Val 5", kInfValue},
        {"RPG", "Perk Power Base", kInfValue},
        {"RPG", "Consider Modifier", -200.0f},
        {"RPG", "Item Durability Critical", 1.5f},
        {"RPG", "Int1ExpBonus", kNaNValue},
        {"KWD", "Lost Money", 1.0e30f},
        {"KWD", "Lost XP", -0.1f},
    };
    CTempDir dir;
    for (const SCase& c : cases) {
        CRegistryFileWriter rules;
        rules.AddFloat(c.section, c.key, c.value);
        rules.AddFloat("Logic", "SwarmRadius", 12.0f);
        rules.WriteFile(dir / "ai.reg");
        CAIParams params;
        CLogCapture log;
        ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
        EXPECT_EQ(params.swarmRadius, 12.0f) << c.key;
        ExpectDefaultsExcept(params, "SwarmRadius");
        ASSERT_EQ(log.received.size(), 1u) << c.key << " = " << c.value;
        const std::string named = std::string("\"") + c.section + "\" \"" + c.key + "\"";
        EXPECT_NE(log.received[0].find(named), std::string::npos) << log.received[0];
    }
}

struct SDifficultyRow {
    const char* name;
    std::vector<float> values;
    std::array<float, 3> levels;
    // A refused value is named on the console, once for the key.
    bool reported;
};

class AIParamsDifficulty : public ::testing::TestWithParam<SDifficultyRow> {};

TEST_P(AIParamsDifficulty, ListFillsTheLevelsItNamesAndTheRestAreNeutral) {
    CTempDir dir;
    CRegistryFileWriter rules;
    rules.AddFloatArray("DifficultyLevels", "Attack", GetParam().values);
    rules.WriteFile(dir / "ai.reg");
    CAIParams params;
    params.attack = {3.0f, 3.0f, 3.0f}; // what an earlier load left does not survive
    CLogCapture log;
    ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(params.GetAttack(level), GetParam().levels[static_cast<size_t>(level)]) << level;
    ExpectDefaultsExcept(params, "Attack");
    if (GetParam().reported) {
        ASSERT_EQ(log.received.size(), 1u);
        EXPECT_NE(log.received[0].find("\"DifficultyLevels\" \"Attack\""), std::string::npos) << log.received[0];
    } else {
        EXPECT_TRUE(log.received.empty());
    }
}

const SDifficultyRow kDifficultyRows[] = {
    {"SingleValueSetsLevel0Only", {0.8f}, {0.8f, 1.0f, 1.0f}, false},
    {"TwoValues", {0.8f, 0.9f}, {0.8f, 0.9f, 1.0f}, false},
    {"ExtraValuesAreIgnored", {0.5f, 1.5f, 2.0f, 9.0f}, {0.5f, 1.5f, 2.0f}, false},
    {"ZeroAndHundredAreTheBounds", {0.0f, 100.0f}, {0.0f, 100.0f, 1.0f}, false},
    // Refused levels are neutral; the others keep what the file says.
    {"NotANumberAmongGoodValues", {kNaNValue, 0.5f, kInfValue}, {1.0f, 0.5f, 1.0f}, true},
    {"HugeEverywhere", {1.0e30f, 1.0e30f, 1.0e30f}, {1.0f, 1.0f, 1.0f}, true},
    {"NegativeInfinity", {-kInfValue}, {1.0f, 1.0f, 1.0f}, true},
    {"Negative", {-0.5f, 0.5f}, {1.0f, 0.5f, 1.0f}, true},
    {"JustPastTheTop", {100.5f}, {1.0f, 1.0f, 1.0f}, true},
    // A refused value past the three levels is ignored like any extra value.
    {"RefusedExtraValueIsIgnored", {0.5f, 0.5f, 0.5f, kNaNValue}, {0.5f, 0.5f, 0.5f}, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, AIParamsDifficulty, ::testing::ValuesIn(kDifficultyRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AIParams, DifficultyOutsideTheTablesIsClamped) {
    CAIParams params;
    params.defence = {0.5f, 1.0f, 1.5f};
    EXPECT_EQ(params.GetDefence(-1), 0.5f);
    EXPECT_EQ(params.GetDefence(7), 1.5f);
}

// A damaged file never ends the program: what cannot be read keeps its
// default and the console says which file is at fault.
TEST(AIParams, DamagedFileLeavesDefaultsAndIsReported) {
    CTempDir dir;
    CRegistryFileWriter rules;
    rules.AddFloat("Logic", "GuardRadius", 12.0f);
    std::vector<std::byte> image = rules.Build();

    const std::vector<std::byte> cut(image.begin(), image.begin() + 5);
    std::vector<std::byte> badKeyLength = image;
    // The key record's name length (after its type byte) promises more than the file holds.
    const size_t keyRecord = image.size() - 4 - std::string("GuardRadius").size() - 2 - 1;
    ASSERT_EQ(static_cast<uint8_t>(image[keyRecord]), 1u) << "the float key record";
    badKeyLength[keyRecord + 1] = std::byte{0xFF};
    badKeyLength[keyRecord + 2] = std::byte{0x7F};
    const std::string garbage = "this is no registry file";

    struct SCase {
        const char* name;
        std::vector<std::byte> bytes;
    };
    const SCase cases[] = {
        {"Garbage",
         {reinterpret_cast<const std::byte*>(garbage.data()),
          reinterpret_cast<const std::byte*>(garbage.data()) + garbage.size()}},
        {"CutShort", cut},
        {"KeyNameTooLong", badKeyLength},
        {"Empty", {}},
    };
    for (const SCase& c : cases) {
        CConsoleCapture console;
        const auto path = dir.WriteFile(std::string(c.name) + ".reg", c.bytes);
        CAIParams params;
        params.Load(path.string());
        ExpectDefaultsExcept(params);
        EXPECT_NE(console.text.find(c.name), std::string::npos) << c.name << ": " << console.text;
    }
}

TEST(AIParams, SetDefaultsRestoresEveryValue) {
    CAIParams params;
    for (const SKeyRow& row : kKeyRows)
        params.*row.field = -1.0f;
    params.hpVal.fill(-1.0f);
    params.questsToRespawn = -1;
    params.attack = {2.0f, 2.0f, 2.0f};
    params.SetDefaults();
    ExpectDefaultsExcept(params);
}
