/*
 * Decodes strips of cursor frames into pixel arrays, tracks and animates the current one, and
 * draws it through one small texture. LoadCursorSet gathers renderer, archives and bounds into a
 * setup; Start decodes the pictures, resets the state and launches the thread if asked. Update
 * advances frame, position and rectangles for both Draw and ThreadMain, which share these fields
 * under one recursive lock. Draw then hands over to DrawPicture, which refills the texture when
 * the cursor or its frame has changed. Start and Stop join the thread, so in threaded mode their
 * caller must not hold Lock.
 */
#include "ui/CursorManager.h"

#include "app/GameSettings.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/ResourceManager.h"
#include "platform/Clock.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "render/DisplayLock.h"
#include "render/MmpFormat.h"
#include "render/MmpImage.h"
#include "render/PixelFormatInfo.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "ui/MouseInput.h"

#include <algorithm>
#include <cstring>

namespace {

// The position in this table is the id SelectCursor takes, so the order must match ECursorId. The
// scroll hot spots lie on the edge they point to: with 32,16 at x = 800 on an 800-wide screen, a
// 32-pixel frame covers 768 to 800 and stays wholly visible.
constexpr std::array<CCursorManager::SSetEntry, CCursorManager::kCursorCount> kCursorSet = {{
    {"cursor_default", 0, 0},    {"cursor_attack", 0, 0},     {"cursor_spell", 0, 0},
    {"cursor_wait", 0, 0},       {"cursor_use", 0, 0},        {"cursor_scroll_u", 16, 0},
    {"cursor_scroll_ur", 32, 0}, {"cursor_scroll_r", 32, 16}, {"cursor_scroll_dr", 32, 32},
    {"cursor_scroll_d", 16, 32}, {"cursor_scroll_dl", 0, 32}, {"cursor_scroll_l", 0, 16},
    {"cursor_scroll_ul", 0, 0},  {"cursor_cancel", 0, 0},     {"cursor_talk", 0, 0},
    {"cursor_move", 0, 0},       {"cursor_attack_hd", 0, 0},  {"cursor_attack_bd", 0, 0},
    {"cursor_attack_lh", 0, 0},  {"cursor_attack_rh", 0, 0},  {"cursor_attack_ll", 0, 0},
    {"cursor_attack_rl", 0, 0},  {"cursor_camera", 0, 0},     {"cursor_spellcancel", 0, 0},
    {"cursor_steal", 0, 0},
}};

// Pixel centres lie on whole screen coordinates: half a pixel up and left
// puts each texel on its pixel, so the filter keeps the picture's edges.
constexpr float kTexelCentre = 0.5f;

// Header fields the cursor's own checks name.
constexpr uint64_t kWidthField = 4;
constexpr uint64_t kTagField = 16;

// One channel of a raw pixel widened to 8 bits; a channel the layout lacks is 0.
uint32_t Channel(uint32_t raw, const mmp::SChannelLayout& layout) {
    // A shift of 32 or more would be undefined, and 0 bits would make the division below one by
    // zero.
    if (layout.mask == 0 || layout.shift >= 32 || layout.bits == 0)
        return 0;
    const uint32_t bits = std::min<uint32_t>(layout.bits, 8);
    const uint32_t value = ((raw & layout.mask) >> layout.shift) & ((1u << bits) - 1);
    // Scales the channel's full range onto 0..255: in a five-bit channel 31 becomes 255 and 16
    // becomes 16 * 255 / 31 = 131.
    return value * 255 / ((1u << bits) - 1);
}

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return std::max(low, std::min(value, high));
}

// The render states the cursor's draw sets, put back afterwards so that the
// next frame starts from what the renderer left.
constexpr uint32_t kSavedStates[] = {
    platform::RS_ZENABLE,  platform::RS_ZWRITEENABLE, platform::RS_ALPHATESTENABLE, platform::RS_ALPHABLENDENABLE,
    platform::RS_SRCBLEND, platform::RS_DESTBLEND,    platform::RS_FOGENABLE,       platform::RS_CULLMODE,
};
// These belong to texture stage 0; DrawPicture saves the one state it changes in stage 1
// separately. A state newly set there must be added to these lists, or it leaks into the next
// frame.
constexpr uint32_t kSavedStageStates[] = {
    platform::TSS_COLOROP, platform::TSS_COLORARG1, platform::TSS_COLORARG2,
    platform::TSS_ALPHAOP, platform::TSS_ALPHAARG1, platform::TSS_ALPHAARG2,
};

} // namespace

