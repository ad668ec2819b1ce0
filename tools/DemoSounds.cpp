#include "tools/DemoSounds.h"

#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"
#include "tools/DemoAcks.h"
#include "tools/DemoCamp.h"
#include "tools/DemoSettlement.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

constexpr uint32_t kRate = 22050;
constexpr int kUnitVariants = 4;
constexpr int kStepVariants = 2;
constexpr int kStepSurfaces = 16;
constexpr int kCrawlVariants = 6;
constexpr int kBirdVariants = 2;
constexpr int kAmbientVariants = 2;
// Islands of the demo's zone list, as the terrain names their ambient folders.
constexpr const char* kAmbientIslands[] = {"Ruvev"};
// The folders of the spell visuals' sounds, one per kind that plays any
// (names compare without case, so "FireBall" also answers "Fireball").
constexpr const char* kSpellSoundFolders[] = {
    "Firearrow", "lightning", "Acidray",  "FireBall",     "InvokeLight", "Acidcolumn", "Firewall",  "Lightwall",
    "poison",    "Firework",  "Clairvoyence", "Possession", "VisionFog", "Healing",    "Link",      "Teleport",
    "Charm"};
constexpr int kFireworkBursts = 5;
// Thunder has four samples, the flash three.
constexpr int kThunderVariants = 4;
constexpr int kFlashVariants = 3;
// Surface kinds of the demo terrain's cells.
constexpr const char* kAmbientSurfaces[] = {"Grass", "Ground", "Stone", "sand", "water", "swamp"};

std::string Numbered(const std::string& folder, int number) {
    return folder + "\\" + std::to_string(number) + ".wav";
}

// A string's own small number, so every sample sounds a little different.
uint32_t NameSeed(const std::string& name) {
    uint32_t seed = 2166136261u;
    for (char c : name)
        seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
    return seed;
}

// A decaying tone with some noise; a loop keeps a steady level so it joins up.
std::vector<int16_t> Sample(const std::string& name, double seconds, bool loop) {
    const uint32_t seed = NameSeed(name);
    const double frequency = 150.0 + seed % 600;
    const double noise = loop ? 0.8 : (seed >> 10) % 4 * 0.15;
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    std::vector<int16_t> samples(frames);
    uint32_t random = seed | 1u;
    for (uint32_t i = 0; i < frames; ++i) {
        random = random * 1103515245u + 12345u;
        const double white = static_cast<double>((random >> 16) & 0x7FFF) / 16384.0 - 1.0;
        const double t = static_cast<double>(i) / kRate;
        const double envelope = loop ? 0.5 : std::exp(-6.0 * t / seconds);
        const double tone = std::sin(2.0 * std::numbers::pi * frequency * t);
        samples[i] = static_cast<int16_t>(std::lrint(9000.0 * envelope * ((1.0 - noise) * tone + noise * white)));
    }
    return samples;
}

struct SDemoSound {
    std::string name;
    double seconds;
    bool loop;
};

