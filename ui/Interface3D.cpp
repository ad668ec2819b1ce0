/*
 * Runs the root of the interface: a stack of screens of which only the top one is updated and
 * drawn, plus the chat, console, statistics window, frame-rate readout and fader around it.
 * SetScreen replaces the whole stack, PushScreen covers the top screen, and CloseTopScreen only
 * records a request that the next Update carries out. Update, Draw and DrawSurfaces do the work of
 * a frame, in that they settle pending closes, draw the scene and then lay the surfaces over it.
 * They share backgroundState: 0 no snapshot, 1 a darkened one wanted, 2 the darkened one in use, 3
 * a plain one wanted, 4 the plain one in use. Create must come before any of this shows, and
 * Shutdown undoes it.
 */
#include "ui/Interface3D.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "audio/SoundManager.h"
#include "core/FatalError.h"
#include "core/TextManager.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "render/Visualizator3D.h"
#include "screens/BattleScreen.h"
#include "screens/CampScreen.h"
#include "screens/CreditsScreen.h"
#include "screens/MainMenuScreen.h"
#include "screens/TutorialScreen.h"
#include "screens/WorldViewScreen.h"
#include "screens/SettlementScreen.h"
#include "screens/ExchangeScreen.h"
#include "server/WorldAccess.h"
#include "ui/ChatWindow.h"
#include "ui/ConsoleWindow.h"
#include "ui/ControlSounds.h"
#include "ui/CursorManager.h"
#include "ui/I3DSurface.h"
#include "ui/InterfaceScreen.h"
#include "ui/KeyBindings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int32_t kCursorDefault = 0;
constexpr int32_t kCursorWait = 3;
constexpr uint32_t kFpsRefreshMs = 400;
constexpr const char* kTutorialFile = "config\\tutorial.ini";

uint32_t NowMs() {
    return platform::ProgramClock().Now();
}

// Every interface sound: priority 1000, volume 100, centred.
int32_t PlayRootSound(const std::string& fileName, bool loop) {
    SSoundParams params;
    params.sampleName = fileName;
    params.priority = 1000;
    params.volume = 100;
    params.pan = 0;
    params.loop = loop;
    return GetSoundManager().PlaySound(params);
}

} // namespace

CInterface3D::CInterface3D() : codePage(std::make_unique<platform::CCodePage>()) {}

// The global root goes at exit, after the sink and statistics stores it
// registered with may already be gone; Shutdown is where it detaches.
CInterface3D::~CInterface3D() = default;

// Brings the root to its starting state, also after an earlier Shutdown, so each leftover flag,
// screen and snapshot is cleared here. The display and the fonts are set up before the windows and
// surfaces that are built for this root.
void CInterface3D::Create(CVisualizator3D& device) {
    display = &device;
    TakeScreenSize(device);
    SetCodePage(CodePageOfCharSet(GetGameSettings().FontCharSet));
    CreateFonts();
    // Keyboard layouts: the platform switches none, so the layout in use stays.
    GetKeyBindings().Load();

    console = std::make_unique<CConsoleWindow>(*this);
    // The lambda looks up consoleHandler at each line typed, so a handler set or replaced after
    // Create still takes effect; without one the line is dropped.
    console->SetCommandHandler([this](const std::string& line) {
        if (consoleHandler)
            consoleHandler(line);
    });
    GetStatistics().CreateWindow(this);
    chat = std::make_unique<CChatWindow>(*this);
    fader = CScreenFader();
    capturedHandler = nullptr;
    screens.clear();
    background.reset();
    stashedBackground.reset();
    thumbnail.clear();
    backgroundState = 0;
    closeTopRequested = false;
    closeAllRequested = false;
    ClearModifiers();
    doubleClick = false;
    rightButtonDown = false;
    ClearSavedPanelState();
    // Must be set before the readout is restored below, because SetFpsVisible makes its surface
    // only once the root is created.
    created = true;
    drawingEnabled = true;

    LoadTutorialPages();
    saved.queuedTutorialPage = 0;
    fpsSurface.reset();
    if (fpsWanted)
        SetFpsVisible(true);
    fpsTime = NowMs();
    frameCount = 0;
    disconnectWatch = false;
    // The sink holds a pointer to this root, so Shutdown has to take it off again.
    SetLogConsoleSink([this](const std::string& text) { ConsolePrint(text); });
    // The controls' clicks are interface sounds too.
    SetControlSoundPlayer([](const std::string& fileName) { PlayRootSound(fileName, false); });
}

