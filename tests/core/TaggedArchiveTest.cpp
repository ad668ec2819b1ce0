/*
 * Tests CTaggedArchive, which stores values, strings, streams and shared objects as tagged fields
 * in nested records. At the top level lie the main record (tag 1), the object table (tag 0) and
 * the object section (tag 2), which also holds the data version. The fixture's Write and Read wrap
 * Open, a caller's exchange and Close around a memory stream. Tests compare the written bytes with
 * known ones, or read back written, hand-built and damaged bytes. Live items are counted, so
 * objects created while reading must be gone when a test ends.
 */
#include "core/TaggedArchive.h"

#include "core/ClassRegistry.h"
#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- helpers

Bytes ContentOf(CStream& stream) {
    Bytes content(static_cast<size_t>(stream.GetLength()));
    // Writing leaves the position at the end, so without the rewind nothing would be read.
    stream.Seek(0);
    if (!content.empty())
        stream.Read(content.data(), static_cast<int32_t>(content.size()));
    return content;
}

// Leaves the stream rewound, ready to be read from its first byte.
void Fill(CMemoryStream& stream, const Bytes& content) {
    stream.Clear();
    if (!content.empty())
        stream.Write(content.data(), static_cast<int32_t>(content.size()));
    stream.Seek(0);
}

// Shifting gives the low byte first on any host: 601 (0x259) becomes 59 02 00 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A field built by hand, in the short length form or (forced) the long one.
Bytes Field(uint8_t tag, const Bytes& payload, bool longForm = false) {
    // The lowest bit of the first length byte tells the forms apart. Three bytes give 06 in the
    // short form and 07 00 00 00 in the long one. 127 is the last size whose double fits in one
    // byte.
    Bytes f{tag};
    if (!longForm && payload.size() <= 127)
        f.push_back(uint8_t(payload.size() * 2));
    else
        f = Cat({f, Le32(uint32_t(payload.size() * 2 + 1))});
    return Cat({f, payload});
}

// Returns the first match. The damage rows use the result as an index without a test, so their
// needles must occur in what WriteSchema writes.
size_t Find(const Bytes& haystack, const Bytes& needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : size_t(it - haystack.begin());
}

// ---------------------------------------------------------------- archived test objects

int liveItems = 0;

// An object with a value, a name and an optional reference to another item,
// which it holds counted while it lives.
class CTestItem : public CArchivable {
public:
    CTestItem() { ++liveItems; }
    ~CTestItem() override {
        // Gives back the counted reference, which may in turn free the linked item.
        SetLink(nullptr);
        --liveItems;
    }
    // One method serves both directions, so tags and order cannot drift apart. Only the reference
    // needs a branch, because adding and finding an object are separate calls.
    void Exchange(CTaggedArchive& archive) override {
        archive.ExchangeData(1, &value, 4);
        archive.ExchangeString(2, name);
        if (archive.IsReading())
            SetLink(dynamic_cast<CTestItem*>(archive.FindObject(3)));
        else
            archive.AddObject(3, link);
    }
    // The new item is counted before the old one is released. If both are the same item and this
    // is its last reference, the other order would free it and then keep a dangling pointer.
    void SetLink(CTestItem* other) {
        if (other)
            other->AddRef();
        if (link)
            link->Release();
        link = other;
    }

    int32_t value = 0;
    std::string name;
    CTestItem* link = nullptr;
};

// Never registered: written with class id -1.
class CStrayItem : public CArchivable {
public:
    void Exchange(CTaggedArchive& archive) override { archive.ExchangeData(1, &value, 4); }
    int32_t value = 5;
};

// Stored in the object table for a CTestItem, so the byte tests look for it there.
constexpr int32_t kItemClass = 901;

class TaggedArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        // Reading creates objects through this factory. Without it a CTestItem would be written
        // with class id -1 and read back as null.
        GetClassRegistry().Register(kItemClass, []() -> CArchivable* { return new CTestItem; });
        baseline = liveItems;
    }
    // Runs after the test body's locals are destroyed, so stack items have already left the count.
    void TearDown() override { EXPECT_EQ(liveItems, baseline) << "items leaked or freed twice"; }

    // The content is taken only after Close, which completes the archive: records still open are
    // closed there.
    Bytes Write(const std::function<void(CTaggedArchive&)>& exchange, int32_t version = 1) {
        CMemoryStream stream;
        CTaggedArchive archive;
        archive.Open(stream, false, version);
        exchange(archive);
        archive.Close(stream);
        return ContentOf(stream);
    }

    // Expectations run inside the callback, while the archive is open. A failed ASSERT there
    // leaves only the callback, so Close still runs. Objects found in it are freed by Close unless
    // the callback adds a reference.
    void Read(const Bytes& content, const std::function<void(CTaggedArchive&)>& exchange, int32_t version = 1) {
        CMemoryStream stream;
        Fill(stream, content);
        CTaggedArchive archive;
        archive.Open(stream, true, version);
        exchange(archive);
        archive.Close(stream);
    }

    int baseline = 0;
};

// ---------------------------------------------------------------- byte format

