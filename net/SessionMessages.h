#pragma once

// The session messages: the small replicated records through which a
// multiplayer session keeps its lobby state on every peer (players, chat and
// event lines, the open zone, quests and their variables, shared files,
// notices and the item exchange between two players). The side that owns a
// record changes it and raises its version; the connection carries its
// creation, newer versions and removal, and the receiving host makes it from
// its kind code (the class byte) and calls the handler registered for that
// kind and event.
//
// Wire form of every record: its fields in the order its class lists them,
// little-endian, no padding. A text is its bytes and one zero byte; a
// reference goes through the reference codec of net/NetObject.h. Fields
// marked local stay with their holder and never travel.
//
// A record comes from a peer that may be faulty or hostile, so a reader takes
// nothing on trust: a read past the end of the datagram, a text without its
// zero or longer than its cap, a count or index out of range, or a reference
// to an object of the wrong class makes Read answer false (the whole record
// is malformed and the transport drops the peer); a short record is never
// filled up with zeros. A failed Read leaves the record as it was. A writer
// shortens a text to its cap, so that what one end writes the other accepts.
//
// Main thread only, like the host that replicates them.

#include "net/MemoryStream.h"
#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "net/NetObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CBitReader;
class CBitWriter;

// Longest texts, in bytes without the zero: a player's or hero's name and a
// unit prototype name; a chat or event line; any other text.
inline constexpr size_t kMaxSessionNameLength = 32;
inline constexpr size_t kMaxSessionLineLength = 160;
inline constexpr size_t kMaxSessionTextLength = 255;

// Writes the text up to its first zero byte and at most `cap` bytes, then a zero byte.
void WriteSessionText(CBitWriter& writer, std::string_view text, size_t cap);
// Reads a zero-terminated text of at most `cap` bytes into `text`; false (text
// unchanged) when the zero is missing within the cap or the data ends first.
bool ReadSessionText(CBitReader& reader, std::string& text, size_t cap);
void WriteSessionInt32(CBitWriter& writer, int32_t value);
int32_t ReadSessionInt32(CBitReader& reader);

// The common base of the session records; the class byte each travels under
// is its kKind, which RegisterSessionClasses gives the host.
class CSessionMessage : public CNetObject {
protected:
    CSessionMessage() = default;
    CSessionMessage(const CSessionMessage&) = default;
    CSessionMessage& operator=(const CSessionMessage&) = default;
};

// The copy and reset every record class does the same way: Clone shares the
// held references, DestroyInPlace gives every field its constructed value
// (which releases what the record held) and keeps the version.
template <class T, uint8_t Kind> class TSessionMessage : public CSessionMessage {
public:
    static constexpr uint8_t kKind = Kind;

    void DestroyInPlace() override {
        const uint32_t keptVersion = GetVersion();
        static_cast<T&>(*this) = T();
        SetVersion(keptVersion);
    }
    CClonable* Clone() const override { return new T(static_cast<const T&>(*this)); }
};

class CSessionPlayer;
class CSessionPlayerLink;
class CSessionFile;
class CSessionFileChunk;
class CSessionExchangeOffer;
class CSessionExchangeItem;

// Kind 1: a player of the session, made by the server for each joined client;
// every peer receives all of them.
class CSessionPlayer : public TSessionMessage<CSessionPlayer, 1> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string name;
    // The unit prototype of the player's hero (the portrait in the player list).
    std::string figure;
    int32_t status = 1;
    // 1 for the player who chooses quests, starts the game, kicks and bans.
    uint8_t leader = 0;
    int32_t heroUnitKey = -1;
    // The server's program-wide running number, from 0.
    int32_t sessionPlayerId = -1;

    // Local: the colour number of the name in chat lines (smallest free from 1).
    int32_t slotIndex = -1;
    // Local: the server's line serial when the player joined; older lines are not sent.
    int32_t lineSerialAtJoin = 0;
};

// Kind 2: one line of chat or event text.
class CSessionTextLine : public TSessionMessage<CSessionTextLine, 2> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    int32_t serial = 0;
    std::string text;
    // Local: the connection the line is for; null for all.
    CRefPtr<CNetConnection> target;
};

