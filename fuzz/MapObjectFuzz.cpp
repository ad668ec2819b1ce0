// Reads arbitrary bytes as a map object's saved state (current and old data
// versions) or as an update record against either reference. A saved state
// must never allocate from a damaged effect count, nor take over part of a
// state it refused; an accepted current-version state writes back to exactly
// the bytes it consumed. An update record may carry nonsense but must never
// read outside its stream or leave more effects than its count byte allows.

#include "fuzz/FuzzSupport.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "world/MapObject.h"
#include "world/MapObjectServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CFuzzMapObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CFuzzMapObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
};

void ReadState(const uint8_t* data, size_t size, int32_t version) {
    CMemoryStream input = StreamOf(data, size);
    input.dataVersion = version;

    CMapObjectServer companion;
    companion.Create();
    companion.kind = CMapObject::kMapSpecificKind;
    companion.refCount = 1;
    CFuzzMapObject object;
    object.SetSpecific(&companion);
    object.name = "before";
    const bool accepted = object.Read(input);
    if (!accepted) {
        if (object.name != "before" || !object.effects.empty() || input.good)
            std::abort();
    } else if (version >= CMapObject::kBaseMorphVersion) {
        const int32_t consumed = input.GetPosition();
        CMemoryStream output;
        object.Write(output);
        if (output.GetLength() != consumed || std::memcmp(output.GetBuffer(), data, static_cast<size_t>(consumed)) != 0)
            std::abort();
    }
    object.SetSpecific(nullptr);
}

void ReadUpdate(const uint8_t* data, size_t size, int32_t mode) {
    CMemoryStream input = StreamOf(data, size);
    CFuzzMapObject object;
    // Two records in a row: the second reads against what the first left.
    object.ReadUpdateFromStream(0, &input);
    object.ReadUpdateFromStream(mode, &input);
    if (object.effects.size() > 255)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    try {
        switch (selector % 4) {
        case 0:
            ReadState(data + 1, size - 1, CStream::kCurrentVersion);
            break;
        case 1:
            ReadState(data + 1, size - 1, 78);
            break;
        default:
            ReadUpdate(data + 1, size - 1, selector % 2);
            break;
        }
    } catch (const SFatal&) {
    }
    return 0;
}