std::span<const CCursorManager::SSetEntry, CCursorManager::kCursorCount> CCursorManager::CursorSet() {
    return kCursorSet;
}

// Destroying a std::thread that is still joinable terminates the program, so the thread is joined
// first.
CCursorManager::~CCursorManager() {
    StopThread();
}

// Touches no manager state, so Start can decode without the lock while the old set is still in
// use.
CCursorManager::SCursor CCursorManager::DecodeCursor(std::span<const std::byte> bytes, const std::string& name,
                                                     int32_t hotX, int32_t hotY, int32_t cursorSize) {
    const CMmpImage image = CMmpImage::Parse(bytes, name);
    const SMmpHeader& header = image.Header();
    // The loop below reads every pixel as one word of two or four bytes, so the other layouts are
    // turned away here.
    if (mmp::IsBlockTag(header.tag) || header.tag == mmp::kTagPnt2 || header.tag == mmp::kTagPnt3 ||
        (header.bitsPerPixel != 16 && header.bitsPerPixel != 32))
        throw CFormatError(name, kTagField, "a cursor needs 16- or 32-bit pixels");
    // Parse checked that level 0 lies within the bytes.
    const uint32_t width = header.width;
    const uint32_t height = header.height;
    const uint32_t pixelBytes = header.bitsPerPixel / 8;
    const std::span<const std::byte> data = image.PixelData();
    // Dividing avoids the overflow that width * height * pixelBytes could have. A 64 by 32 picture
    // of 16-bit pixels needs 4096 bytes: 4096 / 2 / 64 is 32 and passes, while 4095 bytes give 31
    // and throw.
    if (data.size() / pixelBytes / width < height)
        throw CFormatError(name, 0, "the pixels end before the picture does");
    if (width > INT32_MAX / 2 || height > INT32_MAX / 2)
        throw CFormatError(name, kWidthField, "the picture is too large for a cursor");

    SCursor cursor;
    cursor.name = name;
    cursor.imageWidth = static_cast<int32_t>(width);
    cursor.imageHeight = static_cast<int32_t>(height);
    // resize fills the array with 0, so the black pixels skipped in the loop stay fully
    // transparent.
    cursor.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < cursor.pixels.size(); ++i) {
        uint32_t raw = 0;
        // Copying bytes avoids an unaligned read; with 16-bit pixels the rest of raw stays 0.
        std::memcpy(&raw, data.data() + i * pixelBytes, pixelBytes);
        // Black, a word of 0, shows what lies behind; every other colour is opaque.
        if (raw == 0)
            continue;
        cursor.pixels[i] = 0xFF000000u | (Channel(raw, header.red) << 16) | (Channel(raw, header.green) << 8) |
                           Channel(raw, header.blue);
    }
    // Frames are squares side by side; a strip narrower than high is one frame.
    cursor.frameHeight = cursor.imageHeight;
    // A 128 by 32 strip gives 4 frames of 32 columns, and a 20 by 32 one gives 20 / 32 = 0, raised
    // to 1 frame of 20. With 100 by 32 there are 3 frames of 33, and the last column is not used.
    // The count is never below 1, which the division here and the modulo in Update rely on.
    cursor.frameCount = std::max<int32_t>(1, cursor.imageWidth / cursor.imageHeight);
    cursor.frameWidth = cursor.imageWidth / cursor.frameCount;
    // Multiplying first keeps the precision: a hot spot of 16 in a 16-pixel cursor is 16 * 16 / 32
    // = 8, whereas 16 / 32 alone would already be 0.
    cursor.hotX = hotX * cursorSize / kHotSpotBase;
    cursor.hotY = hotY * cursorSize / kHotSpotBase;
    return cursor;
}