// Does its work once per Create: a second call finds created false and only clears screenPresent.
// Screens close first, while the chat, console and fonts they may use still exist, and the
// tutorial pages are saved before the log sink goes, so a failed write can still be reported
// there.
void CInterface3D::Shutdown() {
    if (!created) {
        screenPresent = false;
        return;
    }
    SelectCursor(kCursorWait);
    PopAllScreens();
    SaveTutorialPages();
    SetLogConsoleSink({});
    fpsSurface.reset();
    notice.reset();
    background.reset();
    stashedBackground.reset();
    thumbnail.clear();
    backgroundState = 0;
    GetStatistics().DestroyWindow();
    chat.reset();
    console.reset();
    GetKeyBindings().Save();
    ReleaseFonts();
    created = false;
    closeAllRequested = false;
    closeTopRequested = false;
}

// ---- Shell services ----

void CInterface3D::SelectCursor(int32_t id) {
    GetCursorManager().SelectCursor(id);
}

void CInterface3D::PumpMessages() {
    if (shell.pumpMessages)
        shell.pumpMessages();
}

void CInterface3D::PresentFrame(bool present, bool drawSurfaces) {
    if (shell.presentFrame)
        shell.presentFrame(present, drawSurfaces);
}

void CInterface3D::PlayMovies(const std::string& section) {
    if (shell.playMovies)
        shell.playMovies(section);
}

// Without the hook the game counts as a local one, which lets PushScreen pause the server.
bool CInterface3D::IsNetworkGame() const {
    return shell.isNetworkGame ? shell.isNetworkGame() : false;
}

// ---- Screen stack ----

CInterfaceScreen* CInterface3D::GetTopScreen() const {
    return screens.empty() ? nullptr : screens.back().get();
}

void CInterface3D::ClearModifiers() {
    ctrlDown = false;
    shiftDown = false;
    altDown = false;
}

// Needs a non-empty stack; each caller checks. The screen object lives until this method returns,
// so its Reset and OnClose still run on a whole object. The screen below is not told anything
// here: CloseTopNow does that.
void CInterface3D::PopTopScreen() {
    // The screen leaves the stack before it is told to close, so that
    // anything it does while closing sees the screen below as the top.
    std::unique_ptr<CInterfaceScreen> screen = std::move(screens.back());
    screens.pop_back();
    screen->Reset();
    screen->OnClose();
    // The handler holding the mouse may belong to the screen about to be destroyed, and the
    // pointer would then dangle.
    if (capturedHandler != nullptr)
        capturedHandler = nullptr;
}

// Closes from the top down without reactivating the screens in between or passing them a result.
// Unlike CloseAllScreens it resets the whole input state and leaves the cursor to the caller.
void CInterface3D::PopAllScreens() {
    while (!screens.empty())
        PopTopScreen();
    ResetInput();
    PumpMessages();
    screenPresent = false;
}

void CInterface3D::CloseAllScreens() {
    SelectCursor(kCursorWait);
    while (!screens.empty())
        PopTopScreen();
    ClearModifiers();
    PumpMessages();
    screenPresent = false;
}

void CInterface3D::ProcessCloseAll() {
    ++closeAllCount;
    if (!closeAllRequested)
        return;
    // Cleared before closing, so that a request raised by a screen while it closes is kept for the
    // next pass.
    closeAllRequested = false;
    CloseAllScreens();
}

void CInterface3D::SetRenderStates() {
    if (display == nullptr || !display->HasDevice())
        return;
    platform::CGraphicsDevice& gfx = display->GetDevice()->Device();
    gfx.SetRenderState(platform::RS_ALPHABLENDENABLE, 1);
    gfx.SetRenderState(platform::RS_ALPHATESTENABLE, 1);
    gfx.SetRenderState(platform::RS_SRCBLEND, platform::BLEND_SRCALPHA);
    gfx.SetRenderState(platform::RS_DESTBLEND, platform::BLEND_INVSRCALPHA);
    gfx.SetRenderState(platform::RS_ALPHAREF, 0x80);
}

void CInterface3D::PutOnStack(std::unique_ptr<CInterfaceScreen> screen) {
    // Taken before the move: the pointer changes owner but the screen object stays where it is, so
    // the reference remains valid.
    CInterfaceScreen& shown = *screen;
    screens.push_back(std::move(screen));
    SetRenderStates();
    screenPresent = true;
    // The screen is already on the stack here, so GetTopScreen answers the new screen during its
    // own activation.
    shown.OnActivate();
    PumpMessages();
    // Comes after the pumping, since messages handled there may have set a capture.
    capturedHandler = nullptr;
    SelectCursor(kCursorDefault);
}

