/*
 * Loads and saves the perks database and supplies the record helpers that other databases build
 * on. An entry's bytes first go through a structure check, which walks the field headers against a
 * tree of shapes, and only then through a tagged archive that fills the tables. One exchange
 * routine per type serves both directions, the archive's mode deciding whether a call reads or
 * writes. The shapes and the exchange routines describe the same layout, so a nested record added
 * to one must be added to the other. Damage found by the check ends the program before the tables
 * are touched.
 */
#include "rules/PerkTable.h"

#include "core/AsciiCase.h"
#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MappedResource.h"
#include "core/TaggedArchive.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <limits>

namespace recorddb {

namespace {

// One decoded header. The payload offset counts from the start of the enclosing record, so callers
// add that record's base to get a position in the whole entry.
struct SFieldHeader {
    uint8_t tag = 0;
    size_t payload = 0; // payload start, relative to the record
    size_t length = 0;
};

// Reads the field header at `at` of a record of `size` bytes whose payload
// starts at `base` in the data; throws when the header or payload overruns.
SFieldHeader ReadFieldHeader(std::span<const std::byte> record, size_t at, uint64_t base, const std::string& source,
                             const std::string& where, uint64_t maxLength) {
    // Callers loop while the position is below the record's size, so at least one byte is left and
    // the subtraction cannot wrap.
    const size_t left = record.size() - at;
    if (left < 2)
        throw CFormatError(source, base + at,
                           where + ": expected a field header (2 bytes), found " + std::to_string(left) + " byte left");
    SFieldHeader field;
    field.tag = std::to_integer<uint8_t>(record[at]);
    // The low bit of the length byte picks the header form, and the remaining bits are the length.
    // A byte of 8 means a 4-byte payload after a 2-byte header, and 127 is the most this form can
    // express. With the bit set, the length is taken from a four-byte word instead: a word of 401
    // gives 401 >> 1 = 200 bytes after a 5-byte header.
    uint32_t word = std::to_integer<uint32_t>(record[at + 1]);
    size_t header = 2;
    if (word & 1) {
        if (left < 5)
            throw CFormatError(source, base + at,
                               where + ": expected a long field header (5 bytes) for tag " + std::to_string(field.tag) +
                                   ", found " + std::to_string(left) + " bytes left");
        word = bytes::LoadU32(record.data() + at + 1);
        header = 5;
    }
    field.length = word >> 1;
    if (field.length > maxLength)
        throw CFormatError(source, base + at,
                           where + ": field tag " + std::to_string(field.tag) + " claims " +
                               std::to_string(field.length) + " bytes, more than the limit of " +
                               std::to_string(maxLength));
    // Comparing with what is left, rather than adding the length to the position, keeps a huge
    // claimed length from overflowing the test. The header is already known to fit, so the right
    // side cannot wrap either.
    if (field.length > left - header)
        throw CFormatError(source, base + at,
                           where + ": field tag " + std::to_string(field.tag) + " claims " +
                               std::to_string(field.length) + " bytes, only " + std::to_string(left - header) +
                               " left in its record");
    field.payload = at + header;
    return field;
}

// Walks the fields of one record and calls itself for those the shape names as nested. Fields the
// shape does not name only have their header and extent checked.
void CheckRecord(std::span<const std::byte> record, uint64_t base, const std::string& source, const std::string& where,
                 const SRecordShape& shape) {
    // Occurrences per tag value, one slot for each possible byte. They serve only the path shown
    // in error messages.
    std::vector<int32_t> seen(256, 0);
    for (size_t at = 0; at < record.size();) {
        // The limit is the largest length a header can express, so inside a record only the space
        // left in the parent restricts a field.
        const SFieldHeader field =
            ReadFieldHeader(record, at, base, source, where, std::numeric_limits<uint32_t>::max() >> 1);
        const int32_t occurrence = ++seen[field.tag];
        for (const auto& [tag, child] : shape.records) {
            if (tag != field.tag || !child)
                continue;
            // Tag 1 is numbered even the first time because table elements use it. The fifth perk
            // is reported as "main record, record 2, record 1 #5".
            const std::string childWhere =
                where + ", record " + std::to_string(tag) +
                (occurrence > 1 || tag == 1 ? " #" + std::to_string(occurrence) : std::string());
            CheckRecord(record.subspan(field.payload, field.length), base + field.payload, source, childWhere, *child);
        }
        // A header takes at least two bytes, so the walk advances and ends even over fields of
        // zero length.
        at = field.payload + field.length;
    }
}

} // namespace

void CheckRecordDatabase(std::span<const std::byte> data, const std::string& sourceName,
                         const SRecordShape& mainShape) {
    // The later reading step passes the size as a signed 32-bit number, so anything larger is
    // refused here.
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw CFormatError(sourceName, 0,
                           "the entry holds " + std::to_string(data.size()) +
                               " bytes, more than a record database may");
    bool haveMain = false;
    for (size_t at = 0; at < data.size();) {
        const SFieldHeader field =
            ReadFieldHeader(data, at, 0, sourceName, "top level", CTaggedArchive::kMaxTopLevelLength);
        // Only the first top-level tag 1 is the main record and is checked in depth. Later
        // top-level fields, a second tag 1 included, just have to fit.
        if (field.tag == 1 && !haveMain) {
            haveMain = true;
            CheckRecord(data.subspan(field.payload, field.length), field.payload, sourceName, "main record", mainShape);
        }
        at = field.payload + field.length;
    }
    // Empty data also ends here, since the loop above never runs for it.
    if (!haveMain)
        throw CFormatError(sourceName, 0, "expected the main record (top-level tag 1), found none");
}

// The size passed to the archive must match the variable's type: the archive sees only an address
// and a byte count.
void ExchangeInt(CTaggedArchive& archive, uint8_t tag, int32_t& value) {
    archive.ExchangeData(tag, &value, 4);
}

void ExchangeUInt(CTaggedArchive& archive, uint8_t tag, uint32_t& value) {
    archive.ExchangeData(tag, &value, 4);
}

void ExchangeFloat(CTaggedArchive& archive, uint8_t tag, float& value) {
    archive.ExchangeData(tag, &value, 4);
}

void ExchangeByte(CTaggedArchive& archive, uint8_t tag, uint8_t& value) {
    archive.ExchangeData(tag, &value, 1);
}

// An absent record empties the list, whereas an absent table record leaves its table alone.
void ExchangeStringList(CTaggedArchive& archive, uint8_t tag, std::vector<std::string>& list) {
    if (!archive.BeginRecord(tag)) {
        list.clear();
        return;
    }
    // When reading, the list is sized before the loop so that each string has a place to go. A
    // negative count is treated as zero.
    if (archive.IsReading())
        list.assign(static_cast<size_t>(std::max(archive.CountFields(1), 0)), std::string());
    for (size_t i = 0; i < list.size(); ++i) {
        // Archive indexes start at 1, so the string at position 0 is selected with index 1.
        archive.SetIndex(static_cast<int32_t>(i + 1));
        archive.ExchangeString(1, list[i]);
    }
    archive.EndRecord();
}

// The count is changed only when reading; when writing it stays the caller's table size. After a
// true answer the caller must close the record with EndRecord.
bool BeginTable(CTaggedArchive& archive, uint8_t tag, size_t& count) {
    if (!archive.BeginRecord(tag))
        return false;
    if (archive.IsReading())
        count = static_cast<size_t>(std::max(archive.CountFields(1), 0));
    return true;
}

// Selects the element by its one-based index and opens it. A true answer needs its own EndRecord,
// separate from the one that closes the table.
bool BeginElement(CTaggedArchive& archive, size_t index) {
    archive.SetIndex(static_cast<int32_t>(index + 1));
    return archive.BeginRecord(1);
}

void EndRecord(CTaggedArchive& archive) {
    archive.EndRecord();
}

std::vector<std::byte> WriteRecordDatabase(const std::function<void(CTaggedArchive&)>& exchange) {
    CMemoryStream stream;
    CTaggedArchive archive;
    archive.Open(stream, false, 1);
    exchange(archive);
    // The archive is closed and pending bits are flushed before the buffer is taken. The bytes are
    // then copied out, because the buffer belongs to a stream that dies with this function.
    archive.Close(stream);
    stream.FlushBits();
    const auto* begin = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return std::vector<std::byte>(begin, begin + stream.GetLength());
}

void ReadRecordDatabase(std::span<const std::byte> data, const std::function<void(CTaggedArchive&)>& exchange) {
    CMemoryStream stream;
    if (!data.empty())
        stream.Write(data.data(), static_cast<int32_t>(data.size()));
    // The write left the position at the end of the data, so the stream must be rewound before the
    // archive opens on it.
    stream.Seek(0);
    CTaggedArchive archive;
    archive.Open(stream, true, 1);
    exchange(archive);
    archive.Close(stream);
}

void WithDatabaseEntry(const std::string& resourcesPath, const std::string& fileName, const char* entryName,
                       const char* missingEntryText, const std::function<void(std::span<const std::byte>)>& use) {
    const std::string path = resourcesPath + fileName;
    // The archive reader has its own fatal text for a file that will not open;
    // a database archive that is not there at all reports as the loaders do.
    if (!platform::FileSize(platform::ResolveDataPath(path)))
        ReportFatalError("Can't open database file \"%s\"\n", path.c_str());
    CMappedResource archive;
    archive.OpenResource(path);
    uint32_t size = 0;
    std::byte* data = archive.OpenFile(entryName, &size);
    if (!data)
        ReportFatalError("%s", missingEntryText);
    // The span points into the open archive and is released right after this call, so the callback
    // must copy whatever it wants to keep.
    use(std::span<const std::byte>(data, size));
    archive.CloseFile(data);
    archive.CloseResource();
}

} // namespace recorddb