// Kind 3: the zone open for play and the address of the machine hosting it.
class CSessionZoneInfo : public TSessionMessage<CSessionZoneInfo, 3> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string address;
    std::string zone;
};

// Kind 4: which player record belongs to which connection; sent only to that
// connection, so each client learns which record is its own.
class CSessionPlayerLink : public TSessionMessage<CSessionPlayerLink, 4> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    CRefPtr<CSessionPlayer> player;
    // Local: the peer's connection.
    CRefPtr<CNetConnection> connection;
};

// Kind 5: a client's own record, created and owned by the client.
class CSessionJoinRequest : public TSessionMessage<CSessionJoinRequest, 5> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string name;
    std::string figure;
    // 1 for the client inside the hosting program.
    uint8_t hostFlag = 0;
    // The game flow's stage; the server lets a game link open only in status 3.
    int32_t status = 4;
    int32_t heroUnitKey = -1;
    // Local (server side): the link made for this request.
    CRefPtr<CSessionPlayerLink> playerLink;
};

// Kind 6: a chat line typed by a client.
class CSessionChatInput : public TSessionMessage<CSessionChatInput, 6> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string text;
};

// Kind 7: a client's request to the server.
class CSessionCommand : public TSessionMessage<CSessionCommand, 7> {
public:
    enum ECode : int32_t {
        CodeStartGame = 0,   // argument: the zone
        CodeQuestAction = 1, // argument: the quest name and "_1" take, "_2" cancel, "_3" claim
        CodeKickByName = 2,
        CodeBanByName = 3,
        CodeKickById = 4, // argument: the session player id in decimal
        CodeBanById = 5,
    };

    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    int32_t code = 0;
    std::string argument;
};

// Kind 8: one quest offer or state, for the leader: the quest name and "_1"
// (can be taken), "_2" (taken) or "_3" (completed, reward to claim).
class CSessionQuestState : public TSessionMessage<CSessionQuestState, 8> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string text;
};

// Kind 9: the quest being played.
class CSessionCurrentQuest : public TSessionMessage<CSessionCurrentQuest, 9> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string text;
};

// Kind 10: a named value every peer shares (the quest variables, "q." names).
class CSessionVariable : public TSessionMessage<CSessionVariable, 10> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string name;
    float value = 0.0f;
    // Raised on every change.
    int32_t serial = 0;
};

// Kind 11: the header of a file the server shares, sent in 64-byte chunks.
class CSessionFile : public TSessionMessage<CSessionFile, 11> {
public:
    static constexpr int32_t kChunkSize = 64;
    // The largest file shared; its chunk count still fits the 16-bit field.
    static constexpr int32_t kMaxSize = 1 << 20;
    static constexpr int32_t kMaxChunks = kMaxSize / kChunkSize;

    // The chunks a file of `size` bytes travels in (one more for a partial last one).
    static int32_t ChunkCountFor(int32_t size) { return size <= 0 ? 0 : (size - 1) / kChunkSize + 1; }
    // Sets the size and the chunk count that goes with it; false (nothing
    // changed) for a size outside 0..kMaxSize.
    bool SetSize(int32_t newSize);

    void Write(CBitWriter& writer) const override;
    // Also refuses a size outside 0..kMaxSize and a chunk count that does not
    // go with the size.
    bool Read(CBitReader& reader) override;

    int16_t chunkCount = 0;
    int32_t size = 0;
    std::string name;
    // Local: the chunks. A chunk holds its file, so whoever fills this list
    // ends the file's life through its owner (or DestroyInPlace), which lets
    // the chunks go.
    std::vector<CRefPtr<CSessionFileChunk>> chunks;
};

// Kind 12: one 64-byte piece of a shared file; in the last chunk only the
// bytes up to the file's size carry data, the rest travels as zeros.
class CSessionFileChunk : public TSessionMessage<CSessionFileChunk, 12> {
public:
    void Write(CBitWriter& writer) const override;
    // Refuses an index outside 0..kMaxChunks - 1, and outside the chunk count
    // of a file whose header has come (a file not yet received reads as a
    // header of no chunks, so the receiver checks again once it has it).
    bool Read(CBitReader& reader) override;