void CCursorManager::Start(const SSetup& setup) {
    const int32_t size = setup.small ? kSmallCursorSize : kCursorSize;
    // Every picture is read before anything changes: a fatal one leaves the
    // manager as it was.
    std::vector<SCursor> loaded;
    loaded.reserve(kCursorSet.size());
    for (const SSetEntry& entry : kCursorSet) {
        // Without archives each cursor is still registered by name, so ids stay valid. Its frame
        // size of 0 leaves the rectangles empty, and its default frame count of 1 keeps the modulo
        // in Update defined.
        if (setup.images == nullptr) {
            SCursor empty;
            empty.name = entry.image;
            loaded.push_back(std::move(empty));
            continue;
        }
        const std::string file = std::string(entry.image) + ".mmp";
        uint32_t fileSize = 0;
        const std::byte* bytes = setup.images->OpenFile(file, &fileSize);
        if (bytes == nullptr)
            ReportFatalError("Can't load picture to surface.\nThe cursor picture \"%s\" is missing.\n", file.c_str());
        // The message is kept beyond the handler so that the file is closed on both paths before
        // the error is reported.
        std::string problem;
        try {
            loaded.push_back(DecodeCursor({bytes, fileSize}, file, entry.hotX, entry.hotY, size));
        } catch (const CFormatError& error) {
            problem = error.what();
        }
        setup.images->CloseFile(bytes);
        if (!problem.empty())
            ReportFatalError("Can't load picture to surface.\n%s\n", problem.c_str());
    }

    // Must come before the lock below: Stop waits for the thread, whose pass may itself be waiting
    // for that lock.
    Stop();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    cursorSize = size;
    cursors = std::move(loaded);
    mouse = setup.mouse;
    renderer = setup.renderer;
    clock = setup.clock;
    position = setup.position;
    placement = setup.placement;
    mode = setup.threaded ? kModeThreaded : kModeMainLoop;
    // Negative sizes become 0, so the low end of each clamp in Update never exceeds the high end.
    bounds = {0, 0, std::max(0, setup.boundsWidth), std::max(0, setup.boundsHeight)};
    lastX = lastY = heldX = heldY = 0;
    motionSumX = motionSumY = 0;
    hold = false;
    active = true;
    cursorRect = sourceRect = lastDrawnRect = {};
    // Now reads the clock member, so the clock has to be assigned before this. Starting from the
    // present keeps the first Update from counting the time before the start as animation steps.
    animationTime = Now();
    currentIndex = 0;
    running = true;
    ++startCount;
    if (mode == kModeThreaded) {
        {
            std::lock_guard<std::mutex> stopLock(stopMutex);
            stopFlag = false;
        }
        // The lock is still held here, so the thread's first Update waits until Start has finished
        // and sees the complete state.
        thread = std::thread([this] { ThreadMain(); });
    }
}

// Does nothing when no thread runs, so it can be called repeatedly. The flag is set under
// stopMutex so that the thread cannot miss the signal between testing the flag and going to sleep.
void CCursorManager::StopThread() {
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> stopLock(stopMutex);
        stopFlag = true;
    }
    stopSignal.notify_all();
    thread.join();
}

void CCursorManager::Stop() {
    // The thread takes the manager's lock; it is stopped before the lock is held here.
    StopThread();
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ReleaseTexture();
    cursors.clear();
    mouse = nullptr;
    renderer = nullptr;
    position = nullptr;
    cursorRect = sourceRect = lastDrawnRect = {};
    lastX = lastY = heldX = heldY = 0;
    motionSumX = motionSumY = 0;
    hold = false;
    // An index of -1 makes SelectCursor, Update and DrawPicture turn back before they reach the
    // emptied cursor list.
    currentIndex = -1;
    mode = kModeOff;
    running = false;
}

void CCursorManager::ReleaseTexture() {
    // A texture manager that is no longer the current one may be gone with
    // its textures; the texture is then only let go of.
    if (texture != nullptr && GetTextureManager() == textureOwner)
        CBaseObject::ReleaseAndClear(texture);
    texture = nullptr;
    textureOwner = nullptr;
    // Forgets what was uploaded, so the next texture is filled even if the cursor and frame are
    // unchanged.
    uploadedIndex = uploadedFrame = -1;
}

uint32_t CCursorManager::Now() const {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

int32_t CCursorManager::SelectCursor(int32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!running || currentIndex < 0 || id < 0 || id >= static_cast<int32_t>(cursors.size()))
        return -1;
    const int32_t previous = currentIndex;
    // Each cursor stores its own frame, so the selected one resumes where it last stood instead of
    // starting at frame 0.
    currentIndex = id;
    return previous;
}

// A nonzero value turns drawing on and 0 turns it off. Update does not look at this flag, so
// animation, position and motion sums go on while the cursor is suspended.
void CCursorManager::SetSuspended(int32_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Kept while stopped too, so that the window's state can be read back;
    // a start always begins active.
    active = value != 0;
}

