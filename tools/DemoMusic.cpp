#include "tools/DemoMusic.h"

// The tracks are rendered from a few soft voices: a pad holding each bar's
// chord, a low bass on the first and third beats, a plucked arpeggio in
// eighths and a slow melody drawn from the key's pentatonic scale, with two
// echo taps across the channels. Looping tracks are rendered round a circle
// (what rings past the end sounds at the start), so their loop has no seam.

#include "tests/support/Mp3Writer.h"
#include "tests/support/RegistryFileWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

constexpr double kRate = kDemoMusicRate;
constexpr int kBeatsPerBar = 4;
// The loudest sample of a track, as a share of full scale: background music.
constexpr float kPeakLevel = 0.28f;
// Calm tracks ring out after their last bar, fade in and fade out.
constexpr double kTailSeconds = 3.0;
constexpr double kFadeInSeconds = 0.5;
constexpr double kFadeOutSeconds = 4.0;

struct SChord {
    int bass;                 // MIDI note
    std::array<int, 3> tones; // MIDI notes of the pad
};

struct STrackPlan {
    const char* name;
    int32_t beatFrames;
    std::vector<SChord> bars;
    bool loops;
    uint32_t seed;
    std::array<int, 5> pentatonic; // melody notes of one octave
    float arpeggioLevel;
    float melodyLevel;
    // Beats of silence the melody prefers: higher is sparser.
    uint32_t restChance; // out of 100
};

// Chords by name, voiced round middle C.
constexpr SChord kC{48, {60, 64, 67}};
constexpr SChord kAm{45, {57, 60, 64}};
constexpr SChord kF{41, {57, 60, 65}};
constexpr SChord kG{43, {59, 62, 67}};
constexpr SChord kDm{38, {57, 62, 65}};
constexpr SChord kBb{46, {58, 62, 65}};
constexpr SChord kGm{43, {58, 62, 67}};
constexpr SChord kC7{48, {58, 60, 64}};
constexpr SChord kE{40, {56, 59, 64}};
constexpr SChord kEm{40, {55, 59, 64}};

const std::vector<STrackPlan>& TrackPlans() {
    static const std::vector<STrackPlan> plans = {
        // 72 beats a minute.
        {"calm_meadow", 36750, {kC, kAm, kF, kG, kC, kAm, kF, kC}, false, 11, {72, 74, 76, 79, 81}, 0.035f, 0.05f, 30},
        // 66 beats a minute.
        {"calm_brook",
         40091,
         {kF, kDm, kBb, kC7, kF, kDm, kGm, kF},
         false,
         23,
         {65, 67, 69, 72, 74},
         0.03f,
         0.045f,
         35},
        // 60 beats a minute, minor and sparse.
        {"calm_cave", 44100, {kAm, kF, kDm, kE, kAm, kF, kG, kAm}, false, 37, {69, 72, 74, 76, 79}, 0.02f, 0.04f, 55},
        // The looping tracks of the menus and screens.
        {"menu_theme", 34816, {kAm, kF, kC, kG, kAm, kF, kC, kG}, true, 41, {69, 72, 74, 76, 79}, 0.035f, 0.045f, 35},
        {"briefing_ruvev",
         37800,
         {kDm, kBb, kF, kC, kDm, kBb, kGm, kC},
         true,
         53,
         {62, 65, 67, 69, 72},
         0.025f,
         0.04f,
         45},
        {"camp_ruvev", 33075, {kC, kEm, kF, kG, kC, kEm, kF, kG}, true, 67, {72, 74, 76, 79, 81}, 0.035f, 0.045f, 35},
    };
    return plans;
}

int32_t TrackFrames(const STrackPlan& plan) {
    const int32_t body = static_cast<int32_t>(plan.bars.size()) * kBeatsPerBar * plan.beatFrames;
    return plan.loops ? body : body + static_cast<int32_t>(kTailSeconds * kRate);
}

