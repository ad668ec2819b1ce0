/*
 * Shows a five-item menu as an animated model and turns clicks on it into child screens or a
 * close. OnActivate lays the hot spots in item order, so the index HotSpotAt returns is the item
 * number that the hover and click code use directly. Saving, loading, quitting and options push a
 * child on the same root; its answer comes back as a result code in OnChildClosed, which
 * disconnects, closes the menu as well, or leaves it open. OnActivate has to run first, because
 * the hover code uses menuModel without a null check.
 */
#include "screens/EscapeMenu.h"

#include "client/WorldClient.h"
#include "models/MenuRects.h"
#include "screens/MessageBoxScreen.h"
#include "screens/OptionsScreen.h"
#include "screens/SaveLoadScreen.h"
#include "server/session/Game.h"
#include "ui/HotSpot.h"
#include "ui/MenuModel.h"
#include "world/Object3D.h"

#include <memory>
#include <numbers>

namespace {

constexpr int32_t kKeyEscape = 27;

// The rectangles of the items, in item order.
constexpr EMenuRect kItemRects[CEscMenuScreen::kItemCount] = {
    MenuRectEscSaveGame, MenuRectEscLoadGame, MenuRectEscResumeGame, MenuRectEscExitToMainMenu, MenuRectEscOptions};

} // namespace

CEscMenuScreen::CEscMenuScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

// Hover and click both ask here, so an item refused in a network game stays silent under the
// pointer and opens nothing when clicked. The click sound still plays and the click still counts
// as handled.
bool CEscMenuScreen::Serves(int32_t item) const {
    return (item != kItemSave && item != kItemLoad) || !interfaceRoot->IsNetworkGame();
}

void CEscMenuScreen::OnActivate() {
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});
    menuModel = &AddMenuModel();
    if (menuModel->Load(GetResources(), "unmoco1", "escMenu00", "escMenu00labels")) {
        if (CObject3D* object = menuModel->GetObject()) {
            // A quarter turn about the x axis. The world orientation is set along with the local
            // one, so both agree from the start.
            object->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2);
            object->worldOrientation = object->localOrientation;
        }
    }
    menuModel->SetScreenPosition(400.0f, 700.0f, 4.8f);
    const CMenuRectTable& rects = GetMenuRects();
    // The order of kItemRects must match EItem: a swapped pair would make a click run the other
    // item's action.
    for (const EMenuRect item : kItemRects) {
        const SMenuRect& at = rects[static_cast<size_t>(item)];
        AddHotSpot().SetRect(at.left, at.top, at.right, at.bottom);
    }
    menuModel->PlayAnimation(kAnimationOpen);
    interfaceRoot->PlayInterfaceSound(kOpenSound, false);
}

void CEscMenuScreen::OnClose() {
    if (menuModel != nullptr)
        menuModel->PlayAnimation(kAnimationClose);
}

void CEscMenuScreen::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    // No spot (a negative index) and a spot past the five items both become kNoItem, so
    // kHoverAnimations is never indexed out of range.
    const uint8_t item = spot >= 0 && spot < kItemCount ? static_cast<uint8_t>(spot) : kNoItem;
    // Sound and animation start on a change of item, not on each mouse move within the same one.
    if (item != hovered) {
        if (item != kNoItem) {
            if (Serves(item)) {
                interfaceRoot->PlayInterfaceSound(kHoverSound, false);
                menuModel->PlayAnimation(kHoverAnimations[item]);
            }
        } else {
            menuModel->PlayIdle();
        }
    }
    hovered = item;
    CInterfaceScreen::OnMouseMove(keys, x, y);
}

void CEscMenuScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    const int32_t item = HotSpotAt(x, y);
    if (item >= 0 && item < kItemCount) {
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        handled = 1;
        CInterface3D& root = *interfaceRoot;
        switch (item) {
        case kItemSave:
        case kItemLoad:
            if (Serves(item))
                root.PushScreen(std::make_unique<CSaveLoadScreen>(root, item == kItemSave, true, GetResources()), true,
                                true);
            break;
        case kItemResume:
            root.CloseTopScreen(0);
            break;
        case kItemExit:
            // Nothing is left yet; the disconnect waits for the OK answer in OnChildClosed.
            root.PushScreen(
                std::make_unique<CMessageBoxScreen>(root, "quit", "quit_msg", kAskQuit,
                                                    CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                                    CMessageBoxScreen::kCentred, GetResources()),
                true, true);
            break;
        case kItemOptions: {
            // Opened over the game, the options slide in like the menu itself.
            auto options = std::make_unique<COptionsScreen>(root, GetResources());
            options->SetOpenedFromGame(true);
            root.PushScreen(std::move(options), true, true);
            break;
        }
        default:
            break;
        }
    }
    CInterfaceScreen::OnLButtonDown(keys, x, y);
}

void CEscMenuScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // The base class sees the key first, and a key it has handled does not close the menu.
    if (handled != 0 || virtualKey != kKeyEscape)
        return;
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    interfaceRoot->CloseTopScreen(0);
    handled = 1;
}

void CEscMenuScreen::OnChildClosed(int32_t resultCode) {
    switch (resultCode) {
    // The box's answer is the question's code combined with the button's. Cancel gives another
    // value, falls to the default case and leaves the menu open.
    case kAskQuit | kResultOk:
        GetGame().Disconnect();
        break;
    case kSaveLoadCancelled:
    case kSaveLoadSaved:
    case kOptionsOk:
        interfaceRoot->CloseTopScreen(0);
        break;
    default:
        break;
    }
}
