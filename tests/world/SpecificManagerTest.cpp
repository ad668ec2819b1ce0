/*
 * Checks the server and client managers that turn a numeric kind into a companion object,
 * comparing the class names of what each one makes. It then follows one server companion through
 * registration, release into the pool and reuse, and pins down the fixed answers of the server's
 * 3D companion, which has nothing to draw.
 */
#include "client/ClientSpecificManager.h"
#include "world/ServerSpecificManager.h"

#include "world/MapObjectServer.h"
#include "world/Object3DServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// What each world's companion manager makes for a kind code (null: nothing).
struct SFactoryRow {
    const char* name;
    ETypeID kind;
    const char* serverClass;
    const char* clientClass;
};

class SpecificManagerFactoryTest : public ::testing::TestWithParam<SFactoryRow> {};

// Takes ownership of the object and deletes it on return; the name is copied into the result
// before that happens. Null gives an empty string, matching how the test maps a null class name in
// a row.
std::string ClassOf(CBaseObject* made) {
    std::unique_ptr<CBaseObject> owned(made);
    return owned ? owned->GetClassName() : "";
}

TEST_P(SpecificManagerFactoryTest, FactoryMakesTheCompanionOfTheKind) {
    const SFactoryRow& row = GetParam();
    CServerSpecificManager server;
    CClientSpecificManager client;
    EXPECT_EQ(ClassOf(server.CreateInstant(row.kind)), row.serverClass ? row.serverClass : "");
    EXPECT_EQ(ClassOf(client.CreateInstant(row.kind)), row.clientClass ? row.clientClass : "");
}

// 68 and 76 are the direct neighbours of the lowest and highest kinds made here, and 74 is a hole
// between them. -70 would pass for object3D if its sign were dropped. 69 shows that the two
// managers do not cover the same kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, SpecificManagerFactoryTest,
                         ::testing::Values(SFactoryRow{"figureOnlyOnTheClient", 69, nullptr, "CFigureClientSpecific"},
                                           SFactoryRow{"object3D", 70, "CObject3DServer", "CObject3DClientSpecific"},
                                           SFactoryRow{"mapObject", 71, "CMapObjectServer", "CMapObjectClientSpecific"},
                                           SFactoryRow{"belowTable", 68, nullptr, nullptr},
                                           SFactoryRow{"gapInTable", 74, nullptr, nullptr},
                                           SFactoryRow{"torch", 75, "CTorchObjectSpecific", "CTorchObjectClientSpecific"},
                                           SFactoryRow{"aboveTable", 76, nullptr, nullptr},
                                           SFactoryRow{"negative", -70, nullptr, nullptr},
                                           SFactoryRow{"farAbove", 0x7FFFFFFF, nullptr, nullptr}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpecificManagerTest, ManagersNameThemselves) {
    CServerSpecificManager server;
    CClientSpecificManager client;
    EXPECT_STREQ(server.GetClassName(), "CServerSpecificManager");
    EXPECT_EQ(server.GetClassId(), EClassId::ServerSpecificManager);
    EXPECT_STREQ(client.GetClassName(), "CClientSpecificManager");
    EXPECT_EQ(client.GetClassId(), EClassId::ClientSpecificManager);
}

TEST(SpecificManagerTest, RegisteredCompanionIsSetUpAndPooledOnRelease) {
    CServerSpecificManager server;
    server.Create();
    auto* companion = dynamic_cast<CMapObjectServer*>(server.RegisterInstant(71));
    ASSERT_NE(companion, nullptr);
    EXPECT_GE(companion->key, 0);
    EXPECT_EQ(companion->GetKind(), 71);
    // Planted so that the check after the release can tell a cleaned companion from an untouched
    // one.
    companion->texts = {"stale"};
    // Release gives back one reference, so one is taken first. The companion then goes to the pool
    // instead of being deleted, which keeps this pointer usable below.
    ++companion->refCount;
    companion->Release();
    EXPECT_EQ(server.GetPooledCount(71), 1);
    EXPECT_TRUE(companion->texts.empty()); // Destroy ran on the way into the pool

    CBaseObject* reused = server.RegisterInstant(71);
    // The same address proves that the pool is used before a new object is made.
    EXPECT_EQ(reused, companion);
}

TEST(Object3DServerTest, DrawsNothingAndScalesByOne) {
    CObject3DServer companion;
    EXPECT_EQ(companion.Create(), 1);
    // Starting from 0 means the ones must come from GetScale. Exact comparison works because 1.0f
    // has an exact representation.
    float x = 0, y = 0, z = 0;
    companion.GetScale(x, y, z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(companion.AddFigurePart(nullptr), 0);
    EXPECT_EQ(companion.RemoveFigurePart(nullptr), 0);
    EXPECT_EQ(companion.Draw(0), 0);
    EXPECT_EQ(companion.DrawShadow(0), 0);
    EXPECT_EQ(companion.Segment(), 0);
    EXPECT_EQ(companion.GetClassId(), EClassId::Object3DServer);
}

} // namespace
