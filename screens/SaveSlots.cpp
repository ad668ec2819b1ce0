/*
 * Converts a slot's description and preview between bytes and usable values, and reads meaning out
 * of slot names; nothing here touches the disk. EncodeSaveInfo and DecodeSaveInfo walk the same
 * fields in the same order through a CMemoryStream, so a field added to one needs the same place
 * in the other, behind a version check when reading. CopyShotToRows accepts a picture of whatever
 * length was read and blackens the rest.
 */
#include "screens/SaveSlots.h"

#include "net/MemoryStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace saveslots {

namespace {

// NUL-terminated text from a stream; a text cut short by the end counts as missing.
bool ReadTerminated(CStream& stream, std::string& out) {
    out.clear();
    while (stream.GetPosition() < stream.GetLength()) {
        char c = 0;
        stream.Read(&c, 1);
        if (c == '\0')
            return true;
        out.push_back(c);
    }
    return false;
}

void WriteTerminated(CStream& stream, const std::string& text) {
    // A text never holds its terminator: it would end the field early.
    const std::string clean(text.c_str());
    stream.Write(clean.c_str(), static_cast<int32_t>(clean.size() + 1));
}

} // namespace

// ---- The two files ----

std::vector<std::byte> EncodeSaveInfo(const SSaveInfo& info) {
    CMemoryStream stream;
    stream.WriteHeader(SSaveInfo::kMagic, SSaveInfo::kVersion);
    stream.WriteFloat(info.gameTime);
    WriteTerminated(stream, info.island);
    WriteTerminated(stream, info.zone);
    stream.WriteInt32(info.saveTime);
    WriteTerminated(stream, info.title);
    const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return {data, data + stream.GetLength()};
}

std::optional<SSaveInfo> DecodeSaveInfo(std::span<const std::byte> bytes) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
    stream.Seek(0);
    if (!stream.ReadHeader(SSaveInfo::kMagic, SSaveInfo::kVersion, SSaveInfo::kOldestVersion))
        return std::nullopt;
    const int32_t version = stream.dataVersion;
    // Fields of newer versions sit behind the older ones, so one pass serves all three versions,
    // and each early return hands back what was read whole. A version 2 file cut inside its save
    // time still gives game time, island and zone, with saveTime 0.
    SSaveInfo info;
    if (stream.GetLength() - stream.GetPosition() < 4)
        return info;
    info.gameTime = stream.ReadFloat();
    std::string island;
    std::string zone;
    if (!ReadTerminated(stream, island))
        return info;
    info.island = std::move(island);
    if (!ReadTerminated(stream, zone))
        return info;
    info.zone = std::move(zone);
    if (version >= 2) {
        if (stream.GetLength() - stream.GetPosition() < 4)
            return info;
        info.saveTime = stream.ReadInt32();
    }
    if (version >= 3) {
        std::string title;
        if (ReadTerminated(stream, title))
            info.title = std::move(title);
    }
    return info;
}

void CopyShotToRows(std::span<const std::byte> shot, std::byte* bits, int32_t pitch, uint32_t width, uint32_t height) {
    if (bits == nullptr || pitch <= 0)
        return;
    const size_t destinationRow = std::min<size_t>(static_cast<size_t>(width) * 2, static_cast<size_t>(pitch));
    const size_t columns = std::min(destinationRow, kShotRowBytes);
    for (uint32_t row = 0; row < height; ++row) {
        std::byte* line = bits + static_cast<size_t>(row) * static_cast<size_t>(pitch);
        std::memset(line, 0, destinationRow);
        // With 1000 bytes of picture and a 256-pixel destination, row 0 copies 512 bytes, row 1
        // the remaining 488, and row 2 would start at 1024 and stays black. Pitch bytes beyond the
        // destination row are left untouched.
        const size_t start = static_cast<size_t>(row) * kShotRowBytes;
        if (row >= static_cast<uint32_t>(kShotHeight) || start >= shot.size())
            continue;
        std::memcpy(line, shot.data() + start, std::min(columns, shot.size() - start));
    }
}

bool IsProtectedSlot(std::string_view name) {
    return name == kQuickSlot || name == kEnterSlot || name == kExitSlot;
}

int32_t SlotNumber(std::string_view name) {
    if (name.size() <= 4)
        return 0;
    // Reading stops at the first character that is no digit, so "save12b" gives 12 and "saveq"
    // gives 0. The limit is tested after each digit, so a long run of digits leaves before the
    // 64-bit number could overflow.
    int64_t number = 0;
    for (const char c : name.substr(4)) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        if (number >= kNumberLimit)
            return 0;
    }
    return static_cast<int32_t>(number);
}

} // namespace saveslots