    CRefPtr<CSessionFile> file;
    int16_t index = 0;
    std::array<uint8_t, CSessionFile::kChunkSize> data{};
};

// Kind 13: a client's request for a shared file it does not have.
class CSessionFileRequest : public TSessionMessage<CSessionFileRequest, 13> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    CRefPtr<CSessionFile> file;
    // Local (server side): the requesting connection.
    CRefPtr<CNetConnection> connection;
};

// Kind 14: a notice to one peer, which the server keeps for 60 seconds.
class CSessionNotice : public TSessionMessage<CSessionNotice, 14> {
public:
    enum EType : int32_t {
        TypeExperience = 0, // value: a float's bits, the peer's share
        TypeMoney = 1,      // value: a float's bits, the peer's share
        TypeQuestItem = 2,  // text: an item text, for the leader
        TypeQuestEnded = 4, // for the leader: remove the quest items
    };

    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    int32_t type = 0;
    int32_t value = 0;
    std::string text;
    // Local: the connection the notice is for.
    CRefPtr<CNetConnection> target;
};

// Kind 15: one player's side of an item exchange, owned by the offering client.
class CSessionExchangeOffer : public TSessionMessage<CSessionExchangeOffer, 15> {
public:
    // The most items one offer carries; a reader refuses a larger count and a
    // writer sends only the first ones, so the offering side keeps to it.
    static constexpr int32_t kMaxItems = 64;

    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::vector<CRefPtr<CSessionExchangeItem>> items;
    int32_t money = 0;
    uint8_t accepted = 0;
    // The other side's offer version that this side accepted.
    int32_t acceptedVersion = 0;
    // Raised by the owner whenever the offer changes.
    int32_t offerVersion = 1;
    CRefPtr<CSessionPlayer> from;
    CRefPtr<CSessionPlayer> to;
    // Local (server side): matched with the opposite offer.
    uint8_t paired = 0;
};

// Kind 16: one offered item in serialised form (net/SessionExchangeItem.h
// builds the stream from an item and the item back from it).
class CSessionExchangeItem : public TSessionMessage<CSessionExchangeItem, 16> {
public:
    // The longest stream carried; an item with its spell takes far less, and
    // the record must fit one datagram with room to spare.
    static constexpr int32_t kMaxDataSize = 1024;

    // A stream longer than kMaxDataSize travels as an empty one, which the
    // receiver cannot rebuild into an item.
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    CMemoryStream data;
};

// Kind 17: the server's pairing of two opposite offers.
class CSessionExchange : public TSessionMessage<CSessionExchange, 17> {
public:
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    CRefPtr<CSessionExchangeOffer> firstOffer;
    CRefPtr<CSessionExchangeOffer> secondOffer;
    uint8_t done = 0;
    // The two offer versions that were exchanged.
    int32_t firstVersion = 0;
    int32_t secondVersion = 0;
    // Local: the players of the first offer.
    CRefPtr<CSessionPlayer> fromPlayer;
    CRefPtr<CSessionPlayer> toPlayer;
};

// Registers kinds 1 to 17 with the host, each with a creator of a default
// record, and clears their class flags. Each session object calls it once.
void RegisterSessionClasses(CNetHost& host);

// Registers a handler for the event (created, updated, removed) of the
// record class T, whose kind the host finds from a prototype of the class.
// The handler sees the record as a T. False, and nothing registered, when
// the host does not know the class (RegisterSessionClasses has not run).
template <class T> bool RegisterSessionHandler(CNetHost& host, int event, std::function<void(CNetHost&, T&)> handler) {
    CRefPtr<T> prototype;
    prototype.Hold(new T);
    const int classByte = host.ClassOf(*prototype);
    if (classByte < 0)
        return false;
    host.RegisterHandler(event, static_cast<uint8_t>(classByte),
                         [typedHandler = std::move(handler)](CNetHost& eventHost, CNetObject& object) {
                             if (auto* record = dynamic_cast<T*>(&object))
                                 typedHandler(eventHost, *record);
                         });
    return true;
}
