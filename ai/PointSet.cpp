#include "ai/PointSet.h"

#include "ai/SavedStateReader.h"
#include "core/FormatError.h"
#include "net/Stream.h"
#include "net/StreamVector.h"

#include <string>
#include <utility>

namespace {

// Anchor (12 bytes) and the nine 4-byte fields behind the route; eight of
// them in records that derive the reaction set from the flags.
constexpr int64_t kTailSize = 12 + 9 * 4;
constexpr int64_t kOldTailSize = 12 + 8 * 4;

} // namespace

int32_t CPointSet::ReactionSetFromFlags(int32_t flags) {
    if (flags & 0x1)
        return 0;
    if (flags & 0x2)
        return 1;
    if (flags & 0x4)
        return 2;
    if (flags & 0x10)
        return 3;
    return 2;
}

void CPointSet::Write(CStream& stream) const {
    stream.WriteInt32(type);
    stream.WriteInt32(static_cast<int32_t>(route.size()));
    for (const SRouteNode& node : route) {
        WriteVector(stream, node.position);
        stream.WriteInt32(static_cast<int32_t>(node.items.size()));
        for (const SRouteItem& item : node.items) {
            WriteVector(stream, item.lookAt);
            stream.WriteFloat(item.turnRate);
            stream.WriteUInt16(static_cast<uint16_t>(item.duration));
            stream.WriteUInt8(item.flags);
            stream.WriteUInt8(item.reserved);
        }
    }
    WriteVector(stream, anchor);
    stream.WriteInt32(cyclic);
    stream.WriteInt32(flags);
    stream.WriteFloat(radius);
    stream.WriteInt32(alarmNumber);
    stream.WriteInt32(reactToAlarm);
    stream.WriteFloat(helpRadius);
    stream.WriteInt32(alertMode);
    stream.WriteInt32(alarmDelay);
    // A stream of an older version gets the older form, which reads its set back from the flags.
    if (stream.dataVersion >= kReactionSetVersion)
        stream.WriteInt32(reactionSet);
}

void CPointSet::Read(CStream& stream) {
    const bool storesReactionSet = stream.dataVersion >= kReactionSetVersion;
    // Every read checked against the bytes left: a damaged record fails with
    // the field it broke in rather than reading zeros.
    CSavedStateReader in(stream, "behaviour template");
    CPointSet read;
    read.type = in.Int("the type");
    read.route.resize(static_cast<size_t>(in.Count(SRouteNode::kMinimumSavedSize, "route nodes")));
    for (SRouteNode& node : read.route) {
        node.position = in.Vector("a route node");
        node.items.resize(static_cast<size_t>(in.Count(SRouteItem::kSavedSize, "route items")));
        for (SRouteItem& item : node.items) {
            // The count check above keeps every item inside the record.
            item.lookAt = ReadVector(stream);
            item.turnRate = stream.ReadFloat();
            item.duration = static_cast<int16_t>(stream.ReadUInt16());
            item.flags = stream.ReadUInt8();
            item.reserved = stream.ReadUInt8();
        }
    }
    in.Need(storesReactionSet ? kTailSize : kOldTailSize, "the fields after the route");
    read.anchor = ReadVector(stream);
    read.cyclic = stream.ReadInt32();
    read.flags = stream.ReadInt32();
    read.radius = stream.ReadFloat();
    read.alarmNumber = stream.ReadInt32();
    read.reactToAlarm = stream.ReadInt32();
    read.helpRadius = stream.ReadFloat();
    read.alertMode = stream.ReadInt32();
    read.alarmDelay = stream.ReadInt32();
    read.reactionSet = storesReactionSet ? stream.ReadInt32() : ReactionSetFromFlags(read.flags);
    *this = std::move(read);
}
