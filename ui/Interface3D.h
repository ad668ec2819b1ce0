#pragma once

// CInterface3D: the interface root (GetInterface3D), which receives the
// window's input once frames run and draws the 2D layer of every frame.
//
// This is the minimal form the shell needs until the interface framework
// replaces it: it has no screens yet. Once created it reports a current
// screen so that frames are presented; it records the last input it was
// handed and the modifier keys, keeps the console's last lines (it is the
// log channels' console sink while it exists) and hosts the statistics
// window. Main thread only; it never draws outside a frame.
//
// Its metrics serve every window, surface and control: the interface is laid
// out in 800 x 600 units, converted to the screen's pixels in integer
// arithmetic that truncates, and its three fonts keep their size relative to
// the screen width.

#include "app/Statistics.h"
#include "ui/ScreenFader.h"
#include "platform/TextContext.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CInputHandler;
class CVisualizator3D;

class CInterface3D : public CStatistics::CHost {
public:
    // Interface coordinates.
    static constexpr int32_t kVirtualWidth = 800;
    static constexpr int32_t kVirtualHeight = 600;
    static constexpr size_t kDefaultConsoleDepth = 64;
    // The interface fonts, smallest first.
    static constexpr int32_t kFontCount = 3;

    using SRect = CStatistics::SRect;
    struct SPoint {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const SPoint&) const = default;
    };

    // The last input handed to the root.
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
        // Keys: code, repeat count, high word of lParam (signed). Mouse: key flags, x, y (wheel: flags, rotation, x,
        // y).
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        bool operator==(const SInput&) const = default;
    };

    CInterface3D() = default;
    ~CInterface3D() override;
    CInterface3D(const CInterface3D&) = delete;
    CInterface3D& operator=(const CInterface3D&) = delete;

    // Creates the root on the display device: takes the screen size from the
    // device (from the main window while the device has no display yet),
    // makes the three fonts (a font that cannot be made ends the program),
    // then the statistics window, and becomes the console sink.
    void Create(CVisualizator3D& device);
    // Closes everything; the console sink, the statistics window and the fonts go.
    void Shutdown();
    bool IsCreated() const { return created; }

    void Update();
    // The 3D pass: the fader, last, over everything the frame drew.
    void Draw();
    // The 2D pass: also redraws the statistics window (now: the loop's timer value).
    void DrawSurfaces(uint32_t now);

    bool HasCurrentScreen() const { return created; }
    bool IsDrawingEnabled() const { return drawingEnabled; }
    void SetDrawingEnabled(bool enabled) { drawingEnabled = enabled; }

    // Asks for all screens to close; ProcessCloseAll carries it out.
    void RequestCloseAll() { closeAllRequested = true; }
    void ProcessCloseAll();
    uint32_t GetCloseAllCount() const { return closeAllCount; }

    // Modifier keys released, top screen's input reset.
    void ResetInput();

    void OnKeyDown(int32_t key, int32_t repeat, int32_t flags);
    void OnKeyUp(int32_t key, int32_t repeat, int32_t flags);
    void OnChar(int32_t character, int32_t repeat, int32_t flags);
    void OnMouseMove(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonUp(int32_t keyFlags, int32_t x, int32_t y);
    void OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonDown(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonUp(int32_t keyFlags, int32_t x, int32_t y);
    void OnRButtonDblClk(int32_t keyFlags, int32_t x, int32_t y);
    void OnMouseWheel(int32_t keyFlags, int32_t rotation, int32_t x, int32_t y);

    // The handler that holds the mouse (a control between its button press
    // and release): mouse input goes to it instead of the screens. Null when
    // none does; a window lets go of it when deleted.
    void SetCapturedHandler(CInputHandler* handler) { capturedHandler = handler; }
    CInputHandler* GetCapturedHandler() const { return capturedHandler; }

    const SInput& GetLastInput() const { return lastInput; }
    bool IsCtrlDown() const { return ctrlDown; }
    bool IsShiftDown() const { return shiftDown; }
    bool IsAltDown() const { return altDown; }
    uint32_t GetResetInputCount() const { return resetInputCount; }

    // Adds console text: the first piece up to a line feed continues the last
    // line, every further piece starts a new one; the oldest lines beyond the
    // depth go.
    void ConsolePrint(const std::string& text);
    void SetConsoleDepth(size_t depth);
    const std::deque<std::string>& GetConsoleLines() const { return consoleLines; }

    // The console window's input line: while the console is open, typed
    // characters go to it instead of the screens, Backspace takes the last one
    // back and Enter hands the line to the command handler (the console
    // interpreter, installed by the shell). Until the key bindings exist the
    // '`' and '~' characters open and close it.
    using ConsoleCommandHandler = std::function<void(const std::string& line)>;
    void SetConsoleCommandHandler(ConsoleCommandHandler handler) { consoleHandler = std::move(handler); }
    void OpenConsole(bool open);
    bool IsConsoleOpen() const { return consoleOpen; }
    const std::string& GetConsoleInput() const { return consoleInput; }

    void SetFpsVisible(bool visible) { fpsVisible = visible; }
    bool IsFpsVisible() const { return fpsVisible; }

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

    // An interface command sent by the client world or the server. Until the
    // screens exist the commands are kept in order; "autosave" also sets the
    // request for an automatic save.
    void ExecuteCommand(const std::string& command);
    const std::vector<std::string>& GetExecutedCommands() const { return executedCommands; }
    void ClearExecutedCommands() { executedCommands.clear(); }
    bool IsAutosaveRequested() const { return autosaveRequested; }
    void ClearAutosaveRequest() { autosaveRequested = false; }
    // Darkens the display for the "fadeout" command.
    CScreenFader& GetFader() { return fader; }

    // ---- Screen stack (being built) ----
    // Records the code and asks for the top screen to close at the next
    // Update; returns at once. A screen calls it on itself.
    void CloseTopScreen(int32_t resultCode);
    bool IsCloseTopRequested() const { return closeTopRequested; }
    int32_t GetCloseResultCode() const { return closeResultCode; }

    // ---- Interface sounds ----
    // Every click of the screens: priority 1000, volume 100, centred. The
    // handle is the sound manager's (-1 when nothing plays).
    int32_t PlayInterfaceSound(const std::string& fileName, bool loop);
    // Stops it unless the handle is -1.
    void StopInterfaceSound(int32_t handle);

    // Screens open on the stack; the root alone counts as one once created.
    int32_t GetScreenCount() const { return created ? 1 : 0; }

private:
    void Record(EInput kind, int32_t a, int32_t b, int32_t c, int32_t d = 0);
    void TrackModifier(int32_t key, bool down);
    void TakeScreenSize(CVisualizator3D& device);
    void CreateFonts();

    bool created = false;
    bool drawingEnabled = true;
    bool closeAllRequested = false;
    uint32_t closeAllCount = 0;
    bool ctrlDown = false;
    bool shiftDown = false;
    bool altDown = false;
    uint32_t resetInputCount = 0;
    bool fpsVisible = false;
    SInput lastInput;
    CInputHandler* capturedHandler = nullptr;
    std::deque<std::string> consoleLines;
    ConsoleCommandHandler consoleHandler;
    bool consoleOpen = false;
    std::string consoleInput;
    size_t consoleDepth = kDefaultConsoleDepth;
    int32_t screenWidth = kVirtualWidth;
    int32_t screenHeight = kVirtualHeight;
    CVisualizator3D* display = nullptr;
    std::array<std::unique_ptr<platform::CTextFont>, kFontCount> fonts;
    std::string fontFile = platform::CTextFont::kSerifFontFile;
    std::unique_ptr<platform::CCodePage> codePage = std::make_unique<platform::CCodePage>();
    CScreenFader fader;
    uint32_t drawCount = 0;
    uint32_t drawSurfacesCount = 0;
    std::vector<std::string> executedCommands;
    bool autosaveRequested = false;
    bool closeTopRequested = false;
    int32_t closeResultCode = 0;
};

CInterface3D& GetInterface3D();
