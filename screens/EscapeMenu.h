#pragma once

// CEscMenuScreen: the in-game menu that Esc opens over a game screen: an
// animated menu model with five items (save, load, resume, exit to the main
// menu, options). The game screen pushes it with a greyed captured
// background, which pauses a single game and makes the save thumbnail; the
// menu closes itself with 0 on Resume or Esc, after a save or a cancelled
// save and load screen, and after the options screen's OK, so the pause is
// what it was before. In a multiplayer game save and load neither animate
// nor react. Main thread only; the interface root owns and deletes it.

#include "ui/InterfaceScreen.h"

#include <cstdint>

class CMenuModel;

class CEscMenuScreen : public CInterfaceScreen {
public:
    enum EItem : uint8_t { kItemSave = 0, kItemLoad = 1, kItemResume = 2, kItemExit = 3, kItemOptions = 4 };
    static constexpr int32_t kItemCount = 5;
    static constexpr uint8_t kNoItem = 255;
    // The model's animations: the closing, the opening, and each item's hover.
    static constexpr int32_t kAnimationClose = 0;
    static constexpr int32_t kAnimationOpen = 1;
    static constexpr int32_t kHoverAnimations[kItemCount] = {2, 3, 5, 6, 4};

    // The quit question and the answers the menu acts on.
    static constexpr int32_t kAskQuit = 0x10000;
    static constexpr int32_t kSaveLoadCancelled = 0x100001;
    static constexpr int32_t kSaveLoadSaved = 0x100002;
    static constexpr int32_t kOptionsOk = 0x110001;

    static constexpr const char* kOpenSound = "buttons\\menu\\shift.wav";
    static constexpr const char* kHoverSound = "buttons\\menu\\stone.wav";
    static constexpr const char* kClickSound = "buttons\\menu\\ok.wav";

    explicit CEscMenuScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());

    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    uint8_t GetHovered() const { return hovered; }
    CMenuModel* GetMenuModel() const { return menuModel; }

private:
    // Save and load serve single games only.
    bool Serves(int32_t item) const;

    uint8_t hovered = kNoItem;
    CMenuModel* menuModel = nullptr;
};
