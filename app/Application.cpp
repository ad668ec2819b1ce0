#include "app/Application.h"

#include "ai/AIParams.h"
#include "app/AppState.h"
#include "app/Console.h"
#include "app/FrameStatistics.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "app/LoopTiming.h"
#include "app/StartupOptions.h"
#include "app/Window.h"
#include "audio/MoviePlayer.h"
#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "client/Camera.h"
#include "net/NetworkSessions.h"
#include "net/SessionClient.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/DisplayProbe.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Mp3Decoder.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/session/Game.h"
#include "server/session/StartupDatabases.h"
#include "server/StartupClasses.h"
#include "server/WorldServer.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceSessionView.h"
#include "ui/MouseInput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

// Frames are paced to this interval while nothing else is due, so that an
// idle game neither spins nor draws faster than a screen shows.
constexpr uint32_t kFrameInterval = 16;
// How long an inactive game waits for a message before it looks again.
constexpr uint32_t kInactiveWait = 100;
// Free memory below this counts as scarce for the renderer and the interface.
constexpr uint32_t kScarceVideoMemory = 8388608;
// What a second copy of the game says before it ends.
constexpr const char* kAlreadyRunningText =
    "Another copy of the game is already running for this user; it was asked to come to the front.";

// What start-up sets up and shut-down takes down again.
struct SRun {
    CStartupOptions options;
    CMouseInput* mouse = nullptr;
    // Display memory flags read by the renderer, the interface, the cursors and the movies.
    bool lowTextureMemory = true;
    bool lowLocalVideoMemory = true;
    bool lowNonLocalVideoMemory = true;
    bool secondaryDisplay = true;
    std::new_handler previousNewHandler = nullptr;
    CFrameStatistics statistics;
    // The stored statistics settings, put back before saving after a benchmark run.
    std::optional<int32_t> storedOutputInfo;
    std::optional<int32_t> storedFrames;
    // A benchmark run without a zone of its own plays the new game the main
    // menu would start, asked for once the menu's zone is up.
    bool benchmarkNewGame = false;
};

SRun* currentRun = nullptr;

// Set by RequestApplicationStop, from a signal handler too.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The allocation-failure handler of the whole run: the player learns why the
// game is in trouble, and the failing allocation reports failure to its caller.
// The benchmark's new game, when the zone list holds the campaign's first
// zone; otherwise the run stays in the main menu and says why.
void RequestBenchmarkGame() {
    if (!GetMapList().FindZone(CCampaignProfile::kStartZone)) {
        Log(ELogChannel::Console) << "No zone \"" << CCampaignProfile::kStartZone
                                  << "\" in the zone list (map.txt): the benchmark stays in the main menu" << std::endl;
        return;
    }
    GetGame().RequestNewGame();
}

void OnOutOfMemory() {
    platform::ShowMessageBox("Memory depleted", GetAppState().caption, platform::MB_ICONERROR,
                             platform::GetMainWindow());
    throw std::bad_alloc();
}

// The worlds, the network and the camera as the loop's tick targets.
class CWorldTicks : public CLoopTiming::CTickTargets {
public:
    explicit CWorldTicks(CFrameStatistics& stats) : statistics(stats) {}

    bool ServerSegment() override {
        // What the tick cost the machine, not game time: the real clock even
        // when the loop runs on a stepped one.
        const auto start = std::chrono::steady_clock::now();
        if (GetWorldServer().Segment() == 0)
            return false;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        statistics.OnServerTick(took.count());
        return true;
    }
    bool ClientCanTick() override {
        const CWorldClient& client = GetWorldClient();
        return client.HasServerData() || !client.IsLoggedIn();
    }
    bool ClientSegment() override {
        if (GetWorldClient().Segment() == 0)
            return false;
        statistics.OnClientTick();
        return true;
    }
    void NetworkTick() override { UpdateNetworkSessions(); }
    void CameraUpdate(float ticks) override { GetCamera().Update(ticks); }

private:
    CFrameStatistics& statistics;
};

