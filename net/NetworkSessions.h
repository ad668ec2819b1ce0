#pragma once

// The per-frame network tick of the multiplayer sessions. Least form until
// the session server and client exist: it counts its calls, so that the
// frame's drawing can be seen to leave the sessions room between its heavy
// passes. Main thread only.

#include <cstdint>

// Calls of UpdateNetworkSessions since the program started.
inline int32_t networkSessionTicks = 0;

inline void UpdateNetworkSessions() {
    ++networkSessionTicks;
}
