/*
 * Loads, saves and looks up lever records kept in an array with a name index beside it. Load
 * fetches the archive entry and hands its bytes to LoadFromBytes, which checks the structure,
 * reads the records aside and swaps them in through SetRecords. The index holds pointers into the
 * array, so whatever replaces or empties the records must also rebuild or clear the index.
 */
#include "world/LeverDatabase.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <bit>
#include <utility>

using namespace recorddb;

namespace {

// Built from the inside out: the main record holds the table under tag 1, and the table holds its
// levers under tag 1.
const SRecordShape kLeverShape{};
const SRecordShape kLeverTableShape{{{1, &kLeverShape}}};
const SRecordShape kLeversMainShape{{{1, &kLeverTableShape}}};

constexpr int32_t kOffsetBytes = 16;

} // namespace

// One body serves loading and saving, so a field keeps the same tag both ways. The offsets are
// packed before their exchange when writing and unpacked after it when reading.
void SLeverRecord::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    // Four little-endian floats, packed field by field.
    std::array<std::byte, kOffsetBytes> packed{};
    if (!archive.IsReading())
        for (size_t k = 0; k < useOffsets.size(); ++k)
            bytes::StoreU32(packed.data() + 4 * k, std::bit_cast<uint32_t>(useOffsets[k]));
    archive.ExchangeData(1, packed.data(), kOffsetBytes);
    if (archive.IsReading())
        for (size_t k = 0; k < useOffsets.size(); ++k)
            useOffsets[k] = bytes::LoadF32(packed.data() + 4 * k);
    ExchangeUInt(archive, 2, useCount);
    ExchangeFloat(archive, 3, distanceFactor);
    ExchangeUInt(archive, 4, swingTicks);
    archive.ExchangeString(5, text5);
    archive.ExchangeString(6, sound);
    archive.ExchangeString(7, text7);
}

int CLeverDatabase::Load(const std::string& resourcesPath) {
    const std::string missingEntry = "Can't open Levers database\nNo entry \"" + std::string(kEntryName) + "\" in \"" +
                                     resourcesPath + kArchiveName + "\"\n";
    WithDatabaseEntry(resourcesPath, kArchiveName, kEntryName, missingEntry.c_str(),
                      [this](std::span<const std::byte> data) { LoadFromBytes(data); });
    return 1;
}

void CLeverDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        CheckRecordDatabase(data, sourceName, kLeversMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open Levers database\n%s\n", error.what());
    }
    // Read into a local array, so the current records and index stay whole until SetRecords takes
    // over.
    std::vector<SLeverRecord> loaded;
    ReadRecordDatabase(data, [&loaded](CTaggedArchive& archive) { ExchangeRecords(archive, 1, loaded); });
    SetRecords(std::move(loaded));
}

std::vector<std::byte> CLeverDatabase::Save() {
    return WriteRecordDatabase([this](CTaggedArchive& archive) { ExchangeRecords(archive, 1, records); });
}

void CLeverDatabase::ExchangeRecords(CTaggedArchive& archive, uint8_t tag, std::vector<SLeverRecord>& array) {
    ExchangeTable(archive, tag, array);
}

const SLeverRecord* CLeverDatabase::Find(std::string_view name) const {
    // The index is keyed by std::string, so the view is copied for the lookup.
    const auto found = index.find(std::string(name));
    return found == index.end() ? nullptr : found->second;
}

void CLeverDatabase::Clear() {
    // Cleared before the records, so that no entry is left pointing at a destroyed one.
    index.clear();
    records.clear();
}

void CLeverDatabase::SetRecords(std::vector<SLeverRecord> newRecords) {
    index.clear();
    records = std::move(newRecords);
    BuildIndex();
}

void CLeverDatabase::BuildIndex() {
    // In array order, so a later record of the same name wins.
    for (const SLeverRecord& record : records)
        index[record.name] = &record;
}

// The table is built on the first call and starts empty until it is loaded.
CLeverDatabase& GetLeverDatabase() {
    static CLeverDatabase database;
    return database;
}
