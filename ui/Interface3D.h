#pragma once

// CInterface3D: the interface root (GetInterface3D). It owns the stack of
// screens (bottom first; only the top one is drawn, updated and given input),
// the console and chat windows, the fader, the frames-per-second readout and
// the captured background shown behind modal screens, and it routes the
// window's keys and mouse to the console, the chat input line, a control that
// holds the mouse or the top screen. Main thread only.
//
// Opening a second screen in single play pauses the server until the stack is
// back to one screen. A screen closes itself with a result code
// (CloseTopScreen); the screen below learns it at the next Update.
//
// Its metrics serve every window, surface and control: the interface is laid
// out in 800 x 600 units, converted to the screen's pixels in integer
// arithmetic that truncates, and its three fonts keep their size relative to
// the screen width (Interface3D_Metrics.cpp, which the display library keeps).

#include "app/Statistics.h"
#include "platform/TextContext.h"
#include "ui/Interface3D_Data.h"
#include "ui/ScreenFader.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CChatWindow;
class CConsoleWindow;
class CI3DSurface;
class CInputHandler;
class CInterfaceScreen;
class CItem;
class CParty;
class CStream;
class CUnit;
class CVisualizator3D;

class CInterface3D : public CStatistics::CHost {
public:
    // Interface coordinates.
    static constexpr int32_t kVirtualWidth = 800;
    static constexpr int32_t kVirtualHeight = 600;
    // The interface fonts, smallest first.
    static constexpr int32_t kFontCount = 3;
    // The save thumbnail made with a greyed background.
    static constexpr int32_t kThumbnailWidth = 256;
    static constexpr int32_t kThumbnailHeight = 192;
    // Scan codes and the key-binding action the routing knows.
    static constexpr int32_t kScanConsole = 41;
    static constexpr int32_t kScanScrollLock = 70;
    static constexpr uint8_t kActionTutorial = 59;

