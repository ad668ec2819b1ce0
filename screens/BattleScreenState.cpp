/*
 * Turns the battle screen's saved fields into a flat run of bytes and back. Nothing in the data
 * tags a field, so writer and reader must name them in the same order. Fields newer than the given
 * data version are not read and keep the values the caller passed in.
 */
#include "screens/BattleScreenState.h"

#include "net/MemoryStream.h"

void WriteBattleScreenState(CMemoryStream& stream, const SBattleScreenState& state) {
    stream.WriteInt32(static_cast<int32_t>(state.selectedKeys.size()));
    for (const int32_t key : state.selectedKeys)
        stream.WriteInt32(key);
    stream.WriteFloat(state.minimapZoom);
    stream.WriteUInt8(state.serverPaused);
    stream.WriteInt32(state.partyValue);
    stream.Write(state.messageText.c_str(), static_cast<int32_t>(state.messageText.size()) + 1);
    stream.WriteUInt8(state.leavePending);
    stream.WriteInt32(state.exitIndex);
}

bool ReadBattleScreenState(CMemoryStream& stream, int32_t dataVersion, SBattleScreenState& state) {
    stream.Seek(0);
    // Set here and tested once at the end, so a failure left by earlier use does not count against
    // this read.
    stream.good = 1;
    // Kept in 64 bits: a count of 3 needs 12 bytes left, and the largest count times four still
    // fits.
    const auto left = [&stream] { return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition(); };
    if (left() < 4)
        return false;
    const int32_t count = stream.ReadInt32();
    // Each key takes four bytes: a count the data cannot hold is damage, not a size to allocate.
    if (count < 0 || static_cast<int64_t>(count) * 4 > left())
        return false;
    state.selectedKeys.resize(static_cast<size_t>(count));
    for (int32_t& key : state.selectedKeys)
        key = stream.ReadInt32();
    state.minimapZoom = stream.ReadFloat();
    state.serverPaused = stream.ReadUInt8();
    if (dataVersion >= SBattleScreenState::kLogVersion) {
        state.partyValue = stream.ReadInt32();
        state.messageText = CStream::ReadString(stream);
    }
    if (dataVersion >= SBattleScreenState::kLeaveZoneVersion) {
        state.leavePending = stream.ReadUInt8();
        state.exitIndex = stream.ReadInt32();
    }
    return stream.good != 0;
}