// One period of a sine, looked up with linear interpolation.
class CSineTable {
public:
    static constexpr int kSize = 4096;
    CSineTable() {
        for (int i = 0; i <= kSize; ++i)
            table[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kSize));
    }
    // `phase` in cycles, 0 <= phase < 1.
    float operator()(double phase) const {
        const double position = phase * kSize;
        const int index = static_cast<int>(position);
        const float fraction = static_cast<float>(position - index);
        return table[static_cast<size_t>(index)] +
               fraction * (table[static_cast<size_t>(index) + 1] - table[static_cast<size_t>(index)]);
    }

private:
    std::array<float, kSize + 1> table{};
};

enum class EVoice { Pad, Bass, Pluck, Lead };

struct SVoiceShape {
    double attack;   // seconds
    double decay;    // time constant of the fall while held, seconds; 0: none
    double release;  // seconds after the note's end
    float harmonic2; // level of the octave
    float harmonic3; // level of the twelfth
};

SVoiceShape ShapeOf(EVoice voice) {
    switch (voice) {
    case EVoice::Pad:
        return {0.7, 0.0, 1.6, 0.3f, 0.12f};
    case EVoice::Bass:
        return {0.02, 1.5, 0.3, 0.12f, 0.0f};
    case EVoice::Pluck:
        return {0.004, 0.45, 0.2, 0.2f, 0.05f};
    case EVoice::Lead:
        return {0.06, 2.5, 0.5, 0.08f, 0.04f};
    }
    return {};
}

// The next phase of an oscillator, in cycles (steps stay below one cycle).
double Advance(double phase, double step) {
    phase += step;
    return phase >= 1.0 ? phase - 1.0 : phase;
}

