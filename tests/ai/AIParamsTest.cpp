#include "ai/AIParams.h"

#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(AIParams, ReadsTheRulesAndKeepsDefaultsForWhatIsMissing) {
    CTempDir dir;
    CRegistryFileWriter rules;
    rules.AddFloat("RPG", "BackstabAdd", 4.5f);
    rules.AddInt("RPG", "Skill Val 2", 7); // an integer reads as a real too
    rules.AddFloat("RPG", "HP Val 3", 60.0f);
    rules.AddFloatArray("DifficultyLevels", "Attack", {0.5f, 1.0f, 2.0f});
    rules.AddFloat("Logic", "SightRange", 25.0f);
    rules.WriteFile(dir / "ai.reg");

    CAIParams params;
    ASSERT_TRUE(params.Load((dir / "ai.reg").string()));
    EXPECT_EQ(params.backstabAdd, 4.5f);
    EXPECT_EQ(params.skillVal2, 7.0f);
    EXPECT_EQ(params.hpVal[2], 60.0f);
    EXPECT_EQ(params.hpVal[0], 25.0f);
    EXPECT_EQ(params.damageLevelRunLimit, 0.5f);
    EXPECT_EQ(params.GetAttack(2), 2.0f);
    EXPECT_EQ(params.GetAbsorption(1), 1.0f);
    EXPECT_EQ(params.GetFloat("Logic", "SightRange", 0.0f), 25.0f);
    EXPECT_EQ(params.GetFloat("Logic", "Missing", 3.0f), 3.0f);
}

TEST(AIParams, AMissingFileLeavesTheDefaults) {
    CAIParams params;
    EXPECT_FALSE(params.Load("/no/such/folder/ai.reg"));
    EXPECT_EQ(params.considerModifier, 200.0f);
    EXPECT_EQ(params.GetFloat("RPG", "BackstabAdd", 9.0f), 9.0f);
}

TEST(AIParams, DifficultyOutsideTheTablesIsClamped) {
    CAIParams params;
    params.defence = {0.5f, 1.0f, 1.5f};
    EXPECT_EQ(params.GetDefence(-1), 0.5f);
    EXPECT_EQ(params.GetDefence(7), 1.5f);
}
