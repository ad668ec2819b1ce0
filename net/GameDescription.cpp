/*
 * Converts one game record to bytes and back over a CWriteBuffer. The record carries no tags, so
 * Write and Read must take the fields in the same order and with the same widths. The small read
 * helpers report no error of their own; Read runs through all the fields and asks the buffer once
 * at the end.
 */
#include "net/GameDescription.h"

#include "core/ByteReader.h"
#include "core/WriteBuffer.h"
#include "net/NetHost.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

void WriteInt32(CWriteBuffer& buffer, int32_t value) {
    std::byte raw[4];
    bytes::StoreU32(raw, static_cast<uint32_t>(value));
    buffer.Write(raw, sizeof raw);
}

int32_t ReadInt32(CWriteBuffer& buffer) {
    // Zeroed first, so a failed read gives a defined value instead of whatever was on the stack.
    std::byte raw[4] = {};
    buffer.Read(raw, sizeof raw);
    return bytes::LoadI32(raw);
}

void WriteByte(CWriteBuffer& buffer, uint8_t value) {
    buffer.Write(&value, 1);
}

uint8_t ReadByte(CWriteBuffer& buffer) {
    uint8_t value = 0;
    buffer.Read(&value, 1);
    return value;
}

// A longer text would fail every reader, so the writer keeps to the limit.
void WriteText(CWriteBuffer& buffer, const std::string& text) {
    // The limit counts bytes: of a 300-byte name the first 256 go out.
    const size_t length = std::min<size_t>(text.size(), CGameDescription::kMaxTextLength);
    buffer.WriteByteString(bytes::AsBytes(text).first(length));
}

// The text, or nothing when the buffer failed; control bytes become the stand-in.
std::string ReadText(CWriteBuffer& buffer) {
    std::vector<std::byte> raw;
    if (!buffer.ReadByteString(raw, CGameDescription::kMaxTextLength))
        return {};
    std::string text(raw.size(), '\0');
    // Byte 10 becomes '|', while 32 and the values above it pass unchanged; the length stays the
    // same.
    std::transform(raw.begin(), raw.end(), text.begin(), [](std::byte b) {
        return std::to_integer<uint8_t>(b) < 32 ? CGameDescription::kControlStandIn : static_cast<char>(b);
    });
    return text;
}

} // namespace

CGameDescription::CGameDescription() : protocolId(static_cast<int32_t>(CNetHost::kSessionProtocolId)) {}

void CGameDescription::Write(CWriteBuffer& buffer) const {
    WriteInt32(buffer, clientKey);
    WriteInt32(buffer, masterId);
    WriteText(buffer, name);
    WriteText(buffer, quest);
    WriteByte(buffer, players);
    WriteByte(buffer, maxPlayers);
    // password goes before mode, the reverse of their declaration; both are single bytes, so a
    // swap on one side would go unnoticed.
    WriteByte(buffer, password);
    WriteByte(buffer, mode);
    WriteInt32(buffer, protocolId);
}

bool CGameDescription::Read(CWriteBuffer& buffer) {
    // Read aside: a record that fails leaves this one as it was.
    CGameDescription read;
    read.clientKey = ReadInt32(buffer);
    read.masterId = ReadInt32(buffer);
    read.name = ReadText(buffer);
    read.quest = ReadText(buffer);
    read.players = ReadByte(buffer);
    read.maxPlayers = ReadByte(buffer);
    read.password = ReadByte(buffer);
    read.mode = ReadByte(buffer);
    read.protocolId = ReadInt32(buffer);
    if (buffer.Failed())
        return false;
    *this = std::move(read);
    return true;
}
