/*
 * Runs the game's window from creation to shut-down: it answers messages, routes input, presents
 * frames, shows message boxes and plays listed movies. Messages enter through DispatchFrameMessage
 * or PumpMessages; both lead to WndProc, which hands what it does not settle to DefWindowProc, and
 * that may send a follow-up message back to WndProc. PresentFrame draws the interface, then the
 * statistics window, then the cursor, and last writes a movie frame when capture is on. The parts
 * meet in the application state: OnActivate sets windowActive, and PresentFrame draws nothing
 * while it is false.
 */
#include "app/Window.h"

#include "app/AppState.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "app/Statistics.h"
#include "audio/MoviePlayer.h"
#include "audio/SoundManager.h"
#include "core/Dib.h"
#include "core/FatalError.h"
#include "core/IniFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "render/PixelFormatInfo.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/MouseInput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

using namespace platform;

namespace {

// Handled beside WM_MOUSEWHEEL in DispatchFrameMessage, but here the whole wParam is one value,
// not two packed halves.
constexpr uint32_t kAltWheelMessage = 0xCC54;
// Slept by PresentFrame while no screen is current, so an idle loop makes at most about 20 rounds
// a second instead of spinning.
constexpr auto kNoScreenPause = std::chrono::milliseconds(50);

// Set while a fatal report shows its box: the display switch is skipped, so a
// failing switch cannot report itself again.
bool inFatalReport = false;

// The id is handed out at run time, so it cannot be a case label; WndProc compares it in its
// default branch. The static keeps the registration to one call.
uint32_t QueryCancelAutoPlayMessage() {
    static const uint32_t id = RegisterWindowMessage("QueryCancelAutoPlay");
    return id;
}

// The low half of wParam tells the kind of activation, the high half whether the window is
// minimised. The high half is tested first and wins: 0x00010001 counts as inactive although its
// low half is WA_ACTIVE.
int32_t OnActivate(uint32_t wParam) {
    SAppState& app = GetAppState();
    CVisualizator3D& display = GetVisualizator();
    CCursorManager& cursors = GetCursorManager();
    if (HiWord(wParam) != 0) {
        // A minimised window needs only the flags; the display mode, sound and window are left as
        // they are.
        app.windowActive = false;
        app.activationChanged = true;
        return 1;
    }
    switch (LoWord(wParam)) {
    case WA_INACTIVE: {
        app.windowActive = false;
        app.activationChanged = true;
        cursors.SetSuspended(0);
        // The desktop's mode comes back before the window is minimised. A failure throws from
        // here, when windowActive is already false but the sounds are not yet paused.
        if (display.IsFullScreen()) {
            const int32_t result = display.RestoreDisplayMode();
            if (result != 0)
                throw new CDXException(static_cast<uint32_t>(result), "Can't restore display mode.\n");
        }
        if (app.mouseInput != nullptr)
            app.mouseInput->Reacquire(false);
        GetSoundManager().PauseAll();
        GetGameWindow().Minimise();
        return 1;
    }
    case WA_ACTIVE:
    case WA_CLICKACTIVE:
        app.windowActive = true;
        app.activationChanged = true;
        // The window is restored first, and only then the surfaces of a full-screen display and
        // the cursor set that depends on them.
        GetGameWindow().Restore();
        if (app.mouseInput != nullptr)
            app.mouseInput->Reacquire(true);
        if (display.IsFullScreen()) {
            display.RestoreSurfaces();
            // Only a started cursor set is reloaded; start-up loads it later.
            if (cursors.IsRunning())
                ReloadCursorSet(cursors.IsThreaded(), app.mouseInput, 0, cursors.IsHardware());
        }
        cursors.SetSuspended(1);
        GetSoundManager().ResumeAll();
        GetInterface3D().ResetInput();
        return 1;
    default:
        return 1;
    }
}

int32_t OnSysCommand(uint32_t wParam, int32_t lParam) {
    // Windows uses the low four bits of a system command for itself, so they are masked off before
    // comparing: 0xF012 becomes 0xF010.
    switch (wParam & 0xFFF0) {
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
    case SC_TASKLIST:
        Log(ELogChannel::Console) << "switch task" << std::endl;
        return DefWindowProc(WM_SYSCOMMAND, wParam, lParam);
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
        return 0;
    default:
        return DefWindowProc(WM_SYSCOMMAND, wParam, lParam);
    }
}

// Shared by ShowMessageBox and FatalBox. The cursor's state is read before anything changes it and
// put back after the box closes, so a caller with a hidden cursor gets it back hidden.
int32_t ShowBox(const std::string& text, uint32_t style, bool printText) {
    const bool cursorShown = CWindow::IsCursorShown();
    CVisualizator3D& display = GetVisualizator();
    // In full screen the GDI surface must be the visible one, or a box drawn there would stay out
    // of sight.
    if (display.IsFullScreen() && !inFatalReport) {
        display.lastResult = display.FlipToGDISurface();
        if (display.lastResult != 0)
            ReportFatalHResult(static_cast<uint32_t>(display.lastResult), "Can't flip to GDI surface.\n");
    }
    CWindow::ShowCursor(true);
    // Before the window is created there is nothing to own the box, so early start-up messages
    // appear without an owner.
    const CWindow* owner = GetGameWindow().IsCreated() ? &GetGameWindow() : nullptr;
    const int32_t result = platform::ShowMessageBox(text, GetAppState().caption, style, owner, printText);
    CWindow::ShowCursor(cursorShown);
    return result;
}

void FatalBox(const std::string& text) {
    // Must be set before ShowBox, which reads it to decide on the flip. Nothing here clears it
    // again, so later boxes skip the flip too.
    inFatalReport = true;
    // The fatal report printed the text already.
    ShowBox(text, MB_ICONERROR | MB_OK, false);
}

void WriteMovieFrame() {
    SAppState& app = GetAppState();
    const std::string name = MovieFrameFileName(app.captureFolder, app.captureFrameNumber);
    std::unique_ptr<CDib> dib;
    {
        // The lock covers just the capture and the building of the bitmap. The file is written
        // after it is released, so a slow disk does not hold up other users of the display.
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        std::vector<std::byte> pixels;
        SSurfacePixels surface;
        if (GetVisualizator().CaptureDisplaySurface(pixels, surface))
            dib = CDib::FromSurface(surface);
    }
    if (!dib)
        ReportFatalError("Can't capture the screen for movie frame \"%s\".\n", name.c_str());
    // A frame that cannot be written ends the capture, not the game: the
    // frames written so far stay, and the player is told once.
    std::ofstream file(ResolveDataPath(name), std::ios::binary | std::ios::trunc);
    if (!file || dib->Write(file) == 0) {
        Log(ELogChannel::All) << "Can't write movie frame \"" << name << "\"; capture stops" << std::endl;
        app.captureOn = false;
        ShowMessageBox("write error", MB_OK | MB_ICONERROR);
        return;
    }
    // Counted only after a successful write. If frame 12 fails, the number stays 12, and a capture
    // resumed from there leaves no gap in the file names.
    ++app.captureFrameNumber;
}

// The statistics window on the screen: its picture goes into a texture of the
// renderer's texture manager after each redraw and is drawn at the window's
// top-left every frame while shown. The texture goes when the picture does
// (hidden, moved, destroyed). Without a texture manager (no client world yet)
// the window shows as its black backdrop only.
constexpr uint8_t kStatisticsBackdropAlpha = 0xFF;
constexpr float kTexelCentre = 0.5f;

// The fields belong together: texture was made by manager, and uploadedRedraw speaks of that
// texture alone. ReleaseStatisticsTexture therefore resets all three at once.
struct SStatisticsTexture {
    // Only compared with the renderer's present manager, never called through, since it may no
    // longer exist.
    CTextureManager* manager = nullptr;
    CTexture* texture = nullptr; // one reference held
    // The redraw whose picture the texture holds; none before the first upload.
    std::optional<uint32_t> uploadedRedraw;
};

SStatisticsTexture& StatisticsTexture() {
    static SStatisticsTexture held;
    return held;
}

// Takes no arguments because it also serves as the handler given to SetSurfaceReleasedHandler.
// Calling it with nothing held changes nothing, so callers need not check first.
void ReleaseStatisticsTexture() {
    SStatisticsTexture& held = StatisticsTexture();
    // A manager that is no longer the renderer's may be gone: its textures are
    // its own to free, so the texture is only let go of.
    if (held.texture != nullptr && GetTextureManager() == held.manager)
        CBaseObject::ReleaseAndClear(held.texture);
    held = {};
}

// Copies the picture into the texture in the texture's own pixel format.
bool UploadStatisticsPicture(CTexture& texture, std::span<const uint32_t> picture, uint32_t width, uint32_t height) {
    CPixelFormatInfo format;
    const uint32_t bytesPerPixel = texture.pixelFormat.bitCount / 8;
    // A converted pixel is a 4-byte value, so formats wider than that cannot be copied from it.
    // The picture must hold exactly width * height pixels, or the index in the loop would run past
    // its end.
    if (format.Set(&texture.pixelFormat) == 0 || bytesPerPixel == 0 || bytesPerPixel > 4 ||
        picture.size() != static_cast<size_t>(width) * height)
        return false;
    SLockedSurface locked;
    texture.LockSurface(locked);
    // A larger texture is accepted and filled from its top-left corner; a smaller one is refused.
    // The answer is kept in a variable, not returned at once, so that UnlockSurface follows in
    // both cases.
    const bool fits = locked.width >= width && locked.height >= height;
    if (fits) {
        for (uint32_t row = 0; row < height; ++row) {
            // Rows are pitch bytes apart, which may be more than the pixels take up, so the start
            // of a row cannot be worked out from the width.
            std::byte* out = locked.bits + static_cast<ptrdiff_t>(row) * locked.pitch;
            for (uint32_t column = 0; column < width; ++column) {
                const uint32_t pixel = format.FromARGB8888(picture[static_cast<size_t>(row) * width + column]);
                // Copies the low bytes of the value on a little-endian machine. With 16 bits a
                // pixel, column 10 is written as two bytes at offset 20 of the row.
                std::memcpy(out + static_cast<size_t>(column) * bytesPerPixel, &pixel, bytesPerPixel);
            }
        }
    }
    texture.UnlockSurface();
    return fits;
}

// The texture holding the statistics picture as last redrawn; null when it cannot be had.
CTexture* StatisticsPictureTexture(CStatistics& statistics) {
    SStatisticsTexture& held = StatisticsTexture();
    CTextureManager* manager = GetTextureManager();
    // Done before the null test below, so a texture is let go of even when the renderer has no
    // manager now.
    if (held.manager != manager)
        ReleaseStatisticsTexture();
    if (manager == nullptr || manager->GetDevice() == nullptr)
        return nullptr;
    const CStatistics::SRect& rect = statistics.GetWindowRect();
    // Clamped before the cast: a width of -1 would otherwise become 4294967295.
    const auto width = static_cast<uint32_t>(std::max(rect.Width(), 0));
    const auto height = static_cast<uint32_t>(std::max(rect.Height(), 0));
    if (width == 0 || height == 0)
        return nullptr;
    // The upload fills the texture at the window's exact size, so a resized window needs a new
    // one.
    if (held.texture != nullptr && (held.texture->GetWidth() != width || held.texture->GetHeight() != height))
        ReleaseStatisticsTexture();
    if (held.texture == nullptr) {
        // 1555 keeps the shadow's dark grey apart from the black fill.
        CTexture* made = manager->CreateBlankTexture(width, height, CTextureManager::kKindBlank1555);
        if (made == nullptr)
            return nullptr;
        // This is the reference that ReleaseAndClear gives back later; without it the texture
        // could be freed while still held here.
        ++made->refCount;
        held.manager = manager;
        held.texture = made;
        statistics.SetSurfaceReleasedHandler(ReleaseStatisticsTexture);
    }
    // An empty uploadedRedraw differs from every count, so a new texture is always filled. After
    // that, a picture redrawn for the 7th time is copied once and reused until the count reaches
    // 8.
    if (held.uploadedRedraw != statistics.GetRedrawCount()) {
        if (!UploadStatisticsPicture(*held.texture, statistics.GetPicture(), width, height)) {
            // Dropping the texture makes the next frame start over with a new one; for this frame
            // the caller draws the backdrop.
            ReleaseStatisticsTexture();
            return nullptr;
        }
        held.uploadedRedraw = statistics.GetRedrawCount();
    }
    return held.texture;
}

// Called inside the scene after the interface's own drawing, so the window lies on top of it.
void DrawStatisticsWindow(CVisualizator3D& display) {
    CStatistics& statistics = GetStatistics();
    if (!statistics.IsShown()) {
        ReleaseStatisticsTexture();
        return;
    }
    const CStatistics::SRect& rect = statistics.GetWindowRect();
    if (CTexture* picture = StatisticsPictureTexture(statistics)) {
        // Pixel centres lie on whole screen coordinates: half a pixel up and
        // left puts each texel's centre on its pixel's, so the filter keeps
        // the text's pixels as they were drawn.
        display.DrawPicture(picture, static_cast<float>(rect.left) - kTexelCentre,
                            static_cast<float>(rect.top) - kTexelCentre, 1.0f);
        return;
    }
    display.DrawRect(rect.left, rect.top, rect.right, rect.bottom, kStatisticsBackdropAlpha, false);
}

uint32_t FrameTime() {
    return ProgramClock().Now();
}

} // namespace

