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

TEST_F(WorldAccessTest, ScriptTextFailsWithAReasonWhileThereIsNoScriptLanguage) {
    std::string error;
    EXPECT_FALSE(CWorldAccess::RunScriptText("WorldScript(Foo)", true, error));
    EXPECT_EQ(error, "the script language is not available yet");
}

TEST_F(WorldAccessTest, DisconnectReportsThatThereWasNoLinkToDrop) {
    EXPECT_FALSE(CWorldAccess::DisconnectClient());
}

} // namespace
