/*
 * Holds the client world's bolts until they have been drawn and loads the curve table that the
 * whole process shares. The first Create reads the table from the archive; later ones skip the
 * read, whichever manager makes them, until ResetBasisTable clears the flag. AddFresh takes one
 * extra reference to a new bolt, and DrawAll, Destroy and the destructor give such references back
 * through ReleaseFresh.
 */
#include "environment/LightningManager.h"

#include "app/LogChannel.h"
#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/MappedResource.h"
#include "environment/Lightning.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kArchiveName = "gfx.res";
constexpr const char* kEntryName = "lightning.dat";

CLightningManager::Table& MutableTable() {
    static CLightningManager::Table table{};
    return table;
}

// Set before the first attempt, so that a failed load is not tried again.
bool tableLoaded = false;

} // namespace

CLightningManager::~CLightningManager() {
    ReleaseFresh();
}

int CLightningManager::Create() {
    if (!tableLoaded) {
        tableLoaded = true;
        LoadBasisTable(ResourcesPath + kArchiveName);
    }
    return CBaseManager::Create();
}

void CLightningManager::Destroy() {
    ReleaseFresh();
    CBaseManager::Destroy();
}

CBaseObject* CLightningManager::CreateInstant(ETypeID kindCode) {
    if (kindCode != kBoltKind)
        return nullptr;
    return new CLightning;
}

void CLightningManager::AddFresh(CLightning* bolt) {
    if (bolt == nullptr)
        return;
    // Paired with one Release in ReleaseFresh, so a bolt added twice is held twice and let go
    // twice.
    ++bolt->refCount;
    fresh.push_back(bolt);
}

void CLightningManager::ReleaseFresh() {
    // The member list is emptied before the first Release, so a bolt added while references are
    // dropped goes into the new list and does not disturb this loop.
    std::vector<CLightning*> held;
    held.swap(fresh);
    for (CLightning* bolt : held)
        bolt->Release();
}

int CLightningManager::DrawAll(CVisualizator3D& renderer) {
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(this); object != nullptr; object = walk.Next())
        if (auto* bolt = dynamic_cast<CLightning*>(object))
            bolt->Draw(renderer);
    // Has to follow the walk: a bolt whose last reference is the fresh one would otherwise be gone
    // before it was drawn.
    ReleaseFresh();
    return 1;
}

// ---- The basis table ----

const CLightningManager::Table& CLightningManager::BasisTable() {
    return MutableTable();
}

void CLightningManager::ResetBasisTable() {
    MutableTable() = Table{};
    tableLoaded = false;
}

int32_t CLightningManager::ReadBasisTable(std::span<const std::byte> data, Table& table) {
    table = Table{};
    // Only whole floats count, and bytes past 51200 are ignored. For example, 2000 bytes give 500
    // samples: row 0 is full, row 1 has its first 100, and the answer is 1.
    const size_t samples = std::min(data.size(), kFileBytes) / sizeof(float);
    for (size_t i = 0; i < samples; ++i)
        table[i / kSamples][i % kSamples] = bytes::LoadF32(data.data() + i * sizeof(float));
    return static_cast<int32_t>(std::min(data.size(), kFileBytes) / kRowBytes);
}

void CLightningManager::LoadBasisTable(const std::string& archivePath) {
    Table& table = MutableTable();
    table = Table{};
    // A missing, unreadable or malformed archive is reported by the archive itself.
    CMappedResource archive;
    if (!archive.OpenResource(archivePath))
        return;
    uint32_t size = 0;
    const std::byte* entry = archive.OpenFile(kEntryName, &size);
    if (entry == nullptr) {
        const std::string text = std::string("Unable to open file ") + kArchiveName + "\\" + kEntryName;
        ReportFatalError("%s", text.c_str());
    }
    const int32_t rows = ReadBasisTable(std::span(entry, size), table);
    if (rows < kRows)
        Log(ELogChannel::Graphics) << kArchiveName << "\\" << kEntryName << ": " << size << " bytes, expected "
                                   << kFileBytes << ", " << rows << " whole rows; what is missing stays zero"
                                   << std::endl;
    archive.CloseFile(entry);
    archive.CloseResource();
}
