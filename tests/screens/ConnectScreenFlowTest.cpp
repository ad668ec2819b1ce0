/*
 * Drives the connect screen's flow without a window or a network. The flow gets hooks that write
 * down its calls out as lines of text, and a test compares those lines, in order, with the ones it
 * expects. The fixture fills the list with three known servers; the tests then select rows, press
 * buttons and pass in the results of boxes as a player would cause them. The tests without the
 * fixture check the default server name, the address book file and the arithmetic of the wait
 * box's bar.
 */
#include "screens/ConnectScreenFlow.h"

#include "core/TaggedArchive.h"
#include "net/SessionServerInfo.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// The connect screen's calls out, as one line each.
struct SCalls {
    std::vector<std::string> lines;
    // The hooks point back at this object, so it has to stay where it is and outlive the flow that
    // holds them.
    SConnectFlowHooks Hooks() {
        SConnectFlowHooks hooks;
        hooks.hostGame = [this](const std::string& name, int32_t players, int32_t mode, const std::string& password,
                                bool localOnly, int32_t key) {
            lines.push_back("host " + name + " " + std::to_string(players) + " " + std::to_string(mode) + " [" +
                            password + "] " + std::to_string(localOnly) + " " + std::to_string(key));
        };
        hooks.joinGame = [this](const SNetAddress& address, const std::string& password, int32_t mode) {
            lines.push_back("join " + FormatNetAddress(address) + " [" + password + "] " + std::to_string(mode));
        };
        hooks.openBox = [this](int32_t code, const std::string& title, const std::string& text) {
            lines.push_back("box " + std::to_string(code >> 16) + " " + title + " [" + text + "]");
        };
        hooks.addAddress = [this](const SNetAddress& a) { lines.push_back("add " + FormatNetAddress(a)); };
        hooks.removeAddress = [this](const SNetAddress& a) { lines.push_back("remove " + FormatNetAddress(a)); };
        hooks.saveAddressBook = [this] { lines.push_back("save"); };
        hooks.leave = [this] { lines.push_back("leave"); };
        return hooks;
    }
    // Empties the record as it hands it over, so a check sees only the calls made since the check
    // before.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

struct CLobbyFixture : ::testing::Test {
    CLobbyFixture() : flow(calls.Hooks()) {
        // Each reference is done with before the next emplace_back, which may move the servers and
        // leave it dangling.
        auto& open = servers.emplace_back();
        open.name = "open";
        open.mode = 2;
        open.address = SNetAddress::Make({10, 0, 0, 1}, 8888);
        auto& locked = servers.emplace_back();
        locked.name = "locked";
        locked.mode = 1;
        locked.password = 1;
        locked.source = ServerSourceAddressBook;
        locked.address = SNetAddress::Make({10, 0, 0, 2}, 9000);
        auto& old = servers.emplace_back();
        old.name = "old";
        old.versionDiffers = 1;
        old.address = SNetAddress::Make({10, 0, 0, 3}, 8888);
        // Row 0 is the host row, so the sorted servers take rows 1 to 3; the row numbers in the
        // tests rest on this order.
        flow.GetList().ClickColumn(0); // by name: locked, old, open
        Rebuild();
    }
    // The null pointer ends the list: with three servers, numbers 0 to 2 give a server and 3 gives
    // null.
    void Rebuild() {
        flow.GetList().RebuildList([this](int32_t n) -> const CSessionServerInfo* {
            return n < static_cast<int32_t>(servers.size()) ? &servers[static_cast<size_t>(n)] : nullptr;
        });
    }
    void Select(int32_t row) {
        flow.GetList().SetSelectedRow(row);
        flow.GetList().ClampSelection();
    }
    // Declared before flow, because members are built in this order and flow's constructor already
    // needs the hooks; it is also destroyed after flow.
    SCalls calls;
    CConnectFlow flow;
    std::vector<CSessionServerInfo> servers;
};

TEST_F(CLobbyFixture, JoinByTheSelectedRow) {
    struct Case {
        const char* what;
        int32_t row;
        std::vector<std::string> calls;
    };
    // The order of the lines counts: the address book is saved before a game is hosted or joined,
    // while the server with the other protocol gets a box and no save. The host line shows the
    // settings nobody changed: 6 players, mode 0, no password, local only. 77 is the key given to
    // Join.
    const Case cases[] = {
        {"host row", 0, {"save", "host Hero 6 0 [] 1 77"}},
        {"password server: tried empty at once, the box asks",
         1,
         {"save", "box 5 kwd_connection_18 []", "join 10.0.0.2:9000 [] 1"}},
        {"other protocol", 2, {"box 1 kwd_wrong_protocol []"}},
        {"open server", 3, {"save", "join 10.0.0.1:8888 [] 2"}},
    };
    flow.SetServerName("Hero");
    for (const Case& c : cases) {
        Select(c.row);
        flow.Join(77);
        EXPECT_EQ(calls.Take(), c.calls) << c.what;
    }
    // The typed password follows for the selected server; a cancelled box does nothing.
    Select(1);
    // The code joins the box's id with the button pressed. The two calls together give a single
    // join, this time without a save.
    flow.OnChildClosed(ConnectBoxJoinPassword | kBoxCancel, "x");
    flow.OnChildClosed(ConnectBoxJoinPassword | kBoxOk, "secret");
    EXPECT_EQ(calls.Take(), std::vector<std::string>{"join 10.0.0.2:9000 [secret] 1"});
}

TEST_F(CLobbyFixture, HostSettingsGoToTheHostedGame) {
    flow.SetServerName("");
    flow.ToggleLocalOnly();
    flow.TogglePassword(); // asks for one
    flow.OnChildClosed(ConnectBoxHostPassword | kBoxOk, "pw");
    flow.ChooseSessionMode(3);
    // 40 does not get through: the host line below still has the 6 players of an unchanged flow.
    flow.SetMaxPlayers(40);
    Select(3);
    flow.ChooseSessionMode(1); // only with the host row
    Select(0);
    flow.Join(5);
    EXPECT_EQ(calls.Take(), (std::vector<std::string>{"box 3 kwd_connection_18 []", "save", "host ? 6 3 [pw] 0 5"}));
    flow.TogglePassword(); // a set password is cleared without a box
    EXPECT_TRUE(flow.GetPassword().empty());
    EXPECT_TRUE(calls.Take().empty());
}

TEST_F(CLobbyFixture, AddressBoxAddsTypedAddressesAndAlwaysSaves) {
    struct Case {
        const char* typed;
        std::vector<std::string> calls;
    };
    // An address typed without a port gets 8888. Empty text adds nothing, yet the book is saved.
    const Case cases[] = {
        {"10.0.0.5", {"add 10.0.0.5:8888", "save"}},
        {"10.0.0.5:9000", {"add 10.0.0.5:9000", "save"}},
        {"", {"save"}},
    };
    for (const Case& c : cases) {
        flow.OnChildClosed(ConnectBoxAddress | kBoxOk, c.typed);
        EXPECT_EQ(calls.Take(), c.calls) << c.typed;
    }
    flow.OnChildClosed(ConnectBoxAddress | kBoxCancel, "10.0.0.9");
    EXPECT_TRUE(calls.Take().empty());

    // A book server is removed; another row offers its address to edit.
    Select(1);
    flow.AddOrRemoveAddress();
    Select(3);
    flow.AddOrRemoveAddress();
    // The host row has no address, so its box opens empty. The book server on row 1 was removed at
    // once, with no box.
    Select(0);
    flow.AddOrRemoveAddress();
    EXPECT_EQ(calls.Take(),
              (std::vector<std::string>{"remove 10.0.0.2:9000", "save", "box 2 kwd_connection_19 [10.0.0.1:8888]",
                                        "box 2 kwd_connection_19 []"}));
}

TEST_F(CLobbyFixture, BackSavesTheBookAndEscapeDoesNot) {
    flow.Escape();
    EXPECT_EQ(calls.Take(), std::vector<std::string>{"leave"});
    flow.Back();
    EXPECT_EQ(calls.Take(), (std::vector<std::string>{"save", "leave"}));
}

TEST_F(CLobbyFixture, AnAttemptThatEndsTellsWhy) {
    struct Case {
        int32_t reason;
        const char* title;
    };
    for (const Case c : {Case{1, "kwd_server_full"}, Case{2, "kwd_you_are_banned"}, Case{3, "kwd_wrong_password"},
                         Case{0, "kwd_cannot_connect"}, Case{99, "kwd_cannot_connect"}}) {
        EXPECT_FALSE(flow.WatchConnection(false, c.reason)); // not connecting before: nothing
        // An attempt has ended only when a call with false follows one with true, so this call
        // must come first. The one that ends it also resets the state, and the next case starts
        // from not connecting again.
        EXPECT_FALSE(flow.WatchConnection(true, 0));
        EXPECT_TRUE(flow.IsConnecting());
        EXPECT_TRUE(flow.WatchConnection(false, c.reason));
        EXPECT_EQ(calls.Take(), std::vector<std::string>{"box 1 " + std::string(c.title) + " []"});
    }
}

TEST(ConnectScreenFlowTest, DefaultServerNameFromTheHeroName) {
    // Leading spaces are skipped, the name ends with its first word, and at most 10 characters
    // stay: the 11 letters of Bartholomew lose their last.
    EXPECT_EQ(DefaultServerName("  Arn | the bold"), "Arn");
    EXPECT_EQ(DefaultServerName("Bartholomew the Great"), "Bartholome");
    EXPECT_EQ(DefaultServerName(""), "");
}

TEST(ConnectScreenFlowTest, AddressBookFileRoundTripsAndAFailedWriteKeepsTheOldOne) {
    CTempDir dir;
    const std::string path = (dir / "addrbook.ini").string();
    CAddressBook missing;
    EXPECT_FALSE(LoadAddressBookFile(path, missing));

    CAddressBook book;
    book.GetEntries().push_back({SNetAddress::Make({127, 0, 0, 1}, 8888), {}});
    book.GetEntries().push_back({SNetAddress::Make({10, 0, 0, 5}, 9000), {std::byte{1}, std::byte{2}}});
    EnsureClientKey(book);
    EXPECT_NE(book.GetClientKey(), 0);
    const int32_t key = book.GetClientKey();
    EnsureClientKey(book);
    EXPECT_EQ(book.GetClientKey(), key); // a key once made stays
    ASSERT_TRUE(SaveAddressBookFile(path, book));

    CAddressBook read;
    ASSERT_TRUE(LoadAddressBookFile(path, read));
    ASSERT_EQ(read.GetEntries().size(), 2u);
    EXPECT_EQ(read.GetEntries()[1].address, book.GetEntries()[1].address);
    EXPECT_EQ(read.GetEntries()[1].cachedInfo, book.GetEntries()[1].cachedInfo);
    EXPECT_EQ(read.GetClientKey(), key);

    // A write that cannot happen (the target's folder is missing) reports
    // failure and leaves nothing behind.
    const std::string nowhere = (dir / "gone" / "addrbook.ini").string();
    EXPECT_FALSE(SaveAddressBookFile(nowhere, book));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));

    // Damaged bytes read as a book of what could be taken, never a crash.
    dir.WriteFile("bad.ini", std::string_view("\x01\xff\xff\xff\x7f garbage"));
    CAddressBook damaged;
    // True, unlike for the missing file above: this one could be opened, even though no entry came
    // out of it.
    EXPECT_TRUE(LoadAddressBookFile((dir / "bad.ini").string(), damaged));
    EXPECT_TRUE(damaged.GetEntries().empty());
}

