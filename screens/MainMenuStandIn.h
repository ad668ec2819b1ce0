#pragma once

// CMainMenuStandIn: what stands in for the main menu until the menu screens
// exist. A start without a zone of its own leads into a new single game: the
// first time the main-menu zone is up, it asks the game session for one. Any
// later stay in the main-menu zone (the escape menu's exit, a lost game)
// puts up its screen instead, a question whose OK starts a new game and whose
// Cancel (or Esc) ends the program, so that the main menu never leaves the
// player without input. The shell owns it and calls Update once per frame;
// it never changes a zone itself.

#include "ui/InterfaceScreen.h"

#include <cstdint>

class CGame;
class CInterface3D;
class CWorldClient;
class CWorldServer;

class CMainMenuStandIn {
public:
    // startNewGame: the first visit to the main-menu zone asks for a new game on its own.
    explicit CMainMenuStandIn(bool startNewGame = true) : autoStart(startNewGame) {}

    // Nothing while another zone is up or a request waits. Otherwise asks for
    // the new game once when it should; after that, given the interface root,
    // keeps the stand-in screen as the only screen once the client has shown
    // the main menu's own screen (which would replace it).
    void Update(CGame& game, const CWorldServer& server, CInterface3D* root = nullptr,
                const CWorldClient* client = nullptr);
    bool HasAsked() const { return asked; }
    bool IsScreenUp() const { return screenUp; }

    // Asks for a new single game when the zone list holds the campaign's first
    // zone; otherwise says so on the console and asks nothing.
    static bool RequestNewGame(CGame& game);

private:
    friend class CMainMenuStandInScreen;

    bool autoStart;
    bool asked = false;
    bool screenUp = false;
};

// The stand-in's screen: nothing of its own but the question box it keeps
// over itself while it is the top screen and no request waits.
class CMainMenuStandInScreen : public CInterfaceScreen {
public:
    static constexpr int32_t kQuestionCode = 0x7A0000;
    static constexpr const char* kTitle = "Main menu";
    static constexpr const char* kQuestion = "OK starts a new game.\nCancel or Esc ends the program.";

    CMainMenuStandInScreen(CInterface3D& root, CMainMenuStandIn& menu);

    void OnActivate() override;
    void OnClose() override;
    void Update() override;
    void OnChildClosed(int32_t resultCode) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    bool IsAsking() const { return asking; }

private:
    CMainMenuStandIn& standIn;
    bool asking = false;
};
