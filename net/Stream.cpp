#include "net/Stream.h"

#include "core/ByteReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace {

constexpr int32_t kCopyPiece = 1024;
constexpr int32_t kShortBlobLimit = 30000;

// Copies count bytes from source's position to target's position in pieces.
// Missing source bytes arrive as zeros, so exactly count bytes are written.
// Returns false when the source could not deliver them all.
bool CopyBytes(CStream& source, CStream& target, int64_t count) {
    std::array<uint8_t, kCopyPiece> piece{};
    bool complete = true;
    while (count > 0) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(count, kCopyPiece));
        if (source.Read(piece.data(), chunk) != chunk)
            complete = false;
        target.Write(piece.data(), chunk);
        count -= chunk;
    }
    return complete;
}

// Bytes left between the position and the end; negative when positioned past it.
int64_t Remaining(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// Rewrites one byte already written at `at`, then returns to where writing stood.
void PatchByte(CStream& stream, int32_t at, uint8_t value) {
    const int32_t resume = stream.GetPosition();
    stream.Seek(at);
    stream.WriteUInt8(value);
    stream.Seek(resume);
}

} // namespace

void CStream::CopyFrom(CStream& source) {
    if (&source == this)
        return;
    source.Seek(0);
    source.direction = 1;
    direction = 0;
    std::array<uint8_t, kCopyPiece> piece{};
    for (;;) {
        const int32_t delivered = source.Read(piece.data(), kCopyPiece);
        if (delivered <= 0)
            break;
        Write(piece.data(), delivered);
    }
}

