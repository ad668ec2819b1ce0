#pragma once

// Tracks for the music stream tests: short stereo tones at 44.1 kHz encoded
// to MP3 in a temporary stream folder, with their "streamsn.reg" markers, and
// the PCM each decodes to (what the stream must play, frame for frame).

#include "platform/Mp3Decoder.h"
#include "platform/WaveFile.h"
#include "tests/support/Mp3Writer.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace musicstream_test {

constexpr uint32_t kRate = 44100;

struct STrack {
    std::vector<int16_t> pcm; // interleaved stereo as decoded
    size_t Frames() const { return pcm.size() / 2; }
};

// Decodes an MP3 image the way the stream does.
inline std::vector<int16_t> DecodedPcm(const std::vector<std::byte>& mp3) {
    const auto wave = platform::DecodeMp3ToWave(mp3);
    if (!wave)
        return {};
    const platform::SWaveImage image = platform::ParseWave(*wave, "decoded");
    std::vector<int16_t> pcm(image.data.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<uint16_t>(image.data[2 * i]) |
                                      static_cast<uint16_t>(static_cast<uint16_t>(image.data[2 * i + 1]) << 8));
    return pcm;
}

class CStreamFolder {
public:
    // Writes "<name>" into the stream folder: a tone of that many frames.
    const STrack& AddTone(const std::string& name, uint32_t frames, double frequency, int16_t amplitude = 12000) {
        const std::vector<std::byte> mp3 = Mp3Bytes(ToneSamples(frames, 2, kRate, frequency, amplitude), 2, kRate);
        dir.WriteFile("stream/" + name, mp3);
        STrack& track = tracks[name];
        track.pcm = DecodedPcm(mp3);
        return track;
    }
    void AddMarkers(const std::string& name, const std::vector<int32_t>& markers1,
                    const std::vector<int32_t>& markers2) {
        if (!markers1.empty())
            registry.AddIntArray(name, "Markers1", markers1);
        if (!markers2.empty())
            registry.AddIntArray(name, "Markers2", markers2);
    }
    // The stream folder as the game names it, and the registry written out.
    std::string Folder() const { return dir.Path().string() + "/stream"; }
    std::string WriteRegistry() const {
        const auto path = dir / "streamsn.reg";
        registry.WriteFile(path);
        return path.string();
    }
    const STrack& Track(const std::string& name) const { return tracks.at(name); }
    const CTempDir& Dir() const { return dir; }

private:
    CTempDir dir;
    CRegistryFileWriter registry;
    std::map<std::string, STrack> tracks;
};

} // namespace musicstream_test
