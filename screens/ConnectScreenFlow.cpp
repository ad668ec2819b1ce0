/*
 * Turns the player's actions on the connect screen into hook calls, and loads and saves the
 * address book. Join, AddOrRemoveAddress and TogglePassword may open a box without waiting for it;
 * the answer arrives through OnChildClosed, which finishes the action. The selected row decides
 * between hosting (row 0) and joining. WatchConnection is polled beside this to report a failed
 * attempt. A hook that is not set is skipped.
 */
#include "screens/ConnectScreenFlow.h"

#include "core/TaggedArchive.h"
#include "net/MemoryStream.h"
#include "net/NetHost.h"
#include "net/ServerListEntry.h"
#include "platform/Entropy.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace {

constexpr uint8_t kBookRecord = 1;
// The book file is a handful of addresses; anything far larger is not one.
constexpr size_t kMaxBookFileSize = 4u << 20;

const char* const kPasswordTitle = "kwd_connection_18";
const char* const kAddressTitle = "kwd_connection_19";

// One routine serves both directions, so loading and saving agree on the record. When reading
// finds no such record, the book stays as it was.
void Exchange(CStream& file, CAddressBook& book, bool reading) {
    CTaggedArchive archive;
    archive.Open(file, reading);
    if (reading) {
        if (archive.BeginRecord(kBookRecord)) {
            book.Serialize(archive);
            archive.EndRecord();
        }
    } else {
        archive.BeginRecord(kBookRecord);
        book.Serialize(archive);
        archive.EndRecord();
    }
    archive.Close(file);
}

} // namespace

// The cut to 10 characters comes before the trimming, so leading blanks use up room: "
// Alexander|2" is cut to "  Alexande" and ends as "Alexande". Without a "|" the whole name is
// taken, and a name of blanks gives an empty string.
std::string DefaultServerName(std::string_view heroName) {
    std::string_view name = heroName.substr(0, heroName.find('|'));
    name = name.substr(0, static_cast<size_t>(CConnectFlow::kMaxHostNameLength));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    return std::string(name);
}

std::optional<SNetAddress> ReadTypedAddress(std::string_view text) {
    SNetAddress address;
    if (!ParseNetAddress(address, text, CConnectFlow::kDefaultServerPort))
        return std::nullopt;
    return address;
}

const char* RefusalTitleKey(int32_t refusalReason) {
    switch (refusalReason) {
    case JoinRefusalServerFull:
        return "kwd_server_full";
    case JoinRefusalBanned:
        return "kwd_you_are_banned";
    case JoinRefusalWrongPassword:
        return "kwd_wrong_password";
    default:
        return "kwd_cannot_connect";
    }
}

// The 4 length bytes count as received too: 1024 bytes in hand with a stated length of 4096 give
// 0.25.
float MasterListProgress(std::span<const std::byte> received) {
    if (received.size() < 4)
        return 0.0f;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(received[static_cast<size_t>(i)]) << (8 * i);
    if (length == 0)
        return 0.0f;
    return std::clamp(static_cast<float>(static_cast<double>(received.size()) / length), 0.0f, 1.0f);
}

float ProgressBarRight(float progress) {
    constexpr float kEmptyRight = 225.0f;
    constexpr float kFullWidth = 355.0f;
    // A clamp would let NaN through, so anything not finite counts as 0. A progress of 0.5 gives
    // 225 + 177.5 = 402.5.
    const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    return kEmptyRight + kFullWidth * p;
}

bool LoadAddressBookFile(const std::string& path, CAddressBook& book) {
    const auto bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return false;
    if (bytes->size() > kMaxBookFileSize) {
        NetLog(path + ": larger than an address book can be, not read");
        return false;
    }
    CMemoryStream file;
    if (!bytes->empty())
        file.Write(bytes->data(), static_cast<int32_t>(bytes->size()));
    // Writing leaves the position behind the last byte, so rewind before reading.
    file.Seek(0);
    Exchange(file, book, true);
    return true;
}

// A key of 0 means none, and the random word can itself be 0, hence the loop. The key is set only
// in memory; SaveAddressBookFile has to follow for it to last.
void EnsureClientKey(CAddressBook& book) {
    while (book.GetClientKey() == 0) {
        std::array<uint32_t, 1> word{};
        platform::FillSeedWords(word);
        book.SetClientKey(static_cast<int32_t>(word[0]));
    }
}

bool SaveAddressBookFile(const std::string& path, CAddressBook& book) {
    CMemoryStream file;
    Exchange(file, book, false);
    const auto* data = reinterpret_cast<const std::byte*>(file.GetBuffer());
    // The span points into the stream's buffer, so the stream must live until the write is done.
    const std::span<const std::byte> content(data, data ? static_cast<size_t>(file.GetLength()) : 0);
    if (!platform::WriteWholeFile(path, content)) {
        NetLog(path + ": the address book could not be written, the old one is kept");
        return false;
    }
    return true;
}

