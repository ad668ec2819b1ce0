// Feeds arbitrary weather messages to the client world's weather as the
// client's packet handler reads them (a mode byte and an unsigned 16-bit
// transition time in ticks), each followed by a tick count to advance and a
// frame: any mode and time must leave the weather drawable, its level within
// 0..64, and never end the program. Each frame places every drop and flake
// as a draw would, without a renderer.

#include "client/WorldClient.h"
#include "environment/Weather.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CWorldClient& world = GetWorldClient();
    world.tickCounter = 0;
    // The buffers are made once; every run starts from a reset weather.
    static CWeather weather;
    static const bool made = weather.Create() != 0;
    Check(made);
    weather.Reset();
    weather.world = &world;
    CMemoryStream stream = StreamOf(data, size);
    while (true) {
        const uint8_t mode = stream.ReadUInt8();
        const uint16_t duration = stream.ReadUInt16();
        const uint8_t advance = stream.ReadUInt8();
        const int16_t driftZ = static_cast<int16_t>(stream.ReadUInt16());
        if (!stream.good)
            break;
        weather.SetMode(mode, static_cast<float>(duration));
        weather.SetGlobalLight({0.25f, -0.5f, static_cast<float>(driftZ) / 256.0f}, 1.0f);
        world.tickCounter += advance;
        weather.PlaceFrame();
        Check(weather.GetLevel() >= 0 && weather.GetLevel() <= CWeather::kFullLevel);
        Check(weather.GetPointCount() <= 3 * CWeather::kColumns * CWeather::kColumns);
    }
    weather.Reset();
    world.tickCounter = 0;
    return 0;
}
