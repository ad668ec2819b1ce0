// Feeds arbitrary bytes to a manager's instance list and state records, as a
// damaged saved game would. The reads must refuse what they cannot use and
// never crash, leak or leave a half-registered object behind.

#include "fuzz/FuzzSupport.h"
#include "core/BaseManager.h"
#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

class CFuzzObject : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    // A record of one int32 and a length-prefixed run of bytes (at most 64).
    bool Read(CStream& stream) override {
        std::byte raw[4] = {};
        stream.Read(raw, 4);
        state = bytes::LoadI32(raw);
        uint8_t length = 0;
        stream.Read(&length, 1);
        if (length > 64)
            return false;
        uint8_t skipped[64];
        stream.Read(skipped, length);
        return stream.good != 0;
    }
    void Write(CStream& stream) override {
        std::byte raw[4];
        bytes::StoreU32(raw, static_cast<uint32_t>(state));
        stream.Write(raw, 4);
        const uint8_t length = 0;
        stream.Write(&length, 1);
    }
    const char* GetClassName() const override { return "CFuzzObject"; }
    EClassId GetClassId() const override { return EClassId::Stone; }

    int32_t state = 0;
};

class CFuzzManager : public CBaseManager {
public:
    ~CFuzzManager() override { CBaseManager::Destroy(); }
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        return kindCode >= 0 && kindCode < 4 ? new CFuzzObject : nullptr;
    }
    const char* GetClassName() const override { return "CFuzzManager"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();

    try {
        CMemoryStream input;
        input.Write(data, static_cast<int32_t>(size));
        input.Seek(0);

        // Instance list, then the state records that follow it.
        CFuzzManager manager;
        manager.Create();
        if (manager.Read(input)) {
            manager.ReadStates(input);
            // What was accepted must save and load again unchanged.
            CMemoryStream saved;
            manager.Write(saved);
            saved.Seek(0);
            CFuzzManager copy;
            copy.Create();
            if (!copy.Read(saved) || copy.GetCount() != manager.GetCount())
                std::abort();
        }

        // State records alone, against a manager that already holds a few keys.
        CFuzzManager holder;
        holder.Create();
        for (int i = 0; i < 4; ++i)
            holder.RegisterInstant(i);
        holder.RegisterInstant(1, CBaseManager::kStateListEnd);
        input.Seek(0);
        input.good = 1;
        holder.ReadStates(input);
    } catch (const SFatal&) {
    }
    return 0;
}
