#include "server/WorldAccess.h"

#include "world/World.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Restores the global work path the test changes.
class WorldAccessTest : public ::testing::Test {
protected:
    ~WorldAccessTest() override { WorkPath = savedWorkPath; }
    std::string savedWorkPath = WorkPath;
};

TEST_F(WorldAccessTest, WorkPathIsTheGlobalOneOrTheCurrentFolder) {
    WorkPath.clear();
    EXPECT_EQ(CWorldAccess::GetWorkPath(), ".\\");
    WorkPath = "saves\\";
    EXPECT_EQ(CWorldAccess::GetWorkPath(), "saves\\");
}

TEST_F(WorldAccessTest, ScriptTextThatDoesNotCompileAnswersTheMessageAndLine) {
    std::string error;
    EXPECT_FALSE(CWorldAccess::RunScriptText("WorldScript(\nFoo)", true, error));
    EXPECT_EQ(error, "Unexpected token 'Foo', line 2");
    EXPECT_TRUE(CWorldAccess::RunScriptText("WorldScript(Sleep(1))", true, error));
    EXPECT_EQ(error, "No errors found, line 0");
}

TEST_F(WorldAccessTest, DisconnectReportsThatThereWasNoLinkToDrop) {
    EXPECT_FALSE(CWorldAccess::DisconnectClient());
}

} // namespace
