/*
 * Checks CFileRegistry against binary images that CRegistryFileWriter builds in memory or on disk.
 * One group of tests pins the layout, the name hash and the slot chains; another asks the getters
 * for matching, convertible and wrong types. The last group overwrites single fields of a small
 * image and expects a complaint from GetProblem, or defaults, instead of reads beyond the data.
 * Lookup goes from hash to home slot, along the chain of next indices, to a record, first for the
 * section and then for the key inside it. The image must be built before OpenMemory, and a
 * registry that failed to open or was closed still answers with defaults.
 */
#include "core/FileRegistry.h"

#include "core/ByteReader.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// The game rules as tests use them: one key of every type.
CRegistryFileWriter RulesWriter() {
    CRegistryFileWriter writer;
    writer.AddInt("Logic", "Seed", 7);
    writer.AddFloat("Logic", "Ratio", 2.9f);
    // The negative twin of Ratio tells truncation from rounding down: -2.9 becomes -2 by the
    // former and -3 by the latter.
    writer.AddFloat("Logic", "Negative", -2.9f);
    writer.AddString("Logic", "Name", "abcdef");
    writer.AddIntArray("DifficultyLevels", "Attack", {10, 20, 30});
    writer.AddFloatArray("DifficultyLevels", "Absorption", {0.5f, 0.25f});
    writer.AddStringArray("DifficultyLevels", "Labels", {"easy", "", "hard"});
    // An array without elements is present all the same, so its getter must answer differently
    // from one for a missing key.
    writer.AddIntArray("DifficultyLevels", "None", {});
    writer.AddSection("Empty");
    return writer;
}

// Opens a new registry on the rules image for each test. The image is a member declared before the
// registry, so it outlives the registry: members are destroyed in reverse order.
class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        image = RulesWriter().Build();
        // A fatal failure here keeps googletest from running the test body, so no test queries a
        // registry that did not open.
        ASSERT_TRUE(registry.OpenMemory(image));
        EXPECT_EQ(registry.GetProblem(), "");
    }

    std::vector<std::byte> image;
    CFileRegistry registry;
};

// Pins the format the other tests rely on. Section offsets count from the start of the image, key
// offsets from the start of their section record: the header and one slot take 6 + 6 bytes, so the
// section record is at 12, and the key record is at 12 + 11 = 23. With 8 bytes for the key the
// image ends at 31.
TEST(FileRegistryWriterTest, LaysOutASmallImageByteForByte) {
    CRegistryFileWriter writer;
    writer.AddInt("A", "k", 5);
    const std::vector<uint8_t> expected = {
        0xFB, 0x3E, 0xAB, 0x45,             // magic
        0x01, 0x00,                         // one section
        0xFF, 0xFF, 0x0C, 0x00, 0x00, 0x00, // slot: end of chain, record at 12
        0x01, 0x00, 0x01, 0x00, 'A',        // one key, name of 1 byte
        0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x00, // key slot: record 11 bytes into the section
        0x00, 0x01, 0x00, 'k',              // integer, name of 1 byte
        0x05, 0x00, 0x00, 0x00,
    };
    const auto built = writer.Build();
    // The sizes must agree first, since the loop indexes both vectors up to the expected size.
    ASSERT_EQ(built.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::to_integer<uint8_t>(built[i]), expected[i]) << "byte " << i;
}

// The sum ignores order, so anagrams collide. Bytes from 0x80 up count as negative: "\x80" adds
// -128, which wraps to 0xFFFFFF80, and "a\xFF" gives 97 - 1 = 96. Summing them as unsigned would
// put such names into other slots than the writer chose.
TEST(FileRegistryHashTest, SumsLowerCasedCharactersAsSignedBytes) {
    EXPECT_EQ(FileRegistryNameHash(""), 0u);
    EXPECT_EQ(FileRegistryNameHash("Ab"), 97u + 98u);
    EXPECT_EQ(FileRegistryNameHash("ab"), FileRegistryNameHash("AB"));
    EXPECT_EQ(FileRegistryNameHash("\x80"), 0xFFFFFF80u);
    EXPECT_EQ(FileRegistryNameHash("a\xFF"), 96u);
    // Only A..Z fold: the byte 0xC9 is no capital of 0xE9.
    EXPECT_NE(FileRegistryNameHash("\xC9"), FileRegistryNameHash("\xE9"));
}

