#pragma once

// The per-frame network tick of the multiplayer sessions. The main loop, the
// request handling, the client world's drawing and the loading movie call it
// so the sessions keep answering while the program is busy. The links and the
// view cannot know the session objects, so the game session installs the
// tick that does the work (reading the timer, receiving on both sessions,
// polling the link listeners); without one a call only counts. Main thread only.

#include <cstdint>
#include <functional>
#include <utility>

// Calls of UpdateNetworkSessions since the program started.
inline int32_t networkSessionTicks = 0;

namespace detail {
inline std::function<void()> networkSessionsTick;
}

// Installs the tick (empty removes it).
inline void SetNetworkSessionsTick(std::function<void()> tick) {
    detail::networkSessionsTick = std::move(tick);
}

inline void UpdateNetworkSessions() {
    ++networkSessionTicks;
    if (detail::networkSessionsTick)
        detail::networkSessionsTick();
}
