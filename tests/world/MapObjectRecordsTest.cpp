/*
 * Checks how the records of a zone file are read and written, working on file images in memory.
 * Images come from two sources: the records' own writers, which prove that a round trip loses
 * nothing, and chunks assembled by hand, which reach layouts, duplicates and damage the writers do
 * not produce. Either way a reader steps into the root chunk, the id of the first chunk inside it
 * selects the record class, and that record reads its fields. Players table, environment and
 * script are read straight from the cursor. Damaged images must end in a format error that names
 * the file.
 */
#include "world/MapObjectRecords.h"

#include "core/ByteReader.h"
#include "core/ChunkFile.h"
#include "core/Descrambler.h"
#include "core/FormatError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
// Written images and hand-made ones share this root id, so SReader can open both in the same way.
constexpr uint32_t kRoot = 0x4D4F4230;

// A file image whose root chunk holds what `fill` writes through a context
// enclosed by it.
Bytes WriteImage(const std::function<void(CChunkStream&)>& fill) {
    CChunkFile file;
    file.CreateInMemory("zone.mob");
    file.BeginChunk(kRoot);
    // Created while the root chunk is open, so whatever `fill` writes through it is nested in the
    // root. The root has to be closed before the image is taken, as its size is known only then.
    CChunkStream context(&file);
    fill(context);
    file.EndChunk();
    return file.GetImage();
}

// The record is attached to a context that lives only inside WriteImage, so the parent is cleared
// again before that context goes away. Writing therefore changes the record for a moment, which is
// why it is not passed as const.
Bytes WriteRecord(CMobRecord& record) {
    return WriteImage([&](CChunkStream& c) {
        record.SetParent(&c);
        record.Write();
        record.SetParent(nullptr);
    });
}

// Opens an image and stands a cursor on the first chunk inside the root.
struct SReader {
    // Two steps are needed: the first moves the file onto the root chunk, the second moves the
    // cursor onto the first chunk within it. Tests can ask for the chunk id right after
    // construction.
    explicit SReader(const Bytes& image) {
        file.OpenMemory(image, "zone.mob");
        file.NextChunk();
        cursor.NextChunk();
    }
    // Must stay declared before `cursor`, which is initialised with its address and is destroyed
    // first.
    CChunkFile file;
    CChunkStream cursor{&file};
};

// Reads the first record of an image through the class of its chunk id.
std::unique_ptr<CMobRecord> ReadRecord(const Bytes& image) {
    // The reader is local, so the record's parent is cleared before returning; otherwise it would
    // point to a dead cursor. For an unknown chunk id the result is null, and callers check it
    // directly or through As.
    SReader reader(image);
    auto record = CreateMobRecord(reader.cursor.GetChunkId(), &reader.cursor);
    if (record) {
        record->ReadChunks();
        record->SetParent(nullptr);
    }
    return record;
}

// Hand-made chunks for layouts the writers never produce.
Bytes Raw(uint32_t id, uint32_t size, std::initializer_list<Bytes> parts = {}) {
    // Writes the size exactly as given, without comparing it with the parts. This lets a
    // corruption row lie about it, for instance claiming 400 bytes for a field that holds 4.
    CByteWriter w;
    w.U32(id);
    w.U32(size);
    for (const Bytes& part : parts)
        w.Bytes(part);
    return w.Buffer();
}

Bytes Chunk(uint32_t id, std::initializer_list<Bytes> parts = {}) {
    // A chunk's size counts its own 8-byte header, so a chunk around one U32 is 12 bytes long.
    // Because nested chunks are passed as finished byte strings, sizes come out right from the
    // inside outwards.
    size_t size = 8;
    for (const Bytes& part : parts)
        size += part.size();
    return Raw(id, static_cast<uint32_t>(size), parts);
}

Bytes U32(uint32_t v) {
    CByteWriter w;
    w.U32(v);
    return w.Buffer();
}

// Stores the bit pattern of the float, not its value converted to an integer: 1.0f becomes
// 0x3F800000.
Bytes F32(float v) {
    return U32(std::bit_cast<uint32_t>(v));
}

Bytes U8(uint8_t v) {
    return {std::byte{v}};
}

Bytes Zeros(size_t n) {
    return Bytes(n, std::byte{0});
}

Bytes Image(std::initializer_list<Bytes> chunks) {
    return Chunk(kRoot, chunks);
}

// A null record also lands in the throw, since a dynamic_cast of null gives null. The exception
// fails the test with a message where a plain cast would crash or read the wrong class.
template <typename T> T& As(const std::unique_ptr<CMobRecord>& record) {
    auto* typed = dynamic_cast<T*>(record.get());
    if (!typed)
        throw std::runtime_error("record of the wrong class");
    return *typed;
}

// ---- every record kind round-trips through its writer

void FillObject(CMobObjectRecord& r) {
    // The values are picked to differ from the defaults where it matters: `visible` is false
    // because it starts as true. Player 31 is the last one with a table index, and the empty
    // strings check that an empty text survives, also in the middle of a list.
    r.key = 4711;
    r.position = {1.5f, -2.25f, 30.0f};
    r.orientation = {0.5f, 0.5f, -0.5f, 0.5f};
    r.firstText = "first";
    r.secondText = "";
    r.name = "gate keeper";
    r.kindCode = 1234;
    r.modelName = "bld\\tower";
    r.prototypeName = "tower_small";
    r.number = 77;
    r.morphParams = {0.1f, 0.2f, 0.3f};
    r.active = true;
    r.visible = false;
    r.player = 31;
    r.companionTextA = "A text";
    r.companionTextB = "B text";
    r.companionTexts = {"one", "", "three"};
}

