/*
 * Turns mouse and key events into changes to one list of chosen unit keys and into orders sent
 * through the player's link. Left clicks fill the list or send orders to the units in it, and a
 * right click empties it. Keys are kept instead of pointers, so each unit is looked up again when
 * an order goes out. The key handlers leave the list alone and act on the cursor and the server's
 * pause.
 */
#include "ui/WorldInputHandler.h"

#include "client/WorldClient.h"
#include "client/PlayerClient.h"
#include "server/WorldAccess.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

namespace {

// Bit 14 of the key data: the key was already down (an auto-repeat).
constexpr int32_t kKeyWasDown = 1 << 14;

} // namespace

CWorldInputHandler::CWorldInputHandler(CInterface3D* owner)
    : CWorldInputHandler(owner, GetWorldClient(), GetCursorManager()) {}

CWorldInputHandler::CWorldInputHandler(CInterface3D* owner, CWorldClient& clientWorld, CCursorManager& cursorManager)
    : CInputHandler(owner), world(clientWorld), cursors(cursorManager) {}

void CWorldInputHandler::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const bool ctrl = interfaceRoot != nullptr && interfaceRoot->IsCtrlDown();
    CUnit* clicked = world.GetUnitAtPoint(x, y);
    if (!ctrl && clicked != nullptr) {
        chosen.push_back(clicked->GetKey());
        world.SelectObject(clicked);
        return;
    }
    // Past this check a Ctrl click has a unit under it, which clicked->GetKey() in the loop relies
    // on.
    if (chosen.empty() || (ctrl && clicked == nullptr))
        return;
    CPlayerClient* link = world.GetPlayerClient();
    if (link == nullptr)
        return;
    // The terrain point is worked out once, so all chosen units get the same target; an attack
    // order does not use it.
    const CVector3 ground = ctrl ? CVector3{} : world.ScreenToTerrain(static_cast<float>(x), static_cast<float>(y));
    for (const int32_t unitKey : chosen) {
        // A chosen unit gone from view is skipped but stays chosen.
        CUnit* unit = ToUnit(world.GetUnitById(unitKey));
        if (unit == nullptr)
            continue;
        CUnit* const one[] = {unit};
        if (ctrl)
            link->SendTargetOrder(one, clicked->GetKey(), kAnyBodyPart, 0);
        else
            link->SendMoveOrder(one, ground, 0);
    }
}

void CWorldInputHandler::OnRButtonDown(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    chosen.clear();
    // clear alone would keep the list's memory.
    chosen.shrink_to_fit();
    world.DeselectObject(nullptr);
}

void CWorldInputHandler::OnKeyDown(int32_t virtualKey, int32_t /*repeat*/, int32_t keyData) {
    // Repeats of a held Ctrl need no filter, as they select the same cursor again.
    if (virtualKey == kVirtualKeyControl)
        cursors.SelectCursor(static_cast<int32_t>(ECursorId::Attack));
    // A held Space repeats: only the press itself toggles the pause.
    else if (virtualKey == kVirtualKeySpace && (keyData & kKeyWasDown) == 0)
        CWorldAccess::SetServerPaused(CWorldAccess::IsServerPaused() != 0 ? 0 : 1);
}

void CWorldInputHandler::OnKeyUp(int32_t virtualKey, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (virtualKey == kVirtualKeyControl)
        cursors.SelectCursor(static_cast<int32_t>(ECursorId::Default));
}
