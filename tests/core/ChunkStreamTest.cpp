/*
 * Checks how trees of chunks are written and read back. A chunk is a 4-byte id, a 4-byte size that
 * counts these 8 header bytes too, and a payload that may hold further chunks. CChunkFile holds
 * the root, and each CChunkStream is given the file or stream that encloses it. A reader calls
 * NextChunk on the parent before a child reads inside that chunk; a writer pairs BeginChunk with
 * EndChunk, inner chunks ending first. WriteTree builds images with the writers, while Chunk
 * assembles them by hand where a test needs to choose the sizes itself.
 */
#include "core/ChunkStream.h"

#include "core/ByteReader.h"
#include "core/ChunkFile.h"
#include "core/Descrambler.h"
#include "core/FormatError.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

// ReadField switches on the field ids, so they must differ from each other. kUnknown has no case
// there and takes the default branch.
constexpr uint32_t kRoot = 0x524F4F54;
constexpr uint32_t kRecord = 0xB001;
constexpr uint32_t kNumber = 0xB002;
constexpr uint32_t kReal = 0xB003;
constexpr uint32_t kFlag = 0xB004;
constexpr uint32_t kName = 0xB005;
constexpr uint32_t kList = 0xB006;
constexpr uint32_t kPosition = 0xB007;
constexpr uint32_t kOrientation = 0xB008;
constexpr uint32_t kBlock = 0xB009;
constexpr uint32_t kSecret = 0xB00A;
constexpr uint32_t kChild = 0xB00B;
constexpr uint32_t kUnknown = 0xEEEE;

// A record of every field kind, with a nested record of the same class.
class CTestRecord : public CChunkStream {
public:
    using CChunkStream::CChunkStream;

    // ReadChunks calls this for each chunk inside the record, once its header has been read. A
    // case may leave payload unread, as the default branch does with all of it, because the rest
    // is skipped before the next chunk.
    void ReadField(uint32_t id) override {
        // Noted before the switch, so that ids without a case appear in seen as well.
        seen.push_back(id);
        switch (id) {
        case kNumber:
            number = ReadInt();
            break;
        case kReal:
            real = ReadFloat();
            break;
        case kFlag:
            flag = ReadByte();
            break;
        case kName:
            name = ReadString();
            break;
        case kList:
            ReadStringArray(list);
            break;
        case kPosition:
            position = ReadVector();
            break;
        case kOrientation:
            orientation = ReadQuaternion();
            break;
        case kBlock:
            ReadBytes(block);
            break;
        case kSecret:
            secret = ReadScrambledString();
            break;
        case kChild: {
            // With this record as its parent, the child reads only inside the kChild chunk. A
            // second kChild chunk would replace the first child.
            child = std::make_unique<CTestRecord>(this);
            child->ReadChunks();
            break;
        }
        default:
            break;
        }
    }

    // Writes only the fields; the caller opens the record chunk before and ends it after. kSecret
    // and kChild are left out, and the tests that need them write those chunks themselves.
    void WriteFields() {
        WriteInt(kNumber, number);
        // A real is stored as its 4-byte bit pattern, which ReadFloat takes back. Converting the
        // value to an integer instead would turn 0.7 into 0.
        WriteInt(kReal, std::bit_cast<int32_t>(real));
        WriteByte(kFlag, flag);
        WriteString(kName, name);
        WriteStringArray(kList, list);
        WriteVector(kPosition, position);
        WriteQuaternion(kOrientation, orientation);
        WriteBytes(kBlock, block);
    }

    // The defaults -1 and "none" differ from a zero or empty field, so a test can tell that a
    // field was never read.
    int32_t number = -1;
    float real = 0;
    uint8_t flag = 0;
    std::string name = "none";
    std::vector<std::string> list;
    CVector3 position;
    CQuaternion orientation;
    std::array<std::byte, 4> block{};
    std::string secret;
    std::unique_ptr<CTestRecord> child;
    std::vector<uint32_t> seen;
};