// The seed also sets the size of the route: seed 0 gives an empty one, seed 4 gives four points
// with 1, 2, 3 and 4 items. So the five sets of a unit all differ, and mixing them up would be
// noticed.
CPointSet MakePointSet(int seed) {
    CPointSet set;
    set.type = 3 + seed;
    // Above 127, like the alert mode of 255 below, so a byte read as signed would come back
    // negative and fail the comparison.
    set.cyclic = 200;
    set.flags = CPointSet::kFlagStayActive;
    set.radius = 1.25f * static_cast<float>(seed);
    set.alarmDelay = 1234567; // kept as a real, still exact
    set.alarmNumber = 17;
    set.reactToAlarm = 1;
    set.helpRadius = 9.5f;
    set.alertMode = 255;
    set.reactionSet = seed % 4;
    for (int p = 0; p < seed; ++p) {
        CPointSet::SRouteNode point;
        point.position = {static_cast<float>(p), 2.0f, -1.0f};
        // Point p gets p + 1 items. Their durations run down from -300, which is negative and too
        // large for one byte, so both a lost sign and a lost upper byte would show.
        for (int i = 0; i <= p; ++i)
            point.items.push_back({{0.5f, static_cast<float>(i), 3.0f}, 0.75f, static_cast<int16_t>(-300 - i), 250});
        set.route.push_back(point);
    }
    return set;
}

struct SRoundTripRow {
    const char* name;
    // Functions rather than finished records: every test makes its own, because writing needs a
    // record it may modify.
    std::function<std::unique_ptr<CMobRecord>()> make;
    std::function<void(const CMobRecord& written, const std::unique_ptr<CMobRecord>& read)> check;
};

// Looks at only one component of the position and of the orientation. The rest is covered by the
// byte comparison of the rewritten image, while this check gives a readable message naming the
// field.
void CheckObjectFields(const CMobObjectRecord& w, const CMobObjectRecord& r) {
    EXPECT_EQ(r.key, w.key);
    EXPECT_EQ(r.position.y, w.position.y);
    EXPECT_EQ(r.orientation.x, w.orientation.x);
    EXPECT_EQ(r.firstText, w.firstText);
    EXPECT_EQ(r.secondText, w.secondText);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.kindCode, w.kindCode);
    EXPECT_EQ(r.modelName, w.modelName);
    EXPECT_EQ(r.prototypeName, w.prototypeName);
    EXPECT_EQ(r.number, w.number);
    EXPECT_EQ(r.morphParams, w.morphParams);
    EXPECT_EQ(r.active, w.active);
    EXPECT_EQ(r.visible, w.visible);
    EXPECT_EQ(r.player, w.player);
    EXPECT_EQ(r.companionTextA, w.companionTextA);
    EXPECT_EQ(r.companionTextB, w.companionTextB);
    EXPECT_EQ(r.companionTexts, w.companionTexts);
}

void CheckPointSet(const CPointSet& w, const CPointSet& r) {
    EXPECT_EQ(r.type, w.type);
    EXPECT_EQ(r.cyclic, w.cyclic);
    EXPECT_EQ(r.flags, w.flags);
    EXPECT_EQ(r.radius, w.radius);
    EXPECT_EQ(r.alarmDelay, w.alarmDelay);
    EXPECT_EQ(r.alarmNumber, w.alarmNumber);
    EXPECT_EQ(r.reactToAlarm, w.reactToAlarm);
    EXPECT_EQ(r.helpRadius, w.helpRadius);
    EXPECT_EQ(r.alertMode, w.alertMode);
    EXPECT_EQ(r.reactionSet, w.reactionSet);
    // MakePointSet does not set an anchor, so this compares what the writer put there, namely the
    // position of the record.
    EXPECT_EQ(r.anchor.x, w.anchor.x);
    // The assertion leaves this helper when the sizes differ, which keeps the loops below from
    // indexing past the shorter route. The same holds for the items of each point.
    ASSERT_EQ(r.route.size(), w.route.size());
    for (size_t p = 0; p < w.route.size(); ++p) {
        EXPECT_EQ(r.route[p].position.x, w.route[p].position.x);
        ASSERT_EQ(r.route[p].items.size(), w.route[p].items.size());
        for (size_t i = 0; i < w.route[p].items.size(); ++i) {
            const CPointSet::SRouteItem& a = w.route[p].items[i];
            const CPointSet::SRouteItem& b = r.route[p].items[i];
            EXPECT_EQ(b.lookAt.y, a.lookAt.y);
            EXPECT_EQ(b.turnRate, a.turnRate);
            EXPECT_EQ(b.duration, a.duration);
            EXPECT_EQ(b.flags, a.flags);
        }
    }
}

