// Runs a world script of effect commands chosen by the input in a server
// world for three ticks: lights, particle sources, bolts, sounds and areas
// made, moved, attached, replaced and deleted in any order, with ids, tick
// counts and names at their edges (negative, halves, huge, unknown, as long
// as a text can hold). Nothing may crash or reach a fatal report; after the
// runtime is reset no effect of it may be left in the world but one-shot
// sounds, which end by themselves two steps later; the runtime's saved state
// must read back.
//
// Each command takes one input byte for its choice and one per argument.

#include "fuzz/FuzzFlatServerWorld.h"
#include "fuzz/FuzzScriptReadBack.h"
#include "fuzz/FuzzSupport.h"
#include "items/EffectSound.h"
#include "net/MemoryStream.h"
#include "script/Script.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct SCommand {
    const char* name;
    // f a number, s a particle name, w a wave name, o the object variable.
    const char* arguments;
};

constexpr std::array<SCommand, 19> kCommands = {{
    {"CreatePointLight", "ffffffff"},
    {"MovePointLight", "ffffff"},
    {"DeletePointLight", "f"},
    {"CreateParticleSource", "fffffs"},
    {"CreateLightning", "ffffffff"},
    {"MoveParticleSource", "ffffff"},
    {"DeleteParticleSource", "f"},
    {"AttachParticleSource", "ff"},
    {"CreateFXSource", "ffffffw"},
    {"CreateFX", "fffffw"},
    {"CreateRandomizedFXSource", "fffffffffw"},
    {"DeleteFXSource", "f"},
    {"DeleteLightning", "f"},
    {"SetParticleSourceSize", "ff"},
    {"AttachParticles", "fo"},
    {"AddRectToArea", "fffff"},
    {"AddRoundToArea", "ffff"},
    {"DeleteArea", "f"},
    {"Sleep", "f"},
}};

constexpr std::array<const char*, 16> kNumbers = {
    "0",   "1",    "2",   "-1",  "-2", "0.5",        "-0.5",        "1.5",
    "2.5", "-2.5", "255", "100", "3",  "1000000000", "-1000000000", "0.0001",
};

constexpr std::array<const char*, 6> kParticles = {"Fire", "fireblast", "Mushroom", "FireStar", "Sparkles", ""};

CWorldServer& World() {
    return FlatFuzzServerWorld();
}

std::string Argument(char kind, uint8_t byte) {
    switch (kind) {
    case 'f':
        return kNumbers[byte % kNumbers.size()];
    case 's':
        return std::string("\"") + kParticles[byte % kParticles.size()] + "\"";
    case 'w':
        // The longest string a text can hold: a lexeme keeps 255 characters with its quotes.
        return byte % 4 == 0 ? "\"" + std::string(253, 'w') + "\"" : "\"w" + std::to_string(byte % 4) + ".wav\"";
    default:
        return "o";
    }
}

std::string ScriptOf(const uint8_t* data, size_t size) {
    std::string text = "GlobalVars(o:object) WorldScript(";
    size_t at = 0;
    while (at < size) {
        const SCommand& command = kCommands[data[at++] % kCommands.size()];
        text += ' ';
        text += command.name;
        text += '(';
        for (const char* kind = command.arguments; *kind != '\0'; ++kind) {
            if (kind != command.arguments)
                text += ',';
            text += Argument(*kind, at < size ? data[at] : 0);
            ++at;
        }
        text += ')';
    }
    return text + " )";
}

// After a reset only one-shot sounds, which no record keeps, may stay.
void CheckOnlyOneShotSounds(const CWorldServer& world) {
    for (const auto& [key, effect] : world.GetActiveEffects()) {
        const auto* sound = dynamic_cast<const CEffectSound*>(effect);
        if (!sound || sound->loop != 0) {
            std::fprintf(stderr, "effect %d (%s) outlived the script\n", key, effect->GetClassName());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CWorldServer& world = World();
    CScript& script = world.GetWorldScript();
    try {
        script.Reset();
        if (!script.Load(ScriptOf(data, size))) {
            std::fprintf(stderr, "%s\n", script.GetError().message.c_str());
            std::abort();
        }
        for (int tick = 0; tick < 3; ++tick)
            world.Segment();
        CheckScriptReadsBack(script);
        script.Reset();
        CheckOnlyOneShotSounds(world);
        world.Segment();
        world.Segment();
        Check(world.GetActiveEffects().IsEmpty());
    } catch (const SFatal&) {
        std::abort();
    }
    return 0;
}