TEST_F(TaggedArchiveTest, OneFieldArchiveHasItsKnownBytes) {
    // The main record is 01 0C, six payload bytes: tag 05, length 08 for four bytes, then the
    // value. 00 00 is the empty object table. 02 0C opens the object section, whose field 2 holds
    // the version, 1.
    const Bytes written = Write([](CTaggedArchive& a) {
        int32_t v = 7;
        a.ExchangeData(5, &v, 4);
    });
    EXPECT_EQ(written,
              (Bytes{0x01, 0x0C, 0x05, 0x08, 0x07, 0, 0, 0, 0x00, 0x00, 0x02, 0x0C, 0x02, 0x08, 0x01, 0, 0, 0}));

    int32_t v = 0;
    int32_t version = 0;
    Read(written, [&](CTaggedArchive& a) {
        EXPECT_TRUE(a.ExchangeData(5, &v, 4));
        version = a.GetDataVersion();
    });
    EXPECT_EQ(v, 7);
    EXPECT_EQ(version, 1);
}

// The lead byte puts the stream at position 1, and the archive must go behind it, not over it. An
// empty archive takes 12 bytes: two empty fields of two bytes and a section of eight.
TEST_F(TaggedArchiveTest, WritesAtTheStreamPositionAndReadsFromTheStart) {
    CMemoryStream stream;
    const uint8_t lead = 0xEE;
    stream.Write(&lead, 1);
    CTaggedArchive archive;
    archive.Open(stream, false);
    archive.Close(stream);
    const Bytes content = ContentOf(stream);
    EXPECT_EQ(content, (Bytes{0xEE, 0x01, 0x00, 0x00, 0x00, 0x02, 0x0C, 0x02, 0x08, 0x01, 0, 0, 0}));
}

struct SLengthRow {
    const char* label;
    size_t size;
    Bytes header; // tag and length bytes of the field
};

// Adds only the parameter interface, since the fixture already is a testing::Test; TestWithParam
// would bring in a second one.
class ArchiveLengthTest : public TaggedArchiveTest, public testing::WithParamInterface<SLengthRow> {};

// Stores a payload of the row's size twice under tag 4, once as a plain field and once as a
// record, and expects the same header bytes both times.
TEST_P(ArchiveLengthTest, FieldsAndRecordsUseTheShortFormUpTo127Bytes) {
    const SLengthRow& row = GetParam();
    Bytes payload(row.size);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7 + 1);

    // As a plain field of the main record.
    const Bytes asField = Write([&](CTaggedArchive& a) { a.ExchangeData(4, payload.data(), int32_t(payload.size())); });
    const Bytes mainPayload = Cat({row.header, payload});
    // Only the start is compared, because the object table and the section follow the main record.
    EXPECT_EQ(Bytes(asField.begin(), asField.begin() + long(Field(1, mainPayload).size())), Field(1, mainPayload));

    // As a record whose payload is that long (a nested field of size - 2 or size - 5 bytes).
    if (row.size >= 5) {
        // The nested field's own header counts towards the record's payload: 127 leaves 125 bytes
        // behind a two-byte header, 300 leaves 295 behind a five-byte one. Sizes below 5 are
        // skipped, as the unsigned subtraction would wrap for 0.
        const size_t inner = row.size - (row.size - 2 <= 127 ? 2 : 5);
        Bytes innerPayload(payload.begin(), payload.begin() + long(inner));
        const Bytes asRecord = Write([&](CTaggedArchive& a) {
            a.BeginRecord(4);
            a.ExchangeData(9, innerPayload.data(), int32_t(innerPayload.size()));
            a.EndRecord();
            // A field behind the record shows that closing it, with either length form, leaves the
            // next write in the right place.
            int32_t after = 0x55;
            a.ExchangeData(6, &after, 4);
        });
        const Bytes expectedMain = Cat({row.header, Field(9, innerPayload), Field(6, {0x55, 0, 0, 0})});
        EXPECT_EQ(Bytes(asRecord.begin(), asRecord.begin() + long(Field(1, expectedMain).size())),
                  Field(1, expectedMain));
    }

    // Asks for three bytes more than are stored, into a buffer full of 0xAA. The call still counts
    // as found, even for the empty field, and the surplus has to be cleared.
    Bytes back(row.size + 3, 0xAA);
    Read(asField, [&](CTaggedArchive& a) { EXPECT_TRUE(a.ExchangeData(4, back.data(), int32_t(back.size()))); });
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), back.begin()));
    EXPECT_EQ(Bytes(back.end() - 3, back.end()), (Bytes{0, 0, 0})) << "bytes beyond a short field read as zero";
}

// The edge lies between 127 and 128: 127 * 2 is 0xFE and still one byte, 128 * 2 + 1 is 0x0101 and
// needs the long form. 300 * 2 + 1 is 0x0259.
INSTANTIATE_TEST_SUITE_P(Sizes, ArchiveLengthTest,
                         testing::Values(SLengthRow{"Empty", 0, {0x04, 0x00}}, SLengthRow{"Short", 5, {0x04, 0x0A}},
                                         SLengthRow{"LongestShort", 127, {0x04, 0xFE}},
                                         SLengthRow{"ShortestLong", 128, {0x04, 0x01, 0x01, 0x00, 0x00}},
                                         SLengthRow{"Long", 300, {0x04, 0x59, 0x02, 0x00, 0x00}}),
                         [](const auto& row) { return row.param.label; });

