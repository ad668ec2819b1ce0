#include "tools/DemoSounds.h"

#include "core/MappedResource.h"
#include "platform/WaveFile.h"
#include "tools/DemoAcks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every entry of the demo sound archive is a sample the game can play, and
// the names the game plays by fixed name are there.
TEST(DemoSoundsTest, EveryEntryIsAPlayableSampleUnderItsName) {
    std::vector<std::byte> image = BuildDemoSoundArchive();
    CMappedResource archive;
    archive.AttachMemory(image, "sfx.res");
    int adpcm = 0;
    for (const std::string& name : DemoSoundNames()) {
        uint32_t size = 0;
        std::byte* data = archive.OpenFile(name, &size);
        ASSERT_NE(data, nullptr) << name;
        const platform::SWaveImage wave = platform::ParseWave({data, size}, name);
        EXPECT_GT(platform::WaveLengthSeconds(wave.info), 0.05) << name;
        adpcm += wave.info.formatTag == platform::kWaveFormatImaAdpcm;
    }
    EXPECT_GT(adpcm, 0);
    for (const char* fixed :
         {"nature\\rain\\circle.wav", "weapons\\miss.wav", "magic\\FeebleMind\\circle.wav",
          "steps\\human\\crawl\\6.wav", "weapons\\slash\\flesh\\1.wav", "nature\\birds1.wav", "nature\\birds2.wav",
          "ambient\\Ruvev\\Grass\\circle.wav", "ambient\\Ruvev\\swamp\\night\\2.wav"})
        EXPECT_GE(archive.FindEntry(fixed), 0) << fixed;
}

} // namespace

namespace {

// Every voice line the demo's "acks.db" names is a sample of the speech archive.
TEST(DemoSoundsTest, EveryVoiceLineHasItsSampleInTheSpeechArchive) {
    std::vector<std::byte> image = BuildDemoSpeechArchive();
    CMappedResource archive;
    archive.AttachMemory(image, "speech.res");
    const std::vector<std::string> names = DemoAckSampleNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        uint32_t size = 0;
        std::byte* data = archive.OpenFile(name, &size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_GT(platform::WaveLengthSeconds(platform::ParseWave({data, size}, name).info), 0.1) << name;
    }
}

} // namespace
