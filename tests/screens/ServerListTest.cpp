/*
 * Builds server lists from hand-made session entries and checks the rows, their order, the
 * selection and the scrolling. A test fills a CEntries, passes its Source to RebuildList and reads
 * the rows back; after changing entries it rebuilds before looking again. Row 0 is the host row,
 * so servers start at row 1 and a list of n servers has n + 1 rows. Sort mode, selection and view
 * live in the list and carry over from one rebuild to the next.
 */
#include "screens/ServerList.h"

#include "net/SessionServerInfo.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// A browser's entries as the session client hands them out.
class CEntries {
public:
    // The reference lasts only until the next Add, which may move the entries to new memory, so
    // further fields are set right away or through entries.
    CSessionServerInfo& Add(const std::string& name, uint8_t lastOctet, int32_t mode = 0) {
        auto& entry = entries.emplace_back();
        entry.name = name;
        entry.address = SNetAddress::Make({10, 0, 0, lastOctet}, 8888);
        entry.mode = mode;
        return entry;
    }
    // The function keeps a pointer to this object, so the object must stay alive and in place
    // while the function is used. Any number outside the entries gives null.
    CServerList::EntrySource Source() const {
        return [this](int32_t n) -> const CSessionServerInfo* {
            return n >= 0 && n < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(n)] : nullptr;
        };
    }
    std::vector<CSessionServerInfo> entries;
};

CEntries MakeServers(int count) {
    CEntries servers;
    for (int i = 0; i < count; ++i)
        servers.Add("s" + std::to_string(i), static_cast<uint8_t>(i + 1));
    return servers;
}

std::vector<std::string> Names(const CServerList& list) {
    std::vector<std::string> names;
    for (const auto& row : list.GetRows())
        names.push_back(row.name);
    return names;
}

TEST(ServerListTest, ScrollRangeCountsTheRowsBeyondOnePage) {
    struct Case {
        int servers;
        int32_t range;
    };
    // A page holds 15 rows and the host row counts: 39 servers make 40 rows and a range of 40 - 15
    // = 25, while 14 servers just fill the page.
    for (const Case c : {Case{0, 0}, Case{14, 0}, Case{15, 1}, Case{39, 25}}) {
        CEntries servers = MakeServers(c.servers);
        CServerList list;
        list.RebuildList(servers.Source());
        SCOPED_TRACE(c.servers);
        ASSERT_EQ(list.GetRows().size(), static_cast<size_t>(c.servers + 1));
        EXPECT_EQ(list.GetSelectedRow(), 0);
        EXPECT_TRUE(list.GetRows()[0].name.empty()); // the host row leads
        EXPECT_EQ(list.GetRows()[0].address, SNetAddress{});
        EXPECT_EQ(list.GetScrollRange(), c.range);
    }
}

TEST(ServerListTest, ColumnClicksToggleTheirOrderAndSortServerRowsOnly) {
    CEntries servers;
    servers.Add("beta", 1, 2).players = 3;
    servers.Add("alpha", 2, 1).players = 7;
    servers.Add("gamma", 3, 3).players = 1;
    servers.entries[0].roundTripTime = 0.050f;
    servers.entries[1].roundTripTime = 0.0304f;
    servers.entries[2].roundTripTime = 0.120f;
    CServerList list;
    struct Step {
        int32_t column;
        int32_t mode;
        std::vector<std::string> order;
    };
    // Column c gives mode 2c + 1 on the first click and 2c + 2 on the next. The last step returns
    // to column 0 and gets mode 1 again, so the earlier order of a column is not remembered.
    // Columns 1 and 2 start with the highest value, columns 0 and 3 with the lowest.
    const Step steps[] = {
        {0, 1, {"", "alpha", "beta", "gamma"}}, {0, 2, {"", "gamma", "beta", "alpha"}},
        {3, 7, {"", "alpha", "beta", "gamma"}}, {3, 8, {"", "gamma", "beta", "alpha"}},
        {1, 3, {"", "gamma", "beta", "alpha"}}, {1, 4, {"", "alpha", "beta", "gamma"}},
        {2, 5, {"", "alpha", "beta", "gamma"}}, {2, 6, {"", "gamma", "beta", "alpha"}},
        {0, 1, {"", "alpha", "beta", "gamma"}},
    };
    for (const Step& step : steps) {
        list.ClickColumn(step.column);
        list.RebuildList(servers.Source());
        EXPECT_EQ(list.GetSortMode(), step.mode);
        EXPECT_EQ(Names(list), step.order) << "mode " << step.mode;
    }
    // The round trip in whole milliseconds, rounded.
    EXPECT_EQ(list.GetRows()[1].ping, 30);
}

