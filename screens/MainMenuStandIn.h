#pragma once

// CMainMenuStandIn: what stands in for the main menu until the menu screens
// exist. Once the main-menu zone is up it asks the game session for a new
// single game, once per run, so that a start without a map on the command
// line leads into the campaign's first zone. The shell owns it and calls
// Update once per frame; it never changes a zone itself.

class CGame;
class CWorldServer;

class CMainMenuStandIn {
public:
    // Asks for the new game the first time it sees the main-menu zone with no request waiting.
    void Update(CGame& game, const CWorldServer& server);
    bool HasAsked() const { return asked; }

private:
    bool asked = false;
};
