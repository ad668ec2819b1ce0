/*
 * Reads and writes nested, length-prefixed chunks through a chain of contexts that share one file
 * position. When writing, BeginChunk leaves a blank size, the typed writers append complete field
 * chunks, and EndChunk fills the size in from the running count. When reading, NextChunk takes a
 * header, and the typed readers draw their bytes through TakePayload, which checks the room left
 * in the whole chain before it moves the file on. Because the position is shared, contexts must be
 * used strictly nested: a child's chunks are finished before its parent goes on.
 */
#include "core/ChunkStream.h"

#include "core/ByteReader.h"
#include "core/ChunkFile.h"
#include "core/Descrambler.h"
#include "core/FormatError.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

namespace {

std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

} // namespace

CChunkStream::CChunkStream(CChunkStream* enclosing) : parent(enclosing) {}

// The default takes nothing, so under ReadChunks a class without its own hook passes over every
// chunk.
void CChunkStream::ReadField(uint32_t) {}

CChunkFile* CChunkStream::GetFile() {
    return parent ? parent->GetFile() : nullptr;
}

CChunkFile& CChunkStream::RequireFile() {
    CChunkFile* file = GetFile();
    if (!file || !file->IsOpen())
        throw std::logic_error("chunk context used without an open chunk file");
    return *file;
}

void CChunkStream::Fail(uint64_t offset, const std::string& problem) {
    throw CFormatError(RequireFile().GetName(), offset, problem);
}

void CChunkStream::AddUsed(uint64_t n) {
    if (parent)
        parent->AddUsed(n);
    used += n;
}

// The tightest limit in the chain wins: with 20 bytes left here and 12 in the enclosing chunk the
// answer is 12.
uint64_t CChunkStream::RoomInChain() {
    uint64_t room = used < chunkSize ? chunkSize - used : 0;
    return std::min(room, RoomForChunk());
}

uint64_t CChunkStream::RoomForChunk() {
    if (parent)
        return parent->RoomInChain();
    return RequireFile().Remaining();
}

bool CChunkStream::IsParentUsedUp() {
    // The unread rest of the current chunk is skipped before another header
    // is read: it is no room for a further chunk (a newer writer's extra
    // field at the end of a chunk must not be taken for a chunk header).
    const uint64_t rest = used < chunkSize ? chunkSize - used : 0;
    // With 4 unread bytes here and 4 left in the enclosing chunk nothing can follow; with 16 left
    // there, 12 remain for the next chunk.
    return RoomForChunk() <= rest;
}

// ---- writing

void CChunkStream::WriteHeader(uint32_t id, uint64_t size) {
    CChunkFile& file = RequireFile();
    file.AppendU32(id);
    file.AppendU32(static_cast<uint32_t>(size));
}

void CChunkStream::BeginChunk(uint32_t id) {
    CChunkFile& file = RequireFile();
    file.RequireMode(CChunkFile::EOpenMode::Write);
    chunkId = id;
    file.AppendU32(id);
    sizeFieldPosition = file.Position();
    file.AppendU32(0);
    if (parent)
        parent->AddUsed(8);
    // The count starts afresh instead of going through AddUsed, because the same context may write
    // several chunks one after another.
    used = 8;
}

void CChunkStream::EndChunk() {
    if (sizeFieldPosition == kNoSizeField)
        throw std::logic_error("EndChunk without BeginChunk");
    // A chunk holding one integer field has counted 8 + 12, so 20 replaces the zero.
    RequireFile().PatchU32(sizeFieldPosition, static_cast<uint32_t>(used));
    chunkSize = used;
    sizeFieldPosition = kNoSizeField;
}

void CChunkStream::WriteBytes(uint32_t id, std::span<const std::byte> data) {
    WriteChunkHeader(id, static_cast<uint32_t>(data.size()));
    RequireFile().Write(data);
}

void CChunkStream::WriteChunkHeader(uint32_t id, uint32_t n) {
    RequireFile().RequireMode(CChunkFile::EOpenMode::Write);
    WriteHeader(id, uint64_t{n} + 8);
    AddUsed(uint64_t{n} + 8);
}

void CChunkStream::WriteInt(uint32_t id, int32_t value) {
    std::byte payload[4];
    bytes::StoreU32(payload, static_cast<uint32_t>(value));
    WriteBytes(id, payload);
}

void CChunkStream::WriteByte(uint32_t id, uint8_t value) {
    std::byte payload[1] = {static_cast<std::byte>(value)};
    WriteBytes(id, payload);
}

void CChunkStream::WriteString(uint32_t id, std::string_view text) {
    WriteBytes(id, bytes::AsBytes(text));
}

// The entries are gathered in memory first because the outer header, written ahead of them, needs
// their total size. For the texts "ab" and "c" the payload is 4 + 10 + 9 = 23 bytes and the chunk
// 31.
void CChunkStream::WriteStringArray(uint32_t id, const std::vector<std::string>& array) {
    CByteWriter payload;
    payload.U32(static_cast<uint32_t>(array.size()));
    for (const std::string& text : array) {
        payload.U32(id);
        payload.U32(static_cast<uint32_t>(text.size() + 8));
        payload.Text(text);
    }
    WriteBytes(id, payload.Buffer());
}

void CChunkStream::WriteVector(uint32_t id, const CVector3& vector) {
    CByteWriter payload;
    payload.F32(vector.x);
    payload.F32(vector.y);
    payload.F32(vector.z);
    WriteBytes(id, payload.Buffer());
}

void CChunkStream::WriteQuaternion(uint32_t id, const CQuaternion& quaternion) {
    CByteWriter payload;
    payload.F32(quaternion.w);
    payload.F32(quaternion.x);
    payload.F32(quaternion.y);
    payload.F32(quaternion.z);
    WriteBytes(id, payload.Buffer());
}