TEST(ConnectScreenFlowTest, WaitBoxProgressStaysWithinTheBar) {
    // Puts zeros after the given values up to total, so bytes({100}, 25) is 25 bytes whose first
    // four, lowest byte first, state a size of 100.
    const auto bytes = [](std::initializer_list<int> values, size_t total) {
        std::vector<std::byte> out;
        for (const int v : values)
            out.push_back(static_cast<std::byte>(v));
        out.resize(total);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> received;
        float progress;
    };
    // Progress is the count of received bytes, the four size bytes included, over the stated size:
    // 25 / 100 = 0.25. 40 / 4 would be 10 and is held at 1, and a stated 0 gives 0 instead of a
    // division by zero. The last row needs the size read as unsigned; as a signed number it would
    // be -1.
    const Case cases[] = {
        {"under 4 bytes", bytes({100}, 3), 0.0f},
        {"a quarter", bytes({100}, 25), 0.25f},
        {"all", bytes({8}, 8), 1.0f},
        {"more than stated", bytes({4}, 40), 1.0f},
        {"stated zero", bytes({0}, 8), 0.0f},
        {"stated huge", bytes({0xff, 0xff, 0xff, 0xff}, 8), 8.0f / 4294967295.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MasterListProgress(c.received), c.progress) << c.what;
    // The bar runs from 225 to 580, so half of its 355 is 177.5.
    EXPECT_FLOAT_EQ(ProgressBarRight(0.5f), 225.0f + 177.5f);
    EXPECT_FLOAT_EQ(ProgressBarRight(7.0f), 580.0f);
    EXPECT_FLOAT_EQ(ProgressBarRight(-1.0f), 225.0f);
    // NaN compares false with both limits, so limiting by comparison alone could let it through;
    // it has to end at the left edge.
    EXPECT_FLOAT_EQ(ProgressBarRight(std::numeric_limits<float>::quiet_NaN()), 225.0f);
}

} // namespace