// Writes a root chunk around what `fill` writes through a context enclosed by it.
std::vector<std::byte> WriteTree(const std::function<void(CChunkStream&)>& fill) {
    // The root must be ended before the image is taken, because its size is known only once fill
    // has written everything. The result is returned by value, as the file is local.
    CChunkFile file;
    file.CreateInMemory("memory");
    file.BeginChunk(kRoot);
    CChunkStream context(&file);
    fill(context);
    file.EndChunk();
    return file.GetImage();
}

// Raw chunk bytes for trees that the writers would never produce.
std::vector<std::byte> Chunk(uint32_t id, uint32_t size, std::initializer_list<std::vector<std::byte>> parts = {}) {
    // The size is written as given and not compared with the parts, which lets the corruption rows
    // state false sizes. A sound value is 8 plus the lengths of the parts, so 12 around one U32.
    CByteWriter w;
    w.U32(id);
    w.U32(size);
    for (const auto& part : parts)
        w.Bytes(part);
    return w.Buffer();
}

std::vector<std::byte> U32(uint32_t v) {
    CByteWriter w;
    w.U32(v);
    return w.Buffer();
}

// Gives the characters alone, without length or terminator, as a string field stores them: their
// number is the chunk size less 8.
std::vector<std::byte> Text(std::string_view s) {
    return {bytes::AsBytes(s).begin(), bytes::AsBytes(s).end()};
}

// Opens the image, reads the root header and the first record chunk under it.
struct SRecordReader {
    explicit SRecordReader(std::span<const std::byte> image) {
        file.OpenMemory(image, "zone.mob");
        file.NextChunk();
        cursor.NextChunk();
    }
    // The order of these members matters: cursor is given the address of file, and record that of
    // cursor, so each parent is built before its child and destroyed after it. Keep the struct
    // where it was built, since a copy would still refer to the old members.
    CChunkFile file;
    CChunkStream cursor{&file};
    CTestRecord record{&cursor};
};

} // namespace

// The entries repeat the id of their list. The list takes 8 bytes of header, 4 of count, 10 for
// "ab" and 9 for "c", which makes 31, and the root header brings that to 39.
TEST(ChunkStream, StringListOfAbAndCIsLaidOutAsDocumented) {
    auto image = WriteTree([](CChunkStream& c) { c.WriteStringArray(0x58, {"ab", "c"}); });
    auto expected =
        Chunk(kRoot, 39, {Chunk(0x58, 31, {U32(2), Chunk(0x58, 10, {Text("ab")}), Chunk(0x58, 9, {Text("c")})})});
    EXPECT_EQ(image, expected);
}

struct SFieldSizeRow {
    const char* name;
    std::function<void(CChunkStream&)> write;
    // Size of the field's chunk including its header: 8 for an empty string, 13 for "torch", 12
    // for an empty list because its count is still written.
    uint32_t size;
};

class ChunkFieldSize : public testing::TestWithParam<SFieldSizeRow> {};

TEST_P(ChunkFieldSize, WriterGivesTheChunkItsEncodedSize) {
    auto image = WriteTree(GetParam().write);
    // Ends the test on a wrong length, so the loads below cannot run past a short image. The field
    // starts at offset 8, behind the root header, which puts its size at 12.
    ASSERT_EQ(image.size(), 8u + GetParam().size);
    EXPECT_EQ(bytes::LoadU32(image.data() + 4), 8u + GetParam().size) << "root covers the field";
    EXPECT_EQ(bytes::LoadU32(image.data() + 12), GetParam().size);
}

