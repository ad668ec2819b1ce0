#pragma once

// CCursorManager: the mouse cursors (GetCursorManager). The frame presenter
// draws the software cursor under the manager's lock, because in its full
// form a thread of its own animates the same cursor between frames.
//
// This is the minimal form the shell needs until the interface framework
// replaces it: no cursor pictures and no thread yet; it remembers its
// switches, whether it runs and is suspended, and counts what it was asked
// to draw.

#include <cstdint>
#include <mutex>

class CMouseInput;

class CCursorManager {
public:
    // Starts the manager with the cursor set. threaded: the cursor animates on
    // its own thread; hardware: the system's colour cursors.
    void Start(bool threaded, CMouseInput* mouse, bool hardware);
    // Stops the thread and frees the cursors.
    void Stop();
    bool IsRunning() const { return running; }

    // 0 stops the software cursor's drawing, 1 lets it run.
    void SetSuspended(int32_t value);
    bool IsSuspended() const { return suspended; }

    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }
    // Draws the software cursor into the frame; the caller holds the lock.
    void Draw();
    uint32_t GetDrawCount() const { return drawCount; }

    bool IsThreaded() const { return threaded; }
    bool IsHardware() const { return hardware; }
    uint32_t GetStartCount() const { return startCount; }

private:
    std::recursive_mutex mutex;
    CMouseInput* mouse = nullptr;
    bool running = false;
    bool suspended = false;
    bool threaded = false;
    bool hardware = false;
    uint32_t drawCount = 0;
    uint32_t startCount = 0;
};

CCursorManager& GetCursorManager();

// Starts the cursor manager and registers the cursors (the third argument is unused, 0).
void LoadCursorSet(bool threaded, CMouseInput* mouse, int32_t reserved, bool hardware);
// Restarts it after a display change, with the same arguments.
void ReloadCursorSet(bool threaded, CMouseInput* mouse, int32_t reserved, bool hardware);
