// Server rows from arbitrary browser entries: names and descriptions of any
// bytes (control and lead bytes, a lead byte last), any counts, modes, round
// trips and sources, through rebuilds in every sort mode, selection moves and
// scrolling. The host row must lead with the zero address, every mode shown
// must be 0 to 3, the selection and the first visible row must stay inside
// the list and its scroll range, and a server row ordered by the mode must
// never come after one it should precede.

#include "fuzz/FuzzSupport.h"
#include "net/SessionServerInfo.h"
#include "screens/ServerList.h"

#include <cstring>
#include <vector>

namespace {

class CReader {
public:
    CReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    bool Empty() const { return position >= size; }
    uint8_t Byte() { return position < size ? data[position++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    float Float() {
        const int32_t bits = Int();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::string Text() {
        const size_t length = Byte() % 24;
        std::string text;
        for (size_t i = 0; i < length && !Empty(); ++i)
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

void CheckList(const CServerList& list) {
    const auto& rows = list.GetRows();
    Check(!rows.empty());
    Check(rows[0].address == SNetAddress{});
    const auto count = static_cast<int32_t>(rows.size());
    Check(list.GetScrollRange() == (count > CServerList::kVisibleRows ? count - CServerList::kVisibleRows : 0));
    Check(list.GetSelectedRow() >= 0 && list.GetSelectedRow() < count);
    Check(list.GetFirstVisibleRow() >= 0 && list.GetFirstVisibleRow() <= list.GetScrollRange());
    const CServerRowLess less(list.GetSortMode());
    for (size_t i = 1; i < rows.size(); ++i) {
        Check(rows[i].sessionMode >= 0 && rows[i].sessionMode < CServerList::kSessionModes);
        if (i + 1 < rows.size())
            Check(!less(rows[i + 1], rows[i]));
    }
}

void Run(const uint8_t* data, size_t size) {
    CReader in(data, size);
    std::vector<CSessionServerInfo> entries(in.Byte() % 48);
    for (auto& entry : entries) {
        entry.name = in.Text();
        entry.quest = in.Text();
        entry.players = in.Byte();
        entry.maxPlayers = in.Byte();
        entry.mode = in.Int();
        entry.roundTripTime = in.Float();
        entry.versionDiffers = in.Byte();
        entry.source = in.Int();
        entry.password = in.Byte();
        entry.address = SNetAddress::Make({10, 0, in.Byte(), in.Byte()}, 8888);
    }
    CServerList list;
    const auto source = [&](int32_t n) -> const CSessionServerInfo* {
        return n >= 0 && n < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(n)] : nullptr;
    };
    list.RebuildList(source);
    CheckList(list);
    while (!in.Empty()) {
        switch (in.Byte() % 5) {
        case 0:
            list.ClickColumn(in.Int());
            list.RebuildList(source);
            break;
        case 1:
            list.MoveSelection(in.Int());
            break;
        case 2:
            list.ScrollTo(in.Int());
            break;
        case 3:
            list.SetSelectedRow(in.Int());
            list.ClampSelection();
            break;
        default:
            if (!entries.empty())
                entries.erase(entries.begin() + in.Byte() % entries.size());
            list.RebuildList(source);
            break;
        }
        CheckList(list);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    try {
        Run(data, size);
    } catch (const SFatal&) {
    }
    return 0;
}