std::string CStream::ReadString(CStream& stream) {
    std::string text;
    for (;;) {
        char c = 0;
        if (stream.Read(&c, 1) != 1 || c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

void CStream::ReadCString(char* buffer, int32_t max) {
    if (buffer == nullptr || max < 1)
        return;
    for (int32_t i = 0; i < max; ++i) {
        char c = 0;
        Read(&c, 1);
        buffer[i] = c;
        if (c == 0)
            break;
    }
    buffer[max - 1] = 0;
}

bool CStream::ReadSection(int32_t& id, CStream& target) {
    if (&target == this)
        return false;
    target.Clear();
    target.direction = 0;
    uint8_t header[8] = {};
    if (Read(header, 4) != 4)
        return false;
    id = static_cast<int32_t>(bytes::LoadU32(reinterpret_cast<const std::byte*>(header)));
    if (Read(header + 4, 4) != 4)
        return false;
    const uint32_t length = bytes::LoadU32(reinterpret_cast<const std::byte*>(header + 4));
    // The length counts the 8 header bytes; anything shorter, or more than the
    // stream still holds, is a damaged section and is refused before copying.
    if (length < 8 || static_cast<int64_t>(length) - 8 > Remaining(*this))
        return false;
    if (!CopyBytes(*this, target, static_cast<int64_t>(length) - 8)) {
        target.Clear();
        return false;
    }
    target.Seek(0);
    return true;
}

bool CStream::FindSection(int32_t id, CStream& target) {
    if (&target == this)
        return false;
    Seek(0);
    direction = 1;
    int32_t found = 0;
    while (ReadSection(found, target)) {
        if (found == id)
            return true;
    }
    target.Clear();
    return false;
}

void CStream::WriteBlob(CStream& source) {
    if (&source == this)
        return;
    const int32_t length = std::max(source.GetLength(), 0);
    source.Seek(0);
    if (length <= kShortBlobLimit)
        WriteUInt16(static_cast<uint16_t>(length * 2));
    else
        WriteUInt32(static_cast<uint32_t>(length) * 2 + 1);
    CopyBytes(source, *this, length);
}

void CStream::ReadBlob(CStream& target) {
    if (&target == this)
        return;
    uint32_t value = ReadUInt16();
    if ((value & 1) != 0)
        value |= static_cast<uint32_t>(ReadUInt16()) << 16;
    const uint32_t length = value >> 1;
    target.Clear();
    target.Seek(0);
    if (static_cast<int64_t>(length) > Remaining(*this)) {
        // A prefix larger than the data is damage: nothing is read or allocated.
        good = 0;
        return;
    }
    CopyBytes(*this, target, length);
}

void CStream::WriteHeader(uint32_t magic, int32_t version) {
    WriteUInt32(magic);
    WriteInt32(version);
    dataVersion = version;
}

bool CStream::ReadHeader(uint32_t magic, int32_t maximumVersion, int32_t minimumVersion) {
    uint8_t field[4] = {};
    if (Read(field, 4) != 4 || bytes::LoadU32(reinterpret_cast<const std::byte*>(field)) != magic)
        return false;
    if (Read(field, 4) != 4)
        return false;
    const int32_t version = bytes::LoadI32(reinterpret_cast<const std::byte*>(field));
    if (version > maximumVersion || version < minimumVersion)
        return false;
    dataVersion = version;
    return true;
}

// Runs alternate "same" / "different", starting with "same"; each run is a count
// byte (at most 255) and, for a different run, the current stream's bytes.
void CStream::WriteDifference(CStream& base, CStream& current) {
    const int32_t length = base.GetLength();
    if (length != current.GetLength())
        return;
    base.Seek(0);
    current.Seek(0);

    int32_t countAt = GetPosition();
    WriteUInt8(0);
    int32_t count = 0;
    bool same = true;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t was = base.ReadUInt8();
        const uint8_t now = current.ReadUInt8();
        const bool equal = was == now;
        if (equal == same && count == 255) {
            // Full run: an empty run of the other kind lets this kind continue.
            PatchByte(*this, countAt, 255);
            WriteUInt8(0);
            countAt = GetPosition();
            WriteUInt8(0);
            count = 1;
        } else if (equal == same) {
            ++count;
        } else {
            PatchByte(*this, countAt, static_cast<uint8_t>(count));
            countAt = GetPosition();
            WriteUInt8(0);
            count = 1;
            same = equal;
        }
        if (!same)
            WriteUInt8(now);
    }
    PatchByte(*this, countAt, static_cast<uint8_t>(count));
    WriteUInt8(0);
}

bool CStream::ReadDifference(CStream& base, CStream& diff) {
    if (&base == this || &diff == this)
        return false;
    Seek(0);
    base.Seek(0);
    const int64_t length = std::max(base.GetLength(), 0);
    int64_t produced = 0;
    bool same = true;
    // Runs alternate, starting with unchanged bytes; the writer closes the
    // difference with one more count after the run that completes the base,
    // which is read too so that what follows the difference stays in step.
    for (;;) {
        uint8_t count = 0;
        if (diff.Read(&count, 1) != 1)
            return false;
        // A damaged count never makes the result longer than the base.
        const int64_t taken = std::min<int64_t>(count, length - produced);
        if (same) {
            if (!CopyBytes(base, *this, taken))
                return false;
        } else {
            base.Seek(static_cast<int32_t>(base.GetPosition() + taken));
            if (!CopyBytes(diff, *this, taken))
                return false;
        }
        produced += taken;
        same = !same;
        if (produced >= length) {
            uint8_t closing = 0;
            return diff.Read(&closing, 1) == 1;
        }
    }
}

void CStream::WriteUInt8(uint8_t value) {
    Write(&value, 1);
}

uint8_t CStream::ReadUInt8() {
    uint8_t value = 0;
    Read(&value, 1);
    return value;
}

void CStream::WriteUInt16(uint16_t value) {
    std::byte field[2];
    bytes::StoreU16(field, value);
    Write(field, 2);
}

uint16_t CStream::ReadUInt16() {
    std::byte field[2] = {};
    Read(field, 2);
    return bytes::LoadU16(field);
}

void CStream::WriteInt32(int32_t value) {
    WriteUInt32(static_cast<uint32_t>(value));
}

int32_t CStream::ReadInt32() {
    return static_cast<int32_t>(ReadUInt32());
}

void CStream::WriteUInt32(uint32_t value) {
    std::byte field[4];
    bytes::StoreU32(field, value);
    Write(field, 4);
}

uint32_t CStream::ReadUInt32() {
    std::byte field[4] = {};
    Read(field, 4);
    return bytes::LoadU32(field);
}

void CStream::WriteFloat(float value) {
    WriteUInt32(std::bit_cast<uint32_t>(value));
}

float CStream::ReadFloat() {
    return std::bit_cast<float>(ReadUInt32());
}
