/*
 * Reads and writes the chunked records of a map: placed objects and their special kinds, lights,
 * sounds, particle sources, the players table, the environment and the script. CreateMobRecord
 * picks the record class by chunk id; the record's ReadField then takes one field per call, and
 * the object kinds pass ids they do not know on to CMobObjectRecord. Write is the counterpart: it
 * opens the record's chunk, writes its fields and closes it, with WriteObjectFields adding the
 * part that object kinds share. The nested point sets, points and items of a unit each get a
 * stream built on the enclosing one. Both directions use the same ids, while the players table and
 * the environment are read by field order alone.
 */
#include "world/MapObjectRecords.h"

#include "core/ByteReader.h"
#include "core/Descrambler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Object-record field ids.
constexpr uint32_t kObjKey = 0xB002;
constexpr uint32_t kObjKindCode = 0xB003;
constexpr uint32_t kObjFirstText = 0xB004;
constexpr uint32_t kObjModelName = 0xB006;
constexpr uint32_t kObjCompanionA = 0xB007;
constexpr uint32_t kObjCompanionB = 0xB008;
constexpr uint32_t kObjPosition = 0xB009;
constexpr uint32_t kObjOrientation = 0xB00A;
constexpr uint32_t kObjMorph = 0xB00C;
constexpr uint32_t kObjCompanionList = 0xB00D;
constexpr uint32_t kObjPrototype = 0xB00E;
constexpr uint32_t kObjSecondText = 0xB00F;
constexpr uint32_t kObjPlayer = 0xB011;
constexpr uint32_t kObjNumber = 0xB012;
constexpr uint32_t kObjActive = 0xB013;
constexpr uint32_t kObjVisible = 0xB014;
constexpr uint32_t kObjName = 0xB016;

// The object kinds number their own fields far away from the 0xB0xx ids of the shared part, so a
// derived ReadField can test its own ids first and pass the rest on without a clash.
constexpr uint32_t kTorchFireSize = 0xBBBF0001;
constexpr uint32_t kTorchFireOffset = 0xBBBF0002;
constexpr uint32_t kTorchFireSound = 0xBBBF0003;

constexpr uint32_t kTrapPlayerMask = 0xBBAB0001;
constexpr uint32_t kTrapSpell = 0xBBAB0002;
constexpr uint32_t kTrapAreas = 0xBBAB0003;
constexpr uint32_t kTrapTargets = 0xBBAB0004;
constexpr uint32_t kTrapPeriod = 0xBBAB0005;
// This id comes from the 0xBBAC range that the lever fields use. The two do not collide, because
// the lever has no field 0005 and each record only tests its own ids.
constexpr uint32_t kTrapSingleTarget = 0xBBAC0005;

constexpr uint32_t kLeverPosition = 0xBBAC0002;
constexpr uint32_t kLeverCount = 0xBBAC0003;
constexpr uint32_t kLeverCyclic = 0xBBAC0004;
constexpr uint32_t kLeverLock = 0xBBAC0006;
constexpr uint32_t kLeverOptionA = 0xBBAC0007;
constexpr uint32_t kLeverOptionB = 0xBBAC0008;

constexpr uint32_t kUnitPrototype = 0xBBBB0002;
constexpr uint32_t kUnitCharacteristics = 0xBBBB0004;
constexpr uint32_t kUnitBackpack = 0xBBBB0005;
constexpr uint32_t kUnitQuick = 0xBBBB0006;
constexpr uint32_t kUnitSpells = 0xBBBB0007;
constexpr uint32_t kUnitWeapons = 0xBBBB0008;
constexpr uint32_t kUnitArmour = 0xBBBB0009;
constexpr uint32_t kUnitApply = 0xBBBB000A;

// The three old-mode ids are read but not written: WritePointSet stores the result under
// kSetReactionSet instead.
constexpr uint32_t kSetOldMode0 = 0xBBBC0001;
constexpr uint32_t kSetCyclic = 0xBBBC0002;
constexpr uint32_t kSetType = 0xBBBC0003;
constexpr uint32_t kSetRadius = 0xBBBC0004;
constexpr uint32_t kSetAnchor = 0xBBBC0005;
constexpr uint32_t kSetAlarmNumber = 0xBBBC0006;
constexpr uint32_t kSetReactToAlarm = 0xBBBC0007;
constexpr uint32_t kSetOldMode1 = 0xBBBC0008;
constexpr uint32_t kSetOldMode2 = 0xBBBC0009;
constexpr uint32_t kSetAlarmDelay = 0xBBBC000A;
constexpr uint32_t kSetAlertMode = 0xBBBC000B;
constexpr uint32_t kSetHelpRadius = 0xBBBC000C;
constexpr uint32_t kSetStayActive = 0xBBBC000D;
constexpr uint32_t kSetReactionSet = 0xBBBC000E;
constexpr uint32_t kNodePosition = 0xBBBD0001;
constexpr uint32_t kItemLookAt = 0xBBBE0001;
constexpr uint32_t kItemDuration = 0xBBBE0002;
constexpr uint32_t kItemTurnRate = 0xBBBE0003;
constexpr uint32_t kItemFlags = 0xBBBE0004;

