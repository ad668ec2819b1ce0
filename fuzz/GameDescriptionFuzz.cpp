// Reads game descriptions out of arbitrary bytes one after the other, as the
// browser reads the master server's list, until one fails. An accepted one
// holds no control byte and no text over the limit, and what it writes reads
// back to the same record; a refused one leaves the record as it was.

#include "fuzz/FuzzSupport.h"
#include "core/GrowingWriteBuffer.h"
#include "net/GameDescription.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool Printable(const std::string& text) {
    return text.size() <= CGameDescription::kMaxTextLength &&
           std::none_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > (1u << 16))
        return 0;
    CGrowingWriteBuffer list;
    list.Assign({reinterpret_cast<const std::byte*>(data), size});
    for (;;) {
        CGameDescription read;
        read.name = "before";
        const uint64_t at = list.GetPosition();
        if (!read.Read(list)) {
            Check(read.name == "before" && read.quest.empty());
            Check(list.Failed());
            break;
        }
        Check(list.GetPosition() > at && list.GetPosition() <= size);
        Check(Printable(read.name) && Printable(read.quest));

        CGrowingWriteBuffer written;
        read.Write(written);
        written.UpdateLimit();
        written.SetPosition(0);
        CGameDescription again;
        Check(again.Read(written));
        Check(again == read);
        Check(written.GetPosition() == written.GetDataEnd());
    }
    return 0;
}