// GoogleTest builds the test names from the row names, so these must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChunkFieldSize,
    testing::Values(SFieldSizeRow{"Int", [](CChunkStream& c) { c.WriteInt(1, -5); }, 12},
                    SFieldSizeRow{"Byte", [](CChunkStream& c) { c.WriteByte(1, 7); }, 9},
                    SFieldSizeRow{"String", [](CChunkStream& c) { c.WriteString(1, "torch"); }, 13},
                    SFieldSizeRow{"EmptyString", [](CChunkStream& c) { c.WriteString(1, ""); }, 8},
                    SFieldSizeRow{"EmptyList", [](CChunkStream& c) { c.WriteStringArray(1, {}); }, 12},
                    SFieldSizeRow{"Vector",
                                  [](CChunkStream& c) {
                                      c.WriteVector(1, {1, 2, 3});
                                  },
                                  20},
                    SFieldSizeRow{"Quaternion", [](CChunkStream& c) { c.WriteQuaternion(1, {}); }, 24},
                    SFieldSizeRow{"RawBlock", [](CChunkStream& c) { c.WriteBytes(1, Text("abcdef")); }, 14},
                    SFieldSizeRow{"HeaderThenPayload",
                                  [](CChunkStream& c) {
                                      // WriteChunkHeader takes the payload length, not the chunk
                                      // size: 5 is stored as 13. The caller then writes those 5
                                      // bytes itself.
                                      c.WriteChunkHeader(1, 5);
                                      c.GetFile()->Write(Text("12345"));
                                  },
                                  13}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ChunkStream, NestedChunksCoverAllTheirDescendants) {
    CChunkFile file;
    file.CreateInMemory("memory");
    file.BeginChunk(kRoot);
    CChunkStream outer(&file);
    outer.BeginChunk(0xA);
    outer.WriteInt(1, 1);
    CChunkStream inner(&outer);
    inner.BeginChunk(0xB);
    inner.WriteString(2, "xyz");
    inner.EndChunk();
    outer.WriteByte(3, 1);
    outer.EndChunk();
    file.EndChunk();

    const auto& image = file.GetImage();
    // The string chunk is 8 + 3 = 11 bytes, so inner takes 19 and outer 8 + 12 + 19 + 9 = 48.
    const uint32_t innerSize = 8 + 11;
    const uint32_t outerSize = 8 + 12 + innerSize + 9;
    EXPECT_EQ(bytes::LoadU32(image.data() + 4), 8 + outerSize);
    EXPECT_EQ(bytes::LoadU32(image.data() + 12), outerSize);
    // The inner chunk starts at 28, behind two headers and the 12-byte integer chunk, and its size
    // field is 4 bytes further on, at 32.
    EXPECT_EQ(bytes::LoadU32(image.data() + 16 + 12 + 4), innerSize);
    EXPECT_EQ(image.size(), 8u + outerSize);
}

TEST(ChunkStream, RecordRoundTripsEveryFieldKind) {
    CTestRecord written(nullptr);
    written.number = -123456;
    written.real = 0.7f;
    written.flag = 200;
    written.name = "nature\\fire\\small.wav";
    written.list = {"ab", "", "c"};
    written.position = {1.5f, -2.0f, 1e6f};
    written.orientation = {0.5f, -0.5f, 0.25f, 1.0f};
    written.block = {std::byte{1}, std::byte{0}, std::byte{0xFF}, std::byte{9}};
    auto image = WriteTree([&](CChunkStream& c) {
        // The record was made without a parent, so it needs one before BeginChunk. The context
        // exists only while WriteTree runs; afterwards the test uses just the stored values.
        written.SetParent(&c);
        written.BeginChunk(kRecord);
        written.WriteFields();
        written.EndChunk();
    });

    SRecordReader reader(image);
    reader.record.ReadChunks();
    const CTestRecord& r = reader.record;
    EXPECT_EQ(r.number, written.number);
    EXPECT_EQ(r.real, written.real);
    EXPECT_EQ(r.flag, written.flag);
    EXPECT_EQ(r.name, written.name);
    EXPECT_EQ(r.list, written.list);
    EXPECT_EQ(r.position.x, 1.5f);
    EXPECT_EQ(r.position.y, -2.0f);
    EXPECT_EQ(r.position.z, 1e6f);
    // The initializer gives w first, so 0.5 is w and the final 1.0 is z.
    EXPECT_EQ(r.orientation.w, 0.5f);
    EXPECT_EQ(r.orientation.x, -0.5f);
    EXPECT_EQ(r.orientation.y, 0.25f);
    EXPECT_EQ(r.orientation.z, 1.0f);
    EXPECT_EQ(r.block, written.block);
    // What the record reads also counts as used in the chunks around it, so both enclosing levels
    // end exactly at their size.
    EXPECT_EQ(reader.cursor.GetUsed(), reader.cursor.GetChunkSize());
    EXPECT_EQ(reader.file.GetUsed(), reader.file.GetChunkSize());
}

