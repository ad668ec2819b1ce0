// Reads arbitrary bytes as the saved state of a trap, a magic trap, a lever or
// a torch, or as update records of a lever or a torch. A refused state leaves
// the kind's own fields as they were; an accepted lever always has a position
// inside its own range; an accepted state writes back to exactly the bytes it
// consumed (a corrected lever position or dropped unit keys: it reads back whole).

#include "fuzz/FuzzSupport.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "world/MapObjectServer.h"
#include "world/StaticObjects.h"
#include "world/TorchSpecific.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Writes the object back and compares with what it consumed.
void ExpectSameBytes(CMapObject& object, const uint8_t* data, int32_t consumed) {
    CMemoryStream output;
    object.Write(output);
    if (output.GetLength() != consumed || std::memcmp(output.GetBuffer(), data, static_cast<size_t>(consumed)) != 0)
        std::abort();
}

template <typename T> void ReadState(const uint8_t* data, size_t size) {
    CMemoryStream input = StreamOf(data, size);
    CMapObjectServer companion;
    companion.Create();
    companion.kind = CMapObject::kMapSpecificKind;
    companion.refCount = 1;
    CTorchObjectSpecific torchCompanion;
    torchCompanion.kind = CTorchObject::kTorchSpecificKind;
    torchCompanion.refCount = 1;

    T object;
    object.Create();
    object.SetSpecific(&companion);
    if constexpr (std::is_same_v<T, CTorchObject>)
        object.AttachSpecific(&torchCompanion);
    const bool accepted = object.Read(input);
    if (accepted) {
        bool exact = true;
        if constexpr (std::is_same_v<T, CLeverObject>) {
            const int32_t last = std::max(object.positionCount - 1, 0);
            if (object.positionCount < 0 || object.position < 0 || object.position > last)
                std::abort();
            int32_t stored = 0;
            std::memcpy(&stored, data + input.GetPosition() - 26, 4);
            exact = stored == object.position;
        }
        // Keys of remembered units name nothing outside a world, so they are dropped.
        if constexpr (std::is_same_v<T, CMagicTrapObject>)
            exact = false;
        if (exact) {
            ExpectSameBytes(object, data, input.GetPosition());
        } else {
            // What was accepted and corrected must at least read back whole.
            CMemoryStream output;
            object.Write(output);
            output.Seek(0);
            T copy;
            copy.Create();
            copy.SetSpecific(&companion);
            if constexpr (std::is_same_v<T, CTorchObject>)
                copy.AttachSpecific(&torchCompanion);
            if (!copy.Read(output) || output.GetPosition() != output.GetLength())
                std::abort();
            copy.SetSpecific(nullptr);
            if constexpr (std::is_same_v<T, CTorchObject>)
                copy.SetTorchSpecific(nullptr);
        }
    } else if (input.good) {
        std::abort();
    }
    object.SetSpecific(nullptr);
    if constexpr (std::is_same_v<T, CTorchObject>)
        object.SetTorchSpecific(nullptr);
}

template <typename T> void ReadUpdates(const uint8_t* data, size_t size, int32_t mode) {
    CMemoryStream input = StreamOf(data, size);
    T object;
    object.Create();
    // Two records in a row: the second reads against what the first left.
    object.ReadUpdateFromStream(0, &input);
    object.ReadUpdateFromStream(mode, &input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    try {
        switch (selector % 6) {
        case 0:
            ReadState<CTrapObject>(data + 1, size - 1);
            break;
        case 1:
            ReadState<CMagicTrapObject>(data + 1, size - 1);
            break;
        case 2:
            ReadState<CLeverObject>(data + 1, size - 1);
            break;
        case 3:
            ReadState<CTorchObject>(data + 1, size - 1);
            break;
        case 4:
            ReadUpdates<CLeverObject>(data + 1, size - 1, (selector / 6) % 2);
            break;
        default:
            ReadUpdates<CTorchObject>(data + 1, size - 1, (selector / 6) % 2);
            break;
        }
    } catch (const SFatal&) {
    }
    return 0;
}