// Size alone does not fix the form: the long header of the four-byte field is 05 09 00 00 00, and
// the reader has to follow the set low bit.
TEST_F(TaggedArchiveTest, ReaderAcceptsTheLongFormForShortPayloads) {
    const Bytes content = Field(1, Cat({Field(5, {0x07, 0, 0, 0}, true), Field(6, {'o', 'k', 0}, true)}), true);
    int32_t v = 0;
    std::string s;
    Read(content, [&](CTaggedArchive& a) {
        a.ExchangeData(5, &v, 4);
        a.ExchangeString(6, s);
    });
    EXPECT_EQ(v, 7);
    EXPECT_EQ(s, "ok");
}

TEST_F(TaggedArchiveTest, TopLevelFieldsAreFoundByTagInAnyOrder) {
    // Section first, then an unknown tag, then the main record, then the table.
    const Bytes content =
        Cat({Field(2, Field(2, Le32(33))), Field(9, {1, 2, 3}), Field(1, Field(5, Le32(12))), Field(0, {})});
    int32_t v = 0;
    int32_t version = 0;
    Read(content, [&](CTaggedArchive& a) {
        a.ExchangeData(5, &v, 4);
        version = a.GetDataVersion();
    });
    EXPECT_EQ(v, 12);
    EXPECT_EQ(version, 33);
}

TEST_F(TaggedArchiveTest, TopLevelPayloadOfExactlyTheLimitIsRead) {
    const size_t limit = CTaggedArchive::kMaxTopLevelLength;
    const Bytes number = Field(5, Le32(7));
    // The filler gives up the six bytes of the number field and the five of its own long header,
    // so the payload meets the limit exactly.
    const Bytes main = Cat({number, Field(6, Bytes(limit - number.size() - 5, 0x20), true)});
    ASSERT_EQ(main.size(), limit);
    int32_t v = 0;
    Read(Field(1, main), [&](CTaggedArchive& a) { a.ExchangeData(5, &v, 4); });
    EXPECT_EQ(v, 7);
}

// ---------------------------------------------------------------- exchanging values

TEST_F(TaggedArchiveTest, AbsentValuesReadAsZeroAndEmpty) {
    // The targets start with leftovers, because an absent field must overwrite them and not merely
    // report false.
    Bytes raw(6, 0xAA);
    std::string text = "stale";
    std::string stdText = "stale too";
    bool found = true;
    Read(Write([](CTaggedArchive&) {}), [&](CTaggedArchive& a) {
        found = a.ExchangeData(5, raw.data(), int32_t(raw.size()));
        a.ExchangeString(6, text);
        a.ExchangeStdString(7, stdText);
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(raw, Bytes(6, 0));
    EXPECT_EQ(text, "");
    EXPECT_EQ(stdText, "");
}

TEST_F(TaggedArchiveTest, NestedRecordsRoundTripWithSameTaggedFieldsToldApartByOrder) {
    struct SRecord {
        int32_t id;
        std::string name;
        std::vector<int32_t> scores;
    };
    // Covers a name long enough for the long length form, an empty name and an empty score list.
    const std::vector<SRecord> written = {{1, "anna", {5, 6}}, {2, std::string(200, 'b'), {}}, {3, "", {7}}};

    // Writes or reads the list with the same calls. No element count is stored: a reader sizes the
    // vectors with CountFields once the enclosing record is open.
    auto exchange = [](CTaggedArchive& a, std::vector<SRecord>& list) {
        a.BeginRecord(3);
        if (a.IsReading())
            list.assign(size_t(a.CountFields(1)), SRecord{});
        for (size_t i = 0; i < list.size(); ++i) {
            // Occurrences count from 1. The index picks which record of tag 1 is opened; inside it
            // counting starts afresh, or the single id field of the second record would not be
            // found.
            a.SetIndex(int32_t(i + 1));
            a.BeginRecord(1);
            a.ExchangeData(0, &list[i].id, 4);
            a.ExchangeStdString(1, list[i].name);
            a.BeginRecord(2);
            if (a.IsReading())
                list[i].scores.assign(size_t(a.CountFields(1)), 0);
            for (size_t k = 0; k < list[i].scores.size(); ++k) {
                a.SetIndex(int32_t(k + 1));
                a.ExchangeData(1, &list[i].scores[k], 4);
            }
            a.EndRecord();
            a.EndRecord();
        }
        a.EndRecord();
        a.SetIndex(1);
        int32_t tail = 99;
        a.ExchangeData(4, &tail, 4);
    };
    // The exchange takes a mutable list for both directions, so the writer works on a copy and the
    // expected values stay fixed.
    std::vector<SRecord> source = written;
    const Bytes content = Write([&](CTaggedArchive& a) { exchange(a, source); });

    std::vector<SRecord> back;
    int32_t tail = 0;
    Read(content, [&](CTaggedArchive& a) {
        exchange(a, back);
        // Reads the tail again, since the one in the lambda is local. Fields are looked up by tag
        // and reading does not use them up.
        a.ExchangeData(4, &tail, 4);
    });
    ASSERT_EQ(back.size(), written.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].id, written[i].id);
        EXPECT_EQ(back[i].name, written[i].name);
        EXPECT_EQ(back[i].scores, written[i].scores);
    }
    EXPECT_EQ(tail, 99);
}

