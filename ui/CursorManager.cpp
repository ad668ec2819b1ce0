#include "ui/CursorManager.h"

void CCursorManager::Start(bool threadedSwitch, CMouseInput* mouseInput, bool hardwareSwitch) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    threaded = threadedSwitch;
    hardware = hardwareSwitch;
    mouse = mouseInput;
    running = true;
    ++startCount;
}

void CCursorManager::Stop() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    running = false;
    mouse = nullptr;
}

void CCursorManager::SetSuspended(int32_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    suspended = value == 0;
}

void CCursorManager::Draw() {
    if (running && !suspended)
        ++drawCount;
}

CCursorManager& GetCursorManager() {
    static CCursorManager manager;
    return manager;
}

void LoadCursorSet(bool threaded, CMouseInput* mouse, int32_t, bool hardware) {
    GetCursorManager().Start(threaded, mouse, hardware);
}

void ReloadCursorSet(bool threaded, CMouseInput* mouse, int32_t, bool hardware) {
    CCursorManager& manager = GetCursorManager();
    manager.Stop();
    manager.Start(threaded, mouse, hardware);
}
