#pragma once

// CPlayerSpecific: what both ends of a player link share. Each world holds
// one end per player (CPlayerClient for the local player in the client world,
// CPlayerServer for every connected player in the server world); the player
// owns it and its link. An end turns the player's events into records, sends
// them squeezed once per tick, and hands the records that arrive to the
// handlers of its 256-entry table.
//
// A packet that cannot be parsed (an unknown id, an id without handler, a
// handler refusing its payload, a payload cut short) ends the link, never the
// program: the receive answers 0, the owner drops the link, and one line with
// the previous and the current id goes to the net channel.

#include "core/BaseObject.h"
#include "core/LzCompressor.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"

#include <array>
#include <cstdint>
#include <span>

class CLink;
class CPlayer;
class CUnit;

class CPlayerSpecific : public CBaseObject {
public:
    // A record handler: reads its payload from `in`; false is a protocol error.
    using Handler = bool (*)(CPlayerSpecific& end, CMemoryStream& in);
    static constexpr int32_t kHandlerCount = 256;
    // The largest packet an end unpacks; a block that claims more is damaged.
    static constexpr uint32_t kMaxUnpackedPacket = 16u << 20;

    CPlayerSpecific();
    ~CPlayerSpecific() override;

    int Segment() override { return 0; }
    bool Read(CStream& /*stream*/) override { return true; }
    void Write(CStream& /*stream*/) override {}

    // ---- Player events (the worlds and the player call them) ----
    // The player forgot every object it had been shown.
    virtual void OnObjectMapsCleared() = 0;
    // A unit joined or left the player.
    virtual void OnUnitChanged(CUnit* /*unit*/) {}
    // The player's link was replaced.
    virtual void Reset() {}
    // The player is being disconnected.
    virtual void Leave() {}
    virtual void OnItemsGiven(std::span<CBaseObject* const> /*items*/, uint8_t /*flag*/) {}
    virtual void OnReceivedItemsCleared() {}
    virtual void OnReceivedItemRemoved(CBaseObject* /*item*/) {}
    // The player's hero (the first member of its party) died.
    virtual void OnHeroDied() {}
    virtual void OnChangedItemsPruned() {}
    virtual void OnItemChanged(CBaseObject* /*item*/) {}
    // Reads and handles what arrived; 0 when the link must be dropped.
    virtual int Receive() = 0;

    CPlayer* GetOwningPlayer() const { return owningPlayer; }
    void SetOwningPlayer(CPlayer* player) { owningPlayer = player; }
    // The owning player's link, or null.
    CLink* GetPlayerLink() const;

    int32_t GetLinkState() const { return linkState; }
    void SetLinkState(int32_t state) { linkState = state; }
    // The records written since the last send.
    CPacketStream& GetOutgoing() { return outgoing; }
    Handler GetHandler(uint8_t id) const { return handlers[id]; }

protected:
    // Link state 0, the outgoing records dropped, both compressors reset.
    void ResetLinkEnd();
    // Every handler entry empty.
    void ClearHandlers() { handlers.fill(nullptr); }
    void SetHandler(uint8_t id, Handler handler) { handlers[id] = handler; }

    // Squeezes the outgoing records with the send compressor and hands them to
    // the link; the records are dropped whatever the link answers. With the
    // player's traffic log on, one line names both sizes.
    bool SqueezeAndSend(CLink& link, const char* sizeText, const char* squeezedText);
    // Takes one packet off the link and unpacks it into `into` (rewound, good).
    // False when the link gave nothing or the block is damaged.
    bool ReceiveOne(CLink& link, CMemoryStream& into);
    // Reads a record's blob into `blob`, rewound for reading; false when the
    // record was cut short.
    static bool ReadBlobRecord(CMemoryStream& in, CMemoryStream& blob);

public:
    enum class EParseEnd {
        // Every record was handled.
        Finished,
        // The rest of the packet was passed over (records before login).
        Skipped,
        // A handler closed the link (link state 3).
        Closed,
        // A protocol error, already logged.
        Failed,
    };
    // The rules that differ between the two ends' parses.
    struct SParseRules {
        // Before login only these two ids are read; anything else ends the packet quietly.
        bool loginFilter = false;
        // A handler that leaves the link in state 3 ends the parse.
        bool stopWhenClosed = false;
        const char* readError = nullptr;
        const char* wrongId = nullptr;
        const char* noHandler = nullptr;
        const char* handlerError = nullptr;
    };

protected:
    // Runs the records of `in` (from its start) through the handler table.
    EParseEnd ParseRecords(CMemoryStream& in, const SParseRules& rules);

    std::array<Handler, kHandlerCount> handlers{};
    int32_t linkState = 0;
    CPacketStream outgoing;
    CLzCompressor sendCompressor;
    CLzCompressor receiveCompressor;

private:
    CPlayer* owningPlayer = nullptr;
};

// The report of a packet that cannot be parsed: the text formatted with the
// previous and the current record id (printf "%x" each), as one line on the
// net channel. The caller drops the link.
void ReportPacketError(const char* format, uint8_t previousId, uint8_t currentId);
