// The music stream's markers from "streamsn.reg": the input is either a whole
// registry image or, written into the track's own section, the "Markers1" and
// "Markers2" arrays themselves. A short track plays through switches of every
// type and back; whatever the points say (negative, unsorted, past the end,
// huge), the stream stays in a valid state and never reads outside its data.

#include "audio/MusicStream.h"
#include "platform/Clock.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/support/Mp3Writer.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds)
        std::abort();
}

std::vector<int16_t> Tone(uint32_t frames, double frequency) {
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(8000.0 * std::sin(frequency * i / 44100.0 * 6.283185307));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}

// The tracks are written once per process and removed with it.
const CTempDir& Tracks() {
    static const CTempDir dir;
    static const bool written = [] {
        dir.WriteFile("stream/a.mp3", Mp3Bytes(Tone(3000, 440.0), 2, 44100, 64));
        dir.WriteFile("stream/b.mp3", Mp3Bytes(Tone(5000, 660.0), 2, 44100, 64));
        return true;
    }();
    (void)written;
    return dir;
}

std::vector<int32_t> Ints(std::span<const uint8_t> bytes) {
    std::vector<int32_t> values(bytes.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

void CheckState(const CMusicStream& stream) {
    const int32_t state = stream.GetState();
    Check(state >= CMusicStream::kIdle && state <= CMusicStream::kSwitching);
    Check(state == CMusicStream::kIdle || !stream.GetCurrentName().empty());
    Check(stream.GetFade().GetVolume() >= 0 && stream.GetFade().GetVolume() <= 127);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const CTempDir& tracks = Tracks();
    const uint8_t mode = data[0];
    const int32_t firstType = data[1] % 6; // 0 and 5 are no switch type
    const int32_t secondType = data[2] % 6;
    const std::span<const uint8_t> rest(data + 3, size - 3);

    platform::CRecordingSoundDevice device;
    platform::CSteppedClock clock;
    CMusicStream stream;
    Check(stream.Open(&device, &clock));
    stream.SetFolder(tracks.Path().string() + "/stream");
    if (mode & 1) {
        CRegistryFileWriter writer;
        const size_t half = rest.size() / 2;
        writer.AddIntArray("a.mp3", "Markers1", Ints(rest.first(std::min<size_t>(half, 4 * 1000))));
        writer.AddIntArray("b.mp3", "Markers2",
                           Ints(rest.subspan(half).first(std::min<size_t>(rest.size() - half, 8))));
        writer.AddIntArray("a.mp3", "Markers2",
                           Ints(rest.subspan(half).first(std::min<size_t>(rest.size() - half, 4000))));
        stream.OpenRegistryMemory(writer.Build());
    } else {
        stream.OpenRegistryMemory(std::as_bytes(rest));
    }

    const auto passes = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(100);
            stream.Feed();
            CheckState(stream);
        }
    };
    stream.Request("a.mp3", 4);
    passes(2);
    stream.Request("b.mp3", firstType);
    passes(6);
    stream.Request("a.mp3", secondType);
    passes(4);
    stream.Request("b.mp3", 3);
    passes(4);
    stream.StopNow();
    passes(1);
    Check(stream.GetState() == CMusicStream::kIdle);
    return 0;
}