// What the game session asks of the console and the interface.
class CShellForGame : public CGameShell {
public:
    void RunConsoleCommand(const std::string& line) override { ExecuteConsoleCommand(line); }
    // No screen opens above the bottom one yet (menus and boxes come later):
    // only the input is reset.
    void PopScreensToBottom() override { GetInterface3D().ResetInput(); }
    SInterfaceSavedState* GetInterfaceSavedState() override { return &GetInterface3D().GetSavedState(); }
    void PrepareSave() override { GetInterface3D().PrepareSave(); }
    void WriteCameraState(CStream& stream) override { GetCamera().Write(stream); }
    bool ReadCameraState(CStream& stream) override { return GetCamera().Read(stream); }
    void StoreZoneView(int32_t shortcut) override { GetCamera().StoreShortcut(static_cast<uint32_t>(shortcut)); }
    void SetMultiplayerStatus(bool watch) override { GetInterface3D().SetDisconnectWatch(watch); }
    void SetZoneChangeFlag() override { GetInterface3D().SetZoneChangeFlag(); }
    void ReportQuestEvent(const std::string& questName, float state) override {
        GetInterface3D().ReportQuestEvent(questName, state);
    }
};

CShellForGame shellForGame;

// What the client world asks of the interface root and its statistics window.
class CInterfaceForClient : public CClientInterface {
public:
    void ExecuteCommand(const std::string& command) override { GetInterface3D().ExecuteCommand(command); }
    int32_t GetScreenCount() const override { return GetInterface3D().GetScreenCount(); }
    void ActivateScreen(int32_t screenNumber) override { GetInterface3D().ActivateScreen(screenNumber); }
    void RemoveStatistic(const std::string& name) override { GetStatistics().Remove(name); }
    void PickedUpItems(std::span<CItem* const> items, int32_t money, int32_t flag) override {
        GetInterface3D().ReportPickedUpItems(items, money, flag);
    }
    void PartyUnitChanged(CUnit* unit, bool joined) override {
        if (joined)
            GetInterface3D().ReportPartyUnitAdded(unit);
        else
            GetInterface3D().ReportPartyUnitRemoved(unit);
    }
    void HeroDied() override { GetInterface3D().ReportGameOver(); }
    void UnitEvent(int32_t unitKey, int32_t code) override { GetInterface3D().ReportSay(unitKey, code); }
    void QuestEvent(const std::string& name, float state) override { GetInterface3D().ReportQuestEvent(name, state); }
};

CInterfaceForClient interfaceForClient;

std::string JoinPath(const std::string& folder, const char* name) {
    return folder + name;
}

void CreateWorkFolders(const std::string& workPath) {
    for (const char* folder : {"saves\\", "mp\\", "textures\\"}) {
        std::error_code ec;
        std::filesystem::create_directories(platform::ResolveDataPath(JoinPath(workPath, folder)), ec);
    }
}

// Step 18: the renderer, interface and cursors pick lighter paths when display memory is scarce.
void ReadDisplayMemoryFlags(SRun& run, const CGameSettings& settings) {
    const CVisualizator3D& device = GetVisualizator();
    const uint32_t video = device.GetAvailableVideoMemory(CVisualizator3D::EVideoMemory::Video);
    const uint32_t texture = device.GetAvailableVideoMemory(CVisualizator3D::EVideoMemory::Texture);
    const uint32_t nonLocal = device.GetAvailableVideoMemory(CVisualizator3D::EVideoMemory::NonLocal);
    run.lowTextureMemory = texture <= kScarceVideoMemory;
    run.lowLocalVideoMemory = (texture < video ? video - texture : video) <= kScarceVideoMemory;
    run.lowNonLocalVideoMemory = nonLocal <= kScarceVideoMemory;
    run.secondaryDisplay = settings.DrawingTarget != 0;
}

void OpenSound(const CGameSettings& settings) {
    if (settings.Audio == 0)
        return;
    CSoundManager& sound = GetSoundManager();
    sound.OpenDriver(&GetGameWindow(), true, -1, 44100, 16);
    sound.SetMp3Decoder(
        [](std::span<const std::byte> mp3, const std::string&) { return platform::DecodeMp3ToWave(mp3); });
    sound.LoadStreamRegistry(settings.WorkPath + "stream\\", settings.ResourcesPath + "streamsn.reg");
    sound.ClearArchives();
    sound.AttachArchive(settings.ResourcesPath + "sfx.res");
    sound.AttachArchive(settings.CdRomPath + "res\\speech.res");
    sound.SetSfxVolume(settings.AudioSFX);
    sound.SetVoiceVolume(settings.AudioSpeech);
    sound.SetStreamVolume(settings.AudioStreaming);
}

void SetGammaFromSettings(const CGameSettings& settings) {
    GetVisualizator().SetGamma(settings.Brightness, settings.Contrast, settings.Gamma);
}