// One row for each record class that CreateMobRecord can make. Classes derived from the object
// record fill the shared fields through FillObject first and then add their own, so a fault in the
// shared part shows up in several rows. Lists in a row are given different lengths where they
// could be confused: the trap has two areas but three target points.
const SRoundTripRow kRoundTripRows[] = {
    {"Object",
     [] {
         auto r = std::make_unique<CMobObjectRecord>();
         FillObject(*r);
         return r;
     },
     [](const CMobRecord& w, const std::unique_ptr<CMobRecord>& r) {
         CheckObjectFields(static_cast<const CMobObjectRecord&>(w), As<CMobObjectRecord>(r));
     }},
    {"Torch",
     [] {
         auto r = std::make_unique<CMobTorchRecord>();
         FillObject(*r);
         r->fireSize = 1.75f;
         r->fireOffset = {0.0f, 0.25f, 1.5f};
         r->fireSound = "nature\\fire\\big.wav";
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobTorchRecord&>(wr);
         const auto& r = As<CMobTorchRecord>(rr);
         CheckObjectFields(w, r);
         EXPECT_EQ(r.fireSize, w.fireSize);
         EXPECT_EQ(r.fireOffset.z, w.fireOffset.z);
         EXPECT_EQ(r.fireSound, w.fireSound);
     }},
    {"MagicTrap",
     [] {
         auto r = std::make_unique<CMobMagicTrapRecord>();
         FillObject(*r);
         r->playerMask = 0x0F0F0001;
         r->spellText = "fireball{fire;area}";
         r->areas = {{1.0f, 2.0f, 3.0f}, {-4.0f, 5.0f, 0.5f}};
         r->targetPoints = {{7.0f, 8.0f}, {9.0f, -10.0f}, {0.0f, 0.0f}};
         r->period = 40;
         r->singleTarget = true;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobMagicTrapRecord&>(wr);
         const auto& r = As<CMobMagicTrapRecord>(rr);
         CheckObjectFields(w, r);
         EXPECT_EQ(r.playerMask, w.playerMask);
         EXPECT_EQ(r.spellText, w.spellText);
         ASSERT_EQ(r.areas.size(), 2u);
         EXPECT_EQ(r.areas[1].x, -4.0f);
         EXPECT_EQ(r.areas[1].radius, 0.5f);
         ASSERT_EQ(r.targetPoints.size(), 3u);
         EXPECT_EQ(r.targetPoints[1].y, -10.0f);
         EXPECT_EQ(r.period, 40);
         EXPECT_TRUE(r.singleTarget);
     }},
    {"Lever",
     [] {
         auto r = std::make_unique<CMobLeverRecord>();
         FillObject(*r);
         // The negative key id checks that the middle number keeps its sign.
         r->lock = {7, -123, 4};
         r->leverPosition = 200;
         r->positionCount = 255;
         r->optionA = true;
         r->optionB = false;
         r->cyclic = true;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobLeverRecord&>(wr);
         const auto& r = As<CMobLeverRecord>(rr);
         CheckObjectFields(w, r);
         EXPECT_EQ(r.lock.mask, 7);
         EXPECT_EQ(r.lock.keyId, -123);
         EXPECT_EQ(r.lock.level, 4);
         EXPECT_EQ(r.leverPosition, 200); // a byte widened without sign
         EXPECT_EQ(r.positionCount, 255);
         EXPECT_TRUE(r.optionA);
         EXPECT_FALSE(r.optionB);
         EXPECT_TRUE(r.cyclic);
     }},
    {"Unit",
     [] {
         auto r = std::make_unique<CMobUnitRecord>();
         FillObject(*r);
         // Fills all five slots. More sets than that go to the surplus list, which therefore has
         // to stay empty in this row.
         for (int i = 0; i < 5; ++i)
             r->pointSets[static_cast<size_t>(i)] = MakePointSet(i);
         r->pointSetCount = 5;
         r->unitPrototypeName = "orc_warrior";
         // Gives the bytes 1, 8, 15 and so on. Neighbours always differ, so a block shifted by a
         // byte or cut short cannot pass the comparison.
         for (size_t i = 0; i < r->characteristics.size(); ++i)
             r->characteristics[i] = static_cast<std::byte>(i * 7 + 1);
         r->backpackItems = {"bread", "sword[iron]"};
         r->quickItems = {"potion_heal"};
         r->spells = {"heal{life}", "shield{earth;ward}"};
         r->weapons = {"axe[steel]"};
         r->armour = {"helmet", "boots", "mail[bronze]"};
         r->applyCharacteristics = 1;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobUnitRecord&>(wr);
         const auto& r = As<CMobUnitRecord>(rr);
         CheckObjectFields(w, r);
         EXPECT_EQ(r.pointSetCount, 5);
         for (size_t i = 0; i < 5; ++i) {
             SCOPED_TRACE(i);
             CheckPointSet(w.pointSets[i], r.pointSets[i]);
             // The writer anchors every point set at the record's position.
             EXPECT_EQ(r.pointSets[i].anchor.x, w.position.x);
             EXPECT_EQ(r.pointSets[i].anchor.z, w.position.z);
         }
         EXPECT_TRUE(r.surplusPointSets.empty());
         EXPECT_EQ(r.unitPrototypeName, w.unitPrototypeName);
         EXPECT_EQ(r.characteristics, w.characteristics);
         EXPECT_EQ(r.backpackItems, w.backpackItems);
         EXPECT_EQ(r.quickItems, w.quickItems);
         EXPECT_EQ(r.spells, w.spells);
         EXPECT_EQ(r.weapons, w.weapons);
         EXPECT_EQ(r.armour, w.armour);
         EXPECT_EQ(r.applyCharacteristics, 1);
     }},
    {"Light",
     [] {
         auto r = std::make_unique<CMobLightRecord>();
         r->key = 12;
         r->position = {3.0f, 4.0f, 5.0f};
         r->firstText = "lamp";
         r->secondText = "red";
         r->colour = {0.25f, 0.5f, 0.75f};
         r->lightFlag = false;
         r->range = 22.5f;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobLightRecord&>(wr);
         const auto& r = As<CMobLightRecord>(rr);
         EXPECT_EQ(r.key, 12);
         EXPECT_EQ(r.position.z, 5.0f);
         EXPECT_EQ(r.firstText, w.firstText);
         EXPECT_EQ(r.secondText, w.secondText);
         EXPECT_EQ(r.colour.y, 0.5f);
         EXPECT_FALSE(r.lightFlag);
         EXPECT_EQ(r.range, 22.5f);
     }},
    {"Sound",
     [] {
         auto r = std::make_unique<CMobSoundRecord>();
         r->key = 13;
         r->position = {-3.0f, 4.0f, 0.5f};
         r->firstText = "birds";
         r->secondText = "forest";
         r->soundFiles = {"nature\\bird1.wav", "nature\\bird2.wav", "nature\\bird3.wav"};
         r->minimumRadius = 4;
         r->maximumRadius = 40;
         r->firstInterval = 100;
         r->secondInterval = 9000;
         r->ambient = true;
         r->secondFlag = true;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobSoundRecord&>(wr);
         const auto& r = As<CMobSoundRecord>(rr);
         EXPECT_EQ(r.key, 13);
         EXPECT_EQ(r.position.x, -3.0f);
         EXPECT_EQ(r.firstText, w.firstText);
         EXPECT_EQ(r.secondText, w.secondText);
         EXPECT_EQ(r.soundFiles, w.soundFiles);
         EXPECT_EQ(r.minimumRadius, 4);
         EXPECT_EQ(r.maximumRadius, 40);
         EXPECT_EQ(r.firstInterval, 100);
         EXPECT_EQ(r.secondInterval, 9000);
         EXPECT_TRUE(r.ambient);
         EXPECT_TRUE(r.secondFlag);
     }},
    {"ParticleSource",
     [] {
         auto r = std::make_unique<CMobParticleSourceRecord>();
         r->key = 14;
         r->position = {1.0f, 1.0f, 2.0f};
         r->firstText = "smoke first";
         r->secondText = "smoke second";
         r->particleKind = 8200;
         r->scale = 2.5f;
         return r;
     },
     [](const CMobRecord& wr, const std::unique_ptr<CMobRecord>& rr) {
         const auto& w = static_cast<const CMobParticleSourceRecord&>(wr);
         const auto& r = As<CMobParticleSourceRecord>(rr);
         EXPECT_EQ(r.key, 14);
         EXPECT_EQ(r.position.z, 2.0f);
         // First and second text travel in swapped chunk ids; they must not swap.
         EXPECT_EQ(r.firstText, w.firstText);
         EXPECT_EQ(r.secondText, w.secondText);
         EXPECT_EQ(r.particleKind, 8200);
         EXPECT_EQ(r.scale, 2.5f);
     }},
};

