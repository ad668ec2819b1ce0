// Feeds arbitrary bytes as "lightning.dat" to the basis-table reader and
// shapes a bolt from what it read: the reader takes at most 32 rows, keeps a
// partial last row's samples, and a bolt over any table stays within its
// buffers. A short entry must never end the program.

#include "core/IsaacRandom.h"
#include "environment/Lightning.h"
#include "environment/LightningManager.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static CLightningManager::Table table;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const int32_t rows = CLightningManager::ReadBasisTable(bytes, table);
    Check(rows >= 0 && rows <= CLightningManager::kRows);
    Check(static_cast<size_t>(rows) * CLightningManager::kRowBytes <= size);

    // The bytes also pick the bolt's ends and time.
    float values[7] = {};
    for (size_t i = 0; i < 7 && (i + 1) * sizeof(float) <= size; ++i)
        values[i] = table[0][i];
    SLightningBolt bolt;
    bolt.SetEnds({values[0], values[1], values[2]}, {values[3], values[4], values[5]});
    Check(bolt.PointCount() >= SLightningBolt::kFewestPoints && bolt.PointCount() <= SLightningBolt::kMostPoints);
    static CIsaacRandom random = [] {
        CIsaacRandom seeded;
        seeded.InitWithSeed(7u);
        return seeded;
    }();
    bolt.Build(values[6], 1.5f, random);
    return 0;
}