// Start-up; answers nothing to go on into the loop, or the exit code to end with.
std::optional<int> StartUp(SRun& run, const std::string& commandLine) {
    CGameSettings& settings = GetGameSettings();
    SAppState& app = GetAppState();

    run.options.ReadStartupTexts();
    if (GetDirectXVersion() < 0x700) {
        platform::ShowMessageBox(run.options.GetDirectXText(), "CRITICAL ERROR", platform::MB_ICONEXCLAMATION, nullptr);
        return kExitNoDisplay;
    }
    RegisterStartupClasses();

    // The command line's settings go in before the stored ones are read, so a
    // stored value wins. The benchmark switch is the exception: it counts for
    // this run only and is never stored, or every later run would end itself
    // after that many frames.
    const int32_t defaultOutputInfo = settings.CreateOutputInfo;
    const int32_t defaultFrames = settings.NumberOfFrames;
    run.options.ParseCommandLine(commandLine, settings);
    if (run.options.sessionBindAddress)
        GetGame().SetSessionBindAddress(*run.options.sessionBindAddress);
    const bool benchmark = run.options.benchmarkFrames.has_value();
    if (benchmark) {
        settings.CreateOutputInfo = defaultOutputInfo;
        settings.NumberOfFrames = defaultFrames;
    }
    app.captureFolder = run.options.captureFolder;

    if (ActivateRunningInstance()) {
        // The first copy was asked to come to the front; this one says why it ends.
        platform::ShowMessageBox(kAlreadyRunningText, app.caption, platform::MB_ICONEXCLAMATION, nullptr);
        return kFatalExitCode;
    }

    RegistryRootKey = std::string(kRegistryRootKey);
    CWorld::ReadStartDirectory();
    GetAIParams().Load(StartDirectory + "config\\ai.reg");
    settings.Load(RegistryRootKey);
    if (benchmark) {
        run.storedOutputInfo = settings.CreateOutputInfo;
        run.storedFrames = settings.NumberOfFrames;
        settings.CreateOutputInfo = 1;
        settings.NumberOfFrames = *run.options.benchmarkFrames;
    }

    run.previousNewHandler = std::set_new_handler(OnOutOfMemory);

    GetWorldClient().Create();
    GetGame().AttachClientWorld();
    GetWorldServer().Create();

    CCamera& camera = GetCamera();
    camera.ApplySettings(settings, settings.NearClipDistance, settings.FarClipDistance,
                         2.0f * std::numbers::pi_v<float> / 7.0f);
    GetWorldClient().SetCamera(&camera);
    camera.SetClientWorld(&GetWorldClient());

    const double freeSpace = GetFreeDiskSpace(settings.WorkPath);
    if (freeSpace != 0.0 && freeSpace < kLowDiskSpace) {
        const int32_t answer = platform::ShowMessageBox(run.options.GetFreeSpaceText(), "Warning",
                                                        platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION, nullptr);
        if (answer == platform::IDCANCEL)
            return kExitNoDisplay;
    }

    run.mouse = new CMouseInput();
    ++run.mouse->refCount;
    app.mouseInput = run.mouse;
    CreateWorkFolders(settings.WorkPath);

    if (!CreateGameWindow(settings))
        return 0;
    InstallFatalMessageBox();
    GetGameWindow().Show(true);
    platform::CWindow::ShowCursor(false);

    GetVisualizator().Create(&GetGameWindow(), settings);
    ReadDisplayMemoryFlags(run, settings);
    SetGammaFromSettings(settings);
    OpenSound(settings);

    PlayMovies("Start", true, true, true, true);
    LoadingProgressMovie = "Progres.bik";
    ShowLoadingProgress(0);
    EndLoadingProgress();
    // Zone and save loads show their progress in the movie chosen for the zone.
    CWorldServer::loadingProgress = [](int32_t frame) {
        LoadingProgressMovie = CWorldServer::loadingMovie;
        ShowLoadingProgress(frame);
    };
    CWorldServer::loadingProgressSuppressed = [](bool suppressed) { LoadingProgressSuppressed = suppressed; };

    LoadStartupDatabases();

    run.mouse->Init(GetGameWindow());
    GetWorldClient().InitGraphics(GetVisualizator().HasDevice() ? GetVisualizator().GetDevice() : nullptr);
    LoadCursorSet(settings.FPSIndependentCursor != 0, run.mouse, 0, !run.secondaryDisplay);
    // The cursor starts in the middle of the picture, with the system's
    // pointer under it: a cursor left at an edge would scroll the camera away
    // before the player touched the mouse.
    platform::SetCursorPos(settings.VideoWidth / 2, settings.VideoHeight / 2);
    GetInterface3D().SetShellHooks({
        .presentFrame = [](bool present, bool drawSurfaces) { PresentFrame(present, drawSurfaces); },
        .pumpMessages = [] { PumpMessages(); },
        .isNetworkGame = [] { return GetGame().IsNetworkGame(); },
        .connectionState =
            [] {
                const CSessionClient* client = GetSessionClient();
                return client != nullptr ? client->GetState() : 0;
            },
        .leaveSession = [] { GetGame().Disconnect(); },
        .playMovies = [](const std::string& section) { PlayMovies(section, true, false, false, false); },
    });
    GetInterface3D().SetLowVideoMemory(run.lowLocalVideoMemory);
    GetInterface3D().SetLowTextureMemory(run.lowTextureMemory);
    GetInterface3D().Create(GetVisualizator());
    GetInterface3D().SetConsoleCommandHandler([](const std::string& line) { ExecuteConsoleCommand(line); });
    GetGame().SetShell(&shellForGame);
    GetWorldClient().SetInterface(&interfaceForClient);
    // The session client's lines, player list and exchanges reach the interface root through it.
    static CInterfaceSessionView sessionViewForClient(GetInterface3D());
    SetSessionClientView(&sessionViewForClient);

    StartCommandLineMap();
    SetGammaFromSettings(settings);
    return std::nullopt;
}