// One row of the GetInt table; the name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct SIntCase {
    const char* name;
    const char* section;
    const char* key;
    int32_t expected;
};

// Joins the fixture with a parameter interface, so each row runs SetUp and gets its own open
// registry.
class FileRegistryIntTest : public FileRegistryTest, public ::testing::WithParamInterface<SIntCase> {};

TEST_P(FileRegistryIntTest, GetIntConvertsOrFallsBack) {
    const SIntCase& c = GetParam();
    // The default -77 is not stored anywhere in the image, so this answer can come only from the
    // fallback.
    EXPECT_EQ(registry.GetInt(c.section, c.key, -77), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileRegistryIntTest,
                         ::testing::Values(SIntCase{"Integer", "Logic", "Seed", 7},
                                           SIntCase{"RealTruncates", "Logic", "Ratio", 2},
                                           SIntCase{"NegativeRealTruncatesTowardZero", "Logic", "Negative", -2},
                                           SIntCase{"NamesIgnoreCase", "LOGIC", "seed", 7},
                                           SIntCase{"StringGivesDefault", "Logic", "Name", -77},
                                           SIntCase{"IntArrayGivesDefault", "DifficultyLevels", "Attack", -77},
                                           SIntCase{"MissingKey", "Logic", "Nope", -77},
                                           SIntCase{"MissingSection", "Nope", "Seed", -77},
                                           SIntCase{"SectionWithoutKeys", "Empty", "Seed", -77}),
                         [](const auto& row) { return std::string(row.param.name); });

// Integers convert to float, but a string is not parsed and yields the default.
TEST_F(FileRegistryTest, GetFloatReadsRealsAndConvertsIntegers) {
    EXPECT_FLOAT_EQ(registry.GetFloat("Logic", "Ratio", 0), 2.9f);
    EXPECT_FLOAT_EQ(registry.GetFloat("logic", "SEED", 0), 7.0f);
    EXPECT_FLOAT_EQ(registry.GetFloat("Logic", "Name", 1.5f), 1.5f);
}

// 3e9 lies above INT32_MAX, about 2.147e9, and NaN has no integer value at all. A plain C++ cast
// is undefined for these, so the getter must settle the result itself: INT32_MIN, the value x86
// conversions produce. The default of 0 shows that this is a converted value and not the fallback.
TEST(FileRegistryConversionTest, RealsOutsideTheIntegerRangeGiveTheIndefiniteInteger) {
    CRegistryFileWriter writer;
    writer.AddFloat("S", "big", 3e9f);
    writer.AddFloat("S", "small", -3e9f);
    writer.AddFloat("S", "nan", std::numeric_limits<float>::quiet_NaN());
    const auto image = writer.Build();
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    for (const char* key : {"big", "small", "nan"})
        EXPECT_EQ(registry.GetInt("S", key, 0), INT32_MIN) << key;
}

// The count returned leaves out the terminator, which always gets a place: four chars hold "abc",
// and a span of one holds just the terminator and returns 0. The default is cut in the same way as
// a stored value.
TEST_F(FileRegistryTest, StringsComeWholeOrCutToTheBuffer) {
    EXPECT_EQ(registry.GetString("Logic", "Name", "x"), "abcdef");
    EXPECT_EQ(registry.GetString("Logic", "Seed", "x"), "x");

    char buffer[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(registry.GetStringBuffer("Logic", "Name", buffer, "def"), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(registry.GetStringBuffer("Logic", "Missing", buffer, "default"), 3);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(registry.GetStringBuffer("Logic", "Name", std::span<char>(buffer, 1), "def"), 0);
    EXPECT_STREQ(buffer, "");
}

// A single value reads as an array of one element. The targets are reused from call to call, so
// going from three elements to one also shows that old contents are replaced and not appended to.
TEST_F(FileRegistryTest, ArrayGettersReadArraysAndSingleValues) {
    CAlignedArray<int32_t> ints;
    ASSERT_EQ(registry.GetIntArray("DifficultyLevels", "Attack", ints), 1);
    ASSERT_EQ(ints.GetSize(), 3);
    EXPECT_EQ(ints[0], 10);
    EXPECT_EQ(ints[2], 30);

    ASSERT_EQ(registry.GetIntArray("Logic", "Seed", ints), 1);
    ASSERT_EQ(ints.GetSize(), 1);
    EXPECT_EQ(ints[0], 7);

    CAlignedArray<float> reals;
    ASSERT_EQ(registry.GetFloatArray("difficultylevels", "absorption", reals), 1);
    ASSERT_EQ(reals.GetSize(), 2);
    EXPECT_FLOAT_EQ(reals[1], 0.25f);
    ASSERT_EQ(registry.GetFloatArray("Logic", "Ratio", reals), 1);
    ASSERT_EQ(reals.GetSize(), 1);
    EXPECT_FLOAT_EQ(reals[0], 2.9f);

    std::vector<std::string> texts{"stale"};
    ASSERT_EQ(registry.GetStringArray("DifficultyLevels", "Labels", texts), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"easy", "", "hard"}));
    ASSERT_EQ(registry.GetStringArray("Logic", "Name", texts), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"abcdef"}));
}