CWindow& GetGameWindow() {
    static CWindow window;
    return window;
}

bool ActivateRunningInstance() {
    // Static, so the object that holds the lock outlives this call.
    static CSingleInstance instance;
    const CSingleInstance::EResult result =
        instance.Acquire(CSingleInstance::DefaultLockFile(GetAppState().windowClassName));
    if (result == CSingleInstance::EResult::Second) {
        instance.SignalOwner();
        return true;
    }
    // The lock could not be tested at all. The player is told, and the game starts as if it were
    // the first copy.
    if (result == CSingleInstance::EResult::Unknown) {
        const std::string lock =
            instance.GetFile().empty() ? "(no settings folder)" : '"' + instance.GetFile().string() + '"';
        ReportSettingsProblem("The single-instance lock " + lock + " cannot be used (" + instance.GetError().message() +
                              "): a second copy of the game will not be noticed");
    }
    // Reached by the first copy and by one whose lock is unusable; a second copy has returned
    // already.
    CSingleInstance::InstallRaiseHandler();
    return false;
}

bool CreateGameWindow(const CGameSettings& settings) {
    return GetGameWindow().Create(GetAppState().caption, settings.VideoWidth, settings.VideoHeight,
                                  settings.FullScreen != 0);
}

void DestroyGameWindow() {
    GetGameWindow().Destroy();
}