using namespace recorddb;

// Only the first character of the first attribute counts, and case matters: "strength" gives 's',
// while "Strength" gives 0.
char SPerkGroup::GetBonusAttribute() const {
    if (attributes.empty() || attributes.front().empty())
        return 0;
    const char first = attributes.front().front();
    return (first == 'd' || first == 'i' || first == 's') ? first : 0;
}

// The tag numbers are the stored format. Tag 10 is a nested list, which is why the group shape
// names it.
void SPerkGroup::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, text0);
    archive.ExchangeString(1, text1);
    ExchangeInt(archive, 2, value2);
    ExchangeStringList(archive, 10, attributes);
}

// Tag 10 is a plain string here, unlike in a group, so the perk shape names no nested records.
void SPerkRecord::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, text0);
    archive.ExchangeString(1, name);
    ExchangeInt(archive, 2, value2);
    archive.ExchangeString(10, requiredPerk);
    archive.ExchangeString(11, requiredSkill);
    ExchangeInt(archive, 12, requiredSkillIndex);
    ExchangeInt(archive, 13, value13);
    ExchangeInt(archive, 14, requiredSkillLevel);
    ExchangeFloat(archive, 15, requiredStrength);
    ExchangeFloat(archive, 16, requiredDexterity);
    ExchangeFloat(archive, 17, requiredIntelligence);
    ExchangeInt(archive, 18, cost);
    ExchangeInt(archive, 19, value);
    ExchangeInt(archive, 20, value20);
    ExchangeInt(archive, 21, value21);
    ExchangeByte(archive, 22, available);
    ExchangeInt(archive, 23, exclusionGroup);
}