void CInterface3D::SetScreen(std::unique_ptr<CInterfaceScreen> screen) {
    // A pending request is settled now; left standing, it would make the next Update or Draw close
    // the screen that is being set.
    if (closeAllRequested) {
        closeAllRequested = false;
        CloseAllScreens();
    }
    SelectCursor(kCursorWait);
    background.reset();
    stashedBackground.reset();
    backgroundState = 0;
    // The pause state kept for a covered screen means nothing once the stack is replaced, so the
    // new bottom screen starts with the server running.
    savedServerPause = 0;
    CWorldAccess::SetServerPaused(0);
    PopAllScreens();
    // PutOnStack dereferences the screen, so this check has to stay in front of it.
    if (!screen)
        ReportFatalError("Cannot activate NULL interface screen\n");
    PutOnStack(std::move(screen));
}

// Covers the top screen with another. A plain capture (not grey) is taken at any depth; a grey one
// only when a single screen is being covered, so deeper grey pushes keep the snapshot already in
// use. Both are taken by presenting a frame while the old screen is still on top, before it is
// reset and made inactive.
void CInterface3D::PushScreen(std::unique_ptr<CInterfaceScreen> screen, bool captureBackground, bool greyBackground) {
    SelectCursor(kCursorWait);
    if (captureBackground && !greyBackground) {
        backgroundState = 3;
        PresentFrame(false, true);
    }
    // Only the first cover saves and sets the pause. With the server running, the first push saves
    // 0 and pauses; a second push sees two screens and leaves the saved 0 alone, so CloseTopNow
    // restores 0 when one screen remains.
    if (screens.size() == 1) {
        savedServerPause = CWorldAccess::IsServerPaused();
        if (!IsNetworkGame())
            CWorldAccess::SetServerPaused(1);
        if (captureBackground && greyBackground) {
            backgroundState = 1;
            PresentFrame(false, true);
        }
    }
    ClearModifiers();
    if (CInterfaceScreen* top = GetTopScreen()) {
        top->Reset();
        top->SetActive(false);
    }
    if (!screen)
        ReportFatalError("Cannot activate NULL interface screen\n");
    PutOnStack(std::move(screen));
}

// A null screen is ignored here, while SetScreen treats it as fatal.
void CInterface3D::ActivateScreen(std::unique_ptr<CInterfaceScreen> screen) {
    if (screen)
        SetScreen(std::move(screen));
}

// Opens the screen a server number names, replacing the whole stack. 0 asks for nothing, and the
// number is checked before it is cast to the enumeration; one that passes the check but has no
// case is logged and the current screens stay.
void CInterface3D::ActivateScreen(int32_t screenNumber) {
    if (screenNumber == 0)
        return;
    if (!IsServerScreenNumber(screenNumber)) {
        Log(ELogChannel::Console) << "Screen number " << screenNumber << " from the server is no screen; ignored"
                                  << std::endl;
        return;
    }
    switch (static_cast<EScreenId>(screenNumber)) {
    case EScreenId::Battle:
        SetScreen(std::make_unique<CBattleScreen>(*this));
        return;
    case EScreenId::MainMenu:
        SetScreen(std::make_unique<CMainMenuScreen>(*this));
        return;
    case EScreenId::Credits:
        // The outro after the end of the game: it ends the game when done.
        SetScreen(std::make_unique<CCreditsScreen>(*this, false, CCreditsScreen::kOutroTag));
        return;
    case EScreenId::WorldView:
        SetScreen(std::make_unique<CWorldViewScreen>(*this));
        return;
    case EScreenId::Base:
        SetScreen(std::make_unique<CBaseScreen>(*this));
        return;
    case EScreenId::Exchange:
        SetScreen(std::make_unique<CExchangeScreen>(*this));
        return;
    case EScreenId::Camp:
        SetScreen(std::make_unique<CCampScreen>(*this, false));
        return;
    default:
        Log(ELogChannel::Console) << "screen " << screenNumber << " is not built" << std::endl;
        return;
    }
}

// Only records the wish, so a screen can ask for its own closing from inside one of its methods
// without being destroyed while that method runs. Several calls before the next Update close one
// screen, with the last result code.
void CInterface3D::CloseTopScreen(int32_t resultCode) {
    closeResultCode = resultCode;
    closeTopRequested = true;
}