void CCursorManager::HoldCursor(int32_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A request made while stopped is dropped, and both Start and Stop clear the hold.
    if (running)
        hold = value != 0;
}

// Reading and clearing happen under one lock, so motion added by the thread is neither lost
// between the two nor handed out twice.
void CCursorManager::TakeMotionSums(int32_t& x, int32_t& y) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    x = motionSumX;
    y = motionSumY;
    motionSumX = motionSumY = 0;
}

void CCursorManager::GetLastPosition(int32_t& x, int32_t& y) const {
    x = lastX;
    y = lastY;
}

// The pointer leads into the cursor list and becomes invalid with the next Start or Stop.
const CCursorManager::SCursor* CCursorManager::GetCursor(int32_t id) const {
    if (id < 0 || id >= static_cast<int32_t>(cursors.size()))
        return nullptr;
    return &cursors[static_cast<size_t>(id)];
}

bool CCursorManager::Update() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!running || currentIndex < 0)
        return false;
    SCursor& cursor = cursors[static_cast<size_t>(currentIndex)];
    bool changed = false;

    // The unsigned difference stays right when the millisecond count wraps around. After 300 ms
    // there are 2 steps, so frame 3 of 4 moves on to (3 + 2) % 4 = 1.
    const uint32_t steps = (Now() - animationTime) / kFrameMs;
    if (steps > 0) {
        cursor.frame = static_cast<int32_t>((static_cast<uint32_t>(cursor.frame) + steps) %
                                            static_cast<uint32_t>(cursor.frameCount));
        // Advances by whole steps only: of 300 ms, 250 are used up and 50 count towards the next
        // frame, so the animation does not drift with uneven passes.
        animationTime += steps * kFrameMs;
        changed = true;
    }

    // Motion is summed before the hold is considered, so it keeps accumulating while the cursor is
    // held in place.
    if (mouse != nullptr) {
        const SMouseState& state = mouse->ReadState();
        motionSumX += state.x;
        motionSumY += state.y;
    }

    // While held, the position last read before the hold is used. It is stored unclamped and
    // clamped again on each pass.
    int32_t x = heldX;
    int32_t y = heldY;
    if (!hold) {
        if (position)
            position(x, y);
        else
            platform::GetCursorPos(x, y);
        heldX = x;
        heldY = y;
    }
    x = ClampInt(x, bounds.left, bounds.right);
    y = ClampInt(y, bounds.top, bounds.bottom);
    if (x != lastX || y != lastY)
        changed = true;

    // No more of a frame shows than the cursor size.
    const int32_t width = std::min(cursor.frameWidth, cursorSize);
    const int32_t height = std::min(cursor.frameHeight, cursorSize);
    const int32_t frameLeft = cursor.frame * cursor.frameWidth;
    // The frame's place before clipping, with the hot spot on the mouse position.
    const SCursorRect place{x - cursor.hotX, y - cursor.hotY, x - cursor.hotX + width, y - cursor.hotY + height};
    cursorRect = {std::max(place.left, bounds.left), std::max(place.top, bounds.top),
                  std::min(place.right, bounds.right), std::min(place.bottom, bounds.bottom)};
    // Cuts from the source what clipping cut from the screen. For frame 2 of 32-pixel frames at x
    // = 790 on an 800-wide screen, place runs from 790 to 822, so 22 columns go and the source
    // spans 64 to 74.
    sourceRect = {frameLeft + (cursorRect.left - place.left), cursorRect.top - place.top,
                  frameLeft + width - (place.right - cursorRect.right), height - (place.bottom - cursorRect.bottom)};
    // Clipping a place wholly outside the bounds can leave right below left; both rectangles are
    // then reset to zeros.
    if (cursorRect.IsEmpty())
        cursorRect = sourceRect = {};
    lastX = x;
    lastY = y;
    return changed;
}

void CCursorManager::Draw() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!running)
        return;
    // Comes before the active check so that a suspended cursor still follows the mouse and
    // collects motion.
    Update();
    if (!active)
        return;
    ++drawCount;
    if (cursorRect.IsEmpty())
        return;
    DrawPicture();
    lastDrawnRect = cursorRect;
}

void CCursorManager::RestoreBackground(bool) {}