namespace {

// The shapes are built from the leaves up because each parent stores its children's addresses. An
// empty shape still has the record's own field headers walked, so a string list with an
// overrunning string is caught.
const SRecordShape kStringList{};
const SRecordShape kGroupShape{{{10, &kStringList}}};
const SRecordShape kPerkShape{};
const SRecordShape kGroupTableShape{{{1, &kGroupShape}}};
const SRecordShape kPerkTableShape{{{1, &kPerkShape}}};
const SRecordShape kPerksMainShape{{{1, &kGroupTableShape}, {2, &kPerkTableShape}}};

} // namespace

void CPerkTable::Load(const std::string& resourcesPath, const std::string& fileName) {
    WithDatabaseEntry(resourcesPath, fileName, kEntryName, "Can't open perks database\n",
                      [this](std::span<const std::byte> data) { LoadFromBytes(data); });
}

void CPerkTable::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        // The check must precede the read, which relies on the structure being sound and
        // overwrites the tables as it goes.
        CheckRecordDatabase(data, sourceName, kPerksMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open perks database\n%s\n", error.what());
    }
    ReadRecordDatabase(data, [this](CTaggedArchive& archive) { Exchange(archive); });
}

std::vector<std::byte> CPerkTable::Save() {
    return WriteRecordDatabase([this](CTaggedArchive& archive) { Exchange(archive); });
}

void CPerkTable::Exchange(CTaggedArchive& archive) {
    ExchangeTable(archive, 1, groups);
    ExchangeTable(archive, 2, perks);
}

// Pointers handed out by the lookups are invalid after this.
void CPerkTable::Clear() {
    groups.clear();
    perks.clear();
}

const SPerkRecord* CPerkTable::FindPerk(std::string_view perkName) const {
    const int32_t index = FindPerkIndex(perkName);
    return index < 0 ? nullptr : &perks[static_cast<size_t>(index)];
}

// Scans in table order, so when several records share a name, the first one wins.
int32_t CPerkTable::FindPerkIndex(std::string_view perkName) const {
    for (size_t i = 0; i < perks.size(); ++i)
        if (EqualsNoCase(perks[i].name, perkName))
            return static_cast<int32_t>(i);
    return -1;
}

// Compares addresses, not contents, so a copy of a record gives -1.
int32_t CPerkTable::GetPerkIndex(const SPerkRecord* record) const {
    for (size_t i = 0; i < perks.size(); ++i)
        if (&perks[i] == record)
            return static_cast<int32_t>(i);
    return -1;
}

const SPerkRecord* CPerkTable::GetPerk(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < perks.size() ? &perks[static_cast<size_t>(index)] : nullptr;
}

const SPerkGroup* CPerkTable::GetGroup(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < groups.size() ? &groups[static_cast<size_t>(index)] : nullptr;
}

// The table is created on the first call and shared by all callers.
CPerkTable& GetPerkTable() {
    static CPerkTable table;
    return table;
}
