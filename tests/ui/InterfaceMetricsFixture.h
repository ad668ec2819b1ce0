#pragma once

// The interface root created on a renderer whose display is a recording
// device of the asked size, with the fonts made from the serif copy the tests
// ship. Surfaces made on it have pixels; their blits reach the device's list
// of draws.

#include "app/GameSettings.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <string>

class CRecordedInterface {
public:
    explicit CRecordedInterface(int32_t width = 800, int32_t height = 600, const std::string& charSet = "english") {
        settings.FullScreen = 0;
        settings.VideoWidth = width;
        settings.VideoHeight = height;
        visualizator.Create(&window, settings);
        device = recording.backend.lastDevice;
        const std::string savedCharSet = GetGameSettings().FontCharSet;
        GetGameSettings().FontCharSet = charSet;
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(visualizator);
        GetGameSettings().FontCharSet = savedCharSet;
    }
    ~CRecordedInterface() {
        root.Shutdown();
        visualizator.Destroy();
    }
    CRecordedInterface(const CRecordedInterface&) = delete;
    CRecordedInterface& operator=(const CRecordedInterface&) = delete;

    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CVisualizator3D visualizator;
    platform::CRecordingGraphicsDevice* device = nullptr;
    CInterface3D root;
};