TEST(ChunkStream, UnknownAndPartlyReadFieldsAreSkippedToTheNextChunk) {
    // An unknown chunk with a payload, an integer field twice as long as its
    // encoding (only the first 4 bytes are read), then a known field.
    auto image = Chunk(kRoot, 8 + 8 + 24 + 16 + 12 + 12,
                       {Chunk(kRecord, 8 + 24 + 16 + 12,
                              {Chunk(kUnknown, 24, {Text("0123456789abcdef")}),
                               Chunk(kNumber, 16, {U32(41), U32(0x0C)}), Chunk(kReal, 12, {U32(0x3F800000)})}),
                        Chunk(kNumber, 12, {U32(99)})});
    SRecordReader reader(image);
    // After ReadInt takes 41, 4 bytes of that chunk are unread. If they were not skipped, the next
    // header would be taken from them, with id 0x0C and kReal's id 0xB003 as its size.
    reader.record.ReadChunks();
    EXPECT_EQ(reader.record.seen, (std::vector<uint32_t>{kUnknown, kNumber, kReal}));
    EXPECT_EQ(reader.record.number, 41);
    EXPECT_EQ(reader.record.real, 1.0f);
    EXPECT_EQ(reader.cursor.GetUsed(), reader.cursor.GetChunkSize());

    // The cursor goes on with the sibling after the record.
    reader.cursor.NextChunk();
    EXPECT_EQ(reader.cursor.GetChunkId(), kNumber);
    EXPECT_EQ(reader.cursor.ReadInt(), 99);
    EXPECT_TRUE(reader.cursor.IsParentUsedUp());
}

TEST(ChunkStream, APartlyReadLastChunkLeavesNoRoomForAnother) {
    // The loop of every reader: while the parent has room, take the next
    // chunk. The last chunk is read only in part (a field a newer writer added).
    auto image = Chunk(kRoot, 8 + 12 + 16, {Chunk(kNumber, 12, {U32(1)}), Chunk(kNumber, 16, {U32(2), U32(3)})});
    CChunkFile file;
    file.OpenMemory(image, "zone.mob");
    file.NextChunk();
    CChunkStream cursor(&file);
    std::vector<int32_t> values;
    // After the second ReadInt, 32 of the root's 36 bytes have been read. The other 4 belong to
    // the last chunk, so they must not count as room, or NextChunk would look for a header in
    // them.
    while (!cursor.IsParentUsedUp()) {
        cursor.NextChunk();
        values.push_back(cursor.ReadInt());
    }
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2}));
}

TEST(ChunkStream, EmptyStringFieldReadsEmptyAndNothingIsSkipped) {
    auto image = WriteTree([](CChunkStream& c) {
        c.WriteString(kName, "");
        c.WriteInt(kNumber, 3);
    });
    CChunkFile file;
    file.OpenMemory(image, "zone.mob");
    file.NextChunk();
    CChunkStream cursor(&file);
    cursor.NextChunk();
    EXPECT_EQ(cursor.GetChunkSize(), 8u);
    EXPECT_EQ(cursor.ReadString(), "");
    // A size of 8 means no payload, so there is nothing to skip and SkipRest returns false.
    EXPECT_FALSE(cursor.SkipRest());
    cursor.NextChunk();
    EXPECT_EQ(cursor.ReadInt(), 3);
}

TEST(ChunkStream, EmptyRecordChunkIsARecordWithoutFields) {
    auto image = Chunk(kRoot, 8 + 8 + 12, {Chunk(kRecord, 8), Chunk(kNumber, 12, {U32(5)})});
    SRecordReader reader(image);
    // The record has no room for a chunk, so this must return without reading a header. Otherwise
    // it would take the sibling as a field and set number to 5.
    reader.record.ReadChunks();
    EXPECT_TRUE(reader.record.seen.empty());
    EXPECT_EQ(reader.record.number, -1);
    reader.cursor.NextChunk();
    EXPECT_EQ(reader.cursor.ReadInt(), 5);
}