    using SRect = CStatistics::SRect;
    struct SPoint {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const SPoint&) const = default;
    };

    // The last input handed to the root, kept for diagnosis of the routing.
    enum class EInput {
        None,
        KeyDown,
        KeyUp,
        Char,
        MouseMove,
        LButtonDown,
        LButtonUp,
        LButtonDblClk,
        RButtonDown,
        RButtonUp,
        RButtonDblClk,
        MouseWheel
    };
    struct SInput {
        EInput kind = EInput::None;
        // Keys: code, repeat count, key data. Mouse: key flags, x, y (wheel: flags, rotation, x, y).
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        bool operator==(const SInput&) const = default;
    };

    // What the root needs of the program above the world library: drawing a
    // frame at once, pumping window messages and the network session. The
    // shell installs them; without them frames are not drawn, messages are
    // not pumped and the game counts as single play.
    struct SShellHooks {
        std::function<void(bool present, bool drawSurfaces)> presentFrame;
        std::function<void()> pumpMessages;
        std::function<bool()> isNetworkGame;
        // The session client's connection state (2 connected).
        std::function<int32_t()> connectionState;
        // Leaves the network session for the main menu.
        std::function<void()> leaveSession;
        // Plays the movies "config\\movie.ini" lists under a section, the screen cleared first.
        std::function<void(const std::string& section)> playMovies;
    };

    CInterface3D();
    ~CInterface3D() override;
    CInterface3D(const CInterface3D&) = delete;
    CInterface3D& operator=(const CInterface3D&) = delete;

    // Creates the root on the display device: the screen size and the three
    // fonts (a font that cannot be made ends the program), the console,
    // statistics and chat windows; reads the shown tutorial sections and
    // becomes the log channels' console sink and the controls' click player.
    void Create(CVisualizator3D& device);
    // Closes every screen, writes the shown tutorial sections and releases everything.
    void Shutdown();
    bool IsCreated() const { return created; }

    void SetShellHooks(SShellHooks hooks) { shell = std::move(hooks); }
    // Backgrounds are captured at half size (and stretched) while display memory is scarce.
    void SetLowVideoMemory(bool low) { lowVideoMemory = low; }
    // The inventory screens keep fewer item pictures while texture memory is scarce.
    void SetLowTextureMemory(bool low) { lowTextureMemory = low; }
    bool IsLowTextureMemory() const { return lowTextureMemory; }
    // "config\tutorial.ini" under this folder (the work path unless set).
    void SetWorkPath(std::string path) {
        workPathSet = !path.empty();
        workPath = std::move(path);
    }

    // Once per frame, after the worlds tick.
    void Update();
    // The 3D pass: background, top screen, fader. Answers 1.
    int Draw();
    // The 2D pass: statistics, surfaces, background capture, chat, FPS, console.
    void DrawSurfaces(uint32_t now);

    // The screen-present flag: frames are drawn only while it is set. Pushing
    // or setting a screen sets it, closing every screen clears it; screens
    // that show the world without a stack entry set it themselves.
    bool HasCurrentScreen() const { return screenPresent; }
    void SetScreenPresent(bool present) { screenPresent = present; }
    bool IsDrawingEnabled() const { return drawingEnabled; }
    void SetDrawingEnabled(bool enabled) { drawingEnabled = enabled; }

    // ---- Screen stack ----
    // A screen number a server chose: 1..5 and 7..9; other values are logged
    // and dropped, 0 changes nothing.
    void ActivateScreen(int32_t screenNumber);
    // An already made screen becomes the only one.
    void ActivateScreen(std::unique_ptr<CInterfaceScreen> screen);
    // Closes every screen and makes this one the only one (null is fatal).
    void SetScreen(std::unique_ptr<CInterfaceScreen> screen);
    // Puts a screen on top; with captureBackground the screen as it is now
    // shows behind it, greyed (with a save thumbnail) when greyBackground is
    // set and the stack held one screen. Null is fatal.
    void PushScreen(std::unique_ptr<CInterfaceScreen> screen, bool captureBackground, bool greyBackground);
    // Records the code and asks for the top screen to close at the next
    // Update; returns at once. A screen calls it on itself.
    void CloseTopScreen(int32_t resultCode);
    bool IsCloseTopRequested() const { return closeTopRequested; }
    int32_t GetCloseResultCode() const { return closeResultCode; }
    // Pops and deletes every screen at once.
    void CloseAllScreens();
    // Asks for all screens to close; ProcessCloseAll (and Update, Draw,
    // SetScreen) carries it out.
    void RequestCloseAll() { closeAllRequested = true; }
    void ProcessCloseAll();
    uint32_t GetCloseAllCount() const { return closeAllCount; }
    CInterfaceScreen* GetTopScreen() const;
    int32_t GetScreenCount() const { return static_cast<int32_t>(screens.size()); }
    // Background capture state: 0 none, 1 grey capture wanted, 2 shown,
    // 3 second capture wanted, 4 second shown with the first stashed.
    int32_t GetBackgroundState() const { return backgroundState; }
    const CI3DSurface* GetBackground() const { return background.get(); }
    // 256 x 192 RGB 5-6-5 pixels made with the grey background; empty when none.
    const std::vector<uint16_t>& GetSaveThumbnail() const { return thumbnail; }

    // Watches the network session while set: a lost connection opens the
    // "disconnect" box whose OK leaves the session.
    void SetDisconnectWatch(bool watch) { disconnectWatch = watch; }
    bool IsDisconnectWatched() const { return disconnectWatch; }
    // Set by the game session before every zone change, load, new game and
    // zone request; the count says how often.
    void SetZoneChangeFlag() { ++zoneChangeCount; }
    uint32_t GetZoneChangeCount() const { return zoneChangeCount; }

    // ---- Tutorial ----
    void ShowTutorial(bool force);
    void ShowQueuedTutorial(bool force);
    const TutorialPages& GetShownTutorials() const { return shownTutorials; }
    // The tutorial screen keeps the page its reader left a section at.
    void SetShownTutorialPage(const std::string& section, int32_t page) { shownTutorials[section] = page; }
    const std::deque<std::string>& GetTutorialQueue() const { return tutorialQueue; }
    uint32_t GetTutorialRequestCount() const { return tutorialRequests; }

    // Draws a frame at once through the shell (nothing without it); shown
    // only with `present`, the surfaces' pass only with drawSurfaces.
    void PresentFrame(bool present, bool drawSurfaces);
    // Whether the shell runs a network game (single play without a shell).
    bool IsNetworkGame() const;
    // The movies of a section of the movie list, through the shell (none without it).
    void PlayMovies(const std::string& section);

    // Shows one line at once, for the time of a blocking operation.
    void ShowNotice(const std::string& text);
    void SetFpsVisible(bool visible);
    bool IsFpsVisible() const { return fpsSurface != nullptr || fpsWanted; }

    // ---- Input (Interface3D_Input.cpp) ----
    // Modifier and button flags cleared, top screen's input reset.
    void ResetInput();
    void OnKeyDown(int32_t key, int32_t repeat, int32_t keyData);
    void OnKeyUp(int32_t key, int32_t repeat, int32_t keyData);
    void OnChar(int32_t character, int32_t repeat, int32_t keyData);
    void OnMouseMove(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonUp(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonDown(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonUp(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonDblClk(int32_t keyFlags, int32_t x, int32_t y);
    int OnMouseWheel(int32_t keyFlags, int32_t rotation, int32_t x, int32_t y);

    // The handler that holds the mouse (a control between its button press
    // and release): mouse input goes to it instead of the screens. Cleared by
    // every push and pop; a window lets go of it when deleted.
    void SetCapturedHandler(CInputHandler* handler) { capturedHandler = handler; }
    CInputHandler* GetCapturedHandler() const { return capturedHandler; }

    const SInput& GetLastInput() const { return lastInput; }
    bool IsCtrlDown() const { return ctrlDown; }
    bool IsShiftDown() const { return shiftDown; }
    bool IsAltDown() const { return altDown; }
    bool IsDoubleClick() const { return doubleClick; }
    bool IsRightButtonDown() const { return rightButtonDown; }
    uint32_t GetResetInputCount() const { return resetInputCount; }
    // Mouse position in screen pixels, copied from the cursor every Update.
    SPoint GetMousePosition() const { return mouse; }
    // Screenshots go to "shot%.4d.bmp" in this folder (the current directory unless set).
    void SetScreenshotFolder(std::string folder) { screenshotFolder = std::move(folder); }
    // The name the next screenshot takes: the first number whose file does not exist.
    std::string NextScreenshotName();
    // The screenshot key asks for a shot; the display keeps the picture of
    // the next frame it presents (it keeps none otherwise, as a copy of every
    // frame would cost a read-back each frame), and the shot is written from it.
    bool IsScreenshotPending() const { return screenshotPending; }
    // Writes the pending shot from the picture the display kept.
    void WritePendingScreenshot();

    // ---- Sounds ----
    // Every click of the screens: priority 1000, volume 100, centred. The
    // handle is the sound manager's (-1 when nothing plays).
    int32_t PlayInterfaceSound(const std::string& fileName, bool loop);
    // Stops it unless the handle is -1.
    void StopInterfaceSound(int32_t handle);

    // ---- Chat and console ----
    void StartChatInput();
    void ClearChatLines();
    void AddChatMessage(const std::string& text, int32_t value);
    // The console's output (the log channels' console sink while created).
    void ConsolePrint(const std::string& text);
    void ConsoleSetRect(const SRect& rect);
    void ConsoleSetMaxLines(int32_t lines);
    void StatWindowSetPosition(const SRect& rect);
    // Where lines entered in the console go (the console interpreter).
    using ConsoleCommandHandler = std::function<void(const std::string& line)>;
    void SetConsoleCommandHandler(ConsoleCommandHandler handler);
    bool IsConsoleOpen() const;
    CConsoleWindow* GetConsoleWindow() const { return console.get(); }
    CChatWindow* GetChatWindow() const { return chat.get(); }

    // ---- Calls to the top screen (Interface3D_Commands.cpp) ----
    void ReportPickedUpItems(std::span<CItem* const> items, int32_t money, int32_t flag);
    void ReportPartyUnitAdded(CUnit* unit);
    void ReportPartyUnitRemoved(CUnit* unit);
    void ReportGameOver();
    void ReportSay(int32_t id, int32_t kind);
    void ReportQuestEvent(const std::string& questName, float state);
    void RefreshPlayerStatus(int32_t value);
    void ReportExchange(CParty* partnerOffer, CParty* ownOffer, CParty* party);
    // The bottom screen's BeforeSave.
    void PrepareSave();
    // An interface command the server sent as text; the first word in any case.
    void ExecuteCommand(const std::string& command);
    bool IsAutosaveRequested() const { return autosaveRequested; }
    // The event text of a type with a player's or quest's name put in.
    static std::string MultiplayerEventText(int32_t type, const char* argument);

    // ---- Saved games ----
    bool ReadSaveChunk(CStream& stream);
    void WriteSaveChunk(CStream& stream) const;
    void ClearSavedPanelState();
    SInterfaceSavedState& GetSavedState() { return saved; }
    // The server's pause from before the second screen opened (the battle screen saves it).
    uint8_t GetSavedServerPause() const { return savedServerPause; }
    void SetSavedServerPause(uint8_t paused) { savedServerPause = paused; }
    const SInterfaceSavedState& GetSavedState() const { return saved; }

    // Darkens the display for the "fadeout" command.
    CScreenFader& GetFader() { return fader; }

    // ---- Metrics (Interface3D_Metrics.cpp) ----
    // The screen size the interface scales to; sides below 1 pixel are refused.
    void SetScreenSize(int32_t width, int32_t height);
    // Between 800 x 600 interface coordinates and screen pixels, in integer
    // arithmetic that truncates (CStatistics::CHost too).
    SRect ToScreenRect(const SRect& rect) const override;
    SPoint ToScreenPoint(const SPoint& point) const;
    SRect ToVirtualRect(const SRect& rect) const;
    SPoint ToVirtualPoint(const SPoint& point) const;
    int32_t GetScreenWidth() const override { return screenWidth; }
    int32_t GetScreenHeight() const override { return screenHeight; }
    // The display device the root was created on (null before).
    CVisualizator3D* GetDisplay() const { return display; }
    // The font of index 0, 1 or 2 while created; null otherwise.
    const platform::CTextFont* GetFont(int32_t index) const;
    // The size of a text in a font, in interface units; 0, 0 without that font.
    SPoint GetTextExtent(std::string_view text, int32_t fontIndex) const;
    // The code page of the texts (the "Font CharSet" setting), set at creation.
    const platform::CCodePage& GetCodePage() const { return *codePage; }
    void SetCodePage(uint32_t page);
    // The font file the fonts are made from (the system's serif face unless set).
    void SetFontFile(const std::string& path) { fontFile = path; }
    const std::string& GetFontFile() const { return fontFile; }
    // The sizes of the three fonts, in tenths of a point, for a screen width.
    static std::array<int32_t, kFontCount> FontPointSizes(int32_t screenWidth);

    uint32_t GetDrawCount() const { return drawCount; }
    uint32_t GetDrawSurfacesCount() const { return drawSurfacesCount; }

private:
    void Record(EInput kind, int32_t a, int32_t b, int32_t c, int32_t d = 0);
    void TakeScreenSize(CVisualizator3D& device);
    void CreateFonts();
    void ReleaseFonts();

    // Pops every screen (input Reset, OnClose, delete), resets the input,
    // pumps messages and clears the screen-present flag.
    void PopAllScreens();
    void PopTopScreen();
    void CloseTopNow();
    void PutOnStack(std::unique_ptr<CInterfaceScreen> screen);
    void SetRenderStates();
    void SelectCursor(int32_t id);
    void PumpMessages();
    void CaptureBackground();
    std::unique_ptr<CI3DSurface> MakeBackgroundSurface();
    void RefreshFps();
    void ClearModifiers();
    void TakeScreenshot();
    void LoadTutorialPages();
    void SaveTutorialPages() const;
    std::string TutorialFile() const;
    template <class FMouse> void RouteMouse(FMouse&& route);

    bool created = false;
    bool drawingEnabled = true;
    bool screenPresent = false;
    SShellHooks shell;
    std::string workPath;
    bool workPathSet = false;
    bool lowVideoMemory = false;
    bool lowTextureMemory = false;

    // Screens and their background.
    std::vector<std::unique_ptr<CInterfaceScreen>> screens;
    bool closeAllRequested = false;
    uint32_t closeAllCount = 0;
    bool closeTopRequested = false;
    int32_t closeResultCode = 0;
    int32_t backgroundState = 0;
    std::unique_ptr<CI3DSurface> background;
    std::unique_ptr<CI3DSurface> stashedBackground;
    std::vector<uint16_t> thumbnail;
    uint8_t savedServerPause = 0;
    std::unique_ptr<CI3DSurface> notice;
    bool disconnectWatch = false;
    uint32_t zoneChangeCount = 0;
    bool autosaveRequested = false;

    // Windows above the screens.
    std::unique_ptr<CConsoleWindow> console;
    std::unique_ptr<CChatWindow> chat;
    ConsoleCommandHandler consoleHandler;
    std::unique_ptr<CI3DSurface> fpsSurface;
    bool fpsWanted = false;
    uint32_t fpsTime = 0;
    int32_t frameCount = 0;

    // Input.
    CInputHandler* capturedHandler = nullptr;
    bool ctrlDown = false;
    bool shiftDown = false;
    bool altDown = false;
    bool doubleClick = false;
    bool rightButtonDown = false;
    uint32_t resetInputCount = 0;
    SPoint mouse;
    SInput lastInput;
    std::string screenshotFolder;
    bool screenshotPending = false;

    // Saved state and tutorials.
    SInterfaceSavedState saved;
    std::deque<std::string> tutorialQueue;
    TutorialPages shownTutorials;
    uint32_t tutorialRequests = 0;

    // Metrics.
    int32_t screenWidth = kVirtualWidth;
    int32_t screenHeight = kVirtualHeight;
    CVisualizator3D* display = nullptr;
    std::array<std::unique_ptr<platform::CTextFont>, kFontCount> fonts;
    std::string fontFile = platform::CTextFont::kSerifFontFile;
    std::unique_ptr<platform::CCodePage> codePage;
    CScreenFader fader;
    uint32_t drawCount = 0;
    uint32_t drawSurfacesCount = 0;
};

CInterface3D& GetInterface3D();

// The box shown when a network game loses its connection: title "disconnect",
// text "disconnect_msg", result code 0x990000, OK only, centred text.
std::unique_ptr<CInterfaceScreen> MakeDisconnectBox(CInterface3D& root);
