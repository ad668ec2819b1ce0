#pragma once

// Windows and screens for the tests: a probe window that logs what reaches
// it (input, activation, drawing, updates) and may consume its input, a
// probe screen that logs its own calls, and the client world with the
// renderer on the recording device and an interface root created on it, for
// the tests that need figures, textures and surfaces with pixels.

#include "tests/client/TopDownZoneFixture.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceScreen.h"
#include "ui/InterfaceWindow.h"
#include "render/Texture.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using CallLog = std::vector<std::string>;

// The 16-bit texel at (x, y) of a texture.
inline uint16_t TexelAt(CTexture& texture, int32_t x, int32_t y) {
    platform::SLockedSurface locked;
    texture.LockSurface(locked);
    uint16_t texel = 0;
    std::memcpy(&texel, locked.bits + y * locked.pitch + x * 2, sizeof texel);
    texture.UnlockSurface();
    return texel;
}

class CProbeWindow : public CInterfaceWindow {
public:
    CProbeWindow(CInterface3D& root, std::string windowName, CallLog& callLog, bool consume,
                 const SRect& area = {0, 0, 800, 600})
        : CInterfaceWindow(root), consumes(consume), name(std::move(windowName)), log(&callLog) {
        SetRect(area);
    }

    void OnLButtonDown(int32_t, int32_t, int32_t) override { Take("down"); }
    void OnLButtonUp(int32_t, int32_t, int32_t) override { Take("up"); }
    void OnMouseMove(int32_t, int32_t, int32_t) override { Take("move"); }
    void OnRButtonDown(int32_t, int32_t, int32_t) override { Take("rdown"); }
    void OnKeyDown(int32_t, int32_t, int32_t) override { Take("key"); }
    void OnChar(int32_t, int32_t, int32_t) override { Take("char"); }
    int OnMouseWheel(int32_t, int32_t, int32_t, int32_t) override {
        Take("wheel");
        return 0;
    }
    void Reset() override { Note("reset"); }
    void SetActive(bool active) override {
        Note(active ? "active" : "inactive");
        CInterfaceWindow::SetActive(active);
    }
    int Draw(CVisualizator3D& renderer) override {
        Note("draw");
        return CInterfaceWindow::Draw(renderer);
    }
    void BlitSurfaces() override {
        Note("blit");
        CInterfaceWindow::BlitSurfaces();
    }
    void Update() override { Note("update"); }
    ~CProbeWindow() override { Note("deleted"); }

    bool consumes;

private:
    void Note(const char* what) { log->push_back(name + ":" + what); }
    void Take(const char* what) {
        Note(what);
        handled = consumes ? 1 : 0;
    }

    std::string name;
    CallLog* log;
};

class CProbeHandler : public CInputHandler {
public:
    CProbeHandler(CInterface3D& root, CallLog& callLog, bool consume)
        : CInputHandler(&root), log(&callLog), consumes(consume) {}
    ~CProbeHandler() override { log->push_back("handler:deleted"); }
    void OnLButtonDown(int32_t, int32_t, int32_t) override { Take("down"); }
    void OnKeyDown(int32_t, int32_t, int32_t) override { Take("key"); }
    void Reset() override { log->push_back("handler:reset"); }

private:
    void Take(const char* what) {
        log->push_back(std::string("handler:") + what);
        handled = consumes ? 1 : 0;
    }
    CallLog* log;
    bool consumes;
};

class CProbeScreen : public CInterfaceScreen {
public:
    CProbeScreen(CInterface3D& root, CallLog& callLog) : CInterfaceScreen(root), log(&callLog) {}
    void OnActivate() override { log->push_back("screen:activate"); }
    void OnClose() override { log->push_back("screen:close"); }
    void OnChildClosed(int32_t resultCode) override { log->push_back("screen:child " + std::to_string(resultCode)); }

private:
    CallLog* log;
};

// The client world and the recording renderer, with an interface root made
// on the renderer (fonts from the tests' serif copy).
class InterfaceWindowFixture : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        ASSERT_TRUE(OpenRenderer(EBackend::Recording, 800, 600));
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(GetVisualizator());
    }
    void BeforeWorldCloses() override {
        BeforeRootCloses();
        root.Shutdown();
    }
    // What a test lets go of while the root and the world still stand.
    virtual void BeforeRootCloses() {}

    CInterface3D root;
};