TEST_F(TaggedArchiveTest, OccurrenceIndexPicksTheNthFieldOfATag) {
    const Bytes content =
        Field(1, Field(8, Cat({Field(1, Le32(10)), Field(2, Le32(0)), Field(1, Le32(20)), Field(1, Le32(30))})));
    Read(content, [&](CTaggedArchive& a) {
        ASSERT_TRUE(a.BeginRecord(8));
        EXPECT_EQ(a.CountFields(1), 3);
        EXPECT_EQ(a.CountFields(2), 1);
        EXPECT_EQ(a.CountFields(3), 0);
        int32_t v = 0;
        a.SetIndex(2);
        EXPECT_TRUE(a.ExchangeData(1, &v, 4));
        EXPECT_EQ(v, 20);
        // One past the third occurrence is absent like any missing tag, so the value is cleared
        // again.
        a.SetIndex(4);
        EXPECT_FALSE(a.ExchangeData(1, &v, 4));
        EXPECT_EQ(v, 0);
        a.SetIndex(0);
        EXPECT_FALSE(a.ExchangeData(1, &v, 4));
        a.EndRecord();
    });
}

TEST_F(TaggedArchiveTest, AbsentRecordLeavesTheParentCurrent) {
    const Bytes content = Write([](CTaggedArchive& a) {
        a.BeginRecord(3);
        int32_t v = 41;
        a.ExchangeData(1, &v, 4);
        a.EndRecord();
    });
    Read(content, [&](CTaggedArchive& a) {
        ASSERT_TRUE(a.BeginRecord(3));
        // A failed BeginRecord opens nothing and so needs no EndRecord; record 3 stays current and
        // its field is still found.
        EXPECT_FALSE(a.BeginRecord(7));
        int32_t v = 0;
        EXPECT_TRUE(a.ExchangeData(1, &v, 4));
        EXPECT_EQ(v, 41);
        a.EndRecord();
        a.EndRecord(); // one too many: the root stays open
        EXPECT_EQ(a.CountFields(3), 1);
    });
}

TEST_F(TaggedArchiveTest, StringWithoutZeroEndsAtItsField) {
    // The field's end bounds the text if there is no zero, and the first zero ends it if there is
    // one, so "y" is ignored.
    const Bytes content = Field(1, Cat({Field(6, {'a', 'b', 'c'}), Field(7, {'x', 0, 'y', 0})}));
    std::string s, t;
    Read(content, [&](CTaggedArchive& a) {
        a.ExchangeString(6, s);
        a.ExchangeString(7, t);
    });
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(t, "x");
}