class MobRecordRoundTrip : public ::testing::TestWithParam<SRoundTripRow> {};

// Compares in two ways. The row's own check names the field that was lost; rewriting the record
// that was read and comparing whole images also catches fields the check leaves out, as well as a
// change in chunk order.
TEST_P(MobRecordRoundTrip, ReadsBackTheWrittenFieldsAndRewritesTheSameBytes) {
    const SRoundTripRow& row = GetParam();
    auto written = row.make();
    const Bytes image = WriteRecord(*written);

    auto read = ReadRecord(image);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->typeCode, written->typeCode);
    row.check(*written, read);

    // Every stored field survives: writing what was read gives the same file.
    EXPECT_EQ(WriteRecord(*read), image);
    // And the row really leaves the defaults, so the comparison means something.
    auto defaults = CreateMobRecord(SReader(image).cursor.GetChunkId(), nullptr);
    ASSERT_TRUE(defaults);
    EXPECT_NE(WriteRecord(*defaults), image);
}

// The row name becomes part of the test name, so it must be unique and may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllKinds, MobRecordRoundTrip, ::testing::ValuesIn(kRoundTripRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A "-1" is not an error text: these classes show their `number`, which starts at -1, and the last
// check shows 42 after setting it. The trap is derived from the object record as well but shows a
// fixed name. An unknown chunk id gives null and not a generic record.
TEST(MobRecords, TypeCodesAndDisplayNames) {
    struct SRow {
        uint32_t chunkId;
        int32_t typeCode;
        const char* displayName;
    };
    const SRow rows[] = {
        {mobchunk::kObjectRecord, 1, "-1"},
        {mobchunk::kLightRecord, 2, "Light"},
        {mobchunk::kSoundRecord, 3, "Sound"},
        {mobchunk::kParticleSourceRecord, 4, "Particle source"},
        {mobchunk::kUnitRecord, 5, "-1"},
        {mobchunk::kTorchRecord, 6, "-1"},
        {mobchunk::kMagicTrapRecord, 7, "MagicTrap"},
        {mobchunk::kLeverRecord, 8, "-1"},
    };
    for (const SRow& row : rows) {
        auto record = CreateMobRecord(row.chunkId, nullptr);
        ASSERT_TRUE(record) << std::hex << row.chunkId;
        EXPECT_EQ(record->typeCode, row.typeCode);
        EXPECT_EQ(record->GetDisplayName(), row.displayName);
    }
    EXPECT_EQ(CreateMobRecord(0xB000, nullptr), nullptr);
    EXPECT_EQ(CMobRecord().GetDisplayName(), "error");
    CMobObjectRecord numbered;
    numbered.number = 42;
    EXPECT_EQ(numbered.GetDisplayName(), "42");
}

TEST(MobRecords, UnknownFieldsLeaveTheDefaults) {
    // Two unknown chunks in a row, one of them with an id close to the real object fields. Both
    // must be skipped by their size so that the cursor lands on the next header; the fields then
    // keep what the constructor gave them.
    auto record = ReadRecord(Image({Chunk(mobchunk::kUnitRecord, {Chunk(0x1234, {U32(5)}), Chunk(0xB0FF, {U8(1)})})}));
    const auto& unit = As<CMobUnitRecord>(record);
    EXPECT_EQ(unit.key, -1);
    EXPECT_EQ(unit.position.x, 0.0f);
    EXPECT_EQ(unit.orientation.w, 1.0f);
    EXPECT_EQ(unit.orientation.x, 0.0f);
    EXPECT_EQ(unit.morphParams, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(unit.visible);
    EXPECT_FALSE(unit.active);
    EXPECT_EQ(unit.modelName, "none");
    EXPECT_EQ(unit.unitPrototypeName, "none");
    EXPECT_TRUE(unit.IsCharacteristicsEmpty());
}

// The file holds the second parameter first, so 0.1, 0.2, 0.3 is read as 0.2, 0.1, 0.3. A round
// trip could not reveal a missing swap, since reader and writer would agree with each other; only
// hand-made bytes can.
TEST(MobRecords, MorphParametersArriveSecondFirstThird) {
    auto record =
        ReadRecord(Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB00C, {F32(0.1f), F32(0.2f), F32(0.3f)})})}));
    EXPECT_EQ(As<CMobObjectRecord>(record).morphParams, (std::array<float, 3>{0.2f, 0.1f, 0.3f}));
}