// Null for the host row 0, for a negative row and for one past the end. The pointer goes into the
// list's rows, so use it before the list changes.
const CServerRow* CConnectFlow::SelectedServer() const {
    const int32_t row = list.GetSelectedRow();
    const auto& rows = list.GetRows();
    if (row <= 0 || row >= static_cast<int32_t>(rows.size()))
        return nullptr;
    return &rows[static_cast<size_t>(row)];
}

void CConnectFlow::Join(int32_t clientKey) {
    const int32_t row = list.GetSelectedRow();
    if (row == 0) {
        if (hooks.saveAddressBook)
            hooks.saveAddressBook();
        if (hooks.hostGame)
            hooks.hostGame(serverName.empty() ? "?" : serverName, maxPlayers, sessionMode, password, localOnly,
                           clientKey);
        return;
    }
    const CServerRow* server = SelectedServer();
    if (!server)
        return;
    if (server->protocolMismatch) {
        if (hooks.openBox)
            hooks.openBox(ConnectBoxFailure, "kwd_wrong_protocol", "");
        return;
    }
    if (hooks.saveAddressBook)
        hooks.saveAddressBook();
    // A password server is tried without one at once (an open server lets the
    // player in before the box is answered); the typed one follows.
    if (server->password && hooks.openBox)
        hooks.openBox(ConnectBoxJoinPassword, kPasswordTitle, "");
    if (hooks.joinGame)
        hooks.joinGame(server->address, "", server->sessionMode);
}

void CConnectFlow::Back() {
    if (hooks.saveAddressBook)
        hooks.saveAddressBook();
    if (hooks.leave)
        hooks.leave();
}

void CConnectFlow::Escape() {
    if (hooks.leave)
        hooks.leave();
}

void CConnectFlow::AddOrRemoveAddress() {
    const int32_t row = list.GetSelectedRow();
    const auto& rows = list.GetRows();
    if (row < 0 || row >= static_cast<int32_t>(rows.size()))
        return;
    const CServerRow& selected = rows[static_cast<size_t>(row)];
    if (selected.source == ServerSourceAddressBook) {
        if (hooks.removeAddress)
            hooks.removeAddress(selected.address);
        if (hooks.saveAddressBook)
            hooks.saveAddressBook();
        return;
    }
    // The host row gets this far as well, but its box starts empty because it stands for no server
    // address.
    if (hooks.openBox)
        hooks.openBox(ConnectBoxAddress, kAddressTitle, row > 0 ? FormatNetAddress(selected.address) : "");
}

// A code joins box and button: 0x50000 | 1 = 0x50001 is a confirmed join password. Cancelled boxes
// and the failure box match no case and change nothing.
void CConnectFlow::OnChildClosed(int32_t code, const std::string& text) {
    switch (code) {
    case ConnectBoxAddress | kBoxOk:
        if (const auto address = ReadTypedAddress(text); address && hooks.addAddress)
            hooks.addAddress(*address);
        else if (!address)
            NetLog("the typed server address \"" + text + "\" could not be read, nothing added");
        if (hooks.saveAddressBook)
            hooks.saveAddressBook();
        break;
    case ConnectBoxHostPassword | kBoxOk:
        password = text;
        break;
    case ConnectBoxJoinPassword | kBoxOk:
        // The selection is looked up afresh, since Join keeps no server; with none selected the
        // text is dropped.
        if (const CServerRow* server = SelectedServer(); server && hooks.joinGame)
            hooks.joinGame(server->address, text, server->sessionMode);
        break;
    default:
        break;
    }
}

// Looks for the moment connecting ends: calls with true, true, false, false return false, false,
// true, false, so the box opens once per attempt. Any end counts as a failure here, and a reason
// outside 1 to 3 gets the general title.
bool CConnectFlow::WatchConnection(bool connectingNow, int32_t refusalReason) {
    if (connectingNow) {
        connecting = true;
        return false;
    }
    if (!connecting)
        return false;
    connecting = false;
    if (hooks.openBox)
        hooks.openBox(ConnectBoxFailure, RefusalTitleKey(refusalReason), "");
    return true;
}

void CConnectFlow::TogglePassword() {
    if (!password.empty()) {
        password.clear();
        return;
    }
    // The password stays empty for now; OnChildClosed sets it when the box is confirmed.
    if (hooks.openBox)
        hooks.openBox(ConnectBoxHostPassword, kPasswordTitle, "");
}

// A mode out of range is ignored, while SetMaxPlayers pulls its number into range: 0 becomes 1 and
// 9 becomes 6.
void CConnectFlow::ChooseSessionMode(int32_t mode) {
    if (list.IsHostSelected() && mode >= 0 && mode < CServerList::kSessionModes)
        sessionMode = mode;
}

void CConnectFlow::SetMaxPlayers(int32_t players) {
    maxPlayers = std::clamp(players, 1, kMaxPlayers);
}
