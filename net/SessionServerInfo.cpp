/*
 * Resets, copies and serializes a session's description. Write and Read must keep the same field
 * order and widths, since the data carries no field tags.
 */
#include "net/SessionServerInfo.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "net/SessionMessages.h"

#include <utility>

void CSessionServerInfo::DestroyInPlace() {
    // Held across the reset, so the object returns to its defaults, such as mode 4, under the
    // version it already had.
    const uint32_t keptVersion = GetVersion();
    *this = CSessionServerInfo();
    SetVersion(keptVersion);
}

CClonable* CSessionServerInfo::Clone() const {
    return new CSessionServerInfo(*this);
}

void CSessionServerInfo::Write(CBitWriter& writer) const {
    WriteSessionText(writer, name, kMaxSessionTextLength);
    WriteSessionInt32(writer, mode);
    WriteSessionText(writer, quest, kMaxSessionTextLength);
    writer.WriteByte(players);
    writer.WriteByte(maxPlayers);
    writer.WriteByte(password);
}

bool CSessionServerInfo::Read(CBitReader& reader) {
    // Locals take the values first, so a failed read leaves the old fields intact.
    std::string readName, readQuest;
    if (!ReadSessionText(reader, readName, kMaxSessionTextLength))
        return false;
    const int32_t readMode = ReadSessionInt32(reader);
    if (!ReadSessionText(reader, readQuest, kMaxSessionTextLength))
        return false;
    const uint8_t readPlayers = reader.ReadByte();
    const uint8_t readMaxPlayers = reader.ReadByte();
    const uint8_t readPassword = reader.ReadByte();
    // The byte reads return bare values, so data ending among them is noticed only here.
    if (reader.Failed())
        return false;
    name = std::move(readName);
    mode = readMode;
    quest = std::move(readQuest);
    players = readPlayers;
    maxPlayers = readMaxPlayers;
    password = readPassword;
    return true;
}