TEST(MobRecords, FlagBytesTellOneFromNonzero) {
    // Flags "= 1" are false for 2; flags "≠ 0" are true for 2.
    auto object = ReadRecord(Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB013, {U8(2)}), Chunk(0xB014, {U8(2)})})}));
    EXPECT_FALSE(As<CMobObjectRecord>(object).active);
    EXPECT_FALSE(As<CMobObjectRecord>(object).visible);
    auto light = ReadRecord(Image({Chunk(mobchunk::kLightRecord, {Chunk(0xAA06, {U8(2)})})}));
    EXPECT_TRUE(As<CMobLightRecord>(light).lightFlag);
}

TEST(MobRecords, LastOccurrenceOfAFieldWinsAndListsAreReplaced) {
    // A list chunk holds a count followed by one chunk per string, and here list and strings use
    // the same id 0xB00D. A string's length comes from its chunk size, so the single letter has no
    // terminator. The second list must replace the first: appending would give a, b, c instead of
    // just c.
    CByteWriter list1;
    list1.U32(2);
    list1.Bytes(Chunk(0xB00D, {Bytes{std::byte{'a'}}}));
    list1.Bytes(Chunk(0xB00D, {Bytes{std::byte{'b'}}}));
    CByteWriter list2;
    list2.U32(1);
    list2.Bytes(Chunk(0xB00D, {Bytes{std::byte{'c'}}}));
    auto record =
        ReadRecord(Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB002, {U32(5)}), Chunk(0xB00D, {list1.Buffer()}),
                                                          Chunk(0xB002, {U32(9)}), Chunk(0xB00D, {list2.Buffer()})})}));
    EXPECT_EQ(As<CMobObjectRecord>(record).key, 9);
    EXPECT_EQ(As<CMobObjectRecord>(record).companionTexts, (std::vector<std::string>{"c"}));
}

// ---- point sets

struct SModeRow {
    const char* name;
    // Pairs of chunk id and value, written in this order, because the rows also test whether the
    // order matters.
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    int32_t mode;
};

class PointSetMode : public ::testing::TestWithParam<SModeRow> {};

// A nonzero byte in chunk 09 limits the mode to 2, in 08 to 1 and in 01 to 0, and the lowest limit
// wins whichever comes first. Without a direct mode chunk, 09 alone gives 2, and no chunk at all
// gives 0. After a direct mode of 1, chunk 09 leaves it at 1, since 2 would raise it.
TEST_P(PointSetMode, OlderModeBytesOnlyLower) {
    CByteWriter set;
    for (const auto& [id, value] : GetParam().bytes)
        set.Bytes(Chunk(id, {U8(value)}));
    auto record = ReadRecord(Image({Chunk(mobchunk::kUnitRecord, {Chunk(mobchunk::kPointSetRecord, {set.Buffer()})})}));
    const auto& unit = As<CMobUnitRecord>(record);
    EXPECT_EQ(unit.pointSetCount, 1);
    EXPECT_EQ(unit.pointSets[0].reactionSet, GetParam().mode);
}

const SModeRow kModeRows[] = {
    {"NoModeChunk", {}, 0},
    {"Only09", {{0xBBBC0009, 1}}, 2},
    {"Both08And09", {{0xBBBC0008, 1}, {0xBBBC0009, 1}}, 1},
    {"09Then08", {{0xBBBC0009, 1}, {0xBBBC0008, 1}}, 1},
    {"Any01", {{0xBBBC0009, 1}, {0xBBBC0001, 1}}, 0},
    {"ZeroOlderBytesDoNothing", {{0xBBBC0001, 0}, {0xBBBC0008, 0}}, 0},
    {"DirectMode", {{0xBBBC000E, 3}}, 3},
    {"DirectModeLoweredLater", {{0xBBBC000E, 3}, {0xBBBC0009, 1}}, 2},
    {"OlderByteCannotRaise", {{0xBBBC000E, 1}, {0xBBBC0009, 1}}, 1},
};

