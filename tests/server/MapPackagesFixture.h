#pragma once

// A game folder of its own for the map-package tests: the work path points
// at a fresh folder (its "maps\" holds the packages), a text manager with no
// archives, a zone list and a quest database of the test's own, and the
// network log captured. Everything global is put back afterwards.

#include "core/TextManager.h"
#include "net/NetHost.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/session/MapPackages.h"
#include "tests/support/MapPackageWriter.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <sstream>
#include <string>
#include <vector>

class MapPackagesFixture : public ::testing::Test {
protected:
    MapPackagesFixture() : savedWorkPath(WorkPath), savedLog(netLogStream) {
        WorkPath = work.Path().string() + "/";
        netLogStream = &log;
        texts.Create();
    }
    ~MapPackagesFixture() override {
        texts.ClearSources();
        WorkPath = savedWorkPath;
        netLogStream = savedLog;
    }

    void WriteMapsFile(const std::string& fileName, std::span<const std::byte> bytes) {
        work.WriteFile("maps/" + fileName, bytes);
    }
    // "<name>.mq" with the quest text, a briefing "<name>_1" shown by the
    // speaker, the quest definition and a zone of the same name on the map.
    void WritePackage(const std::string& name, const std::string& mapName, const std::string& speaker = "Smith") {
        WriteMapsFile(name + ".mq", BuildMapPackage(PackageContents(name, mapName, speaker)));
    }
    static SMapPackageContents PackageContents(const std::string& name, const std::string& mapName,
                                               const std::string& speaker) {
        SMapPackageContents contents;
        contents.name = name;
        contents.questText = "The quest " + name;
        contents.briefings = {{name + "_1", BuildBriefingText("Go " + name, {"Hero", speaker})}};
        contents.definition = MakeQuestDefinition(name);
        contents.zoneList = BuildPackageZoneList(name, "north", mapName, "objects");
        return contents;
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(log.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool HasText(const std::string& key) {
        std::string text;
        return texts.GetString(key, text);
    }

    CTempDir work;
    std::string savedWorkPath;
    std::ostream* savedLog;
    std::ostringstream log;
    CTextManager texts;
    CMapList zones;
    CQuestDatabase quests;
    CMapPackages packages{zones, quests};
};