TEST_F(TaggedArchiveTest, StreamRoundTripsAndEndsRewound) {
    CMemoryStream source;
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Fill(source, data);
    // The position must not matter: all nine bytes are written although the stream stands at 4,
    // and it is left at 0.
    source.Seek(4);
    CMemoryStream empty;
    const Bytes content = Write([&](CTaggedArchive& a) {
        a.ExchangeStream(8, source);
        a.ExchangeStream(9, empty);
    });
    EXPECT_EQ(source.GetPosition(), 0);
    // A stream is a record with its length in field 1 and its bytes in field 2. 0x22 means 17
    // bytes: 6 for the length field, 2 + 9 for the data.
    EXPECT_NE(Find(content, Cat({{0x08, 0x22}, Field(1, Le32(9)), Field(2, data)})), std::string::npos);

    CMemoryStream back, backEmpty, untouched;
    // Twelve old bytes against nine stored ones show that the target is shortened, not just
    // overwritten.
    Fill(back, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Fill(backEmpty, {0xFF});
    Fill(untouched, {0x42, 0x43});
    untouched.Seek(1);
    Read(content, [&](CTaggedArchive& a) {
        a.ExchangeStream(8, back);
        a.ExchangeStream(9, backEmpty);
        // An absent stream leaves its target as it was, unlike absent values and strings, which
        // are cleared.
        a.ExchangeStream(10, untouched);
        int32_t after = 0;
        // Tag 1 exists only inside the stream records, as their length. Finding it here would mean
        // that such a record was still open.
        EXPECT_FALSE(a.ExchangeData(1, &after, 4)) << "the root stays current after a stream";
    });
    EXPECT_EQ(ContentOf(back), data);
    back.Seek(0);
    EXPECT_EQ(back.GetPosition(), 0);
    EXPECT_EQ(backEmpty.GetLength(), 0);
    EXPECT_EQ(ContentOf(untouched), (Bytes{0x42, 0x43}));
}

TEST_F(TaggedArchiveTest, StreamWithoutItsBytesIsSizedAndZeroFilled) {
    // The stored length alone sets the size: five bytes are promised, none are there, so five
    // zeros result.
    const Bytes content = Field(1, Field(8, Field(1, Le32(5))));
    CMemoryStream back;
    Read(content, [&](CTaggedArchive& a) { a.ExchangeStream(8, back); });
    EXPECT_EQ(ContentOf(back), Bytes(5, 0));
}

TEST_F(TaggedArchiveTest, RecordsLeftOpenAreClosedIntoTheArchive) {
    // The callback never calls EndRecord. The field can be read back from record 3 only if Close
    // finished that record.
    const Bytes content = Write([](CTaggedArchive& a) {
        a.BeginRecord(3);
        int32_t v = 8;
        a.ExchangeData(1, &v, 4);
    });
    int32_t v = 0;
    Read(content, [&](CTaggedArchive& a) {
        ASSERT_TRUE(a.BeginRecord(3));
        a.ExchangeData(1, &v, 4);
        a.EndRecord();
    });
    EXPECT_EQ(v, 8);
}

TEST_F(TaggedArchiveTest, ArchiveIsReusableAcrossOpenAndClose) {
    CTestItem first, second;
    first.AddRef();
    second.AddRef();
    // Both items must have equal content, so that a leftover id or buffer is the one thing that
    // could make the outputs differ.
    first.value = 1;
    second.value = 1;
    CTaggedArchive archive;
    Bytes outputs[2];
    CTestItem* items[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        CMemoryStream stream;
        archive.Open(stream, false, 9);
        archive.AddObject(1, items[i]);
        archive.Close(stream);
        outputs[i] = ContentOf(stream);
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "ids and buffers start afresh with every Open";
}

// ---------------------------------------------------------------- data version

struct SVersionRow {
    const char* label;
    Bytes content;
    // 1 asks for the stored version; another number overrides it, as 57 does over the stored 42.
    int32_t openedWith;
    int32_t expected;
};

class ArchiveVersionTest : public TaggedArchiveTest, public testing::WithParamInterface<SVersionRow> {};

TEST_P(ArchiveVersionTest, OpeningWithOneTakesTheStoredVersion) {
    int32_t version = -5;
    Read(
        GetParam().content, [&](CTaggedArchive& a) { version = a.GetDataVersion(); }, GetParam().openedWith);
    EXPECT_EQ(version, GetParam().expected);
}

const Bytes kStored42 = Cat({Field(1, {}), Field(0, {}), Field(2, Field(2, Le32(42)))});

// Without a section the version is 0, not the 1 passed to Open. The two-byte field 34 12 gives
// 0x1234, since missing high bytes read as zero; that row also shows that the section is read
// without a main record or table.
INSTANTIATE_TEST_SUITE_P(Versions, ArchiveVersionTest,
                         testing::Values(SVersionRow{"StoredIsTaken", kStored42, 1, 42},
                                         SVersionRow{"CallerVersionWins", kStored42, 57, 57},
                                         SVersionRow{"NoObjectSection", Cat({Field(1, {}), Field(0, {})}), 1, 0},
                                         SVersionRow{"ShortVersionField", Field(2, Field(2, {0x34, 0x12})), 1, 0x1234}),
                         [](const auto& row) { return row.param.label; });

TEST_F(TaggedArchiveTest, WrittenVersionIsTheOpeningOne) {
    const Bytes content = Write([](CTaggedArchive&) {}, 2000000000);
    int32_t version = 0;
    // Read opens with 1 by default, so the value seen here comes from the archive.
    Read(content, [&](CTaggedArchive& a) { version = a.GetDataVersion(); });
    EXPECT_EQ(version, 2000000000);
}

// ---------------------------------------------------------------- objects

TEST_F(TaggedArchiveTest, SharedObjectIsWrittenOnceAndReadBackAsOne) {
    CTestItem item;
    item.AddRef(); // lives on the stack: never let a count reach 0
    item.value = 42;
    item.name = "sword";
    const Bytes content = Write([&](CTaggedArchive& a) {
        a.AddObject(10, &item);
        a.AddObject(11, &item);
    });
    // Main record: two references to object 1; table: one entry (class, id 1).
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 24),
              Cat({Field(1, Cat({Field(10, Le32(1)), Field(11, Le32(1))})), {0x00, 0x10}, Le32(kItemClass), Le32(1)}));

    CTestItem* first = nullptr;
    CTestItem* second = nullptr;
    Read(content, [&](CTaggedArchive& a) {
        first = dynamic_cast<CTestItem*>(a.FindObject(10));
        second = dynamic_cast<CTestItem*>(a.FindObject(11));
        ASSERT_NE(first, nullptr);
        first->AddRef(); // claimed: survives Close
    });
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->value, 42);
    EXPECT_EQ(first->name, "sword");
    // The stack item and one object read back. A second reference must not have created a second
    // copy.
    EXPECT_EQ(liveItems, baseline + 2);
    first->Release();
}