INSTANTIATE_TEST_SUITE_P(Modes, PointSetMode, ::testing::ValuesIn(kModeRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The flag byte 5 is not copied as a mask: the set ends up with kFlagStayActive alone, just as a
// byte of 1 does in the template test. The two items carry different fields, so this also shows
// that they are appended in order as separate entries.
TEST(MobRecords, PointSetFlagBit3AndPointItems) {
    auto record = ReadRecord(
        Image({Chunk(mobchunk::kUnitRecord,
                     {Chunk(mobchunk::kPointSetRecord,
                            {Chunk(0xBBBC000D, {U8(5)}),
                             Chunk(mobchunk::kPointRecord,
                                   {Chunk(0xBBBD0001, {F32(1), F32(2), F32(3)}),
                                    Chunk(mobchunk::kPointItemRecord,
                                          {Chunk(0xBBBE0002, {U32(0xFFFF8001)}), Chunk(0xBBBE0004, {U8(250)})}),
                                    Chunk(mobchunk::kPointItemRecord, {Chunk(0xBBBE0003, {F32(0.5f)})})})})})}));
    const CPointSet& set = As<CMobUnitRecord>(record).pointSets[0];
    EXPECT_EQ(set.flags, CPointSet::kFlagStayActive);
    ASSERT_EQ(set.route.size(), 1u);
    EXPECT_EQ(set.route[0].position.z, 3.0f);
    ASSERT_EQ(set.route[0].items.size(), 2u);
    // Only the low 16 bits of the stored number count: 0xFFFF8001 becomes 0x8001, which is -32767
    // as a signed 16-bit value.
    EXPECT_EQ(set.route[0].items[0].duration, -32767);
    EXPECT_EQ(set.route[0].items[0].flags, 250);
    EXPECT_EQ(set.route[0].items[1].turnRate, 0.5f);
}

// The point-set chunks are a behaviour template's fields; a sub-record in the
// writer's own order comes back out byte for byte, the alarm delay included
// (its chunk holds the integer's four bytes).
TEST(MobRecords, PointSetChunksAreTheTemplateFieldsAndRewriteExactly) {
    // The order of these chunks is the writer's order and must not be tidied, because the bytes
    // are searched for in the rewritten file below. The three zeros in 0xBBBC0005 are the anchor:
    // they match on rewriting because the unit around the set has no position chunk and so stays
    // at the origin, where the writer anchors it.
    const Bytes set =
        Chunk(mobchunk::kPointSetRecord,
              {Chunk(0xBBBC000B, {U8(2)}), Chunk(0xBBBC000C, {F32(7.5f)}), Chunk(0xBBBC0002, {U8(0)}),
               Chunk(0xBBBC000E, {U8(1)}), Chunk(0xBBBC000D, {U8(1)}), Chunk(0xBBBC0003, {U32(2)}),
               Chunk(0xBBBC0004, {F32(12.0f)}), Chunk(0xBBBC000A, {F32(150.0f)}),
               Chunk(0xBBBC0005, {F32(0), F32(0), F32(0)}), Chunk(0xBBBC0007, {U8(1)}), Chunk(0xBBBC0006, {U8(3)}),
               Chunk(mobchunk::kPointRecord,
                     {Chunk(0xBBBD0001, {F32(4), F32(5), F32(0)}),
                      Chunk(mobchunk::kPointItemRecord,
                            {Chunk(0xBBBE0001, {F32(6), F32(5), F32(0)}), Chunk(0xBBBE0002, {U32(40)}),
                             Chunk(0xBBBE0003, {F32(0.25f)}), Chunk(0xBBBE0004, {U8(1)})})})});
    auto record = ReadRecord(Image({Chunk(mobchunk::kUnitRecord, {set})}));
    const CPointSet& read = As<CMobUnitRecord>(record).pointSets[0];
    EXPECT_EQ(read.alertMode, 2);
    EXPECT_EQ(read.helpRadius, 7.5f);
    EXPECT_EQ(read.cyclic, 0);
    EXPECT_EQ(read.reactionSet, 1);
    EXPECT_EQ(read.flags, CPointSet::kFlagStayActive);
    EXPECT_EQ(read.type, CPointSet::TypePatrol);
    EXPECT_EQ(read.radius, 12.0f);
    // The chunk holds 150 as a 32-bit real, and the field is a whole number of ticks.
    EXPECT_EQ(read.alarmDelay, 150);
    EXPECT_EQ(read.reactToAlarm, 1);
    EXPECT_EQ(read.alarmNumber, 3);
    ASSERT_EQ(read.route.size(), 1u);
    ASSERT_EQ(read.route[0].items.size(), 1u);
    const CPointSet::SRouteItem& item = read.route[0].items[0];
    EXPECT_EQ(item.lookAt.x, 6.0f);
    EXPECT_EQ(item.duration, 40);
    EXPECT_EQ(item.turnRate, 0.25f);
    EXPECT_EQ(item.flags, CPointSet::SRouteItem::kFlagLook);

    const Bytes written = WriteRecord(As<CMobUnitRecord>(record));
    // A search rather than a comparison, since the rewritten unit also contains the fields this
    // image left out.
    EXPECT_NE(std::search(written.begin(), written.end(), set.begin(), set.end()), written.end());

    // Sets the file does not hold are new templates: calm sentries.
    const CPointSet& absent = As<CMobUnitRecord>(record).pointSets[1];
    EXPECT_EQ(absent.type, CPointSet::TypeSentry);
    EXPECT_EQ(absent.alarmDelay, 75);
    EXPECT_EQ(absent.reactToAlarm, 0);
}

// Seven sets with types 100 to 106: the first five fill the array and 105 and 106 go to the
// surplus list, while the count stops at 5. After writing and reading again the surplus is in the
// same order, so a load and save does not drop data the unit has no slot for.
TEST(MobRecords, SixthPointSetIsKeptAsideAndWrittenBack) {
    CByteWriter sets;
    for (uint8_t i = 0; i < 7; ++i)
        sets.Bytes(Chunk(mobchunk::kPointSetRecord, {Chunk(0xBBBC0003, {U32(100u + i)})}));
    auto record = ReadRecord(Image({Chunk(mobchunk::kUnitRecord, {sets.Buffer()})}));
    auto& unit = As<CMobUnitRecord>(record);
    EXPECT_EQ(unit.pointSetCount, 5);
    EXPECT_EQ(unit.pointSets[4].type, 104);
    ASSERT_EQ(unit.surplusPointSets.size(), 2u);
    EXPECT_EQ(unit.surplusPointSets[0].type, 105);
    EXPECT_EQ(unit.surplusPointSets[1].type, 106);

    auto again = ReadRecord(WriteRecord(unit));
    ASSERT_EQ(As<CMobUnitRecord>(again).surplusPointSets.size(), 2u);
    EXPECT_EQ(As<CMobUnitRecord>(again).surplusPointSets[1].type, 106);
}

// The raw byte is kept so that it can be written back unchanged, but code that indexes a player
// table has to use GetPlayerIndex(). It answers for 31, the last entry of a table of 32, and gives
// no value for 40.
TEST(MobRecords, PlayerOutsideTheTableIsKeptButHasNoIndex) {
    auto record = ReadRecord(Image({Chunk(mobchunk::kUnitRecord, {Chunk(0xB011, {U8(40)})})}));
    auto& unit = As<CMobUnitRecord>(record);
    EXPECT_EQ(unit.player, 40);
    EXPECT_EQ(unit.GetPlayerIndex(), std::nullopt);
    unit.player = 31;
    EXPECT_EQ(unit.GetPlayerIndex(), 31);
}

// The first areas chunk adds one area and the second, with count 0, removes it again, so a zero
// count means "empty" and not "no change". For the target points the zero is the only chunk and
// must be accepted as it is.
TEST(MobRecords, MagicTrapCountZeroEmptiesTheArrays) {
    auto record = ReadRecord(
        Image({Chunk(mobchunk::kMagicTrapRecord, {Chunk(0xBBAB0003, {U32(1), F32(1), F32(2), F32(3)}),
                                                  Chunk(0xBBAB0003, {U32(0)}), Chunk(0xBBAB0004, {U32(0)})})}));
    EXPECT_TRUE(As<CMobMagicTrapRecord>(record).areas.empty());
    EXPECT_TRUE(As<CMobMagicTrapRecord>(record).targetPoints.empty());
}

// Each row sets a single 32-bit real to 1.0 in an otherwise default block. At offsets 4, 16 or 20
// that makes the block count as filled; at 0 or 8 it still counts as empty, although it is no
// longer all default bytes.
TEST(MobRecords, CharacteristicsCountAsEmptyOnlyWithoutSpeedsAndHealth) {
    struct SRow {
        size_t offset;
        bool empty;
    };
    for (SRow row : {SRow{16, false}, SRow{20, false}, SRow{4, false}, SRow{0, true}, SRow{8, true}}) {
        CMobUnitRecord unit;
        bytes::StoreU32(unit.characteristics.data() + row.offset, std::bit_cast<uint32_t>(1.0f));
        EXPECT_EQ(unit.IsCharacteristicsEmpty(), row.empty) << row.offset;
    }
}

// ---- players table, environment, script

TEST(MobPlayersTable, DefaultsAndRoundTrip) {
    CMobPlayersTable table;
    EXPECT_EQ(table.GetRelation(3, 3), 0);
    EXPECT_EQ(table.GetRelation(3, 4), 1);
    EXPECT_EQ(table.names.size(), 32u);
    EXPECT_EQ(table.names[7], "Player-7");
    EXPECT_EQ(table.GetRelation(-1, 0), 1);
    EXPECT_EQ(table.GetRelation(0, 32), 1);

    // The changed entries are asymmetric: [2][30] is set and [30][2] is not, so a matrix written
    // with rows and columns exchanged would fail. The name list is shortened to two and must come
    // back as two, not filled up to 32.
    table.relations[2][30] = 2;
    table.relations[31][0] = 0;
    table.names = {"Hero", "Orcs"};
    const Bytes image = WriteImage([&](CChunkStream& c) { table.Write(c); });
    // Entry [i][j] lies at 4 * (32 i + j) of the matrix payload (after the
    // root, players and matrix headers).
    EXPECT_EQ(bytes::LoadI32(image.data() + 24 + 4 * (32 * 2 + 30)), 2);

    SReader reader(image);
    ASSERT_EQ(reader.cursor.GetChunkId(), mobchunk::kPlayers);
    CMobPlayersTable read;
    read.Read(reader.cursor);
    EXPECT_EQ(read.relations, table.relations);
    EXPECT_EQ(read.names, table.names);
}

// The ids here are arbitrary and even repeated. The first chunk is the sun direction, the second
// its level, the third the hour, then two unused values. Unlike in the records, an unknown id
// cannot be skipped, and changing the order would change the meaning.
TEST(MobEnvironment, SubChunksCountByPositionNotId) {
    const Bytes image = Image(
        {Chunk(mobchunk::kEnvironment, {Chunk(0x77, {F32(0), F32(0), F32(1)}), Chunk(0x1, {F32(0.5f)}),
                                        Chunk(0x1, {F32(20.0f)}), Chunk(0x99, {F32(0)}), Chunk(0x99, {F32(0)})})});
    SReader reader(image);
    CMobEnvironment environment;
    environment.Read(reader.cursor);
    EXPECT_EQ(environment.sunDirection.z, 1.0f);
    EXPECT_EQ(environment.sunLevel, 0.5f);
    EXPECT_EQ(environment.hour, 20.0f);
    EXPECT_EQ(environment.unusedA, 0.0f);
}

// An environment chunk with nothing in it is valid and leaves each default in place, such as 14
// for the hour. The round trip then uses values that differ from those defaults.
TEST(MobEnvironment, EmptyChunkKeepsDefaultsAndWriterRoundTrips) {
    SReader empty(Image({Chunk(mobchunk::kEnvironment)}));
    CMobEnvironment defaults;
    defaults.Read(empty.cursor);
    EXPECT_EQ(defaults.sunDirection.y, 1.0f);
    EXPECT_EQ(defaults.hour, 14.0f);
    EXPECT_EQ(defaults.unusedB, 0.6f);

    CMobEnvironment written;
    written.sunDirection = {0.5f, 0.25f, -1.0f};
    written.sunLevel = 0.8f;
    written.hour = 6.5f;
    SReader reader(WriteImage([&](CChunkStream& c) { written.Write(c); }));
    CMobEnvironment read;
    read.Read(reader.cursor);
    EXPECT_EQ(read.sunDirection.x, 0.5f);
    EXPECT_EQ(read.sunLevel, 0.8f);
    EXPECT_EQ(read.hour, 6.5f);
}

TEST(MobScript, ScrambledScriptDescramblesAndPlainReadsAsIs) {
    const std::string script = "function OnStart()\n  Say(\"hello\")\nend\n";
    const Bytes image = WriteImage([&](CChunkStream& c) {
        // ReadMobScript is given only the cursor, so the number passed here does not have to be
        // known to the reader. The plain chunk is written next to it to show that the chunk id
        // decides whether the text is descrambled.
        WriteMobScript(c, script, 0x13572468);
        c.WriteString(mobchunk::kScript, "plain text");
    });
    // The stored bytes do not show the text.
    const std::string stored(reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_EQ(stored.find("OnStart"), std::string::npos);

    SReader reader(image);
    EXPECT_EQ(reader.cursor.GetChunkId(), mobchunk::kScrambledScript);
    EXPECT_EQ(ReadMobScript(reader.cursor), script);
    // Reading a script does not move on to the next chunk; the caller has to do that.
    reader.cursor.NextChunk();
    EXPECT_EQ(ReadMobScript(reader.cursor), "plain text");
}

// ---- single corruptions: a clear error naming the file, never a crash

struct SCorruptRow {
    const char* name;
    Bytes image;
    const char* problem; // part of the error text
};

// The chunk has room for just two reals after the count. An area needs three, so its first element
// already fails; a target point needs two, so one is read and the second fails.
Bytes BigCount(uint32_t id, uint32_t count) {
    return Chunk(id, {U32(count), F32(1), F32(2)});
}

// Each image has one fault in an otherwise valid nesting, so the expected text can be tied to a
// single check. Some faults lie in the content, such as 100 bytes for a longer block; others in
// the header, such as a size of 4, below the 8 bytes of the header itself, or a header cut off
// after 5 bytes. A list claiming a million strings is rejected from its count, with "cannot fit",
// not by reading until the data ends.
const SCorruptRow kCorruptRows[] = {
    {"TrapAreaCountPastItsChunk", Image({Chunk(mobchunk::kMagicTrapRecord, {BigCount(0xBBAB0003, 0x40000000)})}),
     "expected a 32-bit real"},
    {"TrapTargetCountPastItsChunk", Image({Chunk(mobchunk::kMagicTrapRecord, {BigCount(0xBBAB0004, 0xFFFFFFFF)})}),
     "expected a 32-bit real"},
    {"ShortCharacteristicsBlock", Image({Chunk(mobchunk::kUnitRecord, {Chunk(0xBBBB0004, {Zeros(100)})})}),
     "block of bytes"},
    {"ShortLeverLock", Image({Chunk(mobchunk::kLeverRecord, {Chunk(0xBBAC0006, {Zeros(8)})})}), "block of bytes"},
    {"ShortIntField", Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB002, {U8(1), U8(2)})})}), "32-bit integer"},
    {"ShortVectorField", Image({Chunk(mobchunk::kLightRecord, {Chunk(0xAA04, {F32(1), F32(2)})})}), "vector"},
    {"ShortQuaternion", Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB00A, {F32(1), F32(2), F32(3)})})}),
     "quaternion"},
    {"EmptyByteField", Image({Chunk(mobchunk::kSoundRecord, {Chunk(0xCC0D)})}), "a byte"},
    {"ShortMorphChunk", Image({Chunk(mobchunk::kObjectRecord, {Chunk(0xB00C, {F32(1), F32(2)})})}), "32-bit real"},
    {"StringListCountTooLarge", Image({Chunk(mobchunk::kUnitRecord, {Chunk(0xBBBB0005, {U32(1000000)})})}),
     "cannot fit"},
    {"FieldRunsPastItsRecord", Image({Chunk(mobchunk::kObjectRecord, {Raw(0xB002, 400, {U32(1)})})}), "runs past"},
    {"FieldSizeBelowHeader", Image({Chunk(mobchunk::kObjectRecord, {Raw(0xB002, 4, {U32(1)})})}), "less than"},
    {"PointSetRunsPastUnit",
     Image({Chunk(mobchunk::kUnitRecord, {Raw(mobchunk::kPointSetRecord, 64, {Chunk(0xBBBC0003, {U32(1)})})})}),
     "runs past"},
    {"PointItemShortPosition",
     Image({Chunk(mobchunk::kUnitRecord,
                  {Chunk(mobchunk::kPointSetRecord,
                         {Chunk(mobchunk::kPointRecord,
                                {Chunk(mobchunk::kPointItemRecord, {Chunk(0xBBBE0001, {F32(1)})})})})})}),
     "vector"},
    {"TruncatedRecordHeader", Image({Chunk(mobchunk::kObjectRecord, {U32(0xB002), U8(1)})}), "chunk header"},
};