void CInterface3D::CloseTopNow() {
    // The flag is cleared and the code copied first, because OnChildClosed below may call
    // CloseTopScreen again and overwrite both.
    closeTopRequested = false;
    const int32_t resultCode = closeResultCode;
    SelectCursor(kCursorWait);
    ClearModifiers();
    if (!screens.empty())
        PopTopScreen();
    PumpMessages();
    // The closed screen had a plain snapshot, so the one it displaced returns. A tutorial over a
    // greyed dialog goes from 4 back to 2; a tutorial over the bottom screen had nothing stashed
    // and goes to 0.
    if (backgroundState == 4) {
        background = std::move(stashedBackground);
        backgroundState = background ? 2 : 0;
        if (background)
            background->SetResident(true);
    }
    // With one screen left nothing is covered any more: the snapshots go and the server gets back
    // the pause state saved by the first push.
    if (screens.size() == 1) {
        background.reset();
        thumbnail.clear();
        backgroundState = 0;
        if (!IsNetworkGame())
            CWorldAccess::SetServerPaused(savedServerPause);
        savedServerPause = 0;
    }
    // The stack, background and pause are already restored here, so the screen may open or close
    // others from OnChildClosed.
    if (CInterfaceScreen* top = GetTopScreen()) {
        top->SetActive(true);
        top->OnChildClosed(resultCode);
    }
    // The remaining screens are not closed here but by the request, which Update handles after its
    // closing loop.
    if (resultCode == CInterfaceScreen::kResultLeaveSession) {
        closeAllRequested = true;
        if (shell.leaveSession)
            shell.leaveSession();
    }
    capturedHandler = nullptr;
    SelectCursor(kCursorDefault);
}

void CInterface3D::Update() {
    // A screen that closes itself again from OnChildClosed is closed here too.
    while (closeTopRequested)
        CloseTopNow();

    // The request stays up until the top screen reports success, so a screen that can't save now
    // is simply asked again at the next Update.
    if (autosaveRequested && !screens.empty() && GetTopScreen()->TryAutosave())
        autosaveRequested = false;

    if (closeAllRequested) {
        closeAllRequested = false;
        SelectCursor(kCursorWait);
        PopAllScreens();
    }

    // The cursor's state is brought up to the pointer's latest position
    // first: the battle screen picks what lies under the mouse from this
    // position every frame, and an older one would put back the cursor of
    // the ground where the pointer no longer is (over an enemy the attack
    // cursor would not show).
    GetCursorManager().Update();
    GetCursorManager().GetLastPosition(mouse.x, mouse.y);

    bool lost = false;
    if (disconnectWatch && IsNetworkGame()) {
        // State 2 is the connected one; without the hook the connection counts as standing.
        const int32_t state = shell.connectionState ? shell.connectionState() : 2;
        lost = state != 2;
    }
    if (lost) {
        // Switched off before the box is pushed, or each following Update would push another.
        disconnectWatch = false;
        PushScreen(MakeDisconnectBox(*this), true, true);
    } else if (CInterfaceScreen* top = GetTopScreen()) {
        top->Update();
    }

    if (chat)
        chat->Update();
}

// Draws the scene part of the frame: the snapshot lies under the top screen and the fader over
// both. In state 3 the old snapshot is still drawn, so it becomes part of the new one.
int CInterface3D::Draw() {
    ++drawCount;
    if (closeAllRequested) {
        closeAllRequested = false;
        SelectCursor(kCursorWait);
        PopAllScreens();
    }
    if (background && backgroundState >= 2)
        background->Blit();
    if (CInterfaceScreen* top = GetTopScreen())
        top->Draw(GetVisualizator());
    if (display && display->HasDevice())
        fader.Draw(*display);
    return 1;
}

std::unique_ptr<CI3DSurface> CInterface3D::MakeBackgroundSurface() {
    if (!lowVideoMemory)
        return std::make_unique<CI3DSurface>(*this, 0, 0, kVirtualWidth, kVirtualHeight, CI3DSurface::kActive, true);
    // Half the width and half the height take a quarter of the pixels; the stretched screen
    // rectangle still covers the whole virtual screen.
    auto surface = std::make_unique<CI3DSurface>(*this, 0, 0, kVirtualWidth / 2, kVirtualHeight / 2,
                                                 CI3DSurface::kActive | CI3DSurface::kStretch, true);
    surface->SetScreenRect(0, 0, kVirtualWidth, kVirtualHeight);
    return surface;
}

