/*
 * Keeps one byte buffer of tagged fields and a stack of open records that says which part of the
 * buffer the next call works on. When writing, fields go to the end of the top record, closing a
 * record adds it to its parent, and Close stores the main section before the objects, because
 * filling it is what queues them. When reading, Open creates the objects, fills them from the
 * object section and then swaps the buffer to the main section for the caller. BeginRecord calls
 * that succeed need a matching EndRecord.
 */
#include "core/TaggedArchive.h"

#include "core/ByteReader.h"
#include "core/ClassRegistry.h"
#include "net/Stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Values are stored as their in-memory bytes, which must be little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint8_t kRootTag = 255;
// 127 doubled is 254, which still fits one byte with bit 0 clear; 128 would need 256.
constexpr size_t kMaxShortLength = 127;
constexpr size_t kLongHeader = 5;

// The payload of the first top-level field with the tag, or nothing when the
// scan hits a short read, an oversized payload or the end of the stream.
std::optional<std::vector<std::byte>> ReadTopLevelField(CStream& stream, uint8_t wanted) {
    // Each scan starts healthy: a scan that ran off the end looking for one
    // section must not hide the others.
    stream.good = 1;
    stream.Seek(0);
    for (;;) {
        std::byte head[5] = {};
        if (stream.Read(head, 2) != 2 || !stream.good)
            return std::nullopt;
        uint32_t word = std::to_integer<uint32_t>(head[1]);
        if (word & 1) {
            if (stream.Read(head + 2, 3) != 3 || !stream.good)
                return std::nullopt;
            // The length byte already read is the low byte of the long form, so the load starts at
            // head + 1 again. A length of 200 is stored as 401, bytes 0x91 0x01 0 0, and the odd
            // first byte marks it as long.
            word = bytes::LoadU32(head + 1);
        }
        const uint32_t length = word >> 1;
        // Both limits are checked before the payload is allocated, so a damaged length cannot ask
        // for a huge buffer.
        if (length > CTaggedArchive::kMaxTopLevelLength)
            return std::nullopt;
        const int64_t left = int64_t{stream.GetLength()} - stream.GetPosition();
        if (int64_t{length} > left)
            return std::nullopt;
        if (std::to_integer<uint8_t>(head[0]) == wanted) {
            std::vector<std::byte> payload(length);
            if (stream.Read(payload.data(), static_cast<int32_t>(length)) != static_cast<int32_t>(length) ||
                !stream.good)
                return std::nullopt;
            return payload;
        }
        stream.Seek(stream.GetPosition() + static_cast<int32_t>(length));
    }
}

void WriteTopLevelField(CStream& stream, uint8_t tag, const std::vector<std::byte>& payload, size_t length) {
    std::byte head[5];
    head[0] = static_cast<std::byte>(tag);
    int32_t headSize = 2;
    if (length <= kMaxShortLength) {
        head[1] = static_cast<std::byte>(length * 2);
    } else {
        bytes::StoreU32(head + 1, static_cast<uint32_t>(length * 2 + 1));
        headSize = 5;
    }
    stream.Write(head, headSize);
    if (length > 0)
        stream.Write(payload.data(), static_cast<int32_t>(length));
}

} // namespace

CTaggedArchive::CTaggedArchive() {
    ResetRoot();
}

CTaggedArchive::~CTaggedArchive() {
    if (reading)
        ReleaseReadObjects();
}

void CTaggedArchive::ResetRoot() {
    stack.clear();
    // The root spans the whole buffer, so this must run again whenever records is replaced or
    // emptied; otherwise the scans would use the old length.
    stack.push_back(SRecord{kRootTag, 0, records.size(), 1});
}

void CTaggedArchive::Reset() {
    // When writing, objectList holds the caller's objects, which the archive must not release.
    // This has to happen before Open changes the mode, since the list belongs to the previous
    // session.
    if (reading)
        ReleaseReadObjects();
    objectTable.clear();
    records.clear();
    readObjects.clear();
    writeIds.clear();
    objectList.clear();
    nextObjectId = 1;
    ResetRoot();
}

