#pragma once

// CServerList: the connect screen's list of servers. It turns the session
// client's browser entries into display rows behind a host row (row 0, the
// game the player would host), orders the server rows by the column the
// player chose, keeps the selection across the twice-a-second rebuilds by
// the selected server's address, and keeps the selection in view. It owns
// only its rows and the list's scroll state; the connect screen copies the
// scroll state to its scroll bar and draws the rows.
//
// Entries come from other machines: names are bytes of any value, counts any
// byte, modes any number. Nothing here reads a name past its end, and a mode
// outside 0 to 3 is taken as mode 0.

#include "platform/Sockets.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSessionServerInfo;

// One line of the list.
struct CServerRow {
    std::string name;
    std::string description;
    int32_t players = 0;
    int32_t maxPlayers = 0;
    int32_t ping = 0; // milliseconds
    SNetAddress address;
    int32_t sessionMode = 0; // 0 to 3
    uint8_t protocolMismatch = 0;
    int32_t source = 0; // 0 local network, 1 address book, 2 any other
    uint8_t password = 0;
};

// Orders rows by a sort mode: 0 source ascending, 1/2 name ascending or
// descending, 3/4 players, 5/6 session mode, 7/8 ping. Names compare byte by
// byte as unsigned bytes, which orders double-byte characters as units too.
class CServerRowLess {
public:
    explicit CServerRowLess(int32_t sortMode) : mode(sortMode) {}
    bool operator()(const CServerRow& a, const CServerRow& b) const;

private:
    int32_t mode;
};

class CServerList {
public:
    // Lines shown at once.
    static constexpr int32_t kVisibleRows = 15;
    static constexpr int32_t kSessionModes = 4;

    // The n-th entry of the session client's list, null past the end.
    using EntrySource = std::function<const CSessionServerInfo*(int32_t)>;

    // Rows from the entries, sorted, host row in front, selection restored by
    // address, scroll range adjusted and the first visible row reset to 0.
    void RebuildList(const EntrySource& entries);
    // Brings the selected row back into the list and into view.
    void ClampSelection();
    // Moves the selection by the rows given (arrows: 1, pages: 15) and clamps it.
    void MoveSelection(int32_t delta);
    // A click on a column header (0 name, 1 players, 2 mode, 3 ping): the
    // column's ascending order, or descending when it was ascending already.
    // The caller rebuilds the list afterwards.
    void ClickColumn(int32_t column);
    // The scroll bar was moved: its position becomes the first visible row.
    void ScrollTo(int32_t position);

    const std::vector<CServerRow>& GetRows() const { return rows; }
    int32_t GetSelectedRow() const { return selectedRow; }
    void SetSelectedRow(int32_t row) { selectedRow = row; }
    const SNetAddress& GetSelectedAddress() const { return selectedAddress; }
    bool IsHostSelected() const { return selectedRow == 0; }
    int32_t GetFirstVisibleRow() const { return firstVisibleRow; }
    int32_t GetSortMode() const { return sortMode; }
    void SetSortMode(int32_t mode) { sortMode = mode; }
    // The scroll bar's range: the rows beyond one page, 0 when all fit.
    int32_t GetScrollRange() const { return scrollRange; }

private:
    std::vector<CServerRow> rows;
    int32_t selectedRow = 0;
    SNetAddress selectedAddress;
    int32_t firstVisibleRow = 0;
    int32_t sortMode = 0;
    int32_t scrollRange = 0;
};

// The row of one entry: counts as signed bytes, the round trip in whole
// milliseconds, a mode outside 0 to 3 as 0.
CServerRow MakeServerRow(const CSessionServerInfo& entry);
