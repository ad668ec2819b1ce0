#pragma once

// CSessionShare: what the world's scripts ask of a running network session:
// whether it stands in a valid state, the named values it shares among every
// player of the session, the key of its leading hero and whether it confirms
// a quest as done. The session implements it; the server world keeps a
// pointer to it (null while no session runs) and never owns it.
//
// It lets script words reach the session without the simulation knowing the
// session's links and lobby, and lets tests stand a fake in its place.

#include <cstdint>
#include <string>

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
};