std::vector<SDemoSound> DemoSounds() {
    std::vector<SDemoSound> sounds;
    const auto add = [&](const std::string& name, double seconds = 0.25, bool loop = false) {
        sounds.push_back({name, seconds, loop});
    };
    for (const char* unit : {"human", "wolf", "bat"}) {
        for (const char* kind : {"attack", "idle", "death", "hit"})
            for (int v = 1; v <= kUnitVariants; ++v)
                add(Numbered(std::string("units\\") + unit + "\\" + kind, v), 0.4);
        for (int surface = 0; surface < kStepSurfaces; ++surface) {
            char folder[64];
            std::snprintf(folder, sizeof folder, "steps\\%s\\surface%02d", unit, surface);
            for (int v = 1; v <= kStepVariants; ++v)
                add(Numbered(folder, v), 0.12);
        }
    }
    for (int v = 1; v <= kCrawlVariants; ++v)
        add(Numbered("steps\\human\\crawl", v), 0.15);
    add("weapons\\miss.wav");
    add("weapons\\crash.wav", 0.5);
    for (int v = 1; v <= kUnitVariants; ++v)
        add(Numbered("weapons", v), 0.3);
    for (const char* blow : {"slash", "crash", "hands1", "hands4", "hands6", "hands7", "pierce"})
        for (const char* material : {"flesh", "fur"})
            add(std::string("weapons\\") + blow + "\\" + material + "\\1.wav", 0.2);
    for (const char* skill : {"tame", "steal", "science", "loot"})
        add(std::string("heroes\\human\\skills\\") + skill + ".wav", 0.5);
    add("magic\\end1.wav", 0.6);
    for (const char* part : {"start", "end"})
        add(std::string("magic\\FeebleMind\\") + part + ".wav", 0.6);
    add("magic\\FeebleMind\\circle.wav", 1.0, true);
    for (int v = 1; v <= 3; ++v)
        add(Numbered("magic\\Stench", v), 0.5);
    // The spell visuals' sounds: a start, a loop while the spell flies or
    // burns and an end, in the folder of each visual's kind, whether or not
    // the kind plays all three; the firework's five bursts.
    for (const char* folder : kSpellSoundFolders) {
        add(std::string("magic\\") + folder + "\\start.wav", 0.6);
        add(std::string("magic\\") + folder + "\\circle.wav", 1.2, true);
        add(std::string("magic\\") + folder + "\\end.wav", 0.6);
    }
    for (int v = 1; v <= kFireworkBursts; ++v)
        add(Numbered("magic\\Firework", v), 0.5);
    add("nature\\rain\\circle.wav", 2.0, true);
    // The storms: a tornado's howl, thunder and the crack of a flash.
    add("nature\\tornado\\circle.wav", 2.0, true);
    for (int v = 1; v <= kThunderVariants; ++v)
        add(Numbered("nature\\thunder", v), 1.5);
    for (int v = 1; v <= kFlashVariants; ++v)
        add(Numbered("nature\\lightning", v), 0.6);
    // The birdsong ambient set the demo zone places where the hero comes in.
    for (int v = 1; v <= kBirdVariants; ++v)
        add("nature\\birds" + std::to_string(v) + ".wav", 0.7);
    // The ground's own sound on the demo's island: a loop per surface kind the
    // terrain uses and a few one-shots for each time of day.
    for (const char* island : kAmbientIslands)
        for (const char* surface : kAmbientSurfaces) {
            const std::string folder = std::string("ambient\\") + island + "\\" + surface;
            add(folder + "\\circle.wav", 1.5, true);
            for (const char* time : {"day", "evening", "morning", "night"})
                for (int v = 1; v <= kAmbientVariants; ++v)
                    add(Numbered(folder + "\\" + time, v), 0.5);
        }
    for (const char* click : {"click", "click2", "open", "close", "save\\select", "messbox\\ok", "messbox\\cancel",
                              "menu\\stone", "menu\\ok"})
        add(std::string("buttons\\") + click + ".wav", 0.08);
    // The battle screen's quest notices and the end of the game.
    for (const char* notice : {"quest", "subcomplete", "complete", "gameover"})
        add(std::string("buttons\\") + notice + ".wav", 0.4);
    for (const std::string& click : DemoCampSoundNames())
        add(click, 0.08);
    return sounds;
}

} // namespace

std::vector<std::string> DemoSoundNames() {
    std::vector<std::string> names;
    for (const SDemoSound& sound : DemoSounds())
        names.push_back(sound.name);
    return names;
}

std::vector<std::byte> BuildDemoSoundArchive() {
    CResourceArchiveWriter writer;
    int index = 0;
    for (const SDemoSound& sound : DemoSounds()) {
        const std::vector<int16_t> samples = Sample(sound.name, sound.seconds, sound.loop);
        // Every other sample is stored as IMA ADPCM.
        writer.Add(sound.name,
                   index++ % 2 == 0 ? WavePcm16Bytes(samples, 1, kRate) : WaveImaAdpcmBytes(samples, 1, kRate));
    }
    return writer.Build();
}

std::vector<std::byte> BuildDemoSpeechArchive() {
    CResourceArchiveWriter writer;
    for (const std::string& name : DemoAckSampleNames())
        writer.Add(name, WavePcm16Bytes(Sample(name, 0.6, false), 1, kRate));
    for (const auto& [name, bytes] : BuildDemoSettlementSpeech())
        writer.Add(name, bytes);
    return writer.Build();
}

namespace {

void WriteArchiveFile(const std::filesystem::path& file, const std::vector<std::byte>& archive) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

void WriteDemoSounds(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "res");
    WriteArchiveFile(root / "res" / "sfx.res", BuildDemoSoundArchive());
    WriteArchiveFile(root / "res" / "speech.res", BuildDemoSpeechArchive());
}