void ShutDown(SRun& run) {
    // A hosted game's players and the host of a joined one learn at once
    // that this program goes, instead of waiting for its silence.
    GetGame().CloseSessions();
    GetGame().SetShell(nullptr);
    GetWorldClient().SetInterface(nullptr);
    SetSessionClientView(nullptr);
    GetInterface3D().SetConsoleCommandHandler({});
    GetInterface3D().Shutdown();
    GetInterface3D().SetShellHooks({});
    GetCursorManager().Stop();
    if (run.mouse != nullptr) {
        GetAppState().mouseInput = nullptr;
        run.mouse->Release();
        run.mouse = nullptr;
    }
    if (GetVisualizator().HasDevice()) {
        GetVisualizator().SetGamma(0.0f, 0.0f, 0.0f);
        GetVisualizator().Destroy();
    }
    DestroyGameWindow();
    CGameSettings& settings = GetGameSettings();
    if (run.storedOutputInfo)
        settings.CreateOutputInfo = *run.storedOutputInfo;
    if (run.storedFrames)
        settings.NumberOfFrames = *run.storedFrames;
    settings.Save(RegistryRootKey);
    GetWorldClient().SetCamera(nullptr);
    GetCamera().SetClientWorld(nullptr);
    GetWorldServer().Destroy();
    GetWorldClient().Destroy();
    std::set_new_handler(run.previousNewHandler);
}