// Runs in three steps: get a texture from the current texture manager, copy the frame into it if
// needed, then draw it with the device states saved and restored. Called from Draw with the
// manager's lock held, so the thread cannot change the frame or position midway.
void CCursorManager::DrawPicture() {
    if (renderer == nullptr || !renderer->HasDevice() || currentIndex < 0)
        return;
    const SCursor& cursor = cursors[static_cast<size_t>(currentIndex)];
    if (cursor.pixels.empty())
        return;
    CTextureManager* textures = GetTextureManager();
    if (textures == nullptr || textures->GetDevice() == nullptr)
        return;
    if (textureOwner != textures)
        ReleaseTexture();
    if (texture == nullptr) {
        // 1555: one bit of alpha is just what the transparent black needs.
        CTexture* made = textures->CreateBlankTexture(
            static_cast<uint32_t>(cursorSize), static_cast<uint32_t>(cursorSize), CTextureManager::kKindBlank1555);
        if (made == nullptr)
            return;
        // Takes the reference that ReleaseTexture gives back.
        ++made->refCount;
        texture = made;
        textureOwner = textures;
    }

    // With a frame every 125 ms, an animated cursor is copied about 8 times a second, however
    // often it is drawn.
    if (uploadedIndex != currentIndex || uploadedFrame != cursor.frame) {
        CPixelFormatInfo format;
        const uint32_t bytesPerPixel = texture->pixelFormat.bitCount / 8;
        // More than 4 bytes per pixel would make the copy below read past the 32-bit value.
        // Leaving here, before the surface is locked, needs no unlock.
        if (format.Set(&texture->pixelFormat) == 0 || bytesPerPixel == 0 || bytesPerPixel > 4)
            return;
        platform::SLockedSurface locked;
        texture->LockSurface(locked);
        // The smallest of the three limits keeps reads inside the frame and writes inside the
        // locked surface.
        const int32_t width = std::min({cursor.frameWidth, cursorSize, static_cast<int32_t>(locked.width)});
        const int32_t height = std::min({cursor.frameHeight, cursorSize, static_cast<int32_t>(locked.height)});
        // Covers the whole surface, not just the picture, so that nothing of a larger earlier
        // cursor remains around a smaller one.
        for (int32_t row = 0; row < static_cast<int32_t>(locked.height); ++row) {
            std::byte* out = locked.bits + static_cast<ptrdiff_t>(row) * locked.pitch;
            for (int32_t column = 0; column < static_cast<int32_t>(locked.width); ++column) {
                uint32_t argb = 0;
                // Rows are as long as the whole strip, not one frame: in a 128-wide strip of
                // 32-pixel frames, row 1, column 5 of frame 2 is pixel 128 + 64 + 5 = 197.
                if (row < height && column < width)
                    argb = cursor.pixels[static_cast<size_t>(row) * static_cast<size_t>(cursor.imageWidth) +
                                         static_cast<size_t>(cursor.frame * cursor.frameWidth + column)];
                const uint32_t pixel = format.FromARGB8888(argb);
                std::memcpy(out + static_cast<size_t>(column) * bytesPerPixel, &pixel, bytesPerPixel);
            }
        }
        texture->UnlockSurface();
        uploadedIndex = currentIndex;
        uploadedFrame = cursor.frame;
    }

    platform::CGraphicsDevice& gfx = renderer->GetDevice()->Device();
    // Held until the function returns, so other holders of this lock never meet the states changed
    // below.
    std::lock_guard<std::recursive_mutex> displayLock(GetDisplayLock());
    // Remembers whether the scene was opened here, so that a scene the caller already had open is
    // not ended at the bottom.
    const bool began = !gfx.IsInScene() && gfx.BeginScene() == 0;
    if (!gfx.IsInScene())
        return;
    uint32_t saved[std::size(kSavedStates)] = {};
    for (size_t i = 0; i < std::size(kSavedStates); ++i)
        gfx.GetRenderState(kSavedStates[i], saved[i]);
    uint32_t savedStage[std::size(kSavedStageStates)] = {};
    for (size_t i = 0; i < std::size(kSavedStageStates); ++i)
        gfx.GetTextureStageState(0, kSavedStageStates[i], savedStage[i]);
    uint32_t savedStageOne = 0;
    gfx.GetTextureStageState(1, platform::TSS_COLOROP, savedStageOne);

    // With the depth test off the cursor covers whatever was drawn before it, and without depth
    // writes it leaves no trace in the depth buffer.
    gfx.SetRenderState(platform::RS_ZENABLE, 0);
    gfx.SetRenderState(platform::RS_ZWRITEENABLE, 0);
    gfx.SetRenderState(platform::RS_ALPHATESTENABLE, 0);
    gfx.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
    // As alpha is either 0 or full, this blend shows the background or the texel unmixed.
    gfx.SetRenderState(platform::RS_SRCBLEND, platform::BLEND_SRCALPHA);
    gfx.SetRenderState(platform::RS_DESTBLEND, platform::BLEND_INVSRCALPHA);
    gfx.SetRenderState(platform::RS_FOGENABLE, 0);
    gfx.SetRenderState(platform::RS_CULLMODE, 1);
    // Takes colour and alpha straight from the texture, so vertex colours do not tint the cursor;
    // disabling stage 1 keeps further textures out.
    gfx.SetTextureStageState(0, platform::TSS_COLOROP, platform::TOP_SELECTARG1);
    gfx.SetTextureStageState(0, platform::TSS_COLORARG1, platform::TA_TEXTURE);
    gfx.SetTextureStageState(0, platform::TSS_ALPHAOP, platform::TOP_SELECTARG1);
    gfx.SetTextureStageState(0, platform::TSS_ALPHAARG1, platform::TA_TEXTURE);
    gfx.SetTextureStageState(1, platform::TSS_COLOROP, platform::TOP_DISABLE);

    // Draws the whole texture at the unclipped place: position 100 with a hot spot of 16 gives
    // 83.5. The rectangles from Update are not used here.
    renderer->DrawPicture(texture, static_cast<float>(lastX - cursor.hotX) - kTexelCentre,
                          static_cast<float>(lastY - cursor.hotY) - kTexelCentre, 1.0f);

    for (size_t i = 0; i < std::size(kSavedStates); ++i)
        gfx.SetRenderState(kSavedStates[i], saved[i]);
    for (size_t i = 0; i < std::size(kSavedStageStates); ++i)
        gfx.SetTextureStageState(0, kSavedStageStates[i], savedStage[i]);
    gfx.SetTextureStageState(1, platform::TSS_COLOROP, savedStageOne);
    if (began)
        gfx.EndScene();
}

