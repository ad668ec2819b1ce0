#pragma once

// CConnectFlow: what the connect screen decides, without its window. It holds
// the server list, the host settings (name, player limit, session mode,
// local-only, password) and answers the player's actions with calls into the
// game flow and the boxes the screen opens, all through SConnectFlowHooks, so
// the screen only draws and routes input. It never touches a socket or the
// disk itself except through the address book file functions below.
//
// The address book file ("config\addrbook.ini", a tagged archive whose
// record 1 holds the book) is written whole to a temporary file and renamed
// over the old one, so a failed write keeps the old book; failures are
// logged, never shown.

#include "net/AddressBook.h"
#include "screens/ServerList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Codes of the boxes the connect screen opens; the answer comes back as the
// code OR kBoxOk or OR kBoxCancel.
enum EConnectBox : int32_t {
    ConnectBoxFailure = 0x10000,
    ConnectBoxAddress = 0x20000,
    ConnectBoxHostPassword = 0x30000,
    ConnectBoxMasterWait = 0x40000,
    ConnectBoxJoinPassword = 0x50000,
};
inline constexpr int32_t kBoxOk = 1;
inline constexpr int32_t kBoxCancel = 2;

// The session client's refusal reasons the failure box tells apart.
enum EJoinRefusal : int32_t {
    JoinRefusalServerFull = 1,
    JoinRefusalBanned = 2,
    JoinRefusalWrongPassword = 3,
};

struct SConnectFlowHooks {
    std::function<void(const std::string& name, int32_t maxPlayers, int32_t sessionMode, const std::string& password,
                       bool localOnly, int32_t clientKey)>
        hostGame;
    std::function<void(const SNetAddress& address, const std::string& password, int32_t sessionMode)> joinGame;
    // A box: its code, its title key (or text) and, for entry boxes, the text it starts with.
    std::function<void(int32_t code, const std::string& title, const std::string& text)> openBox;
    std::function<void(const SNetAddress& address)> addAddress;
    std::function<void(const SNetAddress& address)> removeAddress;
    std::function<void()> saveAddressBook;
    // The sessions are dropped and the screen closes.
    std::function<void()> leave;
};

class CConnectFlow {
public:
    static constexpr uint16_t kDefaultServerPort = 8888;
    static constexpr int32_t kMaxHostNameLength = 10;
    static constexpr int32_t kMaxPlayers = 6;

    explicit CConnectFlow(SConnectFlowHooks flowHooks) : hooks(std::move(flowHooks)) {}

    CServerList& GetList() { return list; }
    const CServerList& GetList() const { return list; }

    // Enter, a double click or the join button: hosts with the host row
    // selected, else joins the selected server (asking its password after a
    // first try without one).
    void Join(int32_t clientKey);
    // The back button writes the address book first; Esc leaves without writing it.
    void Back();
    void Escape();
    // The address button: a book server is removed, any other row asks for an address.
    void AddOrRemoveAddress();
    // A box the flow opened was answered.
    void OnChildClosed(int32_t code, const std::string& text);
    // The connection watch, once a frame: true when a failed attempt opened
    // the failure box (the frame's update ends there).
    bool WatchConnection(bool connecting, int32_t refusalReason);

    void ToggleLocalOnly() { localOnly = !localOnly; }
    // The password box: a set password is cleared, an empty one asked for.
    void TogglePassword();
    // Mode choice, only while the host row is selected.
    void ChooseSessionMode(int32_t mode);
    void SetMaxPlayers(int32_t players);
    void SetServerName(std::string name) { serverName = std::move(name); }

    bool IsLocalOnly() const { return localOnly; }
    const std::string& GetPassword() const { return password; }
    int32_t GetSessionMode() const { return sessionMode; }
    int32_t GetMaxPlayers() const { return maxPlayers; }
    const std::string& GetServerName() const { return serverName; }
    bool IsConnecting() const { return connecting; }

private:
    const CServerRow* SelectedServer() const;

    SConnectFlowHooks hooks;
    CServerList list;
    std::string serverName;
    std::string password;
    int32_t sessionMode = 0;
    int32_t maxPlayers = kMaxPlayers;
    bool localOnly = true;
    bool connecting = false;
};

// The default name of a hosted game from the hero's name: the part before a
// "|", at most 10 characters, without blanks at either end.
std::string DefaultServerName(std::string_view heroName);

// An address typed by the player: a dotted address or host name with an
// optional ":port" (8888 without one); nothing when it cannot be read.
std::optional<SNetAddress> ReadTypedAddress(std::string_view text);

// The title key of the failure box for a refusal reason; its message key adds "_msg".
const char* RefusalTitleKey(int32_t refusalReason);

// How much of the master server's list has come: the bytes received over the
// length its first 4 bytes state (little-endian), 0 before they are here,
// always within 0 to 1 whatever the server states.
float MasterListProgress(std::span<const std::byte> received);
// The right edge of the wait box's progress bar, which runs from x 220 (225 empty) to 580.
float ProgressBarRight(float progress);

// Reads the book from the file; false (and the book untouched) when the file
// cannot be read. A damaged file is logged with its path.
bool LoadAddressBookFile(const std::string& path, CAddressBook& book);
// Gives a book without a client key one from the system's random source.
void EnsureClientKey(CAddressBook& book);
// Writes the book through a temporary file; false (logged) when it failed.
bool SaveAddressBookFile(const std::string& path, CAddressBook& book);
