// The music stream of the sound manager: requests from the main thread, the
// feeder thread that keeps the stream's voice supplied, and the names and
// volume that reach it. All stream work happens under the stream lock.

#include "audio/SoundManager.h"

#include "app/LogChannel.h"
#include "platform/SoundDevice.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int32_t kMaxStreamVolume = 100;

// Track names come from packets and scripts: they must stay inside the stream
// folder, so no absolute path, no drive or stream suffix and no ".." step.
bool IsSafeStreamName(const std::string& name) {
    if (name.empty())
        return true; // silence
    if (name.front() == '\\' || name.front() == '/')
        return false;
    if (name.find(':') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    // Checks the name one path step at a time, splitting at either slash. In "a/../b" the second
    // step spans 2 to 4 and is refused, while "..a" passes because the whole step must equal "..".
    // A trailing slash leaves an empty last step, which is harmless.
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

void CSoundManager::OpenStream(bool feederThread) {
    {
        std::lock_guard lock(streamLock);
        if (!music.Open(device.get(), clock)) {
            Log(ELogChannel::Console) << "No MP3 decoder for the music stream: music stays silent." << std::endl;
            return;
        }
        // Applies a volume that was set before the stream was opened.
        music.GetFade().SetBaseVolume(streamVolume);
    }
    if (feederThread) {
        // Cleared before the thread starts, or a feeder opened again after CloseStream would leave
        // its loop at once.
        stopFeeder = false;
        feeder = std::thread(&CSoundManager::FeederLoop, this);
    }
}

void CSoundManager::CloseStream() {
    // The feeder must be joined before the stream lock is taken: its pass needs that lock, so
    // joining while holding it could wait forever.
    if (feeder.joinable()) {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the feeder's
            // test of the flag and its wait.
            std::lock_guard lock(feederMutex);
            stopFeeder = true;
        }
        feederWake.notify_all();
        feeder.join();
    }
    std::lock_guard lock(streamLock);
    music.Close();
    music.ClearSource();
}

void CSoundManager::FeederLoop() {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    std::unique_lock lock(feederMutex);
    while (!stopFeeder) {
        // The mutex is released during the pass, so CloseStream can set the stop flag without
        // waiting for the feeding to finish.
        lock.unlock();
        FeedStream();
        lock.lock();
        // A pass late by more than a whole period does not make the next ones come faster.
        next = std::max(next + std::chrono::milliseconds(kFeederPassMs), Clock::now());
        feederWake.wait_until(lock, next, [this] { return stopFeeder.load(); });
    }
}

void CSoundManager::FeedStream() {
    std::lock_guard lock(streamLock);
    music.Feed();
}

bool CSoundManager::LoadStreamRegistry(const std::string& folder, const std::string& registryFile) {
    if (!enabled)
        return true;
    std::lock_guard lock(streamLock);
    // The folder is kept even if the registry then fails to open, so tracks can still be requested
    // by name.
    music.SetFolder(folder);
    if (music.OpenRegistry(registryFile))
        return true;
    Log(ELogChannel::Console) << "Stream registry \"" << registryFile
                              << "\" cannot be opened: streams play without markers or loop points." << std::endl;
    return false;
}

void CSoundManager::SetStreamVolume(int32_t volume) {
    // Stored even while the manager is disabled; 150 becomes 100 and -5 becomes 0.
    streamVolume = std::clamp(volume, 0, kMaxStreamVolume);
    if (!enabled)
        return;
    music.GetFade().SetBaseVolume(streamVolume);
    {
        std::lock_guard lock(streamLock);
        if (music.IsOpen())
            device->SetStreamVolume(music.GetFade().GetVolume());
    }
    // StopStream takes the stream lock itself, so this comes after the locked block has ended.
    if (streamVolume == 0)
        StopStream(kSwitchNow);
}

// Returns 0 only when the stream is not open. A disabled manager, a base volume of zero and a
// refused name all give 1, though nothing is requested.
int32_t CSoundManager::PlayStream(const std::string& fileName, int32_t type) {
    if (!enabled || music.GetFade().GetBaseVolume() == 0)
        return 1;
    if (!music.IsOpen())
        return 0;
    if (!IsSafeStreamName(fileName)) {
        Log(ELogChannel::Console) << "Stream file \"" << fileName
                                  << "\" refused: names must stay inside the stream folder." << std::endl;
        return 1;
    }
    std::lock_guard lock(streamLock);
    music.Request(fileName, type);
    return 1;
}

void CSoundManager::StopStream(int32_t type) {
    if (!enabled)
        return;
    if (type != kSwitchNow) {
        // Any other switch type goes through the normal request path, with the empty name standing
        // for silence.
        PlayStream({}, type);
        return;
    }
    if (music.GetState() == kStreamIdle)
        return;
    std::lock_guard lock(streamLock);
    music.StopNow();
}

void CSoundManager::StopStreamNow() {
    StopStream(kSwitchNow);
}

std::string CSoundManager::GetStreamName() {
    // The returned string is built while the lock is still held, so the feeder cannot change the
    // name midway.
    std::lock_guard lock(streamLock);
    return music.GetCurrentName();
}

int32_t CSoundManager::GetStreamState() {
    return music.GetState();
}

void CSoundManager::FadeInStream() {
    if (enabled)
        music.GetFade().StartRising();
}

void CSoundManager::FadeOutStream() {
    if (enabled)
        music.GetFade().StartFalling();
}
