// Reads arbitrary bytes as a chunk tree the way the map-object loader does:
// the root header, then records under it, each reading typed fields and a
// nested record of its own. Every malformed tree must end in CFormatError.

#include "fuzz/FuzzSupport.h"
#include "core/ChunkFile.h"
#include "core/ChunkStream.h"
#include "core/FatalError.h"
#include "core/FormatError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class CFuzzRecord : public CChunkStream {
public:
    CFuzzRecord(CChunkStream* enclosing, int nesting) : CChunkStream(enclosing), depth(nesting) {}

    void ReadField(uint32_t id) override {
        switch (id & 0xF) {
        case 0:
            number = ReadInt();
            break;
        case 1:
            real = ReadFloat();
            break;
        case 2:
            flag = ReadByte();
            break;
        case 3:
            name = ReadString();
            break;
        case 4:
            ReadStringArray(list);
            break;
        case 5:
            position = ReadVector();
            break;
        case 6:
            orientation = ReadQuaternion();
            break;
        case 7:
            ReadBytes(block);
            break;
        case 8:
            script = ReadScrambledString();
            break;
        case 9:
            if (depth < 8) {
                CFuzzRecord child(this, depth + 1);
                child.ReadChunks();
            }
            break;
        default:
            break;
        }
    }

private:
    int depth;
    int32_t number = 0;
    float real = 0;
    uint8_t flag = 0;
    std::string name;
    std::string script;
    std::vector<std::string> list;
    CVector3 position;
    CQuaternion orientation;
    std::byte block[6] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CChunkFile file;
    file.OpenMemory({reinterpret_cast<const std::byte*>(data), size}, "fuzz.mob");
    try {
        file.NextChunk();
        CChunkStream cursor(&file);
        while (!cursor.IsParentUsedUp()) {
            cursor.NextChunk();
            CFuzzRecord record(&cursor, 0);
            record.ReadChunks();
            if (cursor.GetUsed() != cursor.GetChunkSize())
                __builtin_trap(); // a record must account for its whole chunk
        }
    } catch (const CFormatError&) {
    } catch (const SFatal&) {
    }
    return 0;
}
