#pragma once

// The tagged record archive: the one reader and writer of the record
// databases and of the records kept inside saved games and configuration
// files. Each class has one exchange routine that calls the operations below
// in a fixed order; the archive's mode decides whether a call stores the
// caller's value or fills it from the data. Values are found by one-byte tag
// inside nested records, so a reader falls back to zero or empty for what the
// data lacks and older files stay readable when fields are added.
//
// Byte layout (all numbers little-endian):
//   field  = tag (u8), length, payload. The length is one byte holding 2L when
//            L <= 127, else four bytes holding 2L + 1 (bit 0 tells them apart).
//   record = a field whose payload is a sequence of fields.
//   archive = top-level fields: tag 1 the main record; tag 0 the object table
//            (per object: class id i32, -1 when unregistered, and object id
//            i32); tag 2 the object section (per object a tag-1 record holding
//            a tag-0 field with the object id and a tag-1 record with the
//            object's fields; then a tag-2 field with the data version, i32).
//
// Reading takes the whole archive into memory at Open; writing builds it in
// memory and puts it on the stream at Close. Malformed data never fails
// loudly: what cannot be read is absent (zero bytes, empty strings, false,
// null), and every header and payload is checked against its enclosing record
// before use. The loaders above decide what is fatal.
//
// An archive is owned by the code that loads or saves one record set; it is
// reused across Open/Close pairs. Objects handed to AddObject must stay alive
// until Close. Objects created while reading belong to the archive until a
// caller takes a reference; Close destroys the ones nobody took.

#include "net/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CStream;
class CTaggedArchive;

// A reference-counted object that an archive can store by reference and
// re-create by class id (see CClassRegistry). Exchange runs in both modes.
class CArchivable : public CRefCounted {
public:
    virtual void Exchange(CTaggedArchive& archive) = 0;
};

class CTaggedArchive {
public:
    // Top-level payloads above this size are refused on reading.
    static constexpr uint32_t kMaxTopLevelLength = 10000000;

    CTaggedArchive();
    ~CTaggedArchive();
    CTaggedArchive(const CTaggedArchive&) = delete;
    CTaggedArchive& operator=(const CTaggedArchive&) = delete;

    // Reading loads the archive from the start of the stream and creates its
    // objects; a data version of 1 means "take the stored one". Writing only
    // keeps the version and does not touch the stream.
    void Open(CStream& stream, bool readMode, int32_t version = 1);
    // Writing puts the archive on the stream at its position; reading
    // destroys the objects nobody claimed. Both leave the archive empty.
    void Close(CStream& stream);

    // Reading: opens the n-th record with the tag (n = the current record's
    // occurrence index) and answers false when there is none.
    bool BeginRecord(uint8_t tag);
    void EndRecord();
    int32_t CountFields(uint8_t tag) const;

    // Reading copies at most size bytes of the n-th field with the tag and
    // zero-fills the rest; false when the field is absent.
    bool ExchangeData(uint8_t tag, void* buffer, int32_t size);
    void ExchangeString(uint8_t tag, std::string& text);
    void ExchangeStdString(uint8_t tag, std::string& text);
    // A record with the stream's length (tag 1) and bytes (tag 2); the stream
    // ends rewound. An absent record leaves the stream as it was.
    void ExchangeStream(uint8_t tag, CStream& stream);

    // Writing: a 4-byte field with the object's id; the first reference queues
    // the object. A null object writes nothing (it reads back as none).
    void AddObject(uint8_t tag, CArchivable* object);
    // Reading: the object created for the id in the field, or null. The caller
    // takes a reference before Close if it keeps the object.
    CArchivable* FindObject(uint8_t tag);

    // Occurrence index (1-based) of the current record; array loops set it
    // to the element number before exchanging each element.
    void SetIndex(int32_t n) { stack.back().index = n; }
    int32_t GetIndex() const { return stack.back().index; }

    bool IsReading() const { return reading; }
    int32_t GetDataVersion() const { return dataVersion; }

private:
    struct SRecord {
        uint8_t tag = 255;
        size_t offset = 0; // payload start in the record buffer
        size_t length = 0; // payload length
        int32_t index = 1;
    };
    struct SField {
        uint8_t tag = 0;
        size_t offset = 0;
        size_t length = 0;
    };

    void Reset();
    void ResetRoot();
    bool NextField(const SRecord& record, size_t& position, SField& field) const;
    std::optional<SField> FindField(uint8_t tag, int32_t n) const;
    void AppendField(uint8_t tag, const std::byte* payload, size_t size);
    void CloseRecordsAbove(size_t depth);
    void ExchangeObjectRecords();
    void WriteArchive(CStream& stream);
    void ReleaseReadObjects();

    std::vector<std::byte> objectTable;
    std::vector<std::byte> records;
    std::vector<SRecord> stack;
    int32_t dataVersion = 1;
    bool reading = false;

    // Reading: object id -> the object created for it (null for a class
    // without creator). Writing: object -> its id within this archive.
    std::unordered_map<int32_t, CArchivable*> readObjects;
    std::unordered_map<const CArchivable*, int32_t> writeIds;
    // Writing: objects still to write, in order of first reference.
    // Reading: every object created by Open, each once.
    std::deque<CArchivable*> objectList;
    int32_t nextObjectId = 1;
};
