#pragma once

// The renderer on a recording device of 800 x 600 inside a begun scene, with
// the client world created (its texture manager serves the textures) and the
// camera at the origin looking down +z: the pipeline has no view matrix, so
// world points are eye points. Tests of the environment's draws read back
// what reached the device. The renderer may be a kind of the real one (a spy
// that notes what it is asked before drawing it).

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

template <class TRenderer = CVisualizator3D> class CRecordingRendererOf {
public:
    CRecordingRendererOf() {
        // The client world reads the lightning table from the resources.
        UseServerTestResources();
        GetWorldClient().Create();
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 2.0f;
        camera.farClipDistance = 100.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        camera.localPosition = {};
        settings.FullScreen = 0;
        visualizator.SetClock(&clock);
        visualizator.Create(&window, settings);
        device = recording.backend.lastDevice;
        visualizator.SetActive(true);
        visualizator.BeginScene();
        device->draws.clear();
    }
    ~CRecordingRendererOf() {
        visualizator.EndScene();
        visualizator.Destroy();
        GetWorldClient().Destroy();
    }
    CRecordingRendererOf(const CRecordingRendererOf&) = delete;
    CRecordingRendererOf& operator=(const CRecordingRendererOf&) = delete;

    std::vector<platform::SRecordedDraw>& Draws() { return device->draws; }

    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    platform::CSteppedClock clock{1000};
    TRenderer visualizator;
    platform::CRecordingGraphicsDevice* device = nullptr;
};

using CRecordingRenderer = CRecordingRendererOf<>;

// Every vertex of the draw is a finite screen position.
inline bool AllFinite(const platform::SRecordedDraw& draw) {
    for (uint32_t i = 0; i < draw.vertexCount; ++i) {
        const auto v = draw.Vertex<STexturedScreenVertex>(i);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.rhw))
            return false;
    }
    return true;
}