void CTaggedArchive::Open(CStream& stream, bool readMode, int32_t version) {
    Reset();
    reading = readMode;
    dataVersion = version;
    if (!reading)
        return;

    stream.direction = 1;
    objectTable = ReadTopLevelField(stream, 0).value_or(std::vector<std::byte>{});
    records = ReadTopLevelField(stream, 2).value_or(std::vector<std::byte>{});
    ResetRoot();

    // A table whose size is not a multiple of 8 ignores its tail; an id that
    // repeats keeps its first object, so nothing is created twice.
    CClassRegistry& registry = GetClassRegistry();
    // All objects exist before the first one is filled, so an object's Exchange can find another
    // that comes later in the table.
    for (size_t at = 0; at + 8 <= objectTable.size(); at += 8) {
        const int32_t classId = bytes::LoadI32(objectTable.data() + at);
        const int32_t objectId = bytes::LoadI32(objectTable.data() + at + 4);
        if (readObjects.contains(objectId))
            continue;
        CArchivable* object = registry.Create(classId);
        readObjects.emplace(objectId, object);
        if (object)
            objectList.push_back(object);
    }

    // The stored version sits in the object section, so it is read while that section is in the
    // buffer and before the objects ask for it. If the field is absent, the version becomes 0.
    if (version == 1) {
        int32_t stored = 0;
        ExchangeData(2, &stored, 4);
        dataVersion = stored;
    }
    ExchangeObjectRecords();

    records = ReadTopLevelField(stream, 1).value_or(std::vector<std::byte>{});
    ResetRoot();
}

// Walks the tag-1 records of the object section once, in order (the same
// records that opening them by occurrence index would give, in linear time).
void CTaggedArchive::ExchangeObjectRecords() {
    // A copy, because pushing records below may reallocate the stack and leave a reference to its
    // front dangling.
    const SRecord root = stack.front();
    size_t position = 0;
    SField field;
    while (NextField(root, position, field)) {
        if (field.tag != 1)
            continue;
        stack.push_back(SRecord{1, field.offset, field.length, 1});
        int32_t objectId = 0;
        ExchangeData(0, &objectId, 4);
        auto it = readObjects.find(objectId);
        // An id without an object, or a record without its inner tag-1 record, is skipped and the
        // walk goes on with the next one.
        if (it != readObjects.end() && it->second && BeginRecord(1)) {
            const size_t depth = stack.size();
            it->second->Exchange(*this);
            CloseRecordsAbove(depth);
            EndRecord();
        }
        // Returns to the root whichever way the block above ended, so the next object's record
        // again sits directly on it.
        CloseRecordsAbove(1);
    }
}

void CTaggedArchive::Close(CStream& stream) {
    if (!reading)
        WriteArchive(stream);
    Reset();
}

void CTaggedArchive::WriteArchive(CStream& stream) {
    // A record still open has no header in the buffer yet and is not counted in the root's length,
    // so it must be closed before the section is written.
    CloseRecordsAbove(1);
    WriteTopLevelField(stream, 1, records, stack.front().length);

    records.clear();
    ResetRoot();
    objectTable.clear();
    CClassRegistry& registry = GetClassRegistry();
    // Exchange may call AddObject and lengthen the queue while it is drained. The loop still ends
    // when objects refer to each other in a circle, because an object that already has an id is
    // not queued again.
    while (!objectList.empty()) {
        CArchivable* object = objectList.front();
        objectList.pop_front();
        int32_t objectId = writeIds[object];
        const size_t at = objectTable.size();
        objectTable.resize(at + 8);
        bytes::StoreU32(objectTable.data() + at, static_cast<uint32_t>(registry.GetClassId(*object)));
        bytes::StoreU32(objectTable.data() + at + 4, static_cast<uint32_t>(objectId));

        BeginRecord(1);
        ExchangeData(0, &objectId, 4);
        BeginRecord(1);
        object->Exchange(*this);
        // Closes the inner record, the outer one and whatever Exchange left open, which completes
        // this object's entry in the root.
        CloseRecordsAbove(1);
    }
    int32_t version = dataVersion;
    ExchangeData(2, &version, 4);

    // The table is complete only after the queue is empty, so it is written here. The reader scans
    // for each section by tag and does not depend on their order.
    WriteTopLevelField(stream, 0, objectTable, objectTable.size());
    WriteTopLevelField(stream, 2, records, stack.front().length);
}

void CTaggedArchive::ReleaseReadObjects() {
    // Every object first gains a reference, then all lose it: an unclaimed
    // object that held another one cannot free it while it is still listed.
    std::vector<CArchivable*> objects(objectList.begin(), objectList.end());
    objectList.clear();
    readObjects.clear();
    for (CArchivable* object : objects)
        object->AddRef();
    for (CArchivable* object : objects)
        object->Release();
}