TEST_F(TaggedArchiveTest, ObjectIdsCountUpInOrderOfFirstReference) {
    CTestItem a, b, c;
    for (CTestItem* i : {&a, &b, &c})
        i->AddRef();
    a.value = 1;
    b.value = 2;
    c.value = 3;
    a.SetLink(&c); // c is first referenced from inside a's record
    // Ids follow the first reference: b gets 1, a gets 2, and c gets 3 when a's own record is
    // written.
    const Bytes content = Write([&](CTaggedArchive& ar) {
        ar.AddObject(1, &b);
        ar.AddObject(1, &a);
    });
    // 0x30 is the length byte for 24 bytes, three entries of class and id. The comparison skips
    // the two header bytes.
    const size_t table = Find(content, {0x00, 0x30});
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(Bytes(content.begin() + long(table) + 2, content.begin() + long(table) + 26),
              Cat({Le32(kItemClass), Le32(1), Le32(kItemClass), Le32(2), Le32(kItemClass), Le32(3)}));

    std::vector<int32_t> values;
    Read(content, [&](CTaggedArchive& ar) {
        for (int32_t n = 1; n <= 2; ++n) {
            ar.SetIndex(n);
            auto* item = dynamic_cast<CTestItem*>(ar.FindObject(1));
            ASSERT_NE(item, nullptr);
            values.push_back(item->value);
            if (item->link)
                values.push_back(item->link->value);
        }
    });
    // b comes first, then a, then c through a's link, so the link was restored along with the
    // object.
    EXPECT_EQ(values, (std::vector<int32_t>{2, 1, 3}));
    // Locals die in reverse order, c before a. With the link still set, a's destructor would
    // release an item that no longer exists.
    a.SetLink(nullptr);
}

TEST_F(TaggedArchiveTest, UnregisteredClassIsWrittenAsMinusOneAndReadsAsNone) {
    CStrayItem stray;
    stray.AddRef();
    const Bytes content = Write([&](CTaggedArchive& a) { a.AddObject(4, &stray); });
    // The object still gets an id and a table entry; only its class is unknown, so reading has
    // nothing to create it with.
    EXPECT_NE(Find(content, Cat({{0x00, 0x10}, Le32(0xFFFFFFFF), Le32(1)})), std::string::npos);
    // Starts non-null, so the null afterwards must come from FindObject.
    CArchivable* found = &stray;
    Read(content, [&](CTaggedArchive& a) { found = a.FindObject(4); });
    EXPECT_EQ(found, nullptr);
}

TEST_F(TaggedArchiveTest, NullObjectWritesNothing) {
    const Bytes content = Write([](CTaggedArchive& a) { a.AddObject(4, nullptr); });
    // An empty main record and an empty table: a null object leaves neither a reference nor an
    // entry.
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 4), (Bytes{0x01, 0x00, 0x00, 0x00}));
    CArchivable* found = reinterpret_cast<CArchivable*>(1);
    Read(content, [&](CTaggedArchive& a) { found = a.FindObject(4); });
    EXPECT_EQ(found, nullptr);
}

TEST_F(TaggedArchiveTest, CloseFreesUnclaimedObjectsEvenWhenTheyHoldOthers) {
    CTestItem holder, held;
    holder.AddRef();
    held.AddRef();
    holder.SetLink(&held);
    holder.value = 1;
    held.value = 2;
    const Bytes content = Write([&](CTaggedArchive& a) { a.AddObject(1, &holder); });
    // The held item is destroyed before its holder, so the holder must let go of it first.
    holder.SetLink(nullptr);

    // Nobody claims anything: the holder's release of the held one must not free it under the archive.
    Read(content, [&](CTaggedArchive& a) { EXPECT_NE(a.FindObject(1), nullptr); });
    // Just the two stack items remain; both objects created by the read are gone.
    EXPECT_EQ(liveItems, baseline + 2);

    // Only the held one is claimed, through the holder.
    CTestItem* kept = nullptr;
    Read(content, [&](CTaggedArchive& a) {
        auto* h = dynamic_cast<CTestItem*>(a.FindObject(1));
        ASSERT_NE(h, nullptr);
        kept = h->link;
        ASSERT_NE(kept, nullptr);
        // This reference outlasts both the holder's and the archive's. Close frees the holder, and
        // the held item lives until the Release below.
        kept->AddRef();
    });
    EXPECT_EQ(liveItems, baseline + 3);
    EXPECT_EQ(kept->value, 2);
    kept->Release();
}

TEST_F(TaggedArchiveTest, ArchiveReopenedOrDestroyedWithoutCloseLeaksNothing) {
    CTestItem item;
    item.AddRef();
    const Bytes content = Write([&](CTaggedArchive& a) { a.AddObject(1, &item); });
    CMemoryStream stream;
    Fill(stream, content);
    {
        // The block ends the archive's life before the count is checked, so its destructor has to
        // do the freeing.
        CTaggedArchive archive;
        archive.Open(stream, true);
        // The second Open drops what the first one created and can still read the archive,
        // although the stream was already used.
        archive.Open(stream, true);
        EXPECT_NE(archive.FindObject(1), nullptr);
    }
    EXPECT_EQ(liveItems, baseline + 1);
}

// ---------------------------------------------------------------- damaged archives

// The schema every damaged archive below is read with.
struct SView {
    int32_t number = 0;
    std::string text;
    int32_t elements = 0;
    int32_t second = 0;
    Bytes stream;
    bool object = false;
    int32_t objectValue = 0;
    int32_t version = 0;
};

// Writes one field of each kind, the object last in the main record. The damage rows rely on this
// layout and on the main record staying below 128 bytes.
Bytes WriteSchema() {
    CTestItem item;
    item.AddRef();
    item.value = 42;
    CMemoryStream blob;
    Fill(blob, {'a', 'b', 'c'});
    CMemoryStream stream;
    CTaggedArchive a;
    a.Open(stream, false, 3);
    int32_t number = 7;
    a.ExchangeData(5, &number, 4);
    std::string text = "hello";
    a.ExchangeString(6, text);
    a.BeginRecord(7);
    for (int32_t v : {11, 22}) {
        // 11 / 11 and 22 / 11 give the occurrence numbers 1 and 2.
        a.SetIndex(v / 11);
        a.ExchangeData(1, &v, 4);
    }
    a.EndRecord();
    a.ExchangeStream(8, blob);
    a.AddObject(9, &item);
    a.Close(stream);
    return ContentOf(stream);
}

