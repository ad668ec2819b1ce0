#include "audio/MoviePlayer.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "audio/SoundManager.h"
#include "core/FatalError.h"
#include "net/NetworkSessions.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MovieDecoder.h"
#include "platform/SoundDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "render/ScreenQuad.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"
#include "ui/CursorManager.h"

#include <algorithm>
#include <vector>

using namespace platform;

std::string LoadingProgressMovie;
bool LoadingProgressSuppressed = false;

namespace {

// Movie surfaces are 32 bits a pixel, like the interface's surfaces, so the
// device can draw them as they are.
constexpr SPixelFormat kMovieFormat = SPixelFormat::FromMasks(32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu);
constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int32_t kMaxStreamVolume = 100;
// Sound is handed to the stream in pieces of about this many milliseconds.
constexpr uint32_t kSoundPieceMs = 100;
// The longest single wait for a frame; a pause that long still pumps the window.
constexpr uint32_t kMaxWaitMs = 50;

// Keys, mouse and paint messages: what a movie may swallow.
bool IsInputOrPaint(uint32_t message) {
    return message == WM_PAINT || (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) ||
           (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

CClock* movieClock = nullptr;

CClock& Clock() {
    return movieClock != nullptr ? *movieClock : ProgramClock();
}

CDXDirect3DDevice* DisplayDevice() {
    CVisualizator3D& display = GetVisualizator();
    return display.HasDevice() ? display.GetDevice() : nullptr;
}

SMovieRect ScreenRect() {
    if (const CDXDirect3DDevice* device = DisplayDevice())
        return {0, 0, device->renderRect.right - device->renderRect.left,
                device->renderRect.bottom - device->renderRect.top};
    return {0, 0, GetGameSettings().VideoWidth, GetGameSettings().VideoHeight};
}

// The movie's surface; none without a display.
CDXPtr<CDXDirectDrawSurface> CreateMovieSurface(uint32_t width, uint32_t height) {
    CDXDirect3DDevice* device = DisplayDevice();
    if (device == nullptr)
        return {};
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
    desc.caps = caps::kTexture | caps::kSystemMemory;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = kMovieFormat;
    CDXPtr<CDXDirectDrawSurface> made(new CDXDirectDrawSurface());
    try {
        made->CreateDDSurface(device, desc);
    } catch (CDXException* failure) {
        Log(ELogChannel::Graphics) << "Movie surface " << width << "x" << height << " cannot be made" << std::endl;
        delete failure;
        return {};
    }
    return made;
}

// The decoder's current frame into the surface.
void CopyFrame(const CMovieDecoder& movie, CDXDirectDrawSurface* surface) {
    if (surface == nullptr || !surface->surface)
        return;
    std::lock_guard<std::recursive_mutex> held(GetDisplayLock());
    SLockedSurface locked;
    if (const int32_t result = surface->surface->Lock(locked, lock::kWait | lock::kWriteOnly); result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't lock surface.\n");
    SPixelFormat format;
    surface->surface->GetPixelFormat(format);
    movie.CopyToBuffer(locked.bits, locked.pitch, locked.width, locked.height, format);
    if (const int32_t result = surface->surface->Unlock(); result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't unlock surface.\n");
}

// Draws the surface over the rectangle into the frame being drawn, leaving
// the device's states as they were.
void DrawSurface(CDXDirectDrawSurface* surface, const SMovieRect& target) {
    CDXDirect3DDevice* device = DisplayDevice();
    if (device == nullptr || surface == nullptr || !surface->surface)
        return;
    const std::lock_guard<std::recursive_mutex> held(GetDisplayLock());
    SScreenQuad quad;
    quad.left = static_cast<float>(target.left);
    quad.top = static_cast<float>(target.top);
    quad.right = static_cast<float>(target.right);
    quad.bottom = static_cast<float>(target.bottom);
    // A movie stretched over the screen is smoothed; at its own size it stays sharp.
    quad.smooth = target.right - target.left != static_cast<int32_t>(surface->surface->Desc().width) ||
                  target.bottom - target.top != static_cast<int32_t>(surface->surface->Desc().height);
    DrawScreenQuad(*device, surface, quad);
}

// A whole frame on the screen: black, the movie over its rectangle, shown.
void PresentSurface(CDXDirectDrawSurface* surface, const SMovieRect& target) {
    CDXDirect3DDevice* device = DisplayDevice();
    if (device == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> held(GetDisplayLock());
    CGraphicsDevice& gfx = device->Device();
    gfx.Clear(kClearTarget, kOpaqueBlack, 1.0f, 0);
    DrawSurface(surface, target);
    GetVisualizator().Present();
}

// Opens the movie for playing, logging why when it cannot.
bool OpenMovie(CMovieDecoder& movie, const std::string& path) {
    if (movie.OpenFile(path))
        return true;
    Log(ELogChannel::Console) << movie.GetError() << std::endl;
    return false;
}

// The loading movie's state: one movie, one surface, for the whole program.
struct SLoadingMovie {
    std::unique_ptr<CMovieDecoder> movie;
    CDXPtr<CDXDirectDrawSurface> surface;
    bool open = false;
};

SLoadingMovie& Loading() {
    static SLoadingMovie loading;
    return loading;
}

} // namespace

// The movie's sound on the device's movie stream: opened when the movie has
// sound and "Audio" is on, fed after every decoded frame, stopped at the end.
class CMovieSound {
public:
    CMovieSound(CMovieDecoder& decoder, bool setVolume) : movie(decoder) {
        CSoundDevice* device = GetSoundManager().GetDevice();
        if (GetGameSettings().Audio == 0 || device == nullptr || !movie.HasAudio())
            return;
        if (!device->OpenMovieStream(movie.GetAudioRate(), movie.GetAudioChannels()))
            return;
        stream = device;
        if (setVolume)
            stream->SetMovieStreamVolume(std::clamp(GetGameSettings().AudioStreaming, 0, kMaxStreamVolume) *
                                         CSoundDevice::kMaxVolume / kMaxStreamVolume);
        pieceSamples = std::max<size_t>(1, static_cast<size_t>(movie.GetAudioRate()) * kSoundPieceMs / 1000 *
                                               static_cast<size_t>(movie.GetAudioChannels()));
    }
    ~CMovieSound() {
        if (stream != nullptr)
            stream->StopMovieStream();
    }
    CMovieSound(const CMovieSound&) = delete;
    CMovieSound& operator=(const CMovieSound&) = delete;

    // Hands the decoded sound on; what the stream cannot take yet waits for the next call.
    void Feed(bool flush) {
        std::vector<int16_t> decoded = movie.TakeAudio();
        if (stream == nullptr)
            return;
        pending.insert(pending.end(), decoded.begin(), decoded.end());
        size_t sent = 0;
        while (pending.size() - sent >= pieceSamples || (flush && sent < pending.size())) {
            const size_t count = std::min(pieceSamples, pending.size() - sent);
            if (!stream->QueueMovieStreamBuffer(std::span<const int16_t>(pending.data() + sent, count)))
                break;
            sent += count;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(sent));
    }

private:
    CMovieDecoder& movie;
    CSoundDevice* stream = nullptr;
    std::vector<int16_t> pending;
    size_t pieceSamples = 1;
};

SMovieRect MovieDestinationRect(int32_t mode, int32_t screenWidth, int32_t screenHeight, int32_t movieWidth,
                                int32_t movieHeight) {
    if (mode == 1 || movieWidth <= 0) {
        const int32_t left = (screenWidth - movieWidth) / 2;
        const int32_t top = (screenHeight - movieHeight) / 2;
        return {left, top, left + movieWidth, top + movieHeight};
    }
    const auto height = static_cast<int32_t>(static_cast<int64_t>(movieHeight) * screenWidth / movieWidth);
    const int32_t top = (screenHeight - height) / 2;
    return {0, top, screenWidth, top + height};
}

void SetMovieClock(CClock* clock) {
    movieClock = clock;
}

bool PlayMovie(const std::string& path, bool skippable, bool clearScreen, bool stopSounds) {
    const CGameSettings& settings = GetGameSettings();
    if (settings.Video == 0)
        return true;
    if (stopSounds)
        GetSoundManager().StopAllSounds(true);
    CMovieDecoder movie;
    if (!OpenMovie(movie, path))
        return true;

    CCursorManager& cursors = GetCursorManager();
    cursors.SetSuspended(0);
    if (clearScreen)
        GetVisualizator().FillBlack();
    CDXPtr<CDXDirectDrawSurface> surface = CreateMovieSurface(movie.GetWidth(), movie.GetHeight());
    const SMovieRect screen = ScreenRect();
    const SMovieRect target =
        MovieDestinationRect(settings.Video, screen.right, screen.bottom, static_cast<int32_t>(movie.GetWidth()),
                             static_cast<int32_t>(movie.GetHeight()));

    bool result = true;
    // Window messages the movie does not handle (activation, quit, close)
    // reach the main loop once it is over, in their order.
    std::vector<SMessage> kept;
    bool ended = false;
    {
        CMovieSound sound(movie, true);
        CClock& clock = Clock();
        const uint32_t start = clock.Now();
        CWakeEvent wake;
        while (!ended) {
            SMessage message;
            if (PeekMessage(message, true)) {
                if (message.message == WM_QUIT || message.message == WM_CLOSE) {
                    // The player wants out: the movie ends, and the main loop
                    // still gets the message once it is over.
                    kept.push_back(message);
                    ended = true;
                } else if (message.message == WM_KEYDOWN && skippable &&
                           (message.wParam == VK_ESCAPE || message.wParam == VK_SPACE)) {
                    result = message.wParam != VK_ESCAPE;
                    ended = true;
                } else if (!IsInputOrPaint(message.message)) {
                    kept.push_back(message);
                }
                // Input and paint are dropped: every frame is drawn whole anyway.
                continue;
            }
            // The frame after the last one is due when the movie is over.
            const uint32_t next = movie.GetFrameNumber() + 1;
            const uint32_t wait = TimeUntil(clock.Now(), start + movie.GetFrameDue(next));
            if (wait > 0) {
                clock.WaitUntil(clock.Now() + std::min(wait, kMaxWaitMs), wake);
                continue;
            }
            if (next > movie.GetFrameCount() || !movie.DecodeNextFrame())
                break;
            sound.Feed(next == movie.GetFrameCount());
            CopyFrame(movie, surface.Get());
            PresentSurface(surface.Get(), target);
        }
    }
    surface.Reset();
    cursors.RestoreBackground(true);
    cursors.SetSuspended(1);
    for (const SMessage& message : kept)
        PostMessage(message.message, message.wParam, message.lParam);
    return result;
}

// ---- CBinkVideo ----

CBinkVideo::CBinkVideo() = default;

CBinkVideo::~CBinkVideo() {
    Close();
}

uint32_t CBinkVideo::GetFrameNumber() const {
    return movie ? movie->GetFrameNumber() : 0;
}

bool CBinkVideo::Open(const std::string& path, bool stopSounds) {
    Close();
    const CGameSettings& settings = GetGameSettings();
    if (settings.Video == 0)
        return false;
    if (stopSounds)
        GetSoundManager().StopAllSounds(true);
    auto opened = std::make_unique<CMovieDecoder>();
    if (!OpenMovie(*opened, path))
        return false;
    movie = std::move(opened);
    // A movie in a screen plays at the stream voice's own volume.
    sound = std::make_unique<CMovieSound>(*movie, false);
    GetCursorManager().SetSuspended(0);
    surface = CreateMovieSurface(movie->GetWidth(), movie->GetHeight());
    const SMovieRect screen = ScreenRect();
    destination =
        MovieDestinationRect(settings.Video == 1 ? 1 : 2, screen.right, screen.bottom,
                             static_cast<int32_t>(movie->GetWidth()), static_cast<int32_t>(movie->GetHeight()));
    startMs = Clock().Now();
    finished = false;
    return true;
}

bool CBinkVideo::DrawFrame(bool toFront) {
    if (GetGameSettings().Video == 0 || !movie)
        return false;
    const uint32_t next = movie->GetFrameNumber() + 1;
    if (!finished && next <= movie->GetFrameCount() &&
        TimeUntil(Clock().Now(), startMs + movie->GetFrameDue(next)) == 0) {
        if (movie->DecodeNextFrame()) {
            sound->Feed(next == movie->GetFrameCount());
            CopyFrame(*movie, surface.Get());
        } else // a frame that does not decode ends the movie here
            finished = true;
    }
    if (toFront)
        PresentSurface(surface.Get(), destination);
    else
        DrawSurface(surface.Get(), destination);
    return !finished && movie->GetFrameNumber() < movie->GetFrameCount();
}

void CBinkVideo::Close() {
    const bool wasOpen = movie != nullptr;
    sound.reset();
    movie.reset();
    surface.Reset();
    if (wasOpen) {
        GetCursorManager().RestoreBackground(true);
        GetCursorManager().SetSuspended(1);
    }
}

// ---- The loading-progress movie ----

void ShowLoadingProgress(int32_t step) {
    UpdateNetworkSessions();
    if (LoadingProgressSuppressed)
        return;
    CCursorManager& cursors = GetCursorManager();
    cursors.SetSuspended(0);
    SLoadingMovie& loading = Loading();
    if (!loading.open) {
        const CGameSettings& settings = GetGameSettings();
        // The data path first (where the movies are installed), then the work path.
        std::string path = settings.CdRomPath + "Movies\\" + LoadingProgressMovie;
        if (!FileSize(ResolveDataPath(path)))
            path = settings.WorkPath + "Movies\\" + LoadingProgressMovie;
        // A missing picture costs nothing but the look; one that is there but
        // cannot be played is worth a line to whoever made it.
        if (!FileSize(ResolveDataPath(path)))
            return;
        auto movie = std::make_unique<CMovieDecoder>();
        if (!OpenMovie(*movie, path))
            return;
        loading.movie = std::move(movie);
        loading.surface = CreateMovieSurface(loading.movie->GetWidth(), loading.movie->GetHeight());
        loading.open = true;
        cursors.RestoreBackground(true);
    }
    CMovieDecoder& movie = *loading.movie;
    const auto target = static_cast<uint32_t>(std::clamp<int64_t>(step, 0, movie.GetFrameCount() - 1)) + 1;
    // Never backwards: a lower step shows the current frame again.
    if (target > movie.GetFrameNumber() && movie.GoToFrame(target))
        CopyFrame(movie, loading.surface.Get());
    cursors.Lock();
    PresentSurface(loading.surface.Get(), ScreenRect());
    cursors.RestoreBackground(true);
    cursors.Unlock();
}

void EndLoadingProgress() {
    SLoadingMovie& loading = Loading();
    loading.movie.reset();
    loading.surface.Reset();
    loading.open = false;
    GetCursorManager().SetSuspended(1);
}

int32_t GetLoadingProgressFrame() {
    const SLoadingMovie& loading = Loading();
    if (!loading.open || !loading.movie)
        return -1;
    return static_cast<int32_t>(loading.movie->GetFrameNumber()) - 1;
}
