#pragma once

// CCursorManager: the game's own animated mouse cursor (GetCursorManager).
//
// It holds the cursor set, 25 cursors whose pictures are strips of square
// frames side by side, follows the mouse position the window's events report,
// animates the current cursor at a frame every 125 ms whatever the frame rate,
// and draws it over the finished frame. Black pixels of a picture are
// transparent, every other colour opaque.
//
// Drawing belongs to the main thread alone: the main loop calls Draw inside
// Lock/Unlock right before it shows the frame, and Draw puts the current
// frame into the back buffer. With the threaded mode on, a thread of its own
// also runs the state update at most every 41 ms (animation, position, the
// mouse's motion sums) so that the sums and the frame keep pace at low frame
// rates; it never touches the display. Everything it changes is guarded by
// the manager's lock, which is always taken before the display lock.
//
// A picture that is missing or cannot be read ends the program with a message
// naming it. A picture's sizes are not trusted: a strip narrower than it is
// high holds one frame, and no more of a frame is drawn than the cursor size.

#include "core/RefObject.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class CMouseInput;
class CResourceManager;
class CTexture;
class CTextureManager;
class CVisualizator3D;
namespace platform {
class CClock;
}

// The cursor numbers by which screens select cursors: the set's registration order.
enum class ECursorId : int32_t {
    Default = 0,
    Attack = 1,
    Spell = 2,
    Wait = 3,
    Use = 4,
    ScrollUp = 5,
    ScrollUpRight = 6,
    ScrollRight = 7,
    ScrollDownRight = 8,
    ScrollDown = 9,
    ScrollDownLeft = 10,
    ScrollLeft = 11,
    ScrollUpLeft = 12,
    Cancel = 13,
    Talk = 14,
    Move = 15,
    AttackHead = 16,
    AttackBody = 17,
    AttackLeftHand = 18,
    AttackRightHand = 19,
    AttackLeftLeg = 20,
    AttackRightLeg = 21,
    Camera = 22,
    SpellCancel = 23,
    Steal = 24,
};

// A screen rectangle, right and bottom exclusive.
struct SCursorRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const SCursorRect&) const = default;
};

class CCursorManager {
public:
    static constexpr int32_t kCursorCount = 25;
    static constexpr uint32_t kFrameMs = 125;
    static constexpr uint32_t kThreadPassMs = 41;
    static constexpr int32_t kCursorSize = 32;
    static constexpr int32_t kSmallCursorSize = 16;
    // Hot spots are given for cursors of this size and scale with the size.
    static constexpr int32_t kHotSpotBase = 32;

    struct SSetEntry {
        const char* image; // picture name without ".mmp"
        int32_t hotX;
        int32_t hotY;
    };
    static std::span<const SSetEntry, kCursorCount> CursorSet();

    // One cursor: its picture as 0xAARRGGBB pixels, alpha 0 where the
    // picture is black (transparent) and 0xFF elsewhere.
    struct SCursor {
        std::string name;
        int32_t imageWidth = 0;
        int32_t imageHeight = 0;
        std::vector<uint32_t> pixels;
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        int32_t frameCount = 1;
        int32_t frame = 0;
        int32_t hotX = 0;
        int32_t hotY = 0;
    };

    // What Start needs; LoadCursorSet fills it from the running program.
    struct SSetup {
        bool threaded = false;
        CMouseInput* mouse = nullptr;
        bool small = false;
        // Where the renderer would place the cursor's surfaces; kept for reloads.
        bool placement = false;
        // The archives the pictures are read from; none starts a set without
        // pictures (a run without a display).
        CResourceManager* images = nullptr;
        // Draws the cursor; none (or one without a device) draws nothing.
        CVisualizator3D* renderer = nullptr;
        // The animation's clock (the program's clock when none is given; not owned).
        platform::CClock* clock = nullptr;
        int32_t boundsWidth = 0;
        int32_t boundsHeight = 0;
        // The mouse position in the picture's pixels; the window's last one when empty.
        std::function<void(int32_t& x, int32_t& y)> position;
    };

    CCursorManager() = default;
    ~CCursorManager();
    CCursorManager(const CCursorManager&) = delete;
    CCursorManager& operator=(const CCursorManager&) = delete;

    // Reads the 25 pictures, starts with cursor 0 and, when threaded, the
    // thread. A picture that cannot be had is fatal; nothing is kept then.
    void Start(const SSetup& setup);
    // Stops the thread and frees the cursors.
    void Stop();
    bool IsRunning() const { return running; }