SView ReadSchema(const Bytes& content) {
    SView view;
    CMemoryStream stream;
    Fill(stream, content);
    CTaggedArchive a;
    // The default version 1 makes the archive take the stored 3, or 0 if that cannot be read.
    a.Open(stream, true);
    view.version = a.GetDataVersion();
    a.ExchangeData(5, &view.number, 4);
    a.ExchangeString(6, view.text);
    // EndRecord is paired with a successful BeginRecord only. If the record is absent, elements
    // and second keep their zeros.
    if (a.BeginRecord(7)) {
        view.elements = a.CountFields(1);
        a.SetIndex(2);
        a.ExchangeData(1, &view.second, 4);
        a.EndRecord();
    }
    CMemoryStream blob;
    a.ExchangeStream(8, blob);
    view.stream = ContentOf(blob);
    if (auto* item = dynamic_cast<CTestItem*>(a.FindObject(9))) {
        view.object = true;
        // The value is copied now, because the unclaimed object is freed by Close.
        view.objectValue = item->value;
    }
    a.Close(stream);
    return view;
}

struct SDamageRow {
    const char* label;
    // Edits a copy of the intact bytes in place; check then judges what ReadSchema still finds.
    std::function<void(Bytes&)> damage;
    std::function<void(const SView&)> check;
};

// Leaves out object and version, which depend on the table and the section and can be lost while
// the main record is whole.
void ExpectIntactMain(const SView& v) {
    EXPECT_EQ(v.number, 7);
    EXPECT_EQ(v.text, "hello");
    EXPECT_EQ(v.elements, 2);
    EXPECT_EQ(v.second, 22);
    EXPECT_EQ(v.stream, (Bytes{'a', 'b', 'c'}));
}

void ExpectNothing(const SView& v) {
    EXPECT_EQ(v.number, 0);
    EXPECT_EQ(v.text, "");
    EXPECT_EQ(v.elements, 0);
    EXPECT_TRUE(v.stream.empty());
    EXPECT_FALSE(v.object);
    EXPECT_EQ(v.version, 0);
}

// Offset of the object table's header: right after the main record.
size_t TableAt(const Bytes& b) {
    // Works for a main record in the short form only, where the second byte is twice the payload
    // size. WriteSchema's record has 47 bytes, so the byte is 94 and the table starts at 49.
    return 2 + b[1] / 2;
}

// Overwrites without moving anything, so the lengths around the patch stay right. The new bytes
// must fit inside the data.
void Patch(Bytes& b, size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), b.begin() + long(at));
}