// Besides real messages it gets made-up ones: DefWindowProc sends WM_SYSCOMMAND, WM_CLOSE and
// WM_DESTROY, and DispatchFrameMessage sends WM_ACTIVATE for Alt+Tab.
int32_t WndProc(uint32_t message, uint32_t wParam, int32_t lParam) {
    switch (message) {
    case WM_DESTROY:
        if (GetAppState().quitAllowed)
            PostQuitMessage(0);
        return 1;
    case WM_ACTIVATE:
        return OnActivate(wParam);
    // Nothing is drawn on request; the picture comes from PresentFrame.
    case WM_PAINT:
        return 1;
    case WM_SETCURSOR:
        // PresentFrame draws the game's own cursor, so the system's is hidden; ShowBox shows it
        // while a box is open.
        CWindow::ShowCursor(false);
        return 1;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam, lParam);
    default:
        // The range test comes first and spares ordinary messages the lookup. Answering 1 to this
        // message tells Windows to cancel AutoPlay.
        if (message >= kFirstRegisteredMessage && message == QueryCancelAutoPlayMessage())
            return 1;
        return DefWindowProc(message, wParam, lParam);
    }
}

// Closing takes several passes through here. Alt+F4 becomes SC_CLOSE, which returns by way of
// OnSysCommand and becomes WM_CLOSE, which becomes WM_DESTROY, where WndProc posts the quit
// message if quitting is allowed.
int32_t DefWindowProc(uint32_t message, uint32_t wParam, int32_t lParam) {
    switch (message) {
    case WM_CLOSE:
        // The window itself stays until shut-down: while quitting is not
        // allowed the game must keep a window to run in.
        WndProc(WM_DESTROY, 0, 0);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (static_cast<uint32_t>(lParam) & kKeyAltBit) != 0)
            return WndProc(WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return WndProc(WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            GetGameWindow().Minimise();
            return 0;
        case SC_RESTORE:
            GetGameWindow().Restore();
            return 0;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

int32_t DispatchFrameMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    CInterface3D& ui = GetInterface3D();
    // Runs before each message and, through routed, once more after each one given to the
    // interface. Messages that fall through to WndProc get only this first run.
    ui.ProcessCloseAll();
    const auto routed = [&ui] {
        ui.ProcessCloseAll();
        return 1;
    };
    const auto key = static_cast<int32_t>(wParam);
    const int32_t repeat = LoWord(static_cast<uint32_t>(lParam));
    // For lParam 0xC01E0001 the repeat count is 1 and the flags are 0xC01E, which the cast turns
    // into -16354. Key releases have the top bit set, so their flags are negative.
    const int32_t keyFlags = static_cast<int16_t>(HiWord(static_cast<uint32_t>(lParam)));
    // Mouse messages pack the position in the same parameter: 0x00C80140 is x 320, y 200.
    const int32_t x = LoWord(static_cast<uint32_t>(lParam));
    const int32_t y = HiWord(static_cast<uint32_t>(lParam));
    const auto mouseFlags = static_cast<int32_t>(wParam);
    const bool altBit = (static_cast<uint32_t>(lParam) & kKeyAltBit) != 0;

    switch (message) {
    case WM_KEYDOWN:
        ui.OnKeyDown(key, repeat, keyFlags);
        return routed();
    case WM_KEYUP:
        ui.OnKeyUp(key, repeat, keyFlags);
        return routed();
    case WM_CHAR:
        ui.OnChar(key, repeat, keyFlags);
        return routed();
    case WM_SYSKEYDOWN:
        // Asks for the quit directly instead of taking the close route of DefWindowProc. Other
        // system keys go to the interface like plain ones.
        if (wParam == VK_F4 && altBit)
            RequestQuit(0);
        else
            ui.OnKeyDown(key, repeat, keyFlags);
        return routed();
    case WM_SYSKEYUP:
        Log(ELogChannel::Console) << wParam << ":" << lParam << std::endl;
        // The made-up activation message carries the minimised state in its high half. A visible
        // window thus goes through the full deactivation, while one already minimised only has its
        // flags set.
        if (wParam == VK_TAB && altBit)
            WndProc(WM_ACTIVATE, MakeLong(WA_INACTIVE, GetGameWindow().IsMinimised() ? 1 : 0), 0);
        else
            ui.OnKeyUp(key, repeat, keyFlags);
        return routed();
    case WM_MOUSEMOVE:
        ui.OnMouseMove(mouseFlags, x, y);
        return routed();
    case WM_LBUTTONDOWN:
        ui.OnLButtonDown(mouseFlags, x, y);
        return routed();
    case WM_LBUTTONUP:
        ui.OnLButtonUp(mouseFlags, x, y);
        return routed();
    case WM_LBUTTONDBLCLK:
        ui.OnLButtonDblClk(mouseFlags, x, y);
        return routed();
    case WM_RBUTTONDOWN:
        ui.OnRButtonDown(mouseFlags, x, y);
        return routed();
    case WM_RBUTTONUP:
        ui.OnRButtonUp(mouseFlags, x, y);
        return routed();
    case WM_RBUTTONDBLCLK:
        ui.OnRButtonDblClk(mouseFlags, x, y);
        return routed();
    case WM_MOUSEWHEEL:
        ui.OnMouseWheel(LoWord(wParam), HiWord(wParam), x, y);
        return routed();
    case kAltWheelMessage:
        ui.OnMouseWheel(0, static_cast<int32_t>(wParam), x, y);
        return routed();
    default:
        return WndProc(message, wParam, lParam);
    }
}

void PumpMessages() {
    SMessage message;
    while (PeekMessage(message, false)) {
        // The quit message stays for the main loop; a modal loop must not swallow it.
        if (message.message == WM_QUIT)
            return;
        // Removes the message just looked at, before it is handled, so a handler that pumps
        // messages itself does not meet it again.
        PeekMessage(message, true);
        // Goes past DispatchFrameMessage, so plain key and mouse messages end in DefWindowProc
        // with 0 and do not reach the interface from here.
        WndProc(message.message, message.wParam, message.lParam);
    }
}

void PresentFrame(bool flip, bool draw2D) {
    SAppState& app = GetAppState();
    CInterface3D& ui = GetInterface3D();
    CVisualizator3D& display = GetVisualizator();
    if (!app.windowActive || !ui.IsDrawingEnabled())
        return;
    if (!ui.HasCurrentScreen()) {
        std::this_thread::sleep_for(kNoScreenPause);
        return;
    }
    // Without a scene the whole frame is dropped: no flip, no screenshot and no movie frame.
    if (!display.BeginScene())
        return;
    ui.Draw();
    DrawStatisticsWindow(display);
    display.EndScene();
    if (draw2D)
        ui.DrawSurfaces(FrameTime());
    // Asked again because the interface's drawing has run since the first test and may have
    // changed the answer.
    if (flip && app.windowActive && ui.IsDrawingEnabled()) {
        CCursorManager& cursors = GetCursorManager();
        // Held from drawing the cursor until the flip is done, so other users of the lock cannot
        // change it in between. It is released before a failed flip is reported.
        cursors.Lock();
        cursors.Draw();
        // Has to be set before Present: the pending screenshot and the movie frame are taken after
        // the flip and need the copy.
        display.SetKeepVisibleCopy(app.captureOn || ui.IsScreenshotPending());
        const int32_t result = display.Present();
        cursors.Unlock();
        if (result != 0)
            ReportFatalError("Can't flip render surface");
        ui.WritePendingScreenshot();
    }
    if (app.captureOn)
        WriteMovieFrame();
}

int32_t ShowMessageBox(const std::string& text, uint32_t style) {
    return ShowBox(text, style, true);
}

// Fatal reports get FatalBox, not ShowMessageBox, so they skip the display flip and do not print
// their text twice.
void InstallFatalMessageBox() {
    platform::SetMessageBoxThread();
    SetFatalMessageBox(&FatalBox);
}

std::vector<std::string> ReadMovieList(const std::string& section) {
    CIniFile ini;
    // The path is joined as it stands, so WorkPath must end with a separator.
    ini.SetFile(GetGameSettings().WorkPath + "config\\movie.ini");
    std::vector<std::string> names;
    ini.GetList(section, "movies", names, ',');
    return names;
}

void PlayMovies(const std::string& section, bool clearBefore, bool clearAfter, bool stopSounds, bool /*lastFlag*/) {
    const std::vector<std::string> names = ReadMovieList(section);
    CVisualizator3D& display = GetVisualizator();
    if (clearBefore) {
        // Locked for the fill alone and released before PlayMovie runs.
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        display.FillBlack();
    }
    for (const std::string& name : names) {
        // A blank entry between two commas names no movie.
        if (name.empty())
            continue;
        PlayMovie(GetGameSettings().CdRomPath + "Movies\\" + name, true, false, stopSounds);
        // Applies after each movie, not just the last, so the screen is black between two movies
        // as well.
        if (clearAfter) {
            std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
            display.FillBlack();
        }
    }
}

std::string MovieFrameFileName(const std::string& folder, int32_t frameNumber) {
    // The precision pads to four digits but does not cut: 7 gives "shot0007.bmp", 12345 gives
    // "shot12345.bmp". The longest 32-bit number takes 11 characters and the final zero, so 16 are
    // enough.
    char number[16];
    std::snprintf(number, sizeof number, "%.4d", frameNumber);
    return folder + "shot" + number + ".bmp";
}
