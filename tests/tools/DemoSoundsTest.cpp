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

// The effects play their sounds by fixed names: the spell visuals' start,
// loop and end in the folder of each kind (the names as the visuals spell
// them, whatever their case), the tornado's howl, and the storm's thunder and
// flashes that the world server's weather picks by number.
TEST(DemoSoundsTest, TheEffectsAndTheStormFindTheirSamples) {
    std::vector<std::byte> image = BuildDemoSoundArchive();
    CMappedResource archive;
    archive.AttachMemory(image, "sfx.res");
    const struct {
        const char* folder;
        std::vector<const char*> files;
    } rows[] = {
        {"magic\\Firearrow", {"start", "circle", "end"}},
        {"magic\\lightning", {"start"}},
        {"magic\\Acidray", {"start", "circle", "end"}},
        {"magic\\FireBall", {"start"}},
        {"magic\\Fireball", {"start", "circle"}},
        {"magic\\fireball", {"end"}},
        {"magic\\InvokeLight", {"start"}},
        {"magic\\Acidcolumn", {"start"}},
        {"magic\\Firewall", {"start", "circle", "end"}},
        {"magic\\Lightwall", {"circle"}},
        {"magic\\poison", {"start", "circle", "end"}},
        {"magic\\Firework", {"1", "2", "3", "4", "5", "end"}},
        {"magic\\Clairvoyence", {"start", "end"}},
        {"magic\\Possession", {"start"}},
        {"magic\\VisionFog", {"start"}},
        {"magic\\Healing", {"start"}},
        {"magic\\Link", {"start", "circle", "end"}},
        {"magic\\Teleport", {"start"}},
        {"magic\\Charm", {"start"}},
        {"nature\\tornado", {"circle"}},
        {"nature\\thunder", {"1", "2", "3", "4"}},
        {"nature\\lightning", {"1", "2", "3"}},
    };
    for (const auto& row : rows)
        for (const char* file : row.files) {
            const std::string name = std::string(row.folder) + "\\" + file + ".wav";
            uint32_t size = 0;
            std::byte* data = archive.OpenFile(name, &size);
            ASSERT_NE(data, nullptr) << name;
            EXPECT_GT(platform::WaveLengthSeconds(platform::ParseWave({data, size}, name).info), 0.2) << name;
        }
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