TEST(ChunkStream, NestedRecordsReadTheirOwnChunks) {
    auto image = WriteTree([](CChunkStream& c) {
        CTestRecord outer(&c);
        outer.BeginChunk(kRecord);
        outer.WriteInt(kNumber, 1);
        CTestRecord inner(&outer);
        inner.BeginChunk(kChild);
        inner.WriteInt(kNumber, 2);
        inner.WriteString(kName, "inner");
        inner.EndChunk();
        // Written after the nested record, so it is found only if the outer record resumes right
        // behind its child. Both use the same ids, and the values must not mix.
        outer.WriteString(kName, "outer");
        outer.EndChunk();
    });
    SRecordReader reader(image);
    reader.record.ReadChunks();
    EXPECT_EQ(reader.record.number, 1);
    EXPECT_EQ(reader.record.name, "outer");
    ASSERT_TRUE(reader.record.child);
    EXPECT_EQ(reader.record.child->number, 2);
    EXPECT_EQ(reader.record.child->name, "inner");
    EXPECT_EQ(reader.file.GetUsed(), reader.file.GetChunkSize());
}

TEST(ChunkStream, ScrambledStringFieldIsDescrambled) {
    auto scrambled = ScrambleBuffer("zone script", 0x1234ABCD);
    auto image = WriteTree([&](CChunkStream& c) {
        CTestRecord r(&c);
        r.BeginChunk(kRecord);
        // The scrambled block is stored as raw bytes; reading goes through ReadScrambledString,
        // which is called without the key.
        r.WriteBytes(kSecret, scrambled);
        r.EndChunk();
    });
    SRecordReader reader(image);
    reader.record.ReadChunks();
    EXPECT_EQ(reader.record.secret, "zone script");
}

TEST(ChunkFile, WritesAndReadsAFileByItsGamePath) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "Maps");
    // The directory on disk is "Maps", so Open has to accept a backslash and match the directory
    // regardless of case. The new file keeps the case given here, as the read from disk below
    // expects.
    const std::string path = (dir.Path() / "maps").string() + "\\ZONE1.MOB";
    {
        CChunkFile file;
        ASSERT_TRUE(file.Open(path, CChunkFile::EOpenMode::Write));
        file.BeginChunk(kRoot);
        CTestRecord r(&file);
        r.BeginChunk(kRecord);
        r.WriteInt(kNumber, 77);
        r.EndChunk();
        file.EndChunk();
        // Closed before the file is read from disk, where it must hold 8 + 8 + 12 = 28 bytes.
        EXPECT_TRUE(file.Close());
    }
    auto onDisk = ReadWholeFile(dir / "Maps/ZONE1.MOB");
    EXPECT_EQ(onDisk.size(), 8u + 8u + 12u);

    CChunkFile file;
    // Both the directory and the file name now differ in case from those on disk.
    ASSERT_TRUE(file.Open((dir.Path() / "MAPS").string() + "\\zone1.mob", CChunkFile::EOpenMode::Read));
    file.NextChunk();
    CChunkStream cursor(&file);
    cursor.NextChunk();
    CTestRecord record(&cursor);
    record.ReadChunks();
    EXPECT_EQ(record.number, 77);
}

TEST(ChunkFile, MissingFileDoesNotOpen) {
    CTempDir dir;
    CChunkFile file;
    // A missing file is reported by the return value, not by an exception.
    EXPECT_FALSE(file.Open((dir.Path() / "absent.mob").string(), CChunkFile::EOpenMode::Read));
    EXPECT_FALSE(file.IsOpen());
}

// Every row is one corruption of an otherwise sound tree; reading it fully
// must throw CFormatError naming the file, the offset and what is wrong.
struct SCorruptionRow {
    const char* name;
    std::vector<std::byte> image;
    // Counted from the start of the image, however deep the chunk lies. A bad size is reported at
    // the size field: 4 for the root, 12 for the first record, 20 for its first field. A payload
    // that is too short is reported where it starts, which is 24 for that field.
    uint64_t offset;
    // Only a part of the message, which the test searches for in Problem().
    const char* problem;
};

class ChunkCorruption : public testing::TestWithParam<SCorruptionRow> {};

