#pragma once

// CSessionShare: what the simulation asks of a running network session:
// whether it stands in a valid state, the named values it shares among every
// player of the session, the key of its leading hero, whether it confirms a
// quest as done, which session player a hero belongs to, the event lines the
// world posts, and which of the session's connections may open a game link. The session implements it; the server world keeps a
// pointer to it (null while no session runs) and never owns it.
//
// It lets script words reach the session without the simulation knowing the
// session's links and lobby, and lets tests stand a fake in its place.

#include <cstdint>
#include <string>

class CNetConnection;
class CNetHost;

class CSessionShare {
public:
    virtual ~CSessionShare() = default;

    virtual bool IsValid() const = 0;
    // 0.0 for a name the session does not hold.
    virtual float GetSharedValue(const std::string& name) const = 0;
    // A value of 0.0 removes the name.
    virtual void SetSharedValue(const std::string& name, float value) = 0;
    virtual void EraseSharedValue(const std::string& name) = 0;
    // The key of the unit the session's leading hero plays; -1 when none.
    virtual int32_t GetLeaderUnitKey() const = 0;
    // Whether the session agrees that the quest of that name is done.
    virtual bool ConfirmQuest(const std::string& name) = 0;
    // The session player id of the player whose hero has that unit key; -1 when none.
    virtual int32_t FindSessionPlayerId(int32_t /*heroUnitKey*/) const { return -1; }
    // Posts the event line of the type (12: the leader paused) to every
    // player, naming the player whose hero has that key.
    virtual void PostEventToAll(int32_t /*type*/, int32_t /*heroUnitKey*/) {}
    // The transport whose connections carry the players' game links.
    virtual CNetHost* GetSessionHost() { return nullptr; }
    // Whether the connection's player is entering the zone and may open its game link.
    virtual bool MayOpenGameLink(const CNetConnection* /*connection*/) const { return false; }
};
