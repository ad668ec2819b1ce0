#include "screens/ServerList.h"

#include "net/SessionServerInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// The longest round trip shown; a timer gone wild must not overflow the conversion.
constexpr float kMaxPingMilliseconds = 1e6f;

// Names compare as unsigned bytes up to the shorter length, the shorter first
// on a tie; a name ending in a lead byte is compared only as far as it goes.
int CompareNames(const std::string& a, const std::string& b) {
    return a.compare(b); // char_traits<char> compares as unsigned char
}

} // namespace

bool CServerRowLess::operator()(const CServerRow& a, const CServerRow& b) const {
    switch (mode) {
    case 1:
        return CompareNames(a.name, b.name) < 0;
    case 2:
        return CompareNames(a.name, b.name) > 0;
    case 3:
        return a.players < b.players;
    case 4:
        return a.players > b.players;
    case 5:
        return a.sessionMode < b.sessionMode;
    case 6:
        return a.sessionMode > b.sessionMode;
    case 7:
        return a.ping < b.ping;
    case 8:
        return a.ping > b.ping;
    default:
        return a.source < b.source;
    }
}

CServerRow MakeServerRow(const CSessionServerInfo& entry) {
    CServerRow row;
    row.name = entry.name;
    row.description = entry.quest;
    row.players = static_cast<int8_t>(entry.players);
    row.maxPlayers = static_cast<int8_t>(entry.maxPlayers);
    const float milliseconds = entry.roundTripTime * 1000.0f;
    row.ping = std::isfinite(milliseconds) ? static_cast<int32_t>(std::nearbyint(
                                                 std::clamp(milliseconds, -kMaxPingMilliseconds, kMaxPingMilliseconds)))
                                           : static_cast<int32_t>(kMaxPingMilliseconds);
    row.address = entry.address;
    row.sessionMode = (entry.mode >= 0 && entry.mode < CServerList::kSessionModes) ? entry.mode : 0;
    row.protocolMismatch = entry.versionDiffers;
    row.source = entry.source;
    row.password = entry.password;
    return row;
}

void CServerList::RebuildList(const EntrySource& entries) {
    rows.clear();
    rows.emplace_back(); // the host row, sorted in front afterwards
    for (int32_t index = 0;; ++index) {
        const CSessionServerInfo* entry = entries ? entries(index) : nullptr;
        if (!entry)
            break;
        rows.push_back(MakeServerRow(*entry));
    }
    std::sort(rows.begin() + 1, rows.end(), CServerRowLess(sortMode));

    // Only server rows are compared, so the host row's all-zero address keeps
    // the selection on the host row; the last match wins.
    selectedRow = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].address == selectedAddress)
            selectedRow = static_cast<int32_t>(i);
    if (selectedRow == 0)
        selectedAddress = SNetAddress{};

    const auto count = static_cast<int32_t>(rows.size());
    scrollRange = count > kVisibleRows ? count - kVisibleRows : 0;
    // The scroll bar keeps its position inside the new range, and the list
    // follows the bar.
    firstVisibleRow = std::clamp(firstVisibleRow, 0, scrollRange);
}

void CServerList::ClampSelection() {
    const auto count = static_cast<int32_t>(rows.size());
    if (count == 0) {
        selectedRow = 0;
        firstVisibleRow = 0;
        return;
    }
    selectedRow = std::clamp(selectedRow, 0, count - 1);
    selectedAddress = rows[static_cast<size_t>(selectedRow)].address;
    if (selectedRow >= firstVisibleRow + kVisibleRows)
        firstVisibleRow = selectedRow - (kVisibleRows - 1);
    if (selectedRow < firstVisibleRow)
        firstVisibleRow = selectedRow;
    firstVisibleRow = std::clamp(firstVisibleRow, 0, scrollRange);
}

void CServerList::MoveSelection(int32_t delta) {
    const int64_t moved = static_cast<int64_t>(selectedRow) + delta;
    selectedRow = static_cast<int32_t>(std::clamp<int64_t>(moved, -1, static_cast<int64_t>(rows.size())));
    ClampSelection();
}

void CServerList::ClickColumn(int32_t column) {
    // Ascending modes are 1, 3, 5, 7; a second click turns them descending.
    const int32_t ascending = 1 + 2 * std::clamp(column, 0, 3);
    sortMode = sortMode == ascending ? ascending + 1 : ascending;
}

void CServerList::ScrollTo(int32_t position) {
    firstVisibleRow = std::clamp(position, 0, scrollRange);
}