// Turns a wanted snapshot (1 or 3) into one in use (2 or 4) and does nothing in the other states,
// so it can run in each frame.
void CInterface3D::CaptureBackground() {
    if (backgroundState == 1) {
        if (!background)
            background = MakeBackgroundSurface();
        background->CopyFromBackBuffer();
        // Taken before Darken, so the thumbnail keeps the picture's full brightness.
        thumbnail = background->MakeThumbnail(kThumbnailWidth, kThumbnailHeight);
        background->Darken();
        backgroundState = 2;
    } else if (backgroundState == 3) {
        // The displaced snapshot is kept for CloseTopNow, which makes it resident again when it
        // returns.
        if (background)
            background->SetResident(false);
        stashedBackground = std::move(background);
        background = MakeBackgroundSurface();
        background->CopyFromBackBuffer();
        backgroundState = 4;
    }
}

void CInterface3D::RefreshFps() {
    ++frameCount;
    const uint32_t now = NowMs();
    // Unsigned subtraction gives the right span even when the millisecond counter wraps round.
    const uint32_t elapsed = now - fpsTime;
    if (elapsed <= kFpsRefreshMs)
        return;
    if (fpsSurface) {
        char rate[32];
        // The elapsed time is above 400 here, so the division is never by zero. 30 frames in 500
        // ms give 30 * 1000 / 500 = "60.0".
        std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(frameCount) * 1000.0 / elapsed);
        fpsSurface->Clear();
        const SRect box{0, 0, 60, 18};
        fpsSurface->DrawText("FPS:", box, 1, 0xFFFFFF, platform::textformat::kLeft, true);
        fpsSurface->DrawText(rate, box, 1, 0xFFFFFF, platform::textformat::kRight, true);
    }
    fpsTime = now;
    frameCount = 0;
}

void CInterface3D::DrawSurfaces(uint32_t now) {
    ++drawSurfacesCount;
    GetStatistics().Set("surface stored", std::to_string(CI3DSurface::GetStoredBytes()));
    GetStatistics().Set("surface alloc", std::to_string(CI3DSurface::GetAllocatedBytes()));
    if (CInterfaceScreen* top = GetTopScreen()) {
        top->BlitSurfaces();
        top->DrawTooltips();
    }
    if (notice)
        notice->Blit();
    // The place in the order decides what a snapshot holds: the top screen's surfaces, tooltips
    // and notice are already drawn, while the chat, statistics, frame rate and console come later
    // and stay out of it.
    CaptureBackground();
    if (chat && IsNetworkGame() && screens.size() == 1)
        chat->BlitSurfaces();
    GetStatistics().Update(now);
    RefreshFps();
    if (fpsSurface)
        fpsSurface->Blit();
    if (console && console->IsOpen())
        console->Blit();
}

void CInterface3D::SetFpsVisible(bool visible) {
    // The wish is kept apart from the surface and survives Shutdown, so the next Create brings the
    // readout back.
    fpsWanted = visible;
    if (!visible) {
        fpsSurface.reset();
        return;
    }
    // The readout needs the fonts and the display: until the root is created
    // only the wish is kept.
    if (created && !fpsSurface)
        fpsSurface = std::make_unique<CI3DSurface>(*this, 730, 10, 800, 28, CI3DSurface::kActive | 1u, true);
}

// Shows the text for a single presented frame: the surface exists only during PresentFrame, where
// DrawSurfaces blits it.
void CInterface3D::ShowNotice(const std::string& text) {
    notice = std::make_unique<CI3DSurface>(*this, 0, 280, 800, 320, CI3DSurface::kActive | 1u, true);
    notice->Clear();
    notice->DrawText(text, SRect{0, 0, 800, 40}, 2, 0x00FF00, platform::textformat::kCenter, true);
    PresentFrame(true, true);
    notice.reset();
}

// ---- Tutorials ----

std::string CInterface3D::TutorialFile() const {
    // The name is appended without a separator, so a work path that names a folder has to end with
    // one.
    return (workPathSet ? workPath : CWorldAccess::GetWorkPath()) + kTutorialFile;
}

void CInterface3D::LoadTutorialPages() {
    std::string problem;
    shownTutorials = ReadTutorialPagesFile(TutorialFile(), &problem);
    if (!problem.empty())
        Log(ELogChannel::Console) << problem << "; no tutorial counts as shown" << std::endl;
}