class MobRecordCorruption : public ::testing::TestWithParam<SCorruptRow> {};

// Only CFormatError is caught here; another exception type leaves the body and is reported by
// gtest as a failure. Reaching FAIL() means the damaged image was accepted.
TEST_P(MobRecordCorruption, ThrowsAFormatErrorNamingTheFile) {
    const SCorruptRow& row = GetParam();
    try {
        ReadRecord(row.image);
        FAIL() << "no error";
    } catch (const CFormatError& error) {
        // The name is the one SReader gave when opening the image. The offset must lie beyond 8,
        // the end of the root header, so the error points into the file and is not just a zero.
        EXPECT_EQ(error.Source(), "zone.mob");
        EXPECT_GT(error.Offset(), 8u);
        EXPECT_NE(std::string(error.what()).find(row.problem), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(SingleCorruptions, MobRecordCorruption, ::testing::ValuesIn(kCorruptRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The matrix needs 32 * 32 * 4 = 4096 bytes, so 4000 falls short. A players chunk without a matrix
// is an error too, in contrast to the environment, where an empty chunk simply keeps the defaults.
TEST(MobPlayersTable, ShortMatrixIsAFormatError) {
    SReader reader(Image({Chunk(mobchunk::kPlayers, {Chunk(0xDDDDDDD2, {Zeros(4000)})})}));
    CMobPlayersTable table;
    EXPECT_THROW(table.Read(reader.cursor), CFormatError);
    SReader missing(Image({Chunk(mobchunk::kPlayers)}));
    EXPECT_THROW(table.Read(missing.cursor), CFormatError);
}

} // namespace

// The stored real is rounded to the nearest whole tick, with halves going to the even number:
// 149.6 gives 150 and 2.5 gives 2. The last two rows matter because converting such floats
// directly to int32_t is undefined in C++: NaN must become 0, and 1e20 must stop at the largest
// int32_t.
TEST(MobRecords, TheAlarmDelayIsStoredAsARealAndCountsWholeTicks) {
    const struct {
        float stored;
        int32_t ticks;
    } rows[] = {{75.0f, 75}, {149.6f, 150}, {2.5f, 2}, {-3.0f, -3}, {std::nanf(""), 0}, {1e20f, INT32_MAX}};
    for (const auto& row : rows) {
        auto record = ReadRecord(
            Image({Chunk(mobchunk::kUnitRecord, {Chunk(mobchunk::kPointSetRecord, {Chunk(0xBBBC000A, {F32(row.stored)})})})}));
        EXPECT_EQ(As<CMobUnitRecord>(record).pointSets[0].alarmDelay, row.ticks) << row.stored;
    }
}