// One idle pass of the loop (no message waiting). Answers whether a frame ran
// and, in wait, how long the loop may then wait for a message.
bool IdlePass(SRun& run, CLoopTiming& timing, platform::CClock& clock, uint32_t& wait) {
    SAppState& app = GetAppState();
    CVisualizator3D& device = GetVisualizator();

    if (app.activationChanged) {
        if (app.windowActive) {
            if (device.IsCreated()) {
                std::lock_guard lock(GetDisplayLock());
                device.RestoreSurfaces();
                device.lastResult = 0;
            }
            device.SetActive(true);
            platform::CWindow::ShowCursor(false);
        } else {
            device.SetActive(false);
        }
        app.activationChanged = false;
    }

    const uint32_t elapsed = timing.ReadElapsed();
    if (!device.IsActive()) {
        // Nothing runs while the game is inactive; wait for the next message.
        wait = kInactiveWait;
        return false;
    }

    CWorldClient& client = GetWorldClient();
    if (client.IsDisconnected()) {
        if (GetGame().IsNetworkGame())
            GetGame().RecreateClientSession();
        else
            GetGame().Disconnect();
    }

    CWorldTicks ticks(run.statistics);
    ticks.NetworkTick();
    // One switch: while frames are captured the loop also steps by the
    // capture's fixed frame time, and a failed frame stops both.
    timing.SetCapture(GetAppState().captureOn, GetGameSettings().MovieCapturingFPS);
    const uint32_t step = timing.ComputeStep(elapsed);
    timing.FillAccounts(step, client.IsLoggedIn());

    if (timing.RunTicks(ticks)) {
        GetGame().HandleRequest();
        if (run.benchmarkNewGame && GetWorldServer().zoneKind == ZoneKindMainMenu &&
            GetGame().GetPendingRequest() == CGame::RequestNone) {
            run.benchmarkNewGame = false;
            RequestBenchmarkGame();
        }
        const float fraction = timing.GetDrawFraction();
        if (!client.IsPaused())
            client.SetInterpolationFraction(fraction);
        timing.RebalanceClientSpeed(client.GetPendingUpdates());

        CCamera& camera = GetCamera();
        for (float advance : timing.CameraAdvances(step))
            camera.Update(advance);
        if (!client.IsPaused()) {
            const float time = static_cast<float>(client.tickCounter) + fraction;
            if (camera.flags & CCamera::Recording)
                camera.RecordPathKey(time);
            if (camera.flags & CCamera::Playing)
                camera.PlayPath(time);
        }
    }

    GetInterface3D().Update();
    // The screens that show the zone draw it (CWorldAccess::DrawWorld) under their own figures.
    PresentFrame(IsRenderingEnabled(), true);

    if (run.statistics.IsStarted()) {
        SFrameLoad load;
        if (device.HasDevice()) {
            // The device's counters start again with every scene: they hold this frame's work.
            const CDXDirect3DDevice& counted = *device.GetDevice();
            load = {counted.vertexCounter, counted.triangleCounter, counted.drawCallCounter};
        }
        run.statistics.OnFrame(clock.Now(), load);
        if (run.statistics.IsComplete()) {
            std::fputs(run.statistics.Report(timing.GetClientSpeed()).c_str(), stdout);
            // The interface's surface memory, as its last 2D pass published it.
            for (const char* name : {"surface stored", "surface alloc"})
                if (const std::optional<std::string> bytes = GetStatistics().Get(name))
                    std::printf("  %-18s %s bytes\n", (std::string(name) + ":").c_str(), bytes->c_str());
            std::fflush(stdout);
            run.statistics = CFrameStatistics();
            platform::PostQuitMessage(0);
        }
    }

    // Wait for a message, the next tick or the next frame, whichever comes first.
    wait = std::min(timing.GetWaitTime(ticks.ClientCanTick()), kFrameInterval);
    return true;
}

// A player names a zone's files as they lie under the game folder
// ("maps\demo.mpr", ".\maps\demo.mob"), while a zone knows them by their
// names inside the maps folder (the names the client is sent, too).
std::string NameInMapsFolder(const std::string& word) {
    std::string_view name = word;
    const auto dropPrefix = [&name](std::string_view folder) {
        if (name.size() <= folder.size())
            return false;
        for (size_t i = 0; i < folder.size(); ++i) {
            const bool separator = folder[i] == '\\' || folder[i] == '/';
            const bool matches =
                separator ? name[i] == '\\' || name[i] == '/' : LowerAscii(name[i]) == LowerAscii(folder[i]);
            if (!matches)
                return false;
        }
        name.remove_prefix(folder.size());
        return true;
    };
    while (dropPrefix(".\\")) {
    }
    if (!dropPrefix(CWorld::GetMapsPath()))
        dropPrefix("maps\\");
    return std::string(name);
}

void ShowGeneralError() {
    platform::ShowMessageBox("General Game Error", "ERROR", platform::MB_ICONEXCLAMATION, &GetGameWindow());
}

} // namespace

// The loop's state between passes.
struct CApplicationRun::SState {
    explicit SState(platform::CClock& loopClock) : clock(loopClock) {}

    platform::CClock& clock;
    SRun run;
    std::optional<CLoopTiming> timing;
    bool started = false;
    // Messages go to the frame dispatch once a frame has run, to the window procedure before.
    bool frameRan = false;
    // The code of the last message, the exit code when the loop fails.
    int32_t lastCode = 0;
    uint32_t wait = 0;
};

CApplicationRun::CApplicationRun(platform::CClock& clock) : state(std::make_unique<SState>(clock)) {
    // Everything that paces what the player sees and hears reads the loop's
    // clock, so the frame times, fades and animations keep step with the ticks.
    platform::SetProgramClock(&clock);
}

CApplicationRun::~CApplicationRun() {
    if (state->started) {
        SetConsoleSpeedLogHook({});
        ShutDown(state->run);
    }
    if (currentRun == &state->run)
        currentRun = nullptr;
    platform::SetProgramClock(nullptr);
}