void CTaggedArchive::CloseRecordsAbove(size_t depth) {
    // EndRecord refuses to pop the root, so without the lower bound of 1 a depth of 0 would loop
    // forever.
    while (stack.size() > std::max<size_t>(depth, 1))
        EndRecord();
}

bool CTaggedArchive::NextField(const SRecord& record, size_t& position, SField& field) const {
    // Position is compared first because the subtraction is unsigned and would wrap around if
    // position lay past the end.
    if (position > record.length || record.length - position < 2)
        return false;
    const std::byte* p = records.data() + record.offset + position;
    const size_t left = record.length - position;
    size_t header = 2;
    uint32_t word = std::to_integer<uint32_t>(p[1]);
    if (word & 1) {
        if (left < kLongHeader)
            return false;
        word = bytes::LoadU32(p + 1);
        header = kLongHeader;
    }
    const size_t length = word >> 1;
    // With 10 bytes left and a short header, a payload of 8 fits and one of 9 is refused. A
    // refused field ends the scan, so the fields after it are not seen either.
    if (length > left - header)
        return false;
    field.tag = std::to_integer<uint8_t>(p[0]);
    field.offset = record.offset + position + header;
    field.length = length;
    position += header + length;
    return true;
}

// Scans from the start of the current record on each call, so reading a long array by index takes
// quadratic time.
std::optional<CTaggedArchive::SField> CTaggedArchive::FindField(uint8_t tag, int32_t n) const {
    if (n < 1)
        return std::nullopt;
    const SRecord& record = stack.back();
    size_t position = 0;
    SField field;
    while (NextField(record, position, field))
        if (field.tag == tag && --n == 0)
            return field;
    return std::nullopt;
}

// Uses the same scan as FindField, so indexes 1 up to this count can all be found.
int32_t CTaggedArchive::CountFields(uint8_t tag) const {
    const SRecord& record = stack.back();
    size_t position = 0;
    SField field;
    int32_t count = 0;
    while (NextField(record, position, field))
        if (field.tag == tag)
            ++count;
    return count;
}

// The payload must not point into records, since the resize may move that buffer. Only the current
// record's length grows here; its parents learn of it when EndRecord closes the record.
void CTaggedArchive::AppendField(uint8_t tag, const std::byte* payload, size_t size) {
    SRecord& record = stack.back();
    const size_t at = record.offset + record.length;
    const size_t header = size <= kMaxShortLength ? 2 : kLongHeader;
    records.resize(at + header + size);
    records[at] = static_cast<std::byte>(tag);
    if (header == 2)
        records[at + 1] = static_cast<std::byte>(size * 2);
    else
        bytes::StoreU32(records.data() + at + 1, static_cast<uint32_t>(size * 2 + 1));
    if (size > 0)
        std::memcpy(records.data() + at + header, payload, size);
    record.length += header + size;
}

bool CTaggedArchive::BeginRecord(uint8_t tag) {
    if (!reading) {
        const SRecord& parent = stack.back();
        // Leaves room for the longest header, as the final length is not known yet. The parent's
        // length stays unchanged until EndRecord, so nothing may be added to the parent in
        // between.
        const size_t offset = parent.offset + parent.length + kLongHeader;
        records.resize(offset);
        stack.push_back(SRecord{tag, offset, 0, 1});
        return true;
    }
    auto field = FindField(tag, stack.back().index);
    if (!field)
        return false;
    stack.push_back(SRecord{tag, field->offset, field->length, 1});
    return true;
}

void CTaggedArchive::EndRecord() {
    if (stack.size() <= 1)
        return;
    const SRecord child = stack.back();
    stack.pop_back();
    if (reading)
        return;

    // The child was built 5 bytes after its parent's end; its header goes
    // into that room, and a short header moves the payload 3 bytes back.
    SRecord& parent = stack.back();
    // Suppose the parent ends at 100 and the child's payload starts at 105. Ten bytes get a header
    // at 100 and 101, move to 102, and the parent grows by 12. Two hundred bytes stay where they
    // are and the parent grows by 205.
    const size_t at = parent.offset + parent.length;
    records[at] = static_cast<std::byte>(child.tag);
    if (child.length <= kMaxShortLength) {
        records[at + 1] = static_cast<std::byte>(child.length * 2);
        if (child.length > 0)
            std::memmove(records.data() + at + 2, records.data() + child.offset, child.length);
        parent.length += 2 + child.length;
    } else {
        bytes::StoreU32(records.data() + at + 1, static_cast<uint32_t>(child.length * 2 + 1));
        parent.length += kLongHeader + child.length;
    }
    // Drops the bytes left over after a short header, so the buffer again ends where the parent
    // does.
    records.resize(parent.offset + parent.length);
}