double NoteFrequency(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

class CRenderer {
public:
    CRenderer(int32_t frames, bool circular) : left(static_cast<size_t>(frames)), right(left.size()), wrap(circular) {}

    // A note of `length` frames from `start`, ringing out after it; pan -1..1.
    void AddNote(int64_t start, int64_t length, int midi, float level, float pan, EVoice voice, double detune = 1.0) {
        static const CSineTable sine;
        const SVoiceShape shape = ShapeOf(voice);
        const double step = NoteFrequency(midi) * detune / kRate;
        const int64_t attack = std::max<int64_t>(1, static_cast<int64_t>(shape.attack * kRate));
        const int64_t release = std::max<int64_t>(1, static_cast<int64_t>(shape.release * kRate));
        const double fall = shape.decay > 0.0 ? std::exp(-1.0 / (shape.decay * kRate)) : 1.0;
        const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
        const float toLeft = level * static_cast<float>(std::cos(angle));
        const float toRight = level * static_cast<float>(std::sin(angle));
        const auto size = static_cast<int64_t>(left.size());
        double phase = 0.0;
        double phase2 = 0.0;
        double phase3 = 0.0;
        double held = 1.0;
        float atEnd = 0.0f;
        for (int64_t i = 0; i < length + release; ++i) {
            float envelope;
            if (i < length) {
                envelope = static_cast<float>(held * std::min(1.0, static_cast<double>(i) / attack));
                held *= fall;
                atEnd = envelope;
            } else {
                envelope = atEnd * static_cast<float>(1.0 - static_cast<double>(i - length) / release);
            }
            const float value =
                envelope * (sine(phase) + shape.harmonic2 * sine(phase2) + shape.harmonic3 * sine(phase3));
            int64_t at = start + i;
            if (wrap)
                at %= size;
            else if (at >= size)
                break;
            left[static_cast<size_t>(at)] += value * toLeft;
            right[static_cast<size_t>(at)] += value * toRight;
            phase = Advance(phase, step);
            phase2 = Advance(phase2, 2.0 * step);
            phase3 = Advance(phase3, 3.0 * step);
        }
    }

    // Two echo taps, the first into the other channel; taken from the dry
    // signal, so a circular track stays seamless.
    void AddEcho(int64_t firstDelay, float firstLevel, int64_t secondDelay, float secondLevel) {
        const std::vector<float> dryLeft = left;
        const std::vector<float> dryRight = right;
        const auto size = static_cast<int64_t>(left.size());
        const auto tap = [&](const std::vector<float>& dry, int64_t i, int64_t delay) {
            int64_t from = i - delay;
            if (from < 0) {
                if (!wrap)
                    return 0.0f;
                from += size;
            }
            return dry[static_cast<size_t>(from)];
        };
        for (int64_t i = 0; i < size; ++i) {
            left[static_cast<size_t>(i)] +=
                firstLevel * tap(dryRight, i, firstDelay) + secondLevel * tap(dryLeft, i, secondDelay);
            right[static_cast<size_t>(i)] +=
                firstLevel * tap(dryLeft, i, firstDelay) + secondLevel * tap(dryRight, i, secondDelay);
        }
    }

    std::vector<float> left;
    std::vector<float> right;

private:
    bool wrap;
};

// A small generator of our own: the same melody on every run and machine.
class CMelodyDice {
public:
    explicit CMelodyDice(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    uint32_t Next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }

private:
    uint32_t state;
};

std::vector<int16_t> Render(const STrackPlan& plan) {
    const int32_t frames = TrackFrames(plan);
    CRenderer out(frames, plan.loops);
    const int64_t beat = plan.beatFrames;
    const int64_t bar = beat * kBeatsPerBar;
    CMelodyDice dice(plan.seed);
    int melodyIndex = 2;

    for (size_t b = 0; b < plan.bars.size(); ++b) {
        const SChord& chord = plan.bars[b];
        const int64_t barStart = static_cast<int64_t>(b) * bar;
        // Pad: each tone twice, a little apart in pitch and place, for width.
        for (int tone : chord.tones) {
            out.AddNote(barStart, bar, tone, 0.045f, -0.6f, EVoice::Pad, 0.9985);
            out.AddNote(barStart, bar, tone, 0.045f, 0.6f, EVoice::Pad, 1.0015);
        }
        // Bass on the first and third beats.
        out.AddNote(barStart, 2 * beat, chord.bass, 0.11f, 0.0f, EVoice::Bass);
        out.AddNote(barStart + 2 * beat, 2 * beat, chord.bass, 0.08f, 0.0f, EVoice::Bass);
        // Arpeggio in eighths over the chord, an octave up on the way back.
        static constexpr std::array<int, 8> kPattern = {0, 1, 2, 4, 3, 2, 1, 2};
        for (int e = 0; e < 2 * kBeatsPerBar; ++e) {
            const int step = kPattern[static_cast<size_t>(e)];
            const int note = chord.tones[static_cast<size_t>(step % 3)] + 12 * (step / 3 + 1);
            out.AddNote(barStart + e * beat / 2, beat / 2, note, plan.arpeggioLevel, e % 2 == 0 ? -0.3f : 0.3f,
                        EVoice::Pluck);
        }
        // Melody: a slow walk over the pentatonic scale, starting each bar
        // near a chord tone; a last bar of a calm track only holds the tonic chord.
        if (!plan.loops && b + 1 == plan.bars.size())
            continue;
        for (int beatIndex = 0; beatIndex < kBeatsPerBar;) {
            const int length = (dice.Next(3) == 0 || beatIndex == kBeatsPerBar - 1) ? 1 : 2;
            if (dice.Next(100) >= plan.restChance) {
                if (beatIndex == 0) {
                    // The scale step closest to the chord's top tone.
                    const int target = chord.tones[2] % 12;
                    int best = 0;
                    for (int i = 0; i < 5; ++i)
                        if (std::abs(plan.pentatonic[static_cast<size_t>(i)] % 12 - target) <
                            std::abs(plan.pentatonic[static_cast<size_t>(best)] % 12 - target))
                            best = i;
                    melodyIndex = best;
                } else {
                    melodyIndex = std::clamp(melodyIndex + static_cast<int>(dice.Next(5)) - 2, 0, 4);
                }
                out.AddNote(barStart + beatIndex * beat, length * beat,
                            plan.pentatonic[static_cast<size_t>(melodyIndex)], plan.melodyLevel, 0.15f, EVoice::Lead);
            }
            beatIndex += length;
        }
    }
    out.AddEcho(beat * 3 / 4, 0.22f, beat * 3 / 2, 0.12f);

    float peak = 0.0f;
    for (size_t i = 0; i < out.left.size(); ++i)
        peak = std::max({peak, std::abs(out.left[i]), std::abs(out.right[i])});
    const float gain = peak > 0.0f ? kPeakLevel / peak : 0.0f;
    const auto fadeIn = static_cast<int64_t>(kFadeInSeconds * kRate);
    const auto fadeOut = static_cast<int64_t>(kFadeOutSeconds * kRate);

    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        float fade = 1.0f;
        if (!plan.loops) {
            if (i < fadeIn)
                fade = static_cast<float>(i) / static_cast<float>(fadeIn);
            if (frames - i < fadeOut)
                fade = std::min(fade, static_cast<float>(frames - i) / static_cast<float>(fadeOut));
        }
        const float scale = gain * fade * 32767.0f;
        samples[static_cast<size_t>(2 * i)] =
            static_cast<int16_t>(std::lrint(out.left[static_cast<size_t>(i)] * scale));
        samples[static_cast<size_t>(2 * i + 1)] =
            static_cast<int16_t>(std::lrint(out.right[static_cast<size_t>(i)] * scale));
    }
    return samples;
}

