// Reads arbitrary bytes as a map-object file the way the loader walks one:
// records of the object container through their classes, the players table,
// the environment and the script chunks. Nothing may read outside the image;
// malformed chunks must end in CFormatError. Every record that was read must
// write out and read back into the same bytes.

#include "fuzz/FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/FormatError.h"
#include "world/MapObjectRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace {

std::vector<std::byte> WriteAlone(CMobRecord& record) {
    CChunkFile file;
    file.CreateInMemory("rewrite.mob");
    file.BeginChunk(0x4D4F4230);
    CChunkStream context(&file);
    record.SetParent(&context);
    record.Write();
    record.SetParent(nullptr);
    file.EndChunk();
    return file.GetImage();
}

// A record that was read survives its writer unchanged.
void CheckRewrite(CMobRecord& record) {
    const std::vector<std::byte> first = WriteAlone(record);
    CChunkFile file;
    file.OpenMemory(first, "rewrite.mob");
    file.NextChunk();
    CChunkStream cursor(&file);
    cursor.NextChunk();
    auto again = CreateMobRecord(cursor.GetChunkId(), &cursor);
    Check(again != nullptr);
    again->ReadChunks();
    again->SetParent(nullptr);
    Check(again->typeCode == record.typeCode);
    Check(WriteAlone(*again) == first);
}

void ReadObjects(CChunkStream& container) {
    CChunkStream cursor(&container);
    while (!cursor.IsParentUsedUp()) {
        cursor.NextChunk();
        auto record = CreateMobRecord(cursor.GetChunkId(), &cursor);
        if (!record)
            continue;
        record->ReadChunks();
        record->SetParent(nullptr);
        CheckRewrite(*record);
    }
}

void ReadFile(std::span<const std::byte> image) {
    CChunkFile file;
    file.OpenMemory(image, "fuzz.mob");
    file.NextChunk();
    CChunkStream cursor(&file);
    while (!cursor.IsParentUsedUp()) {
        cursor.NextChunk();
        switch (cursor.GetChunkId()) {
        case mobchunk::kObjects:
            ReadObjects(cursor);
            break;
        case mobchunk::kPlayers: {
            CMobPlayersTable table;
            table.Read(cursor);
            break;
        }
        case mobchunk::kEnvironment: {
            CMobEnvironment environment;
            environment.Read(cursor);
            break;
        }
        case mobchunk::kScript:
        case mobchunk::kScrambledScript:
            (void)ReadMobScript(cursor);
            break;
        default:
            break;
        }
        cursor.SkipRest();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        ReadFile(std::span(reinterpret_cast<const std::byte*>(data), size));
    } catch (const CFormatError&) {
    } catch (const SFatal&) {
    }
    return 0;
}
