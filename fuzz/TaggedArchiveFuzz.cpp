// Opens arbitrary bytes as a tagged archive and exchanges a fixed schema of
// fields, nested records, arrays, strings, streams and objects, then writes
// what it read into a new archive and reads that back.

#include "fuzz/FuzzSupport.h"
#include "core/ClassRegistry.h"
#include "core/FatalError.h"
#include "core/TaggedArchive.h"
#include "net/MemoryStream.h"
#include "net/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Looks at the object it references without holding it, so that damaged
// archives cannot build reference cycles through it.
class CFuzzItem : public CArchivable {
public:
    // Field 3 is looked up only while reading and never written, so otherValue does not survive a
    // rewrite. The stream of field 4 lands in a local that is dropped, so writing hands over an
    // empty one.
    void Exchange(CTaggedArchive& archive) override {
        archive.ExchangeData(1, &value, 4);
        archive.ExchangeString(2, name);
        if (archive.IsReading()) {
            if (auto* other = dynamic_cast<CFuzzItem*>(archive.FindObject(3)))
                otherValue = other->value;
        }
        CMemoryStream blob;
        archive.ExchangeStream(4, blob);
    }
    int32_t value = 0;
    int32_t otherValue = 0;
    std::string name;
};

struct SSchema {
    int32_t number = 0;
    std::string text;
    std::string stdText;
    std::vector<std::pair<int32_t, std::string>> elements;
    std::vector<uint8_t> blob;
    CRefPtr<CFuzzItem> item;
};

// One function serves both directions, so a tag changed here changes for reading and writing
// alike. Only the element count, the blob and the object take separate branches.
void Exchange(CTaggedArchive& a, SSchema& s) {
    a.ExchangeData(5, &s.number, 4);
    a.ExchangeString(6, s.text);
    a.ExchangeStdString(7, s.stdText);
    // No count is stored for the elements: reading sizes the vector by the number of tag 1 fields
    // found inside this record.
    if (a.BeginRecord(10)) {
        if (a.IsReading())
            s.elements.assign(static_cast<size_t>(a.CountFields(1)), {});
        for (size_t i = 0; i < s.elements.size(); ++i) {
            // Indexes start at 1, so three elements use 1, 2 and 3. When reading, an element whose
            // record does not open keeps 0 and an empty string.
            a.SetIndex(static_cast<int32_t>(i + 1));
            if (a.BeginRecord(1)) {
                a.ExchangeData(1, &s.elements[i].first, 4);
                a.ExchangeString(2, s.elements[i].second);
                a.EndRecord();
            }
        }
        a.EndRecord();
    }
    CMemoryStream blob;
    if (!a.IsReading() && !s.blob.empty())
        blob.Write(s.blob.data(), static_cast<int32_t>(s.blob.size()));
    a.ExchangeStream(8, blob);
    if (a.IsReading()) {
        s.blob.assign(static_cast<size_t>(blob.GetLength()), 0);
        if (!s.blob.empty())
            blob.Read(s.blob.data(), static_cast<int32_t>(s.blob.size()));
        // An object of any other class casts to null and leaves the item unset.
        s.item.Assign(dynamic_cast<CFuzzItem*>(a.FindObject(9)));
    } else {
        a.AddObject(9, s.item.Get());
    }
}

void Run(const uint8_t* data, size_t size) {
    CMemoryStream input;
    if (size > 0)
        input.Write(data, static_cast<int32_t>(size));
    CTaggedArchive archive;
    SSchema read;
    // The parity of the size picks the last argument, so both values get exercised: 5 bytes open
    // with 1, 6 bytes with 57.
    archive.Open(input, true, (size & 1) ? 1 : 57);
    Exchange(archive, read);
    archive.Close(input);

    CMemoryStream output;
    archive.Open(output, false, 3);
    Exchange(archive, read);
    archive.Close(output);

    SSchema again;
    archive.Open(output, true);
    Exchange(archive, again);
    // The presence of the items is compared before their contents, so again.item is dereferenced
    // only when both exist. Their otherValue is left out because its source field is never
    // written.
    const bool same = again.number == read.number && again.text == read.text && again.stdText == read.stdText &&
                      again.elements == read.elements && again.blob == read.blob &&
                      (again.item == nullptr) == (read.item == nullptr) &&
                      (!read.item || (again.item->value == read.item->value && again.item->name == read.item->name));
    archive.Close(output);
    if (!same)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs once per process, so class 7 is registered a single time however
    // many inputs follow.
    static const bool ready = [] {
        ThrowOnFatalReports();
        GetClassRegistry().Register(7, []() -> CArchivable* { return new CFuzzItem; });
        return true;
    }();
    (void)ready;
    // A fatal report counts as a refused input and ends the run quietly, while a round trip
    // mismatch aborts and is not caught here.
    try {
        Run(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