// The first update runs at once and is not counted in threadPasses.
void CCursorManager::ThreadMain() {
    Update();
    std::unique_lock<std::mutex> stopLock(stopMutex);
    while (!stopFlag) {
        // The wait answers true once a stop is requested, which ends the loop early, and false
        // when the pass time has run out.
        if (stopSignal.wait_for(stopLock, std::chrono::milliseconds(kThreadPassMs), [this] { return stopFlag; }))
            break;
        // Released during the update so that StopThread can set the flag at once and the thread
        // never holds both locks.
        stopLock.unlock();
        Update();
        threadPasses.fetch_add(1);
        stopLock.lock();
    }
}

CCursorManager& GetCursorManager() {
    static CCursorManager manager;
    return manager;
}

// Leaves clock and position unset, so the program's clock and the window's mouse position are
// used.
void LoadCursorSet(bool threaded, CMouseInput* mouse, int32_t small, bool placement) {
    CCursorManager::SSetup setup;
    setup.threaded = threaded;
    setup.mouse = mouse;
    setup.small = small != 0;
    setup.placement = placement;
    setup.images = GetTextureManager();
    CVisualizator3D& display = GetVisualizator();
    setup.renderer = &display;
    const CGameSettings& settings = GetGameSettings();
    setup.boundsWidth = settings.VideoWidth;
    setup.boundsHeight = settings.VideoHeight;
    // The render target's real size replaces the configured one when a device exists, since the
    // cursor is drawn in that target's pixels.
    if (display.HasDevice()) {
        if (const auto& target = display.GetDevice()->Device().GetRenderTarget()) {
            setup.boundsWidth = static_cast<int32_t>(target->Desc().width);
            setup.boundsHeight = static_cast<int32_t>(target->Desc().height);
        }
    }
    GetCursorManager().Start(setup);
}

// Stopping first frees the old pictures and texture before the new ones are read; Start alone
// would read first and stop afterwards.
void ReloadCursorSet(bool threaded, CMouseInput* mouse, int32_t small, bool placement) {
    GetCursorManager().Stop();
    LoadCursorSet(threaded, mouse, small, placement);
}