// ---- reading

bool CChunkStream::SkipRest() {
    if (used >= chunkSize)
        return false;
    // Skipping the rest, not only an untouched payload, keeps a field reader
    // that took less than its chunk holds from reading a header out of the
    // middle of a payload.
    TakePayload(chunkSize - used, "the rest of the chunk");
    return true;
}

void CChunkStream::NextChunk() {
    CChunkFile& file = RequireFile();
    file.RequireMode(CChunkFile::EOpenMode::Read);
    SkipRest();
    const uint64_t headerAt = file.Position();
    // Measured after the skip and before the header is read, so it still includes the 8 header
    // bytes.
    const uint64_t room = RoomForChunk();
    const char* where = parent ? "the enclosing chunk" : "the file";
    if (room < 8)
        Fail(headerAt, "expected a chunk header (8 bytes), found " + std::to_string(room) + " bytes left in " + where);
    auto header = file.ReadRaw(8, "a chunk header");
    if (parent)
        parent->AddUsed(8);
    chunkId = bytes::LoadU32(header.data());
    const uint32_t declared = bytes::LoadU32(header.data() + 4);
    used = 8;
    chunkSize = 8; // stays consistent if the declared size is refused
    if (declared < 8)
        Fail(headerAt + 4,
             "chunk " + Hex(chunkId) + " declares " + std::to_string(declared) + " bytes, less than its 8-byte header");
    // Neither subtraction can wrap, thanks to the two checks before. With 20 bytes of room a
    // declared size of 24 fails, as 16 exceeds 12.
    if (declared - 8 > room - 8)
        Fail(headerAt + 4, "chunk " + Hex(chunkId) + " of " + std::to_string(declared) + " bytes runs past " + where +
                               " (" + std::to_string(room) + " bytes left)");
    chunkSize = declared;
}

void CChunkStream::ReadChunks() {
    if (IsParentUsedUp())
        return;
    NextChunk();
    for (;;) {
        ReadField(chunkId);
        SkipRest();
        // One to seven stray bytes at the end of the enclosing chunk do not count as used up;
        // NextChunk then refuses them as too short for a header.
        if (IsParentUsedUp())
            return;
        NextChunk();
    }
}

std::span<const std::byte> CChunkStream::TakePayload(uint64_t n, std::string_view what) {
    CChunkFile& file = RequireFile();
    file.RequireMode(CChunkFile::EOpenMode::Read);
    const uint64_t room = RoomInChain();
    if (n > room)
        Fail(file.Position(), "chunk " + Hex(chunkId) + ": expected " + std::string(what) + " (" + std::to_string(n) +
                                  " bytes), found " + std::to_string(room) + " bytes left in the chunk");
    auto view = file.ReadRaw(n, what);
    AddUsed(n);
    return view;
}

int32_t CChunkStream::ReadInt() {
    return bytes::LoadI32(TakePayload(4, "a 32-bit integer").data());
}

float CChunkStream::ReadFloat() {
    return bytes::LoadF32(TakePayload(4, "a 32-bit real").data());
}

uint8_t CChunkStream::ReadByte() {
    return std::to_integer<uint8_t>(TakePayload(1, "a byte")[0]);
}

void CChunkStream::ReadBytes(std::span<std::byte> out) {
    auto view = TakePayload(out.size(), "a block of bytes");
    std::copy(view.begin(), view.end(), out.begin());
}

CVector3 CChunkStream::ReadVector() {
    auto view = TakePayload(12, "a vector");
    return {bytes::LoadF32(view.data()), bytes::LoadF32(view.data() + 4), bytes::LoadF32(view.data() + 8)};
}

CQuaternion CChunkStream::ReadQuaternion() {
    auto view = TakePayload(16, "a quaternion");
    return {bytes::LoadF32(view.data()), bytes::LoadF32(view.data() + 4), bytes::LoadF32(view.data() + 8),
            bytes::LoadF32(view.data() + 12)};
}

std::string CChunkStream::ReadString() {
    // The whole rest is taken even when a zero byte ends the text early: a payload of a, b, zero,
    // x gives "ab" and counts 4 bytes.
    auto view = TakePayload(used < chunkSize ? chunkSize - used : 0, "text");
    std::string text(reinterpret_cast<const char*>(view.data()), view.size());
    if (auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::string CChunkStream::ReadScrambledString() {
    return DescrambleBuffer(TakePayload(used < chunkSize ? chunkSize - used : 0, "scrambled text"));
}

void CChunkStream::ReadStringArray(std::vector<std::string>& array) {
    array.clear();
    const uint32_t count = static_cast<uint32_t>(ReadInt());
    const uint64_t room = RoomInChain();
    // Each entry needs at least its 8-byte header, so 24 bytes allow 3 entries at most. The 64-bit
    // product cannot wrap, and the check comes before reserve so that a damaged count does not
    // size the allocation. A stored -1 arrives here as 4294967295, not as a negative count.
    if (uint64_t{count} * 8 > room)
        Fail(RequireFile().Position() - 4, "string list " + Hex(chunkId) + " of " + std::to_string(count) +
                                               " entries cannot fit in the " + std::to_string(room) +
                                               " bytes left in its chunk");
    std::vector<std::string> list;
    list.reserve(count);
    // Entries are read as children of this context, so their headers and text count against the
    // list's chunk.
    CChunkStream item(this);
    for (uint32_t i = 0; i < count; ++i) {
        item.NextChunk();
        list.push_back(item.ReadString());
    }
    // Handed over only when complete; a failure halfway leaves the caller's array empty.
    array = std::move(list);
}
