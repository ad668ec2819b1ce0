#pragma once

// A game session over the global worlds in a folder of its own: the work
// folder (maps, saves) and the resources (message base, ground kinds) live in
// a fresh temporary folder, the main-menu zone's files are in its maps
// folder, the zone list starts empty and the local time of day is fixed.
// The session's console commands are recorded.

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "platform/Clock.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/WorldServer.h"
#include "tests/app/LogCapture.h"
#include "tests/support/AIInfoWriter.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerMessageBase.h"
#include "ui/Interface3D_Data.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tools/DemoMainMenuZone.h"
#include "tools/DemoModels.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// Saves keep the state of a camera of its own, as the program's shell keeps the game's camera.
class CRecordingShell : public CGameShell {
public:
    void RunConsoleCommand(const std::string& line) override {
        commands.push_back(line);
        if (onCommand)
            onCommand(line);
    }
    void PopScreensToBottom() override { ++pops; }
    SInterfaceSavedState* GetInterfaceSavedState() override { return &interfaceState; }
    void PrepareSave() override {
        if (prepareSave)
            prepareSave();
    }
    void WriteCameraState(CStream& stream) override { camera->Write(stream); }
    bool ReadCameraState(CStream& stream) override { return camera->Read(stream); }
    void StoreZoneView(int32_t shortcut) override { camera->StoreShortcut(static_cast<uint32_t>(shortcut)); }

    std::vector<std::string> commands;
    // What a command does beyond being recorded (the console's own requests).
    std::function<void(const std::string&)> onCommand;
    int pops = 0;
    SInterfaceSavedState interfaceState;
    // What the bottom screen does before a save.
    std::function<void()> prepareSave;
    CCamera ownCamera;
    // The camera saves keep: the shell's own unless a test gives another.
    CCamera* camera = &ownCamera;
};

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedWorkPath = WorkPath;
        savedSettingsWorkPath = GetGameSettings().WorkPath;
        savedResources = GetGameSettings().ResourcesPath;
        savedGlobalResources = ResourcesPath;
        // The worlds take both paths from the settings when they are created.
        GetGameSettings().WorkPath = dir.Path().string() + "/";
        GetGameSettings().ResourcesPath = (dir.Path() / "res").string() + "/";
        WriteServerTestResources(dir.Path() / "res");
        dir.WriteFile("res/figures.res", BuildDemoFiguresArchive(BuildDemoModels()));
        dir.WriteFile("res/aiinfo.res", BuildDefaultAIInfoArchive());
        const std::string menu = kDemoMainMenuZoneName;
        const auto map = dir.WriteFile("maps/" + menu + ".mpr", BuildDemoMainMenuMap());
        dir.WriteFile("maps/" + menu + ".grp", BuildAIGraphFile(map, dir.Path() / "res"));
        dir.WriteFile("maps/" + menu + ".mob", BuildDemoMainMenuObjects());
        GetMapList().Clear();
        GetWorldServer().Create();
        GetWorldClient().Create();
        GetGame().AttachClientWorld();
        GetGame().SetShell(&shell);
        platform::SetLocalTimeOfDayOverride(platform::SLocalTimeOfDay{14, 30});
    }
    void TearDown() override {
        // A request a test left (or a fatal path broke off) is not carried into the next test.
        if (GetGame().GetPendingRequest() != CGame::RequestNone) {
            GetGame().RequestZone(CGame::kEndOfGameZone, 0);
            GetGame().HandleRequest();
        }
        GetGame().SetShell(nullptr);
        CWorldClient::SetSessionHooks({});
        platform::SetLocalTimeOfDayOverride(std::nullopt);
        GetWorldClient().Destroy();
        GetWorldServer().Destroy();
        GetMapList().Clear();
        WorkPath = savedWorkPath;
        GetGameSettings().WorkPath = savedSettingsWorkPath;
        GetGameSettings().ResourcesPath = savedResources;
        ResourcesPath = savedGlobalResources;
    }

    static float Hour() {
        float hour = 0.0f;
        float scale = 0.0f;
        GetWorldServer().GetTime(hour, scale);
        return hour;
    }
    static bool Logged(const CLogCapture& log, const std::string& text) {
        return std::any_of(log.received.begin(), log.received.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    CTempDir dir;
    CRecordingShell shell;
    std::string savedWorkPath;
    std::string savedSettingsWorkPath;
    std::string savedResources;
    std::string savedGlobalResources;
};
