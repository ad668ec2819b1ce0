#pragma once

// DisplayLock: the one lock of the display. It is held around every call that
// draws, clears or presents, around surface creation, locking and blitting,
// and around the restore of surfaces; render states, stage states, state
// blocks and texture binding are set without it. The interface's cursor
// thread takes it to draw the cursor; every other holder is the main thread.

#include <mutex>

std::recursive_mutex& GetDisplayLock();