// The return value tells an empty array (1) from a miss or a wrong type (0); size and capacity are
// 0 in both cases, so a caller who needs the difference must look at the return value.
TEST_F(FileRegistryTest, ArrayGettersEmptyTheTargetOnMissOrWrongType) {
    // A row holds the call itself, so one loop can check different keys with the same
    // expectations.
    struct SRow {
        const char* name;
        std::function<int(CAlignedArray<int32_t>&)> call;
        int expected;
    };
    const SRow rows[] = {
        {"empty array", [&](auto& a) { return registry.GetIntArray("DifficultyLevels", "None", a); }, 1},
        {"missing key", [&](auto& a) { return registry.GetIntArray("Logic", "Missing", a); }, 0},
        {"real is not an integer", [&](auto& a) { return registry.GetIntArray("Logic", "Ratio", a); }, 0},
        {"real array", [&](auto& a) { return registry.GetIntArray("DifficultyLevels", "Absorption", a); }, 0},
    };
    for (const auto& row : rows) {
        // Each row starts with five elements of its own, so the emptiness checked below is the
        // getter's doing and not left over from the row before.
        CAlignedArray<int32_t> target;
        target.SetSize(5);
        EXPECT_EQ(row.call(target), row.expected) << row.name;
        EXPECT_EQ(target.GetSize(), 0) << row.name;
        EXPECT_EQ(target.GetCapacity(), 0) << row.name;
    }

    std::vector<std::string> texts{"stale"};
    EXPECT_EQ(registry.GetStringArray("Logic", "Seed", texts), 0);
    EXPECT_TRUE(texts.empty());
}

TEST_F(FileRegistryTest, ArrayGettersGrowTheTargetByItsOwnRule) {
    CAlignedArray<int32_t> target;
    target.SetSize(2);
    ASSERT_EQ(registry.GetIntArray("DifficultyLevels", "Attack", target), 1);
    // The needed size is 3, but growing from 2 goes to 6; a getter that allocated exactly the
    // element count would fail here.
    EXPECT_EQ(target.GetCapacity(), 6); // 2 + at least 4
}

// Stresses chains at both levels. The letters a to h sum to 804, so all 40 section names have home
// slot 804 % 40 = 4 and 39 of them must be found by following next indices.
TEST(FileRegistryLayoutTest, EveryNameIsFoundAmongManyCollisions) {
    // Anagrams share a hash, so the tables are full of merged chains.
    CRegistryFileWriter writer;
    std::vector<std::string> sections;
    const std::string letters = "abcdefgh";
    // Section s is the s-th permutation after the sorted one. Eight distinct letters allow 40320,
    // so the 40 names differ.
    for (int s = 0; s < 40; ++s) {
        std::string name = letters;
        for (int i = 0; i < s; ++i)
            std::next_permutation(name.begin(), name.end());
        sections.push_back(name);
        // The units digit comes first, so k = 12 gives "k21" and k = 21 gives "k12", with equal
        // sums. 0xE9 counts as -23, so a key hashes to 180 plus its digit sum; those sums run from
        // 0 to 14, leaving 15 hashes for 60 keys.
        for (int k = 0; k < 60; ++k)
            writer.AddInt(name, "k" + std::to_string(k % 10) + std::to_string(k / 10) + "\xE9", s * 1000 + k);
    }
    const auto image = writer.Build();
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    EXPECT_EQ(registry.GetProblem(), "");
    // Lookup uses a capital K, so case folding has to work in the hash and in the name comparison.
    // The value s * 1000 + k is unique for each pair, and a hit on the wrong record would show.
    for (int s = 0; s < 40; ++s)
        for (int k = 0; k < 60; ++k)
            ASSERT_EQ(registry.GetInt(sections[s], "K" + std::to_string(k % 10) + std::to_string(k / 10) + "\xE9", -1),
                      s * 1000 + k);
}

