#pragma once

// CPlayerManager: creates and owns the players of a world, in creation order
// (the order in which the worlds visit their players). AddPlayer gives each
// new player its companion from the world's companion manager: the server end
// of the link in the server world, the client end in the client world.

#include "core/BaseManager.h"
#include "server/Player.h"

#include <string_view>

class CPlayerManager : public CBaseManager {
public:
    // The kind code of players, and of their companions in the companion managers.
    static constexpr ETypeID kPlayerKind = 0x300A;
    static constexpr ETypeID kCompanionKind = 73;

    const char* GetClassName() const override { return "CPlayerManager"; }
    EClassId GetClassId() const override { return EClassId::PlayerManager; }
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // A new registered player with its companion, held once for the caller;
    // player number 0. Null when the manager cannot register one.
    CPlayer* AddPlayer();
    void ReleasePlayer(CPlayer* player) {
        if (player)
            player->Release();
    }
    // Re-keys the player (the client learns its server key at login).
    void ChangePlayerKey(CPlayer* player, int32_t newKey);
    // A script event for every player: the value (the code is not sent).
    void BroadcastEvent(int32_t code, int32_t value);
    // A script event for every player: the text as an interface command.
    void BroadcastStringEvent(int32_t code, std::string_view text);
};