// Damage is expected to cost what it touches and what can no longer be reached behind it. The cut
// inside the main record keeps 94 / 4 = 23 bytes of a record that promises 47, and the whole
// record is then refused.
const SDamageRow kDamageRows[] = {
    {"Intact", [](Bytes&) {},
     [](const SView& v) {
         ExpectIntactMain(v);
         EXPECT_TRUE(v.object);
         EXPECT_EQ(v.objectValue, 42);
         EXPECT_EQ(v.version, 3);
     }},
    {"EmptyInput", [](Bytes& b) { b.clear(); }, ExpectNothing},
    {"ForeignBytes",
     [](Bytes& b) {
         // Taken as a field, 'G' is the tag, and the odd 'I' starts a long length that far exceeds
         // the data.
         b.assign({'G', 'I', 'F', '8', '9', 'a', 0, 0});
     },
     ExpectNothing},
    {"CutInsideTheMainRecord", [](Bytes& b) { b.resize(b[1] / 4); }, ExpectNothing},
    {"MainRecordAboveTheSizeLimit",
     [](Bytes& b) {
         // Replaces the two-byte header with a long one that claims 10000001 bytes. The version is
         // lost as well, so nothing behind the record is used.
         Bytes rest(b.begin() + 2, b.end());
         b = Cat({{0x01}, Le32(10000001u * 2 + 1), rest});
     },
     ExpectNothing},
    {"CutInsideTheObjectSection", [](Bytes& b) { b.pop_back(); },
     [](const SView& v) {
         // The main record and the table lie ahead of the cut, but the section now runs one byte
         // past the end and is dropped as a whole.
         ExpectIntactMain(v);
         EXPECT_TRUE(v.object) << "the table still creates it";
         EXPECT_EQ(v.objectValue, 0) << "but its record is gone";
         EXPECT_EQ(v.version, 0);
     }},
    {"FieldLengthRunsPastItsRecord",
     [](Bytes& b) {
         // 0x7E claims 63 bytes, while 39 are left in the main record behind this header. The
         // search cannot step over the field, so tags 7 to 9 are lost too.
         b[Find(b, {0x06, 0x0C, 'h'}) + 1] = 0x7E;
     },
     [](const SView& v) {
         EXPECT_EQ(v.number, 7) << "fields before the damage stay readable";
         EXPECT_EQ(v.text, "");
         EXPECT_EQ(v.elements, 0);
         EXPECT_FALSE(v.object);
     }},
    {"LongLengthWordOverflows",
     [](Bytes& b) {
         const size_t at = Find(b, {0x06, 0x0C, 'h'});
         // The odd word 0xFFFFFFFF stands for 0x7FFFFFFF bytes. Added to an offset in signed 32
         // bits, that would overflow and could pass a careless end check.
         Patch(b, at, {0x06, 0xFF, 0xFF, 0xFF, 0xFF});
     },
     [](const SView& v) {
         EXPECT_EQ(v.number, 7);
         EXPECT_EQ(v.text, "");
         EXPECT_FALSE(v.object);
     }},
    {"StringLosesItsZero",
     [](Bytes& b) {
         // The length still says six bytes, so the replaced zero becomes part of the text and the
         // field's end stops it.
         b[Find(b, {'h', 'e', 'l', 'l', 'o', 0}) + 5] = 'X';
     },
     [](const SView& v) { EXPECT_EQ(v.text, "helloX"); }},
    {"ObjectTableWithAStrayTail",
     [](Bytes& b) {
         const size_t t = TableAt(b);
         // 0x16 is 11 bytes: one whole entry of 8 and three stray ones, inserted behind it. The
         // incomplete entry must be ignored.
         b[t + 1] = 0x16;
         b.insert(b.begin() + long(t + 10), {0xFF, 0xFF, 0xFF});
     },
     [](const SView& v) {
         ExpectIntactMain(v);
         EXPECT_EQ(v.objectValue, 42);
     }},
    {"ObjectIdTwiceInTheTable",
     [](Bytes& b) {
         const size_t t = TableAt(b);
         b[t + 1] = 0x20;
         // Copied out first, since inserting a range of a vector into itself is not allowed. The
         // table then has 16 bytes and names id 1 twice; the count of live items shows that no
         // extra object stays behind.
         Bytes entry(b.begin() + long(t + 2), b.begin() + long(t + 10));
         b.insert(b.begin() + long(t + 10), entry.begin(), entry.end());
     },
     [](const SView& v) {
         EXPECT_TRUE(v.object);
         EXPECT_EQ(v.objectValue, 42);
     }},
    {"UnknownClassId", [](Bytes& b) { Patch(b, TableAt(b) + 2, Le32(999)); },
     [](const SView& v) {
         // The entry's class is patched and its id kept, so the reference still matches an entry,
         // but one that creates no object.
         ExpectIntactMain(v);
         EXPECT_FALSE(v.object);
     }},
    {"ObjectTableLengthAboveTheLimit",
     [](Bytes& b) {
         const size_t t = TableAt(b);
         b.erase(b.begin() + long(t + 1));
         // Four 0xFF bytes replace the one-byte length and make a huge long form. The section
         // behind the table can no longer be found, hence version 0.
         b.insert(b.begin() + long(t + 1), {0xFF, 0xFF, 0xFF, 0xFF});
     },
     [](const SView& v) {
         ExpectIntactMain(v);
         EXPECT_FALSE(v.object);
         EXPECT_EQ(v.version, 0);
     }},
    {"ReferenceToAnIdNotInTheTable",
     [](Bytes& b) {
         // Skips tag and length to patch the reference itself. Object 1 is still in the table but
         // unreachable, and must be freed all the same.
         Patch(b, Find(b, {0x09, 0x08, 0x01, 0, 0, 0}) + 2, Le32(77));
     },
     [](const SView& v) {
         ExpectIntactMain(v);
         EXPECT_FALSE(v.object);
     }},
    {"StreamLengthNegative",
     [](Bytes& b) {
         // Reads as -1, which gives an empty stream. The enclosing field lengths are untouched, so
         // the object behind it is still found.
         Patch(b, Find(b, {0x01, 0x08, 0x03, 0, 0, 0}) + 2, Le32(0xFFFFFFFF));
     },
     [](const SView& v) {
         EXPECT_TRUE(v.stream.empty());
         EXPECT_TRUE(v.object);
     }},
    {"StreamLengthBeyondTheArchive",
     [](Bytes& b) {
         // The largest positive length, with three bytes present. Unlike the small promise of five
         // bytes that is filled with zeros, this one must not be allocated.
         Patch(b, Find(b, {0x01, 0x08, 0x03, 0, 0, 0}) + 2, Le32(0x7FFFFFFF));
     },
     [](const SView& v) {
         EXPECT_TRUE(v.stream.empty());
         EXPECT_EQ(v.number, 7);
     }},
};

TEST_F(TaggedArchiveTest, DamagedArchivesReadAsAbsentValuesWithoutHarm) {
    const Bytes intact = WriteSchema();
    for (const SDamageRow& row : kDamageRows) {
        SCOPED_TRACE(row.label);
        // A fresh copy for every row, so damage does not add up.
        Bytes damaged = intact;
        row.damage(damaged);
        row.check(ReadSchema(damaged));
        // Checked inside the loop, so the trace names the row that leaked. WriteSchema's own item
        // is gone by then, which makes the baseline exact.
        EXPECT_EQ(liveItems, baseline);
    }
}

} // namespace