void CInterface3D::SaveTutorialPages() const {
    // Written beside the old file and renamed over it, so that a failed write
    // never leaves a cut file behind.
    const std::filesystem::path path = platform::ResolveDataPath(TutorialFile());
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        // The stream lives in its own block so that the file is closed before the rename, which
        // Windows can refuse for an open file.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        const std::string text = FormatTutorialPages(shownTutorials);
        // The flush is part of the test because a buffered write can seem to succeed and fail only
        // when the data reaches the disk.
        if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) || !file.flush()) {
            Log(ELogChannel::Console) << "Can't write " << path.string() << std::endl;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        Log(ELogChannel::Console) << "Can't replace " << path.string() << ": " << ec.message() << std::endl;
        std::filesystem::remove(temporary, ec);
    }
}

// Opens the tutorial of the top screen's section, if it has one. Without force it opens only on
// the first request for that section and only with the setting on.
void CInterface3D::ShowTutorial(bool force) {
    CInterfaceScreen* top = GetTopScreen();
    if (top == nullptr)
        return;
    const char* section = top->GetTutorialSection();
    if (section == nullptr)
        return;
    // -1 stands for a section not met before. It is entered as page 0 at once, even if the setting
    // keeps the tutorial closed, so later requests need force.
    int32_t page = -1;
    if (auto found = shownTutorials.find(section); found != shownTutorials.end())
        page = found->second;
    else
        shownTutorials[section] = 0;
    const bool open = GetGameSettings().ShowTutorial != 0 ? (force || page < 0) : force;
    if (!open)
        return;
    ++tutorialRequests;
    // A section without pages would open a screen that only closes again.
    CWorldClient& world = top->GetResources();
    if (CTutorialScreen::HasPages(world, section))
        PushScreen(std::make_unique<CTutorialScreen>(*this, section, false, page, world), true, false);
}

// Without force the next queued section is taken off the queue and remembered, even when the
// setting then keeps it closed. With force the queue is untouched and the remembered section opens
// again at its saved page.
void CInterface3D::ShowQueuedTutorial(bool force) {
    if (!force) {
        if (tutorialQueue.empty())
            return;
        saved.queuedTutorial = tutorialQueue.front();
        tutorialQueue.pop_front();
        saved.queuedTutorialPage = 0;
    }
    if (saved.queuedTutorial.empty() || (GetGameSettings().ShowTutorial == 0 && !force))
        return;
    ++tutorialRequests;
    CInterfaceScreen* top = GetTopScreen();
    // This can run with no screen on the stack, so the resources then come from the world client
    // itself.
    CWorldClient& world = top != nullptr ? top->GetResources() : GetWorldClient();
    if (CTutorialScreen::HasPages(world, saved.queuedTutorial))
        PushScreen(
            std::make_unique<CTutorialScreen>(*this, saved.queuedTutorial, true, saved.queuedTutorialPage, world), true,
            false);
}

// ---- Sounds ----

int32_t CInterface3D::PlayInterfaceSound(const std::string& fileName, bool loop) {
    return PlayRootSound(fileName, loop);
}

void CInterface3D::StopInterfaceSound(int32_t handle) {
    // -1 is the handle for no sound, so a caller can pass on a handle it never filled.
    if (handle != -1)
        GetSoundManager().StopSound(handle);
}

// ---- Chat and console ----

void CInterface3D::StartChatInput() {
    if (chat && !chat->IsInputOpen())
        chat->SetInputOpen(true);
}

void CInterface3D::ClearChatLines() {
    // Lines are kept while the player is typing.
    if (chat && !chat->IsInputOpen())
        chat->ClearLines();
}

void CInterface3D::AddChatMessage(const std::string& text, int32_t value) {
    if (chat)
        chat->AddMessage(text, value);
}

void CInterface3D::ConsolePrint(const std::string& text) {
    if (console)
        console->Print(text);
}

void CInterface3D::ConsoleSetRect(const SRect& rect) {
    if (console)
        console->SetRect(rect);
}

void CInterface3D::ConsoleSetMaxLines(int32_t lines) {
    if (console)
        console->SetMaxLines(lines);
}

void CInterface3D::StatWindowSetPosition(const SRect& rect) {
    GetStatistics().SetWindowRect(rect, NowMs());
}

void CInterface3D::SetConsoleCommandHandler(ConsoleCommandHandler handler) {
    consoleHandler = std::move(handler);
}

bool CInterface3D::IsConsoleOpen() const {
    return console && console->IsOpen();
}

CInterface3D& GetInterface3D() {
    // Built at the first call, with only its code page; Create must still be called with a
    // display.
    static CInterface3D root;
    return root;
}