bool CTaggedArchive::ExchangeData(uint8_t tag, void* buffer, int32_t size) {
    const size_t wanted = size > 0 ? static_cast<size_t>(size) : 0;
    if (!reading) {
        AppendField(tag, static_cast<const std::byte*>(buffer), wanted);
        return true;
    }
    auto field = FindField(tag, stack.back().index);
    // A 2-byte field read into 4 bytes fills the low half and the rest becomes zero, which keeps a
    // small unsigned number intact. A longer field is cut to the wanted size.
    const size_t copied = field ? std::min(wanted, field->length) : 0;
    if (copied > 0)
        std::memcpy(buffer, records.data() + field->offset, copied);
    if (wanted > copied)
        std::memset(static_cast<std::byte*>(buffer) + copied, 0, wanted - copied);
    return field.has_value();
}

void CTaggedArchive::ExchangeString(uint8_t tag, std::string& text) {
    if (!reading) {
        // The terminating zero is stored too, so an empty text takes one payload byte. A text with
        // a zero inside reads back only up to that zero.
        AppendField(tag, reinterpret_cast<const std::byte*>(text.c_str()), text.size() + 1);
        return;
    }
    text.clear();
    auto field = FindField(tag, stack.back().index);
    if (!field)
        return;
    const char* start = reinterpret_cast<const char*>(records.data() + field->offset);
    // A payload without its zero byte ends at the field's end.
    const void* zero = std::memchr(start, 0, field->length);
    text.assign(start, zero ? static_cast<const char*>(zero) - start : field->length);
}

void CTaggedArchive::ExchangeStdString(uint8_t tag, std::string& text) {
    ExchangeString(tag, text);
}

void CTaggedArchive::ExchangeStream(uint8_t tag, CStream& stream) {
    if (!reading) {
        BeginRecord(tag);
        int32_t length = std::max(stream.GetLength(), 0);
        std::vector<std::byte> content(static_cast<size_t>(length));
        stream.Seek(0);
        if (length > 0)
            stream.Read(content.data(), length);
        ExchangeData(1, &length, 4);
        AppendField(2, content.data(), content.size());
        EndRecord();
        stream.Seek(0);
        return;
    }
    if (!BeginRecord(tag))
        return;
    int32_t length = 0;
    ExchangeData(1, &length, 4);
    // A stored length that no data in this archive could back is refused.
    if (length < 0 || static_cast<uint64_t>(length) > records.size())
        length = 0;
    // The buffer starts zeroed: if the length says 10 and the field holds 6 bytes, the last 4 stay
    // zero.
    std::vector<std::byte> content(static_cast<size_t>(length));
    if (auto field = FindField(2, stack.back().index); field && length > 0)
        std::memcpy(content.data(), records.data() + field->offset, std::min(content.size(), field->length));
    EndRecord();
    stream.Clear();
    if (length > 0)
        stream.Write(content.data(), length);
    stream.Seek(0);
}

void CTaggedArchive::AddObject(uint8_t tag, CArchivable* object) {
    if (reading || !object)
        return;
    // Keeps an id given earlier. Storing A, B and A again writes ids 1, 2 and 1, and queues A
    // once.
    auto [it, added] = writeIds.try_emplace(object, nextObjectId);
    if (added) {
        ++nextObjectId;
        objectList.push_back(object);
    }
    int32_t objectId = it->second;
    ExchangeData(tag, &objectId, 4);
}

// Null can mean an absent field, an unknown id or a class that could not be created. During Open
// the object returned may not have been filled yet, so an Exchange should keep the pointer and not
// rely on its contents.
CArchivable* CTaggedArchive::FindObject(uint8_t tag) {
    if (!reading)
        return nullptr;
    int32_t objectId = 0;
    if (!ExchangeData(tag, &objectId, 4))
        return nullptr;
    auto it = readObjects.find(objectId);
    return it == readObjects.end() ? nullptr : it->second;
}