void WriteBytes(const fs::path& file, const std::vector<std::byte>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

SMusicRegistry BuildDemoMusicThemes() {
    SMusicRegistry music;
    music.credits = "menu_theme";
    music.mainMenu = "menu_theme";
    // Both demo zones and the main-menu zone (which has no zone record and so
    // stands on the default island) lie on ruvev. The demo has no fight music:
    // nothing plays the combat list, which names a calm track.
    music.themes.push_back(
        {"ruvev", "briefing_ruvev", "camp_ruvev", {"calm_meadow", "calm_brook"}, {"calm_cave"}, {"calm_brook"}});
    return music;
}

std::vector<SDemoTrackInfo> DemoMusicTracks() {
    std::vector<SDemoTrackInfo> tracks;
    for (const STrackPlan& plan : TrackPlans())
        tracks.push_back({plan.name, TrackFrames(plan), plan.beatFrames * kBeatsPerBar, plan.loops});
    return tracks;
}

std::vector<std::byte> BuildDemoStreamRegistry() {
    CRegistryFileWriter registry;
    for (const SDemoTrackInfo& track : DemoMusicTracks()) {
        const std::string section = track.name + ".mp3";
        std::vector<int32_t> bars;
        for (int32_t at = track.barFrames; at < track.frames; at += track.barFrames)
            bars.push_back(at);
        registry.AddIntArray(section, "Markers1", bars);
        // The loop point is the end of the last bar: the track starts over there.
        if (track.loops)
            registry.AddIntArray(section, "Markers2", {track.frames});
    }
    return registry.Build();
}

std::vector<int16_t> RenderDemoTrack(const std::string& name) {
    for (const STrackPlan& plan : TrackPlans())
        if (name == plan.name)
            return Render(plan);
    return {};
}

void WriteDemoMusic(const fs::path& root) {
    for (const STrackPlan& plan : TrackPlans()) {
        const std::vector<int16_t> samples = Render(plan);
        WriteBytes(root / "stream" / (std::string(plan.name) + ".mp3"),
                   Mp3Bytes(samples, 2, kDemoMusicRate, kDemoMusicKbps));
    }
    WriteBytes(root / "res" / "streamsn.reg", BuildDemoStreamRegistry());
    WriteMusicRegistry(root / "res" / "music.reg", BuildDemoMusicThemes());
}