    // Makes the cursor current; the previous id, or -1 (and nothing changes)
    // while not running or for an id outside 0..24.
    int32_t SelectCursor(int32_t id);
    int32_t GetCurrentIndex() const { return currentIndex; }
    // 1 draws, 0 suspends (movies, the loading picture, an inactive window).
    void SetSuspended(int32_t value);
    bool IsSuspended() const { return !active; }
    // 1 keeps the cursor where it is while the mouse moves (drags); 0 lets it follow again.
    void HoldCursor(int32_t hold);

    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }
    // The main loop's pass right before the frame is shown: updates and draws
    // the cursor into the back buffer. The caller holds the lock.
    void Draw();
    // The frame is drawn whole every time, so nothing of an old cursor is
    // left on the screen to put back.
    void RestoreBackground(bool toFront);

    // The shared update of the main pass and the thread; true when the frame
    // or the position changed.
    bool Update();

    // The mouse's relative motion summed since the last take (the camera's).
    void TakeMotionSums(int32_t& x, int32_t& y);
    // The cursor's clamped (or held) position of the last update.
    void GetLastPosition(int32_t& x, int32_t& y) const;
    const SCursorRect& GetCursorRect() const { return cursorRect; }
    const SCursorRect& GetSourceRect() const { return sourceRect; }
    const SCursorRect& GetLastDrawnRect() const { return lastDrawnRect; }
    const SCursor* GetCursor(int32_t id) const;
    int32_t GetCursorSize() const { return cursorSize; }

    bool IsThreaded() const { return mode == kModeThreaded; }
    // The placement switch of the last start, for reloads.
    bool IsHardware() const { return placement; }
    uint32_t GetDrawCount() const { return drawCount; }
    uint32_t GetStartCount() const { return startCount; }
    // State passes the thread has run.
    uint32_t GetThreadPassCount() const { return threadPasses.load(); }

    // A cursor picture from its .mmp bytes: frames, hot spot scaled to the
    // cursor size, transparency. Throws CFormatError naming the picture when
    // the bytes are no picture the cursor can show.
    static SCursor DecodeCursor(std::span<const std::byte> bytes, const std::string& name, int32_t hotX, int32_t hotY,
                                int32_t cursorSize);

private:
    static constexpr int32_t kModeOff = 0;
    static constexpr int32_t kModeMainLoop = 1;
    static constexpr int32_t kModeThreaded = 2;

    void ThreadMain();
    void StopThread();
    uint32_t Now() const;
    void DrawPicture();
    void ReleaseTexture();

    std::recursive_mutex mutex;
    int32_t mode = kModeOff;
    CMouseInput* mouse = nullptr;
    CVisualizator3D* renderer = nullptr;
    platform::CClock* clock = nullptr;
    std::function<void(int32_t&, int32_t&)> position;
    bool placement = false;
    bool running = false;
    bool active = true;
    int32_t cursorSize = kCursorSize;
    std::vector<SCursor> cursors;
    int32_t currentIndex = -1;
    SCursorRect bounds;
    SCursorRect cursorRect;
    SCursorRect sourceRect;
    SCursorRect lastDrawnRect;
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t heldX = 0;
    int32_t heldY = 0;
    bool hold = false;
    int32_t motionSumX = 0;
    int32_t motionSumY = 0;
    uint32_t animationTime = 0;

    std::thread thread;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopFlag = false;
    std::atomic<uint32_t> threadPasses{0};

    // The drawn frame's texture and which cursor frame it holds.
    CTextureManager* textureOwner = nullptr;
    CTexture* texture = nullptr; // one reference held
    int32_t uploadedIndex = -1;
    int32_t uploadedFrame = -1;

    uint32_t drawCount = 0;
    uint32_t startCount = 0;
};

CCursorManager& GetCursorManager();

// Starts the cursor manager with the cursor set from the texture archives,
// drawn by the renderer in the display's size. small asks for 16-pixel
// cursors; placement is where the renderer puts the cursor's surfaces.
void LoadCursorSet(bool threaded, CMouseInput* mouse, int32_t small, bool placement);
// Stops it and starts it again with the same arguments (after a display change).
void ReloadCursorSet(bool threaded, CMouseInput* mouse, int32_t small, bool placement);