TEST(ServerListTest, EntryValuesBecomeRowValues) {
    CEntries servers;
    // Mode 9 here and mode -1 below are both out of range and must become mode 0 in the row.
    auto& odd = servers.Add("odd", 1, 9);
    // As a signed byte 200 reads as 200 - 256 = -56.
    odd.players = 200; // counts are signed bytes
    odd.maxPlayers = 8;
    odd.quest = "the quest";
    odd.password = 1;
    odd.source = ServerSourceAddressBook;
    // An infinite time has no whole number of milliseconds; the row must still get a positive
    // ping.
    odd.roundTripTime = std::numeric_limits<float>::infinity();
    servers.Add("neg", 2, -1);
    CServerList list;
    list.RebuildList(servers.Source());
    // Sorted by source: the book server comes after the local one.
    const CServerRow& row = list.GetRows()[2];
    ASSERT_EQ(row.name, "odd");
    EXPECT_EQ(row.sessionMode, 0);
    EXPECT_EQ(row.players, -56);
    EXPECT_EQ(row.maxPlayers, 8);
    EXPECT_EQ(row.description, "the quest");
    EXPECT_EQ(row.password, 1);
    EXPECT_EQ(row.source, 1);
    EXPECT_GT(row.ping, 0);
    EXPECT_EQ(list.GetRows()[1].sessionMode, 0);
}

TEST(ServerListTest, SelectionFollowsTheAddressAcrossRebuilds) {
    CEntries servers;
    servers.Add("b", 1);
    servers.Add("a", 2);
    CServerList list;
    list.ClickColumn(0);
    list.RebuildList(servers.Source());
    list.SetSelectedRow(2); // "b"
    list.ClampSelection();
    EXPECT_EQ(list.GetSelectedAddress(), servers.entries[0].address);

    // The rows are now host, "0", "a", "b", so the selected server moves from row 2 to row 3.
    servers.Add("0", 3); // sorts in front of the selected server
    list.RebuildList(servers.Source());
    EXPECT_EQ(list.GetRows()[static_cast<size_t>(list.GetSelectedRow())].name, "b");
    EXPECT_EQ(list.GetSelectedRow(), 3);

    // Two rows with the address: the lower one after sorting is chosen.
    servers.Add("c", 1);
    list.RebuildList(servers.Source());
    EXPECT_EQ(list.GetRows()[static_cast<size_t>(list.GetSelectedRow())].name, "c");

    // Gone: the host row is selected and the address forgotten.
    servers.entries.erase(servers.entries.begin());
    servers.entries.pop_back();
    list.RebuildList(servers.Source());
    EXPECT_EQ(list.GetSelectedRow(), 0);
    EXPECT_EQ(list.GetSelectedAddress(), SNetAddress{});
}

TEST(ServerListTest, PagingKeepsTheSelectionInView) {
    CEntries servers = MakeServers(39); // 40 rows with the host row
    CServerList list;
    list.RebuildList(servers.Source());
    struct Step {
        int32_t delta;
        int32_t selected;
        int32_t first;
    };
    // Moving down puts the selection on the last line: row 15 gives first row 15 - 14 = 1. Moving
    // up past the top puts it on the first line: 38 - 30 = 8. Steps beyond either end stop at row
    // 39 or row 0.
    const Step steps[] = {
        {15, 15, 1}, {15, 30, 16}, {15, 39, 25}, {1, 39, 25}, {-1, 38, 25}, {-30, 8, 8}, {-5, 3, 3}, {-15, 0, 0},
    };
    for (const Step& step : steps) {
        list.MoveSelection(step.delta);
        EXPECT_EQ(list.GetSelectedRow(), step.selected) << step.delta;
        EXPECT_EQ(list.GetFirstVisibleRow(), step.first) << step.delta;
    }
    // A rebuild that shrinks the list keeps the view inside the new range.
    list.MoveSelection(39);
    // Twenty servers and the host row make 21 rows, so the range falls from 25 to 21 - 15 = 6.
    servers.entries.resize(20);
    list.RebuildList(servers.Source());
    EXPECT_EQ(list.GetScrollRange(), 6);
    EXPECT_LE(list.GetFirstVisibleRow(), 6);
    list.ScrollTo(100);
    EXPECT_EQ(list.GetFirstVisibleRow(), 6);
}

TEST(ServerListTest, NamesCompareAsBytesAndStopAtTheirEnd) {
    CEntries servers;
    servers.Add("\x81", 1);     // a lone lead byte at the end
    servers.Add("\x81\x40", 2); // a double-byte character
    // The explicit length keeps the zero byte and what follows it in the name; a plain literal
    // would end at "z".
    servers.Add(std::string("z\0z", 3), 3);
    servers.Add("Z", 4);
    CServerList list;
    list.ClickColumn(0);
    list.RebuildList(servers.Source());
    // Bytes must compare as unsigned: 0x5A, 0x7A, then 0x81. As signed values the 0x81 names would
    // come first. The lone lead byte is a prefix of the two-byte name and so precedes it.
    const std::vector<std::string> expected = {"", "Z", "z" + std::string(1, '\0') + "z", "\x81", "\x81\x40"};
    EXPECT_EQ(Names(list), expected);
}

} // namespace
