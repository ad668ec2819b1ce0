#pragma once

// CInterfaceScreen: the base of every screen on the interface root's stack.
// A screen is a window that owns its controls (children, in the order they
// were added) and a list of extra input handlers (camera and world input)
// that see every event before the children.
//
// Input: a mouse event goes to the extra handlers in order, then to each
// visible child under the point, until one sets its handled flag; a key
// event goes to every visible child wherever the mouse is. Hidden children
// get no input, no activation, no drawing and no blit, but still their
// Update and Reset. The screen draws, blits and activates itself before its
// children.
//
// The operations from OnActivate to GetTutorialSection are how the root and
// the game talk to the top screen; every screen class builds its controls in
// OnActivate and tears down in OnClose. A screen closes itself through the
// root with a result code that the screen below receives in OnChildClosed.
// Main thread only; the root owns and deletes its screens.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CItem;
class CParty;
class CUnit;

// The screen numbers the server chooses the bottom screen by (there is no 6).
enum class EScreenId : int32_t {
    Battle = 1,
    MainMenu = 2,
    Base = 3,
    GlobalMap = 4,
    Camp = 5,
    WorldView = 7,
    Credits = 8,
    Exchange = 9,
};

class CInterfaceScreen : public CInterfaceWindow {
public:
    // Result codes the root gives meaning to: closes every screen and leaves
    // the network session; the message box asking it is made with the second.
    static constexpr int32_t kResultLeaveSession = 0x990001;
    static constexpr int32_t kResultAskLeaveSession = 0x990000;
    // A message box answers its code with one of these bits.
    static constexpr int32_t kResultOk = 1;
    static constexpr int32_t kResultCancel = 2;

    explicit CInterfaceScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    // The extra handlers go first, then the children.
    ~CInterfaceScreen() override;

    // Takes the child over; null is ignored (answered as null).
    CInterfaceWindow* AddControl(std::unique_ptr<CInterfaceWindow> window);
    template <class T, class... Args> T& MakeControl(Args&&... args) {
        auto control = std::make_unique<T>(std::forward<Args>(args)...);
        T& made = *control;
        AddControl(std::move(control));
        return made;
    }
    void AddInputHandler(std::unique_ptr<CInputHandler> handler);
    // Deletes the extra handlers (a screen's OnClose); not from inside a dispatch.
    void ClearInputHandlers() { inputHandlers.clear(); }
    size_t GetInputHandlerCount() const { return inputHandlers.size(); }
    size_t GetControlCount() const { return children.size(); }
    CInterfaceWindow& GetControl(size_t index) const { return *children[index]; }

    // ---- Window operations, over the screen and its visible children ----
    void SetActive(bool active) override;
    // Nothing while the root draws nothing; the screen's own figures and
    // menu models, then each visible child's. Answers 1.
    int Draw(CVisualizator3D& renderer) override;
    void UpdateTooltips(int32_t value) override;
    void BlitSurfaces() override;
    void DrawTooltips() override;
    // Every child's, visible or not.
    void Update() override;

    // ---- Input routing ----
    void Reset() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnChar(int32_t character, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    // Routed like a click; answers 1.
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // ---- Screen operations ----
    // Right after the screen is pushed or set: builds its controls.
    virtual void OnActivate() = 0;
    // Before the screen is deleted.
    virtual void OnClose() = 0;
    // The screen above closed with that code.
    virtual void OnChildClosed(int32_t /*resultCode*/) {}
    virtual void OnItemsPickedUp(std::span<CItem* const> /*items*/, int32_t /*money*/, int32_t /*flag*/) {}
    virtual void OnPartyUnitAdded(CUnit* /*unit*/) {}
    virtual void OnPartyUnitRemoved(CUnit* /*unit*/) {}
    // 0 from the server's packet, 1 from the "endofgame" command.
    virtual void OnGameOver(int32_t /*source*/) {}
    // Kind 42 "say", 43 "say_block"; the text key may be null.
    virtual void OnSay(int32_t /*number*/, int32_t /*kind*/, const char* /*textKey*/) {}
    virtual void OnQuestEvent(const char* /*questName*/, float /*state*/) {}
    virtual void OnBriefing(const char* /*name*/) {}
    // Asked every frame while an automatic save is wanted; true once done.
    virtual bool TryAutosave() { return false; }
    virtual void OnPlayerStatusChanged(int32_t /*value*/) {}
    // The partner's offer, the own offer and the party as they were at acceptance.
    virtual void OnExchange(CParty* /*partnerOffer*/, CParty* /*ownOffer*/, CParty* /*party*/) {}
    // 1 kick, 2 ban: the host picks the player next.
    virtual void SetPlayerPickMode(int32_t /*mode*/) {}
    virtual void OnAssortmentCommand() {}
    // On the bottom screen, before the game is saved.
    virtual void BeforeSave() {}
    // The tutorial section of the screen, null for none.
    virtual const char* GetTutorialSection() { return nullptr; }

private:
    using MouseOperation = void (CInputHandler::*)(int32_t, int32_t, int32_t);
    using KeyOperation = void (CInputHandler::*)(int32_t, int32_t, int32_t);
    // Offers the event to the extra handlers, then to the visible children
    // (under the point when `atPoint`), until one takes it.
    template <class FOffer> void Route(FOffer&& offer, bool atPoint, int32_t x, int32_t y);
    void RouteMouse(MouseOperation operation, int32_t keys, int32_t x, int32_t y);
    void RouteKey(KeyOperation operation, int32_t a, int32_t b, int32_t c);
    bool Drawing() const;

    std::vector<std::unique_ptr<CInterfaceWindow>> children;
    std::vector<std::unique_ptr<CInputHandler>> inputHandlers;
};
