#pragma once

// The demo zone loaded by the world server as ./play loads it: its map, AI
// graph and map-object file under the work folder's maps, and the record
// databases and models its objects name attached to the world's managers.

#include "tests/rules/UnitServerFixture.h"

#include "core/NamedValues.h"

#include "tests/support/FlatTestZone.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoModels.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>


class DemoZoneWorld : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        const auto map = dir.WriteFile("maps/demo.mpr", BuildDemoMap());
        dir.WriteFile("res/aiinfo.res", BuildDemoAIInfo());
        dir.WriteFile("maps/demo.grp", BuildAIGraphFile(map, dir.Path() / "res"));
        dir.WriteFile("maps/demo.mob", BuildDemoZone());
        // The world made its managers before the folder existed.
        const auto databases = dir.WriteFile("res/database.res", BuildDemoDatabaseArchive());
        world.GetMapObjectManager()->AttachResource(databases.string());
        AttachDemoModels(world, dir.Path() / "res");
        const std::string saved = ResourcesPath;
        const std::string savedWork = WorkPath;
        ResourcesPath = (dir.Path() / "res").string() + "/";
        // Zone names resolve under the work folder's maps folder.
        WorkPath = dir.Path().string() + "/";
        const bool loaded = world.NewZone("demo.mpr", "demo.mob", "demo");
        ResourcesPath = saved;
        WorkPath = savedWork;
        ASSERT_TRUE(loaded);
    }
    CUnit* UnitOf(int32_t key) { return dynamic_cast<CUnit*>(world.GetUnitById(key)); }

    CTempDir dir;
};