// Reaction set of a point set while its sub-record is read: none seen yet.
constexpr int32_t kReactionSetUnset = 4;

// Stores the bit pattern of the float, not its value turned into an integer: 1.0f goes out as
// 0x3F800000. A plain cast would cut 0.5 down to 0.
void WriteFloat(CChunkStream& out, uint32_t id, float value) {
    out.WriteInt(id, std::bit_cast<int32_t>(value));
}

// The file keeps the alarm delay as a real; the template counts whole ticks.
// A delay that is no number counts as none, a huge one as the longest.
int32_t DelayTicks(float stored) {
    // This test has to come before the clamp: every comparison with NaN is false, so std::clamp
    // would hand it through, and casting it to an integer is undefined.
    if (std::isnan(stored))
        return 0;
    // In the default rounding mode a half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4.
    const double ticks = std::nearbyint(static_cast<double>(stored));
    // The limits are compared as double because a float cannot hold INT32_MAX exactly; it would
    // round up to 2147483648 and the cast could overflow. A stored 1e20 ends as 2147483647.
    return static_cast<int32_t>(std::clamp(ticks, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Writes exactly 1 or 0, which matters because most flags here are read back with a test for 1.
void WriteFlag(CChunkStream& out, uint32_t id, bool value) {
    out.WriteByte(id, value ? 1 : 0);
}

// Sixteen characters are enough for a 32-bit number: the longest, -2147483648, takes 11 and the
// terminator one more.
std::string NumberText(int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", number);
    return text;
}

// Fills one route item from its sub-record. It holds only a reference, so the vector that owns the
// item must not grow while this reader is in use.
class CPointItemReader : public CChunkStream {
public:
    CPointItemReader(CChunkStream* enclosing, CPointSet::SRouteItem& target) : CChunkStream(enclosing), item(target) {}

    void ReadField(uint32_t id) override {
        switch (id) {
        case kItemLookAt:
            item.lookAt = ReadVector();
            break;
        case kItemDuration:
            // The field is a 32-bit integer in the file, but only its low 16 bits are kept, so
            // just -32768 to 32767 come back unchanged.
            item.duration = static_cast<int16_t>(ReadInt());
            break;
        case kItemTurnRate:
            item.turnRate = ReadFloat();
            break;
        case kItemFlags:
            item.flags = ReadByte();
            break;
        default:
            break;
        }
    }

private:
    CPointSet::SRouteItem& item;
};

// Fills one route point. Its items are nested sub-records and are appended in file order, which is
// also the order WritePointSet puts them out in.
class CPointReader : public CChunkStream {
public:
    CPointReader(CChunkStream* enclosing, CPointSet::SRouteNode& target) : CChunkStream(enclosing), node(target) {}

    void ReadField(uint32_t id) override {
        switch (id) {
        case kNodePosition:
            node.position = ReadVector();
            break;
        case mobchunk::kPointItemRecord: {
            // The item is appended first and filled in place. The reference stays valid because
            // the next item is added only after this one's reader has finished.
            CPointSet::SRouteItem& item = node.items.emplace_back();
            CPointItemReader reader(this, item);
            reader.ReadChunks();
            break;
        }
        default:
            break;
        }
    }

private:
    CPointSet::SRouteNode& node;
};

// Fills one point set. It expects ReadPointSet to have put the reaction set to kReactionSetUnset
// beforehand, since the old-mode fields below lower whatever value they find.
class CPointSetReader : public CChunkStream {
public:
    CPointSetReader(CChunkStream* enclosing, CPointSet& target) : CChunkStream(enclosing), set(target) {}

    void ReadField(uint32_t id) override {
        switch (id) {
        case kSetType:
            set.type = ReadInt();
            break;
        case kSetAnchor:
            set.anchor = ReadVector();
            break;
        case kSetCyclic:
            set.cyclic = ReadByte();
            break;
        case kSetStayActive:
            // Only the stay-active bit is changed, so other bits in the flags survive.
            if (ReadByte() != 0)
                set.flags |= CPointSet::kFlagStayActive;
            else
                set.flags &= ~CPointSet::kFlagStayActive;
            break;
        case kSetRadius:
            set.radius = ReadFloat();
            break;
        case kSetAlarmDelay:
            set.alarmDelay = DelayTicks(ReadFloat());
            break;
        case kSetAlarmNumber:
            set.alarmNumber = ReadByte();
            break;
        case kSetReactToAlarm:
            set.reactToAlarm = ReadByte();
            break;
        case kSetHelpRadius:
            set.helpRadius = ReadFloat();
            break;
        case kSetAlertMode:
            set.alertMode = ReadByte();
            break;
        case kSetReactionSet:
            // This field overwrites the value outright, so its place among the old-mode bytes
            // counts: one that follows it can still lower it, one that came before is lost.
            set.reactionSet = ReadByte();
            break;
        // The older reaction-set bytes only ever lower the set.
        case kSetOldMode0:
            // From the unset value 4, old mode 2 gives 2, old mode 1 gives 1 and old mode 0 gives
            // 0. With several of them set the lowest wins in whatever order they arrive: after
            // mode 1 has stored 1, mode 2 fails its test for 3 or more, and mode 0 still brings it
            // to 0.
            if (ReadByte() != 0 && set.reactionSet > 0)
                set.reactionSet = 0;
            break;
        case kSetOldMode1:
            if (ReadByte() != 0 && set.reactionSet >= 2)
                set.reactionSet = 1;
            break;
        case kSetOldMode2:
            if (ReadByte() != 0 && set.reactionSet >= 3)
                set.reactionSet = 2;
            break;
        case mobchunk::kPointRecord: {
            CPointSet::SRouteNode& node = set.route.emplace_back();
            // The reader is built on this stream, so the point's fields are read from inside the
            // point set's chunk.
            CPointReader reader(this, node);
            reader.ReadChunks();
            break;
        }
        default:
            break;
        }
    }

private:
    CPointSet& set;
};

// Reads a count-prefixed array of fixed-size entries. Entries are read one at
// a time, so a count larger than the chunk fails on the first missing entry
// (CFormatError with file and offset) instead of reserving memory for it.
template <typename T, typename ReadOne>
void ReadCountedArray(CChunkStream& in, uint64_t room, size_t entrySize, std::vector<T>& out, ReadOne readOne) {
    const uint32_t count = static_cast<uint32_t>(in.ReadInt());
    std::vector<T> entries;
    // The room is measured before the count is read, so it includes those four bytes and is an
    // upper bound only. With a count of 1000000, 124 bytes of room and 12-byte entries, space for
    // 10 is reserved.
    entries.reserve(std::min<uint64_t>(count, room / entrySize));
    for (uint32_t i = 0; i < count; ++i)
        entries.push_back(readOne());
    // The target is replaced only once all entries are in, so a read that throws leaves its former
    // contents alone.
    out = std::move(entries);
}

} // namespace

// ---- CMobRecord

CMobRecord::CMobRecord(CChunkStream* enclosing) : CChunkStream(enclosing) {}

// Fallback for record classes that do not override it; object records answer their number instead.
std::string CMobRecord::GetDisplayName() const {
    return "error";
}

// ---- CMobObjectRecord

CMobObjectRecord::CMobObjectRecord(CChunkStream* enclosing) : CMobRecord(enclosing) {
    // Base constructors run first, so a derived record's constructor replaces this code with its
    // own and the most derived class decides.
    typeCode = MobRecordObject;
}

std::string CMobObjectRecord::GetDisplayName() const {
    return NumberText(number);
}

// A player value of kMobPlayerCount or more gives no index, so callers must handle the empty case
// before indexing a per-player table. The raw value stays in the record and is written back as it
// was.
std::optional<int> CMobObjectRecord::GetPlayerIndex() const {
    if (player < kMobPlayerCount)
        return player;
    return std::nullopt;
}

// Takes the fields that all object kinds share; the derived ReadField methods end up here for ids
// that are not theirs. Ids unknown here too are ignored, and are therefore absent when the record
// is written again.
void CMobObjectRecord::ReadField(uint32_t id) {
    switch (id) {
    case kObjName:
        name = ReadString();
        break;
    case kObjKindCode:
        kindCode = ReadInt();
        break;
    case kObjModelName:
        modelName = ReadString();
        break;
    case kObjPrototype:
        prototypeName = ReadString();
        break;
    case kObjNumber:
        number = ReadInt();
        break;
    case kObjMorph: {
        // Stored second, first, third.
        const float second = ReadFloat();
        // Each read moves the stream on, so the three must stay in this order. Stored values 2, 1,
        // 3 end as {1, 2, 3}.
        const float first = ReadFloat();
        const float third = ReadFloat();
        morphParams = {first, second, third};
        break;
    }
    case kObjActive:
        // Only the value 1 counts as set. A stored 2 reads as false and is written back as 0.
        active = ReadByte() == 1;
        break;
    case kObjVisible:
        visible = ReadByte() == 1;
        break;
    case kObjPlayer:
        player = ReadByte();
        break;
    case kObjCompanionA:
        companionTextA = ReadString();
        break;
    case kObjCompanionB:
        companionTextB = ReadString();
        break;
    case kObjCompanionList:
        ReadStringArray(companionTexts);
        break;
    case kObjKey:
        key = ReadInt();
        break;
    case kObjPosition:
        position = ReadVector();
        break;
    case kObjOrientation:
        orientation = ReadQuaternion();
        break;
    case kObjFirstText:
        firstText = ReadString();
        break;
    case kObjSecondText:
        secondText = ReadString();
        break;
    default:
        break;
    }
}

// Writes the shared fields into the chunk that is already open. It neither begins nor ends one, so
// each Write must call it between its own BeginChunk and EndChunk.
void CMobObjectRecord::WriteObjectFields() {
    WriteStringArray(kObjCompanionList, companionTexts);
    WriteByte(kObjPlayer, player);
    WriteInt(kObjKey, key);
    WriteInt(kObjKindCode, kindCode);
    WriteString(kObjFirstText, firstText);
    WriteString(kObjModelName, modelName);
    WriteString(kObjPrototype, prototypeName);
    WriteString(kObjCompanionA, companionTextA);
    WriteString(kObjCompanionB, companionTextB);
    WriteString(kObjSecondText, secondText);
    WriteVector(kObjPosition, position);
    WriteQuaternion(kObjOrientation, orientation);
    WriteFlag(*this, kObjActive, active);
    WriteFlag(*this, kObjVisible, visible);
    WriteInt(kObjNumber, number);
    WriteString(kObjName, name);
    CByteWriter morph;
    // Elements 1, 0, 2 go out in that order, the reverse of the swap in ReadField. They are packed
    // into one buffer because the reader takes all three floats from a single field.
    morph.F32(morphParams[1]);
    morph.F32(morphParams[0]);
    morph.F32(morphParams[2]);
    WriteBytes(kObjMorph, morph.Buffer());
}

void CMobObjectRecord::Write() {
    BeginChunk(mobchunk::kObjectRecord);
    WriteObjectFields();
    EndChunk();
}

// ---- CMobTorchRecord

CMobTorchRecord::CMobTorchRecord(CChunkStream* enclosing) : CMobObjectRecord(enclosing) {
    typeCode = MobRecordTorch;
}

// Tests the torch's own ids first and leaves all others to the object record, so shared fields may
// stand before or after the torch fields.
void CMobTorchRecord::ReadField(uint32_t id) {
    switch (id) {
    case kTorchFireSize:
        fireSize = ReadFloat();
        break;
    case kTorchFireOffset:
        fireOffset = ReadVector();
        break;
    case kTorchFireSound:
        fireSound = ReadString();
        break;
    default:
        CMobObjectRecord::ReadField(id);
        break;
    }
}

void CMobTorchRecord::Write() {
    BeginChunk(mobchunk::kTorchRecord);
    WriteVector(kTorchFireOffset, fireOffset);
    WriteFloat(*this, kTorchFireSize, fireSize);
    WriteString(kTorchFireSound, fireSound);
    WriteObjectFields();
    EndChunk();
}

// ---- CMobMagicTrapRecord

CMobMagicTrapRecord::CMobMagicTrapRecord(CChunkStream* enclosing) : CMobObjectRecord(enclosing) {
    typeCode = MobRecordMagicTrap;
}

void CMobMagicTrapRecord::ReadField(uint32_t id) {
    switch (id) {
    case kTrapPlayerMask:
        playerMask = ReadInt();
        break;
    case kTrapSpell:
        spellText = ReadString();
        break;
    case kTrapAreas:
        // The bytes left in the field only limit the reservation. The entry size 12 stands for the
        // three floats the lambda reads and has to change along with it.
        ReadCountedArray(*this, chunkSize - used, 12, areas, [this] {
            SArea area;
            area.x = ReadFloat();
            area.y = ReadFloat();
            area.radius = ReadFloat();
            return area;
        });
        break;
    case kTrapTargets:
        // Two floats per entry, hence 8.
        ReadCountedArray(*this, chunkSize - used, 8, targetPoints, [this] {
            STargetPoint point;
            point.x = ReadFloat();
            point.y = ReadFloat();
            return point;
        });
        break;
    case kTrapPeriod:
        period = ReadInt();
        break;
    case kTrapSingleTarget:
        singleTarget = ReadByte() == 1;
        break;
    default:
        CMobObjectRecord::ReadField(id);
        break;
    }
}

void CMobMagicTrapRecord::Write() {
    BeginChunk(mobchunk::kMagicTrapRecord);
    WriteInt(kTrapPlayerMask, playerMask);
    WriteString(kTrapSpell, spellText);
    WriteInt(kTrapPeriod, period);
    WriteFlag(*this, kTrapSingleTarget, singleTarget);
    CByteWriter areaBytes;
    // The count comes first, as ReadCountedArray expects it. Two areas make a field of 4 + 2 * 12
    // = 28 bytes, and an empty list still writes its zero count.
    areaBytes.U32(static_cast<uint32_t>(areas.size()));
    for (const SArea& area : areas) {
        areaBytes.F32(area.x);
        areaBytes.F32(area.y);
        areaBytes.F32(area.radius);
    }
    WriteBytes(kTrapAreas, areaBytes.Buffer());
    CByteWriter targetBytes;
    targetBytes.U32(static_cast<uint32_t>(targetPoints.size()));
    for (const STargetPoint& point : targetPoints) {
        targetBytes.F32(point.x);
        targetBytes.F32(point.y);
    }
    WriteBytes(kTrapTargets, targetBytes.Buffer());
    WriteObjectFields();
    EndChunk();
}

// ---- CMobLeverRecord

CMobLeverRecord::CMobLeverRecord(CChunkStream* enclosing) : CMobObjectRecord(enclosing) {
    typeCode = MobRecordLever;
}

void CMobLeverRecord::ReadField(uint32_t id) {
    switch (id) {
    case kLeverLock: {
        std::array<std::byte, 12> block{};
        // The lock is one field of three 32-bit integers at offsets 0, 4 and 8: mask, key id,
        // level. Write packs them in the same order.
        ReadBytes(block);
        lock.mask = bytes::LoadI32(block.data());
        lock.keyId = bytes::LoadI32(block.data() + 4);
        lock.level = bytes::LoadI32(block.data() + 8);
        break;
    }
    case kLeverPosition:
        leverPosition = ReadByte();
        break;
    case kLeverCount:
        positionCount = ReadByte();
        break;
    case kLeverOptionA:
        optionA = ReadByte() == 1;
        break;
    case kLeverOptionB:
        optionB = ReadByte() == 1;
        break;
    case kLeverCyclic:
        cyclic = ReadByte() == 1;
        break;
    default:
        CMobObjectRecord::ReadField(id);
        break;
    }
}

void CMobLeverRecord::Write() {
    BeginChunk(mobchunk::kLeverRecord);
    CByteWriter block;
    block.I32(lock.mask);
    block.I32(lock.keyId);
    block.I32(lock.level);
    WriteBytes(kLeverLock, block.Buffer());
    // Position and count are single bytes in the file, so only values from 0 to 255 survive a save
    // and a load.
    WriteByte(kLeverPosition, static_cast<uint8_t>(leverPosition));
    WriteByte(kLeverCount, static_cast<uint8_t>(positionCount));
    WriteFlag(*this, kLeverCyclic, cyclic);
    WriteFlag(*this, kLeverOptionA, optionA);
    WriteFlag(*this, kLeverOptionB, optionB);
    WriteObjectFields();
    EndChunk();
}

// ---- CMobUnitRecord

CMobUnitRecord::CMobUnitRecord(CChunkStream* enclosing) : CMobObjectRecord(enclosing) {
    typeCode = MobRecordUnit;
}

// Judges the block by three of its values only: the integer at offset 4 and the floats at 16 and
// 20. Other bytes may be non-zero and the block still counts as empty; a negative zero in either
// float counts as zero too.
bool CMobUnitRecord::IsCharacteristicsEmpty() const {
    return bytes::LoadF32(characteristics.data() + 16) == 0.0f && bytes::LoadI32(characteristics.data() + 4) == 0 &&
           bytes::LoadF32(characteristics.data() + 20) == 0.0f;
}

// Reads one point set sub-record into the given set, whose flags and reaction set are reset first
// so that nothing from earlier contents leaks in.
void CMobUnitRecord::ReadPointSet(CPointSet& set) {
    set.flags = 0;
    // The start value has to lie above every threshold of the old-mode tests. Starting from 0, a
    // set old-mode 2 byte would fail its test for 3 or more and be ignored.
    set.reactionSet = kReactionSetUnset;
    CPointSetReader reader(this, set);
    reader.ReadChunks();
    // No reaction field at all ends as set 0. A file that stores 4 itself cannot be told apart
    // from that and ends as 0 as well.
    if (set.reactionSet == kReactionSetUnset)
        set.reactionSet = 0;
}

void CMobUnitRecord::ReadField(uint32_t id) {
    switch (id) {
    // The count doubles as the index of the next free slot: at 2 the sub-record goes into slot 2
    // and the count becomes 3. It stops at kPointSets, so it never covers the surplus sets.
    case mobchunk::kPointSetRecord:
        // A unit has five point sets; later sub-records are kept aside so
        // that neither the array overruns nor their data is lost.
        if (pointSetCount < static_cast<int32_t>(kPointSets))
            ReadPointSet(pointSets[static_cast<size_t>(pointSetCount++)]);
        else
            ReadPointSet(surplusPointSets.emplace_back());
        break;
    case kUnitPrototype:
        unitPrototypeName = ReadString();
        break;
    case kUnitCharacteristics:
        // The block is kept as raw bytes, so Write returns it unchanged, including values that
        // nothing here interprets.
        ReadBytes(characteristics);
        break;
    case kUnitBackpack:
        ReadStringArray(backpackItems);
        break;
    case kUnitQuick:
        ReadStringArray(quickItems);
        break;
    case kUnitSpells:
        ReadStringArray(spells);
        break;
    case kUnitWeapons:
        ReadStringArray(weapons);
        break;
    case kUnitArmour:
        ReadStringArray(armour);
        break;
    case kUnitApply:
        applyCharacteristics = ReadByte();
        break;
    default:
        CMobObjectRecord::ReadField(id);
        break;
    }
}

// Writes one point set as a chunk nested in the unit's open chunk, then its points and their items
// nested one level deeper each. An inner chunk must be ended before the one around it.
void CMobUnitRecord::WritePointSet(const CPointSet& set) {
    CChunkStream out(this);
    out.BeginChunk(mobchunk::kPointSetRecord);
    out.WriteByte(kSetAlertMode, static_cast<uint8_t>(set.alertMode));
    WriteFloat(out, kSetHelpRadius, set.helpRadius);
    out.WriteByte(kSetCyclic, static_cast<uint8_t>(set.cyclic));
    out.WriteByte(kSetReactionSet, static_cast<uint8_t>(set.reactionSet));
    WriteFlag(out, kSetStayActive, (set.flags & CPointSet::kFlagStayActive) != 0);
    out.WriteInt(kSetType, set.type);
    WriteFloat(out, kSetRadius, set.radius);
    // Counterpart of DelayTicks. A float holds whole numbers exactly up to 16777216; a longer
    // delay may come back slightly rounded.
    WriteFloat(out, kSetAlarmDelay, static_cast<float>(set.alarmDelay));
    out.WriteVector(kSetAnchor, set.anchor);
    out.WriteByte(kSetReactToAlarm, static_cast<uint8_t>(set.reactToAlarm));
    out.WriteByte(kSetAlarmNumber, static_cast<uint8_t>(set.alarmNumber));
    for (const CPointSet::SRouteNode& node : set.route) {
        CChunkStream pointOut(&out);
        pointOut.BeginChunk(mobchunk::kPointRecord);
        pointOut.WriteVector(kNodePosition, node.position);
        for (const CPointSet::SRouteItem& item : node.items) {
            CChunkStream itemOut(&pointOut);
            itemOut.BeginChunk(mobchunk::kPointItemRecord);
            itemOut.WriteVector(kItemLookAt, item.lookAt);
            itemOut.WriteInt(kItemDuration, item.duration);
            WriteFloat(itemOut, kItemTurnRate, item.turnRate);
            itemOut.WriteByte(kItemFlags, item.flags);
            itemOut.EndChunk();
        }
        pointOut.EndChunk();
    }
    out.EndChunk();
}

// Writes the unit's own fields, the shared ones and then the point sets. It also changes the
// record, as the loops below show, so it is more than a plain dump of what was read.
void CMobUnitRecord::Write() {
    BeginChunk(mobchunk::kUnitRecord);
    WriteByte(kUnitApply, static_cast<uint8_t>(applyCharacteristics));
    WriteString(kUnitPrototype, unitPrototypeName);
    WriteStringArray(kUnitArmour, armour);
    WriteStringArray(kUnitWeapons, weapons);
    WriteStringArray(kUnitSpells, spells);
    WriteStringArray(kUnitQuick, quickItems);
    WriteStringArray(kUnitBackpack, backpackItems);
    WriteBytes(kUnitCharacteristics, characteristics);
    WriteObjectFields();
    // The whole array is written, not just the sets that were read: a unit loaded with two sets is
    // saved with all five, the unread ones holding whatever they hold in memory.
    for (CPointSet& set : pointSets) {
        // Each anchor is replaced by the unit's position, in the record as well as in the file, so
        // an anchor read earlier does not outlive a save.
        set.anchor = position;
        WritePointSet(set);
    }
    // The surplus sets must follow the regular ones: on reading, the first kPointSets sub-records
    // fill the array and the later ones land in the surplus list again.
    for (CPointSet& set : surplusPointSets) {
        set.anchor = position;
        WritePointSet(set);
    }
    EndChunk();
}

// ---- effect records

CMobEffectRecord::CMobEffectRecord(CChunkStream* enclosing) : CMobRecord(enclosing) {}

CMobLightRecord::CMobLightRecord(CChunkStream* enclosing) : CMobEffectRecord(enclosing) {
    typeCode = MobRecordLight;
}

// Effect records do not derive from the object record, so key, position and texts have ids of
// their own here, and unknown ids end in the default branch.
void CMobLightRecord::ReadField(uint32_t id) {
    switch (id) {
    case 0xAA07:
        colour = ReadVector();
        break;
    case 0xAA06:
        // Any non-zero byte sets this flag, unlike the flags of objects and sounds, which accept
        // only 1.
        lightFlag = ReadByte() != 0;
        break;
    case 0xAA02:
        range = ReadFloat();
        break;
    case 0xAA05:
        key = ReadInt();
        break;
    case 0xAA04:
        position = ReadVector();
        break;
    case 0xAA03:
        firstText = ReadString();
        break;
    case 0xAA08:
        secondText = ReadString();
        break;
    default:
        break;
    }
}

void CMobLightRecord::Write() {
    BeginChunk(mobchunk::kLightRecord);
    WriteInt(0xAA05, key);
    WriteFlag(*this, 0xAA06, lightFlag);
    WriteVector(0xAA04, position);
    WriteVector(0xAA07, colour);
    WriteFloat(*this, 0xAA02, range);
    WriteString(0xAA03, firstText);
    WriteString(0xAA08, secondText);
    EndChunk();
}

CMobSoundRecord::CMobSoundRecord(CChunkStream* enclosing) : CMobEffectRecord(enclosing) {
    typeCode = MobRecordSound;
}

// Radii and intervals are read as integers, not as floats like a light's range; reading one with
// the wrong call would give a meaningless number.
void CMobSoundRecord::ReadField(uint32_t id) {
    switch (id) {
    case 0xCC0A:
        ReadStringArray(soundFiles);
        break;
    case 0xCC04:
        minimumRadius = ReadInt();
        break;
    case 0xCC0B:
        maximumRadius = ReadInt();
        break;
    case 0xCC06:
        firstInterval = ReadInt();
        break;
    case 0xCC07:
        secondInterval = ReadInt();
        break;
    case 0xCC0D:
        ambient = ReadByte() == 1;
        break;
    case 0xCC0E:
        secondFlag = ReadByte() == 1;
        break;
    case 0xCC02:
        key = ReadInt();
        break;
    case 0xCC03:
        position = ReadVector();
        break;
    case 0xCC05:
        firstText = ReadString();
        break;
    case 0xCC08:
        secondText = ReadString();
        break;
    default:
        break;
    }
}

void CMobSoundRecord::Write() {
    BeginChunk(mobchunk::kSoundRecord);
    WriteStringArray(0xCC0A, soundFiles);
    WriteInt(0xCC02, key);
    WriteVector(0xCC03, position);
    WriteInt(0xCC04, minimumRadius);
    WriteInt(0xCC0B, maximumRadius);
    WriteString(0xCC05, firstText);
    WriteString(0xCC08, secondText);
    WriteInt(0xCC06, firstInterval);
    WriteInt(0xCC07, secondInterval);
    WriteFlag(*this, 0xCC0D, ambient);
    WriteFlag(*this, 0xCC0E, secondFlag);
    EndChunk();
}

CMobParticleSourceRecord::CMobParticleSourceRecord(CChunkStream* enclosing) : CMobEffectRecord(enclosing) {
    typeCode = MobRecordParticleSource;
}

void CMobParticleSourceRecord::ReadField(uint32_t id) {
    switch (id) {
    case 0xDD02:
        key = ReadInt();
        break;
    case 0xDD03:
        position = ReadVector();
        break;
    // The ids of the two texts run the other way round than in lights and sounds: here the second
    // text has the lower one.
    case 0xDD04:
        secondText = ReadString();
        break;
    case 0xDD05:
        firstText = ReadString();
        break;
    case 0xDD06:
        particleKind = ReadInt();
        break;
    case 0xDD07:
        scale = ReadFloat();
        break;
    default:
        break;
    }
}

void CMobParticleSourceRecord::Write() {
    BeginChunk(mobchunk::kParticleSourceRecord);
    WriteInt(0xDD02, key);
    WriteVector(0xDD03, position);
    WriteString(0xDD05, firstText);
    WriteString(0xDD04, secondText);
    WriteInt(0xDD06, particleKind);
    WriteFloat(*this, 0xDD07, scale);
    EndChunk();
}

// Only creates the empty record, which the caller then owns and fills by reading. An id that is no
// record kind gives null, so the result must be checked first.
std::unique_ptr<CMobRecord> CreateMobRecord(uint32_t chunkId, CChunkStream* enclosing) {
    switch (chunkId) {
    case mobchunk::kObjectRecord:
        return std::make_unique<CMobObjectRecord>(enclosing);
    case mobchunk::kLightRecord:
        return std::make_unique<CMobLightRecord>(enclosing);
    case mobchunk::kSoundRecord:
        return std::make_unique<CMobSoundRecord>(enclosing);
    case mobchunk::kParticleSourceRecord:
        return std::make_unique<CMobParticleSourceRecord>(enclosing);
    case mobchunk::kUnitRecord:
        return std::make_unique<CMobUnitRecord>(enclosing);
    case mobchunk::kTorchRecord:
        return std::make_unique<CMobTorchRecord>(enclosing);
    case mobchunk::kMagicTrapRecord:
        return std::make_unique<CMobMagicTrapRecord>(enclosing);
    case mobchunk::kLeverRecord:
        return std::make_unique<CMobLeverRecord>(enclosing);
    default:
        return nullptr;
    }
}

// ---- players table

CMobPlayersTable::CMobPlayersTable() {
    // Default table: relation 1 between different players and 0 of each player to itself. The row
    // is filled first, because the fill would otherwise overwrite the diagonal.
    for (int i = 0; i < kMobPlayerCount; ++i) {
        relations[static_cast<size_t>(i)].fill(1);
        relations[static_cast<size_t>(i)][static_cast<size_t>(i)] = 0;
        names.push_back("Player-" + std::to_string(i));
    }
}

// An index out of range answers 1, the default between two different players, even when both
// indexes are the same.
int32_t CMobPlayersTable::GetRelation(int i, int j) const {
    if (i < 0 || j < 0 || i >= kMobPlayerCount || j >= kMobPlayerCount)
        return 1;
    return relations[static_cast<size_t>(i)][static_cast<size_t>(j)];
}

// Takes the first field as the matrix and the second, if present, as the names, without looking at
// their ids.
void CMobPlayersTable::Read(CChunkStream& chunk) {
    CChunkStream field(&chunk);
    field.NextChunk();
    std::array<std::byte, kMatrixSize> matrix{};
    // The matrix goes into a local block first, so a read that throws leaves the relations as they
    // were. It is stored row by row: entry [1][2] lies 4 * (kMobPlayerCount + 2) bytes in.
    field.ReadBytes(matrix);
    for (size_t i = 0; i < kMobPlayerCount; ++i)
        for (size_t j = 0; j < kMobPlayerCount; ++j)
            relations[i][j] = bytes::LoadI32(matrix.data() + 4 * (kMobPlayerCount * i + j));
    // The rest of the matrix field has to be passed before the test below, or leftover bytes would
    // look like a further field.
    field.SkipRest();
    if (field.IsParentUsedUp())
        return; // no names: the defaults stay
    field.NextChunk();
    field.ReadStringArray(names);
}

void CMobPlayersTable::Write(CChunkStream& enclosing) const {
    CChunkStream out(&enclosing);
    out.BeginChunk(mobchunk::kPlayers);
    CByteWriter matrix;
    for (const auto& row : relations)
        for (int32_t value : row)
            matrix.I32(value);
    // Read goes by position, so the matrix must stay ahead of the names; changing the ids would
    // not make up for a changed order.
    out.WriteBytes(0xDDDDDDD2, matrix.Buffer());
    out.WriteStringArray(0xDDDDDDD3, names);
    out.EndChunk();
}

// ---- environment

void CMobEnvironment::Read(CChunkStream& chunk) {
    CChunkStream field(&chunk);
    // Fields are told apart by position alone. A chunk with three of them sets sun direction, sun
    // level and hour, and the remaining two keep their values.
    for (int index = 0; index < 5; ++index) {
        // Finishes the previous field before asking whether the chunk holds another one; on the
        // first pass no field has been opened yet.
        field.SkipRest();
        if (field.IsParentUsedUp())
            return;
        field.NextChunk();
        switch (index) {
        case 0:
            sunDirection = field.ReadVector();
            break;
        case 1:
            sunLevel = field.ReadFloat();
            break;
        case 2:
            hour = field.ReadFloat();
            break;
        case 3:
            unusedA = field.ReadFloat();
            break;
        default:
            unusedB = field.ReadFloat();
            break;
        }
    }
}

// The order of these five writes is what Read relies on; a new value can only go at the end, with
// the loop there extended to match.
void CMobEnvironment::Write(CChunkStream& enclosing) const {
    CChunkStream out(&enclosing);
    out.BeginChunk(mobchunk::kEnvironment);
    out.WriteVector(0xABD1, sunDirection);
    WriteFloat(out, 0xABD2, sunLevel);
    WriteFloat(out, 0xABD3, hour);
    WriteFloat(out, 0xABD4, unusedA);
    WriteFloat(out, 0xABD5, unusedB);
    out.EndChunk();
}

// ---- script

std::string ReadMobScript(CChunkStream& chunk) {
    // The chunk's id decides between the scrambled and the plain form, so the caller must already
    // have stepped onto the script chunk.
    if (chunk.GetChunkId() == mobchunk::kScrambledScript)
        return chunk.ReadScrambledString();
    return chunk.ReadString();
}

// Always writes the scrambled form, so a script that was read as plain text changes its chunk id
// on the next save.
void WriteMobScript(CChunkStream& enclosing, std::string_view text, uint32_t seed) {
    enclosing.WriteBytes(mobchunk::kScrambledScript, ScrambleBuffer(text, seed));
}
