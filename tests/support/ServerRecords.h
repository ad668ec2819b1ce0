#pragma once

// The reader of the records a server end writes for its client, for tests:
// each record's payload is split into its fields as the client reads them.
// Header only; the tests that include it link the game library.
//
// Fields land in order by type: every int and key in `ints`, every float
// (points as three) in `floats`, every single byte in `bytes`, the one
// string in `text`, a sub-stream's or blob's content in `body`; record 14's
// movement order in `order`. Record 6's key list keeps its keys without the
// closing -1. The object and effect view records and the value ramps are not
// read here: parsing stops before them (`complete` false), as it does at a
// record cut short.

#include "ai/MoveOrder.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"
#include "server/PlayerServer.h"
#include "tests/support/StreamBytes.h"

#include <cstdint>
#include <string>
#include <vector>

struct SServerRecord {
    uint8_t id = 0;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<uint8_t> bytes;
    std::string text;
    std::vector<uint8_t> body;
    bool hasOrder = false;
    CMoveOrder order;
};

struct SServerRecords {
    std::vector<SServerRecord> records;
    // Every byte was read as whole records.
    bool complete = true;

    // The records with that id, in order.
    std::vector<const SServerRecord*> WithId(uint8_t id) const {
        std::vector<const SServerRecord*> found;
        for (const SServerRecord& record : records)
            if (record.id == id)
                found.push_back(&record);
        return found;
    }
};

namespace server_records_detail {

// Reads the payload of one record; false for an id this reader does not know.
inline bool ReadPayload(CMemoryStream& in, SServerRecord& record) {
    auto ints = [&](int count) {
        for (int i = 0; i < count; ++i)
            record.ints.push_back(in.ReadInt32());
    };
    auto floats = [&](int count) {
        for (int i = 0; i < count; ++i)
            record.floats.push_back(in.ReadFloat());
    };
    auto byte = [&] { record.bytes.push_back(in.ReadUInt8()); };
    auto text = [&] { record.text = CStream::ReadString(in); };
    auto subStream = [&] {
        CMemoryStream body;
        if (!ReadSubStream(in, body))
            in.good = 0;
        record.body = BytesOf(body);
    };
    auto blob = [&] {
        CMemoryStream body;
        in.ReadBlob(body);
        record.body = BytesOf(body);
    };
    switch (record.id) {
    case RecordLinkClosed:
    case RecordHeroDied:
    case RecordReceivedItemsCleared:
        return true;
    case RecordLoginAccepted:
    case RecordReceivedItemRemoved:
    case RecordUnitRefresh:
        ints(1);
        return true;
    case RecordPlayerMode:
    case RecordUnitEvent:
    case RecordItemValue:
    case RecordWeaponRemoved:
    case RecordExperienceOne:
        ints(2);
        return true;
    case RecordZoneData:
    case RecordItemsAndSpells:
    case RecordItemsAndSpellsUpdate:
        subStream();
        return true;
    case RecordViewPoint:
        floats(4);
        ints(1);
        return true;
    case RecordItemsReceived:
        ints(1);
        byte();
        for (int32_t key = in.ReadInt32(); in.good && key != -1; key = in.ReadInt32())
            record.ints.push_back(key);
        return true;
    case RecordChangeZone:
        text();
        ints(1);
        return true;
    case RecordZoneMusic:
    case RecordLoginRefused:
    case RecordInterfaceCommand:
    case RecordNamedValueErased:
        text();
        return true;
    case RecordEffect: {
        ints(6);
        if (record.ints[0] != 3) {
            // Coded whole against an empty baseline: a fresh reader reads it.
            CDeltaStream reader;
            reader.BeginRead(0, in);
            record.hasOrder = record.order.ReadUpdate(reader);
            reader.End();
            if (!record.hasOrder)
                in.good = 0;
        }
        return true;
    }
    case RecordCameraPlacement:
        floats(6);
        byte();
        return true;
    case RecordPlayerValue:
        byte();
        ints(1);
        return true;
    case RecordExperienceAll:
        floats(1);
        return true;
    case RecordSettlementSelection:
        byte();
        ints(1);
        return true;
    case RecordPlayerStatus: {
        byte();
        ints(1);
        const int32_t known = in.ReadInt32();
        record.ints.push_back(known);
        ints(known > 0 && known < 100000 ? known : 0);
        ints(1);
        const int32_t lootable = in.ReadInt32();
        record.ints.push_back(lootable);
        ints(lootable > 0 && lootable < 100000 ? lootable : 0);
        return true;
    }
    case RecordWeather:
        byte();
        record.ints.push_back(in.ReadUInt16());
        return true;
    case RecordClock:
        floats(2);
        return true;
    case RecordSunLight:
        floats(4);
        return true;
    case RecordParty:
    case RecordPartyQuiet:
        blob();
        return true;
    case RecordNamedValue:
        text();
        floats(1);
        return true;
    default:
        return false;
    }
}

} // namespace server_records_detail

// Every record of the bytes, in order.
inline SServerRecords ParseServerRecords(const std::vector<uint8_t>& bytes) {
    SServerRecords parsed;
    CMemoryStream in = StreamOf(bytes);
    while (in.GetPosition() < in.GetLength()) {
        SServerRecord record;
        record.id = in.ReadUInt8();
        if (!server_records_detail::ReadPayload(in, record) || !in.good) {
            parsed.complete = false;
            break;
        }
        parsed.records.push_back(std::move(record));
    }
    return parsed;
}

// What the server end has written since its last send (read from a copy: the
// end keeps writing where it was).
inline SServerRecords ParseOutgoing(CPlayerServer& end) {
    return ParseServerRecords(BytesOf(end.GetOutgoing()));
}

// The unit events (record 11) waiting in the end's outgoing records, as (unit key, code).
struct SUnitEventRecord {
    int32_t unitKey = -1;
    int32_t code = 0;
};
inline std::vector<SUnitEventRecord> UnitEventsOf(CPlayerServer& end) {
    std::vector<SUnitEventRecord> events;
    const SServerRecords parsed = ParseOutgoing(end);
    for (const SServerRecord* record : parsed.WithId(RecordUnitEvent))
        events.push_back({record->ints[0], record->ints[1]});
    return events;
}

// Forgets what the end wrote so far, as a send would.
inline void ClearOutgoing(CPlayerServer& end) {
    end.GetOutgoing().SetSize(0);
}
