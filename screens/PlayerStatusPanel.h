#pragma once

// CPlayerStatusPanel: the settlement screen's row of the session's players in
// a network game, at the top right: one portrait a player (the own player
// first, then the others in the session's order) with two short lines under
// it, where that player is (zone, settlement, camp, connecting) and whether
// an exchange offer runs between the own player and that one. A click on
// another player's portrait offers an exchange or withdraws the offer made
// to them; while the host picks a player to kick or ban, a click names that
// player instead. Once an exchange with a partner is under way the panel
// takes the party out of the zone to the exchange screen.
//
// It reads the session client (GetSessionClient, or the one a test gives)
// and holds a reference on each player record it shows. A child control of
// the settlement screen, which rebuilds it on every status notice; main
// thread only.

#include "net/RefCounted.h"
#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSessionClient;
class CSessionPlayer;

class CPlayerStatusPanel : public CInterfaceWindow {
public:
    static constexpr SRect kArea{464, 0, 800, 160};
    static constexpr SRect kTextArea{464, 75, 800, 105};
    // Columns from the right edge; six players fit.
    static constexpr int32_t kColumnWidth = 56;
    static constexpr int32_t kFirstColumn = 744;
    static constexpr int32_t kFacesPerTexture = 4;
    static constexpr int32_t kFaceSide = 128;
    // Session commands the host's pick sends.
    static constexpr int32_t kCommandKick = 4;
    static constexpr int32_t kCommandBan = 5;
    // The player states the status line tells apart.
    static constexpr int32_t kStateCount = 5;
    static constexpr const char* kClickSound = "buttons\\battle\\on_off.wav";

    // The session client the panel reads; the program's when none is given.
    using SessionSource = std::function<CSessionClient*()>;
    // The top screen's pick mode (0 none, 1 kick, 2 ban) and its reset.
    using PickModeSource = std::function<int32_t()>;
    using PickModeReset = std::function<void()>;

    CPlayerStatusPanel(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CPlayerStatusPanel() override;

    void SetSessionSource(SessionSource source) { sessionSource = std::move(source); }
    void SetPickMode(PickModeSource source, PickModeReset reset) {
        pickModeSource = std::move(source);
        pickModeReset = std::move(reset);
    }

    // Rebuilds the players, their portraits and hot spots.
    void Refresh();
    // Draws the two lines, or leaves the zone for the exchange.
    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetPortraitCount() const { return portraitCount; }
    const std::vector<CRefPtr<CSessionPlayer>>& GetPlayers() const { return players; }
    // The two lines of a player's column as last drawn (for tests and the picture).
    const std::vector<std::array<std::string, 2>>& GetLines() const { return lines; }
    // Whether the panel has asked to leave the zone for the exchange.
    bool HasLeftForExchange() const { return leftForExchange; }

protected:
    // Asks the server to take the party to the exchange screen.
    virtual void LeaveForExchange();

private:
    CSessionClient* Session() const;
    int32_t PickMode() const;
    void AddPortrait(const std::string& figureName, const std::string& faceName, const std::string& tooltip);

    SessionSource sessionSource;
    PickModeSource pickModeSource;
    PickModeReset pickModeReset;
    std::vector<CRefPtr<CSessionPlayer>> players;
    int32_t portraitCount = 0;
    std::array<std::string, 6> texts;
    std::vector<std::array<std::string, 2>> lines;
    bool leftForExchange = false;
};