TEST_P(ChunkCorruption, IsRefusedWithAClearError) {
    CChunkFile file;
    file.OpenMemory(GetParam().image, "maps\\zone1.mob");
    try {
        // Inside the try because some rows already fail at the root header, while OpenMemory has
        // to accept each of these images.
        file.NextChunk();
        CChunkStream cursor(&file);
        while (!cursor.IsParentUsedUp()) {
            cursor.NextChunk();
            CTestRecord record(&cursor);
            record.ReadChunks();
        }
        FAIL() << "no error";
    } catch (const CFormatError& e) {
        EXPECT_EQ(e.Source(), "maps\\zone1.mob");
        EXPECT_EQ(e.Offset(), GetParam().offset) << e.what();
        EXPECT_NE(e.Problem().find(GetParam().problem), std::string::npos) << e.what();
    }
}

// Most rows keep the outer sizes sound so that only the intended check can fail. In
// RecordRunsPastRoot the record ends at 32, inside the 32-byte image but beyond the root's end at
// 28. In ListCountCannotFit the count is 0x20000000, and times the 8 bytes of an entry header that
// is 2 to the power 32, which would wrap to 0 in 32-bit arithmetic and seem to fit. In
// ListEntryRunsPastList the entry ends at 40, one byte past its list.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChunkCorruption,
    testing::Values(
        SCorruptionRow{
            "FileShorterThanAHeader", {std::byte{1}, std::byte{2}, std::byte{3}}, 0, "found 3 bytes left in the file"},
        SCorruptionRow{"RootSizeBelowHeader", Chunk(kRoot, 7), 4, "less than its 8-byte header"},
        SCorruptionRow{"RootRunsPastTheFile", Chunk(kRoot, 100, {Chunk(kRecord, 8)}), 4, "runs past the file"},
        SCorruptionRow{"RecordSizeBelowHeader", Chunk(kRoot, 16, {Chunk(kRecord, 0)}), 12,
                       "less than its 8-byte header"},
        SCorruptionRow{"RecordRunsPastRoot",
                       Chunk(kRoot, 28, {Chunk(kRecord, 24, {Chunk(kNumber, 12, {U32(1)})}), U32(0)}), 12,
                       "runs past the enclosing chunk"},
        SCorruptionRow{"FieldRunsPastRecord",
                       Chunk(kRoot, 36, {Chunk(kRecord, 20, {Chunk(kNumber, 16, {U32(1), U32(2)})}), U32(0), U32(0)}),
                       20, "runs past the enclosing chunk"},
        SCorruptionRow{"TrailingBytesTooShortForAHeader",
                       Chunk(kRoot, 32, {Chunk(kRecord, 20, {Chunk(kNumber, 12, {U32(1)})}), U32(0)}), 28,
                       "expected a chunk header"},
        SCorruptionRow{"IntFieldTooShort", Chunk(kRoot, 26, {Chunk(kRecord, 18, {Chunk(kNumber, 10, {Text("ab")})})}),
                       24, "expected a 32-bit integer (4 bytes), found 2 bytes left"},
        SCorruptionRow{"VectorFieldTooShort",
                       Chunk(kRoot, 32, {Chunk(kRecord, 24, {Chunk(kPosition, 16, {U32(0), U32(0)})})}), 24,
                       "expected a vector"},
        SCorruptionRow{"QuaternionFieldTooShort",
                       Chunk(kRoot, 36, {Chunk(kRecord, 28, {Chunk(kOrientation, 20, {U32(0), U32(0), U32(0)})})}), 24,
                       "expected a quaternion"},
        SCorruptionRow{"ListCountCannotFit",
                       Chunk(kRoot, 36, {Chunk(kRecord, 28, {Chunk(kList, 20, {U32(0x20000000), Chunk(kList, 8)})})}),
                       24, "of 536870912 entries cannot fit in the 8 bytes"},
        SCorruptionRow{
            "ListEntryRunsPastList",
            Chunk(kRoot, 39, {Chunk(kRecord, 31, {Chunk(kList, 23, {U32(1), Chunk(kList, 12, {Text("abc")})})})}), 32,
            "runs past the enclosing chunk"},
        SCorruptionRow{
            "NestedRecordRunsPastParent",
            Chunk(kRoot, 40, {Chunk(kRecord, 32, {Chunk(kChild, 24, {Chunk(kNumber, 20, {U32(1), U32(2)})})})}), 28,
            "runs past the enclosing chunk"}),
    [](const auto& row) { return std::string(row.param.name); });
