#pragma once

// CWorldInputHandler: clicks on the world view as selections and orders. A
// left click on a unit chooses it (a unit clicked twice is listed twice); a
// left click on the ground sends each chosen unit that still exists a move
// order there, one request per unit; Ctrl with a left click on a unit sends
// each an attack order on it; a right click drops the choice. Ctrl shows the
// attack cursor while held, and Space pauses or resumes the server. It
// consumes nothing, so the handlers and controls behind it see every event.
// Main thread only.

#include "ui/InputHandler.h"

#include <cstdint>
#include <vector>

class CCursorManager;
class CWorldClient;

class CWorldInputHandler : public CInputHandler {
public:
    static constexpr int32_t kVirtualKeyControl = 17;
    static constexpr int32_t kVirtualKeySpace = 32;
    // Attack orders aim at any body part.
    static constexpr int32_t kAnyBodyPart = 6;

    // The program's client world and cursor manager unless others are given.
    explicit CWorldInputHandler(CInterface3D* owner);
    CWorldInputHandler(CInterface3D* owner, CWorldClient& world, CCursorManager& cursors);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    const std::vector<int32_t>& GetChosenUnits() const { return chosen; }

private:
    CWorldClient& world;
    CCursorManager& cursors;
    std::vector<int32_t> chosen;
};