// The order follows hash modulo slot count and not the order of adding. The earlier content of the
// vector is dropped.
TEST(FileRegistryLayoutTest, GetSectionsListsNamesInSlotOrder) {
    CRegistryFileWriter writer;
    writer.AddSection("a"); // hash 97, slot 1 of 2
    writer.AddSection("b"); // hash 98, slot 0 of 2
    const auto image = writer.Build();
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(registry.GetSections(names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
}

// Magic and a zero count make 6 bytes. With no slots there is no modulus to take for a home slot,
// so the lookup has to answer before computing one.
TEST(FileRegistryLayoutTest, NoSectionsFindsNothing) {
    const auto image = CRegistryFileWriter().Build();
    ASSERT_EQ(image.size(), 6u);
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    std::vector<std::string> names{"stale"};
    registry.GetSections(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(registry.GetInt("Logic", "Seed", 3), 3);
}

TEST(FileRegistryFileTest, OpensAGamePathAndRefusesOtherFiles) {
    CTempDir dir;
    std::filesystem::create_directories(dir.Path() / "Config");
    RulesWriter().WriteFile(dir.Path() / "Config" / "ai.reg");
    const auto bad = dir.WriteFile("notes.reg", "REGEDIT4\n");

    CFileRegistry registry;
    // The path differs from the one on disk in its backslash and in case, and must still lead to
    // Config/ai.reg.
    ASSERT_TRUE(registry.Open((dir.Path() / "config\\AI.reg").string()));
    EXPECT_EQ(registry.GetInt("Logic", "Seed", 0), 7);
    registry.Close();
    EXPECT_FALSE(registry.IsOpen());
    // After Close the stored 7 is gone and the default comes back, without any error to handle.
    EXPECT_EQ(registry.GetInt("Logic", "Seed", 0), 0);

    // A text export starts with REGEDIT4 and not with the binary magic. A refused or missing file
    // leaves the registry closed, with the file name in the problem text.
    EXPECT_FALSE(registry.Open(bad.string()));
    EXPECT_NE(registry.GetProblem().find("notes.reg"), std::string::npos);
    EXPECT_NE(registry.GetProblem().find("not a registry file"), std::string::npos);
    EXPECT_FALSE(registry.Open((dir.Path() / "missing.reg").string()));
    EXPECT_NE(registry.GetProblem().find("missing.reg"), std::string::npos);
    EXPECT_FALSE(registry.IsOpen());
}

// ---- Damaged images ----------------------------------------------------------

// Offsets inside the image of a small registry: one section "S" with the keys
// "i" (integer), "s" (string "hello"), "a" (string array "xy", "z").
struct SSmallImage {
    std::vector<std::byte> bytes;
    // The four magic bytes and the two-byte section count come before the first slot.
    size_t sectionSlot = 6;   // next-index at +0, record offset at +2
    size_t sectionRecord = 0; // K at +0, L at +2
    size_t keySlots = 0;      // three slots of 6 bytes
    // Finds a key record by the first letter of its name, trying all slots because the hash
    // decides where a key sits. The slot's offset at +2 counts from the section record, and the
    // name starts at +3, after one type byte and two length bytes. It follows the offsets
    // unchecked, so it must run while the key slots are intact; SIZE_MAX means no such name.
    size_t KeyRecord(const std::string& name) const {
        for (size_t k = 0; k < 3; ++k) {
            const size_t at = sectionRecord + bytes::LoadU32(bytes.data() + keySlots + 6 * k + 2);
            if (static_cast<char>(bytes[at + 3]) == name[0])
                return at;
        }
        return SIZE_MAX;
    }
};

// Builds the image and derives the offsets from it: the section record's offset is at 6 + 2 = 8,
// and the key slots follow the record's two 16-bit counts and the one-byte name "S". Another
// section name length would need another constant here.
SSmallImage SmallImage() {
    CRegistryFileWriter writer;
    writer.AddInt("S", "i", 42);
    writer.AddString("S", "s", "hello");
    writer.AddStringArray("S", "a", {"xy", "z"});
    SSmallImage image;
    image.bytes = writer.Build();
    image.sectionRecord = bytes::LoadU32(image.bytes.data() + 8);
    image.keySlots = image.sectionRecord + 4 + 1;
    return image;
}

// Overwrites a field in place and leaves the image's size alone; there is no bounds check, so two
// bytes must exist at that offset.
void PutU16(std::vector<std::byte>& b, size_t at, uint16_t v) {
    bytes::StoreU16(b.data() + at, v);
}
void PutU32(std::vector<std::byte>& b, size_t at, uint32_t v) {
    bytes::StoreU32(b.data() + at, v);
}

// One way to damage the image and what should follow. opens tells whether OpenMemory still
// succeeds despite the damage. An empty problem matches any text, because find("") returns 0, so
// such a row checks just that the calls come to an end.
struct SCorruption {
    const char* name;
    std::function<void(SSmallImage&)> damage;
    bool opens;
    const char* problem; // part of the complaint
};

class FileRegistryCorruptionTest : public ::testing::TestWithParam<SCorruption> {};

TEST_P(FileRegistryCorruptionTest, ComplainsAndNeverReadsOutsideTheImage) {
    const SCorruption& c = GetParam();
    SSmallImage image = SmallImage();
    c.damage(image);
    // A copy of exactly the damaged size, so the sanitizers see any overrun.
    std::vector<std::byte> exact(image.bytes);

    CFileRegistry registry;
    EXPECT_EQ(registry.OpenMemory(exact), c.opens);
    EXPECT_NE(registry.GetProblem().find(c.problem), std::string::npos) << registry.GetProblem();

    // The answers are dropped on purpose: these calls matter for staying inside the image and for
    // returning. Each getter meets each key, fitting type or not, and they also run where the open
    // was refused.
    std::vector<std::string> names;
    registry.GetSections(names);
    CAlignedArray<int32_t> ints;
    CAlignedArray<float> reals;
    std::vector<std::string> texts;
    char buffer[8];
    for (const char* key : {"i", "s", "a", "missing"}) {
        registry.GetInt("S", key, 0);
        registry.GetFloat("S", key, 0);
        registry.GetString("S", key, "");
        registry.GetStringBuffer("S", key, buffer, "");
        registry.GetIntArray("S", key, ints);
        registry.GetFloatArray("S", key, reals);
        registry.GetStringArray("S", key, texts);
    }
}

// Damage to the magic or the section count refuses the whole image; the rows after those four open
// and complain about the damaged part. 0xFFFFFFF0 read as a signed offset is -16, and type 0x33 is
// reported as 51. In the self-loop row "missing" hashes to 762, and 762 % 3 = 0 starts its search
// in the very slot that points to itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileRegistryCorruptionTest,
    ::testing::Values(
        SCorruption{"WrongMagic", [](auto& im) { im.bytes[0] = std::byte{0}; }, false, "not a registry file"},
        SCorruption{"CutInsideTheMagic", [](auto& im) { im.bytes.resize(3); }, false, "not a registry file"},
        SCorruption{"CutBeforeTheSectionCount", [](auto& im) { im.bytes.resize(5); }, false,
                    "section count runs past the end"},
        SCorruption{"SectionCountTooLarge", [](auto& im) { PutU16(im.bytes, 4, 5000); }, false,
                    "table of 5000 section slots"},
        SCorruption{"SectionOffsetNegative", [](auto& im) { PutU32(im.bytes, im.sectionSlot + 2, 0xFFFFFFF0u); }, true,
                    "section slot 0 (record at offset -16): record lies outside"},
        SCorruption{"SectionOffsetBeyondTheEnd", [](auto& im) { PutU32(im.bytes, im.sectionSlot + 2, 100000); }, true,
                    "record lies outside the data"},
        SCorruption{"SectionNameTooLong", [](auto& im) { PutU16(im.bytes, im.sectionRecord + 2, 60000); }, true,
                    "name of 60000 bytes runs past the end"},
        SCorruption{"KeyCountTooLarge", [](auto& im) { PutU16(im.bytes, im.sectionRecord, 60000); }, true,
                    "table of 60000 key slots runs past the end"},
        SCorruption{"SectionChainIndexOutOfRange", [](auto& im) { PutU16(im.bytes, im.sectionSlot, 7); }, true,
                    "next index 7 lies beyond the 1 slots"},
        SCorruption{"KeyChainLoopsOnItself", [](auto& im) { PutU16(im.bytes, im.keySlots, 0); }, true, ""},
        SCorruption{"KeyChainIndexOutOfRange", [](auto& im) { PutU16(im.bytes, im.keySlots + 6, 3); }, true,
                    "next index 3 lies beyond the 3 slots"},
        SCorruption{"KeyOffsetBeyondTheEnd", [](auto& im) { PutU32(im.bytes, im.keySlots + 2, 0x7FFFFFFF); }, true,
                    "key slot 0"},
        SCorruption{"KeyNameTooLong", [](auto& im) { PutU16(im.bytes, im.KeyRecord("s") + 1, 40000); }, true,
                    "name of 40000 bytes"},
        SCorruption{"StringLengthTooLong", [](auto& im) { PutU16(im.bytes, im.KeyRecord("s") + 4, 999); }, true,
                    "key \"s\": string of 999 bytes runs past the end"},
        SCorruption{"ArrayCountTooLarge",
                    [](auto& im) {
                        // Type 0 with 0x80 set is an array of integers, so the two bytes at +4,
                        // until now part of the value 42, become the element count. 65535 elements
                        // of 4 bytes would need 262140.
                        im.bytes[im.KeyRecord("i")] = std::byte{0x80};
                        PutU16(im.bytes, im.KeyRecord("i") + 4, 65535);
                    },
                    true, "array of 65535 values runs past the end"},
        SCorruption{"InnerStringTooLong", [](auto& im) { PutU16(im.bytes, im.KeyRecord("a") + 6, 5000); }, true,
                    "key \"a\": string 0 of 2 runs past the end"},
        SCorruption{"UnknownType", [](auto& im) { im.bytes[im.KeyRecord("i")] = std::byte{0x33}; }, true,
                    "unknown type 51"},
        SCorruption{"CutInTheLastValue", [](auto& im) { im.bytes.resize(im.bytes.size() - 1); }, true,
                    "runs past the end"}),
    [](const auto& row) { return std::string(row.param.name); });

// Damage in one key must not spread: "s" gives its default because its length runs past the end,
// while "i" in the same section is still read.
TEST(FileRegistryDamageTest, UndamagedKeysStillAnswerBesideADamagedOne) {
    SSmallImage image = SmallImage();
    PutU16(image.bytes, image.KeyRecord("s") + 4, 999);
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image.bytes));
    EXPECT_EQ(registry.GetString("S", "s", "def"), "def");
    EXPECT_EQ(registry.GetInt("S", "i", 0), 42);
}

TEST(FileRegistryDamageTest, AChainLoopEndsTheSearch) {
    // "ab" and "ba" share home slot 1 of 2: "ab" sits there, "ba" in slot 0 at
    // the end of the chain. Pointing slot 0 back to slot 1 closes a loop.
    CRegistryFileWriter writer;
    writer.AddSection("ab");
    writer.AddSection("ba");
    auto image = writer.Build();
    // Slot 0 is at offset 6 and slot 1 at 12. These two checks confirm the chain 1, 0, end before
    // it is altered; if the writer placed the names differently, the patch below would not make a
    // loop.
    ASSERT_EQ(bytes::LoadU16(image.data() + 6), 0xFFFF);
    ASSERT_EQ(bytes::LoadU16(image.data() + 12), 0);
    PutU16(image, 6, 1);
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    // "c" hashes to 99 and so enters the loop at slot 1 without matching either name; a search
    // that waits for the end mark would never return.
    ASSERT_EQ(FileRegistryNameHash("c") % 2, 1u);
    EXPECT_EQ(registry.GetInt("c", "k", 9), 9);
}

} // namespace
