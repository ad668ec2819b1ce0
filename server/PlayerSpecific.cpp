/*
 * Moves one player link's records in both directions. Outgoing records gather in a stream, are
 * squeezed into one packet and sent; an incoming packet is unsqueezed into a stream whose records
 * then run one by one through the handler table. Each direction has its own compressor whose state
 * carries over from packet to packet, so both ends must process the same packets in the same
 * order.
 */
#include "server/PlayerSpecific.h"

#include "app/LogChannel.h"
#include "net/Link.h"
#include "net/PacketSqueeze.h"
#include "server/Player.h"

#include <cstdio>
#include <string>

CPlayerSpecific::CPlayerSpecific() {
    sendCompressor.Reset();
    receiveCompressor.Reset();
}

CPlayerSpecific::~CPlayerSpecific() = default;

CLink* CPlayerSpecific::GetPlayerLink() const {
    return owningPlayer ? owningPlayer->GetLink() : nullptr;
}

void CPlayerSpecific::ResetLinkEnd() {
    linkState = 0;
    outgoing.SetSize(0);
    sendCompressor.Reset();
    receiveCompressor.Reset();
}

bool CPlayerSpecific::SqueezeAndSend(CLink& link, const char* sizeText, const char* squeezedText) {
    CPacketStream packet;
    const int32_t length = outgoing.GetLength();
    const bool squeezed = Squeeze(outgoing, sendCompressor, packet);
    if (owningPlayer && owningPlayer->trafficLog)
        Log(ELogChannel::Net) << sizeText << length << squeezedText << packet.GetLength() << std::endl;
    // A failed squeeze skips the send, and the caller gets the same false as for a refused packet.
    const bool sent = squeezed && link.Send(packet);
    outgoing.SetSize(0);
    return sent;
}

bool CPlayerSpecific::ReadBlobRecord(CMemoryStream& in, CMemoryStream& blob) {
    in.ReadBlob(blob);
    if (!in.good)
        return false;
    blob.Seek(0);
    return true;
}

bool CPlayerSpecific::ReceiveOne(CLink& link, CMemoryStream& into) {
    CPacketStream packet;
    // This false leaves the receive compressor untouched, unlike the false for a damaged block
    // below; the caller cannot tell the two apart.
    if (!link.Receive(packet))
        return false;
    packet.Seek(0);
    if (!Unsqueeze(packet, receiveCompressor, into, kMaxUnpackedPacket)) {
        // The peer's window no longer matches ours: nothing after this packet
        // could be read, and the link is dropped anyway.
        receiveCompressor.Reset();
        return false;
    }
    into.Seek(0);
    into.good = 1;
    return true;
}

CPlayerSpecific::EParseEnd CPlayerSpecific::ParseRecords(CMemoryStream& in, const SParseRules& rules) {
    in.Seek(0);
    in.good = 1;
    uint8_t previousId = 0xFF;
    uint8_t currentId = 0xFF;
    for (;;) {
        // Tested before the ids shift and before the end check, so a cut last record is reported
        // under its own id instead of passing as Finished. If record 5 is followed by a cut record
        // 9, the report names 5 and 9.
        if (!in.good) {
            ReportPacketError(rules.readError, previousId, currentId);
            return EParseEnd::Failed;
        }
        previousId = currentId;
        if (in.GetPosition() >= in.GetLength())
            return EParseEnd::Finished;
        currentId = in.ReadUInt8();
        // The link state is read again for each record, so a login handler that changes it lets
        // the rest of the same packet through.
        if (rules.loginFilter && linkState == 0 && currentId != RequestLogin && currentId != RequestHeroUpload)
            return EParseEnd::Skipped;
        // Every byte value indexes the table: an id beyond it cannot occur,
        // but the check stays with the table's size.
        if (static_cast<int32_t>(currentId) >= static_cast<int32_t>(handlers.size())) {
            ReportPacketError(rules.wrongId, previousId, currentId);
            return EParseEnd::Failed;
        }
        const Handler handler = handlers[currentId];
        if (!handler) {
            ReportPacketError(rules.noHandler, previousId, currentId);
            return EParseEnd::Failed;
        }
        // Records carry no length here: the next id is read wherever the handler stopped, so a
        // handler must consume exactly its own payload.
        if (!handler(*this, in)) {
            ReportPacketError(rules.handlerError, previousId, currentId);
            return EParseEnd::Failed;
        }
        // A payload read past its end is a cut record: the handler's own reads
        // cleared the flag, and the loop reports it at its top.
        if (rules.stopWhenClosed && linkState == 3)
            return EParseEnd::Closed;
    }
}

void ReportPacketError(const char* format, uint8_t previousId, uint8_t currentId) {
    char text[256];
    // Longer text is cut to 255 characters plus the terminator.
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(previousId), static_cast<unsigned>(currentId));
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    Log(ELogChannel::Net) << line << std::endl;
}