std::optional<int> CApplicationRun::Start(const std::string& commandLine) {
    currentRun = &state->run;
    platform::SetMessageBoxThread();
    if (const std::optional<int> code = StartUp(state->run, commandLine))
        return code;
    state->started = true;
    CLoopTiming& timing = state->timing.emplace(state->clock);
    // The console's "net time" switches the loop's speed log.
    SetConsoleSpeedLogHook([&timing](bool on) { timing.SetSpeedLog(on); });
    const CGameSettings& settings = GetGameSettings();
    if (settings.CreateOutputInfo != 0)
        state->run.statistics.Start(state->clock.Now(), settings.NumberOfFrames);
    return std::nullopt;
}

std::optional<int> CApplicationRun::Pass() {
    SState& s = *state;
    s.wait = 0;
    try {
        platform::SMessage message;
        while (platform::PeekMessage(message, false)) {
            if (!platform::GetMessage(message))
                return static_cast<int32_t>(message.wParam);
            s.lastCode = static_cast<int32_t>(message.wParam);
            platform::TranslateMessage(message);
            if (s.frameRan)
                DispatchFrameMessage(message.message, message.wParam, message.lParam);
            else
                WndProc(message.message, message.wParam, message.lParam);
        }
        s.frameRan = IdlePass(s.run, *s.timing, s.clock, s.wait);
    } catch (CGameException* thrown) {
        // The display code throws its exceptions by pointer; the catcher owns them.
        const std::unique_ptr<CGameException> owned(thrown);
        Log(ELogChannel::Console) << "General Game Error: " << owned->GetText() << std::endl;
        ShowGeneralError();
        return s.lastCode;
    } catch (const std::exception& e) {
        Log(ELogChannel::Console) << "General Game Error: " << e.what() << std::endl;
        ShowGeneralError();
        return s.lastCode;
    }
    return std::nullopt;
}

uint32_t CApplicationRun::GetWait() const {
    return state->wait;
}

int32_t GetDirectXVersion() {
    return platform::IsDisplayAvailable() ? 0x700 : 0;
}

double GetFreeDiskSpace(const std::string& folder) {
    return platform::GetFreeDiskSpace(platform::ResolveDataPath(folder));
}

int StartCommandLineMap() {
    const CStartupOptions& options = currentRun->options;
    const std::string map =
        options.startMap.empty() ? GetGameSettings().DefaultMapName : NameInMapsFolder(options.startMap);
    const std::string objectFile = NameInMapsFolder(options.startMapObjectFile);
    // A start without a zone of its own lands in the main menu; a benchmark
    // run goes on from there into a new game by itself.
    currentRun->benchmarkNewGame = objectFile.empty() && options.benchmarkFrames.has_value();
    if (objectFile.empty()) {
        GetGame().Disconnect();
        GetGame().HandleRequest();
        return 1;
    }
    if (!GetWorldServer().NewZone(map, objectFile)) {
        // Say which of the two files stopped it, so that a player can mend it.
        const std::string reason = CWorldServer::DescribeZoneFileProblems(map, objectFile);
        ReportFatalError("Can't load map \"%s\".\n%s", map.c_str(), reason.c_str());
    }
    GetWorldServer().SetGameType(1);
    GetWorldClient().ConnectLocal(GetWorldServer().GetLocalLinkListener());
    GetWorldServer().zoneKind = ZoneKindCommandLine;
    GetGameMode().modeValue = ZoneKindCommandLine;
    // Until the game session starts missions, a zone started here starts its own.
    GetWorldServer().runZoneScript = 1;
    if (!options.startScript.empty()) {
        CScript& script = GetWorldServer().GetZoneScript();
        if (script.LoadFile(GetGameSettings().WorkPath + "Scripts\\" + options.startScript) == 0)
            ReportFatalError("%s, line %i", script.GetError().message.c_str(), script.GetError().line);
    }
    // A game has started: the player's own console commands for it (a log
    // filter, say) run now.
    ExecuteConsoleCommand("exec autoexec.cfg");
    return 1;
}

int WinMain(const std::string& commandLine, platform::CClock& clock) {
    CApplicationRun run(clock);
    if (const std::optional<int> code = run.Start(commandLine))
        return *code;
    bool stopPosted = false;
    for (;;) {
        if (stopRequested.load() && !stopPosted) {
            platform::PostQuitMessage(0);
            stopPosted = true;
        }
        if (const std::optional<int> code = run.Pass())
            return *code;
        if (run.GetWait() > 0)
            platform::WaitMessage(run.GetWait());
    }
}

void RequestApplicationStop() noexcept {
    stopRequested.store(true);
}
