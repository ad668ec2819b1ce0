#pragma once

// CLightningManager: the lightning bolts of the client world, and the
// process-wide table of 32 basis curves their shapes are made of.
//
// The client world owns one and draws all its bolts once a frame. Besides the
// registered bolts it keeps one reference to every bolt created since the
// last draw, so that a bolt made and let go within one frame is still drawn
// once. The basis table is read from "lightning.dat" in "gfx.res" on the
// first Create in the program and stays; a short entry keeps its missing rows
// at zero (reported), a missing entry is fatal. Main thread only.
//
// "lightning.dat" (little-endian, no header): 32 rows of 400 float32 samples,
// row r at offset 1600 r, sample i at 1600 r + 4 i. Rows 0-15 shape the bolts,
// rows 16-31 jitter them; sample i is used for point i of a strip.

#include "core/BaseManager.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

class CLightning;
class CVisualizator3D;

class CLightningManager : public CBaseManager {
public:
    static constexpr int32_t kRows = 32;
    static constexpr int32_t kSamples = 400;
    static constexpr size_t kRowBytes = kSamples * sizeof(float);
    static constexpr size_t kFileBytes = kRows * kRowBytes;
    static constexpr ETypeID kBoltKind = 0;
    using Row = std::array<float, kSamples>;
    using Table = std::array<Row, kRows>;

    using CBaseManager::Create;

    ~CLightningManager() override;

    // On the first call in the program loads the basis table; then the
    // manager's own set-up, whose answer it gives.
    int Create() override;
    void Destroy() override;
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    const char* GetClassName() const override { return "CLightningManager"; }
    EClassId GetClassId() const override { return EClassId::LightningManager; }

    // Draws every registered bolt, then lets go of the fresh ones; answers 1.
    int DrawAll(CVisualizator3D& renderer);
    // A bolt just created: held until the next DrawAll.
    void AddFresh(CLightning* bolt);
    int32_t GetFreshCount() const { return static_cast<int32_t>(fresh.size()); }

    // ---- The basis table ----
    static const Table& BasisTable();
    // Reads the archive's "lightning.dat" into the table (zeros first). A
    // missing entry is fatal; a short one is logged and fills what it has.
    static void LoadBasisTable(const std::string& archivePath);
    // The rows the bytes give, in order, into the table (which is zeroed
    // first); answers the number of whole rows read. A last partial row keeps
    // the samples it has.
    static int32_t ReadBasisTable(std::span<const std::byte> data, Table& table);
    // Back to all zeros and not loaded (tests).
    static void ResetBasisTable();

private:
    void ReleaseFresh();

    std::vector<CLightning*> fresh;
};
