#pragma once

// Records of a zone's map-object file (".mob"): the placed objects, torches,
// levers, magic traps, units and the light, sound and particle sources.
//
// Each record is a chunk context (CChunkStream) over its own record chunk: the
// loader makes the cursor standing on the record chunk its parent and calls
// ReadChunks, which hands every field chunk to ReadField. Write puts the same
// fields back in the canonical order, so a record written here reads back into
// the same values. The loader owns the records; a record only remembers the
// world object created from it and never owns or deletes it.
//
// A record never writes outside its fixed blocks: counts from the file are
// checked against the bytes of their chunk before anything is reserved, and
// point-set sub-records beyond the five a unit has are kept aside (and written
// back) instead of overrunning the array.
//
// A unit's point-set sub-records are behaviour templates (CPointSet). Their
// chunks carry the template's fields one by one, under ids named for the
// value kind they were first known by:
//   0xBBBC0003 int    type              0xBBBC0005 vector  anchor
//   0xBBBC0002 byte   cyclic            0xBBBC000D byte    flag bit 3 (stay active)
//   0xBBBC0004 float  radius            0xBBBC000A 4 bytes alarm delay (int32 as stored)
//   0xBBBC0006 byte   alarm number      0xBBBC0007 byte    react to alarm
//   0xBBBC000C float  help radius       0xBBBC000B byte    alert mode
//   0xBBBC000E byte   reaction set (0xBBBC0001/08/09: older forms that only lower it)
//   route node 0xBBBD0000: 0xBBBD0001 vector position, route items 0xBBBE0000:
//   0xBBBE0001 vector look-at, 0xBBBE0002 int duration (low 16 bits),
//   0xBBBE0003 float turn rate, 0xBBBE0004 byte flags. Malformed chunks throw CFormatError
// naming the file and the offset.

#include "ai/PointSet.h"
#include "core/ChunkStream.h"
#include "core/Math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMapObject;
class CBaseObject;
class CUnit;

// Chunk ids of the top level of a map-object file.
namespace mobchunk {
inline constexpr uint32_t kEnvironment = 0xABD0;
inline constexpr uint32_t kObjects = 0xB000;
inline constexpr uint32_t kScript = 0xACCEECCA;
inline constexpr uint32_t kScrambledScript = 0xACCEECCB;
inline constexpr uint32_t kPlayers = 0xDDDDDDD1;
inline constexpr uint32_t kApplyRelations = 0xC000;
inline constexpr uint32_t kKeepRelations = 0xD000;

inline constexpr uint32_t kObjectRecord = 0xB001;
inline constexpr uint32_t kLightRecord = 0xAA01;
inline constexpr uint32_t kSoundRecord = 0xCC01;
inline constexpr uint32_t kParticleSourceRecord = 0xDD01;
inline constexpr uint32_t kUnitRecord = 0xBBBB0000;
inline constexpr uint32_t kTorchRecord = 0xBBBF0000;
inline constexpr uint32_t kMagicTrapRecord = 0xBBAB0000;
inline constexpr uint32_t kLeverRecord = 0xBBAC0000;
inline constexpr uint32_t kPointSetRecord = 0xBBBC0000;
inline constexpr uint32_t kPointRecord = 0xBBBD0000;
inline constexpr uint32_t kPointItemRecord = 0xBBBE0000;
} // namespace mobchunk

// Type codes: they decide what the server world builds from a record.
enum EMobRecordType : int32_t {
    MobRecordError = 0,
    MobRecordObject = 1,
    MobRecordLight = 2,
    MobRecordSound = 3,
    MobRecordParticleSource = 4,
    MobRecordUnit = 5,
    MobRecordTorch = 6,
    MobRecordMagicTrap = 7,
    MobRecordLever = 8,
};

inline constexpr int kMobPlayerCount = 32;

// Base of every record: key, placement and the two free texts.
class CMobRecord : public CChunkStream {
public:
    explicit CMobRecord(CChunkStream* enclosing = nullptr);

    virtual std::string GetDisplayName() const;
    // Writes the whole record chunk through this context (its parent is the
    // context of the enclosing chunk).
    virtual void Write() {}

    int32_t key = -1;
    CMapObject* worldObject = nullptr; // not owned
    CVector3 position;
    CQuaternion orientation;
    std::string firstText = "none";
    std::string secondText = "none";
    int32_t typeCode = MobRecordError;
};

// A placed map object of any kind code.
class CMobObjectRecord : public CMobRecord {
public:
    explicit CMobObjectRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    std::string GetDisplayName() const override;
    void Write() override;
    // The fields of this class and of CMobRecord, in their canonical order.
    void WriteObjectFields();

    // The owner as a valid player index; nullopt when the file holds a number
    // outside 0..31 (kept as read so that the record writes back unchanged).
    std::optional<int> GetPlayerIndex() const;

    std::string name;
    int32_t kindCode = 0;
    std::string modelName = "none";
    std::string prototypeName = "none";
    int32_t number = -1;
    std::array<float, 3> morphParams{0.5f, 0.5f, 0.5f};
    bool active = false;
    bool visible = true;
    uint8_t player = 0;
    std::string companionTextA = "none";
    std::string companionTextB = "none";
    std::vector<std::string> companionTexts;
};

class CMobTorchRecord : public CMobObjectRecord {
public:
    explicit CMobTorchRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    void Write() override;

    float fireSize = 0.7f;
    CVector3 fireOffset;
    std::string fireSound = "nature\\fire\\small.wav";
};

class CMobMagicTrapRecord : public CMobObjectRecord {
public:
    struct SArea {
        float x = 0.0f;
        float y = 0.0f;
        float radius = 0.0f;
    };
    struct STargetPoint {
        float x = 0.0f;
        float y = 0.0f;
    };

    explicit CMobMagicTrapRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    std::string GetDisplayName() const override { return "MagicTrap"; }
    void Write() override;

    int32_t playerMask = -1;
    std::string spellText;
    CVector3 centre; // not stored; the loader sets it
    std::vector<SArea> areas;
    std::vector<STargetPoint> targetPoints;
    int32_t period = 15;
    bool singleTarget = false;
};

class CMobLeverRecord : public CMobObjectRecord {
public:
    struct SLock {
        int32_t mask = 1;
        int32_t keyId = 0;
        int32_t level = 0;
    };

    explicit CMobLeverRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    void Write() override;

    SLock lock;
    int32_t leverPosition = 0; // the lever's own position, 0..255
    int32_t positionCount = 2;
    bool optionA = false;
    bool optionB = false;
    bool cyclic = false;
};

class CMobUnitRecord : public CMobObjectRecord {
public:
    static constexpr size_t kPointSets = 5;
    static constexpr size_t kCharacteristicsSize = 172;

    explicit CMobUnitRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    void Write() override;

    // True when the block's speed, attack speed and maximum health are all zero.
    bool IsCharacteristicsEmpty() const;
    // Gives a newly created unit the record's characteristics and items (the
    // quick items exactly once); defined with the loader.
    void ApplyToUnit(CUnit& unit) const;

    int32_t pointSetCount = 0;
    std::array<CPointSet, kPointSets> pointSets{};
    // Point-set sub-records beyond the five a unit has, kept in file order.
    std::vector<CPointSet> surplusPointSets;
    std::string unitPrototypeName = "none";
    std::array<std::byte, kCharacteristicsSize> characteristics{};
    std::vector<std::string> backpackItems;
    std::vector<std::string> quickItems;
    std::vector<std::string> spells;
    std::vector<std::string> weapons;
    std::vector<std::string> armour;
    int32_t applyCharacteristics = 0;

private:
    void ReadPointSet(CPointSet& set);
    void WritePointSet(const CPointSet& set);
};

// Light, sound and particle sources.
class CMobEffectRecord : public CMobRecord {
public:
    explicit CMobEffectRecord(CChunkStream* enclosing = nullptr);

    CBaseObject* effectObject = nullptr; // not owned
    bool enabled = true;                 // never stored
};

class CMobLightRecord : public CMobEffectRecord {
public:
    explicit CMobLightRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    std::string GetDisplayName() const override { return "Light"; }
    void Write() override;

    CVector3 colour{1.0f, 1.0f, 1.0f};
    bool lightFlag = true;
    float range = 10.0f;
};

class CMobSoundRecord : public CMobEffectRecord {
public:
    explicit CMobSoundRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    std::string GetDisplayName() const override { return "Sound"; }
    void Write() override;

    std::vector<std::string> soundFiles;
    int32_t minimumRadius = 10;
    int32_t maximumRadius = 15;
    int32_t firstInterval = 1500;
    int32_t secondInterval = 3000;
    bool ambient = false;
    bool secondFlag = false;
};

class CMobParticleSourceRecord : public CMobEffectRecord {
public:
    explicit CMobParticleSourceRecord(CChunkStream* enclosing = nullptr);

    void ReadField(uint32_t id) override;
    std::string GetDisplayName() const override { return "Particle source"; }
    void Write() override;

    int32_t particleKind = 0;
    float scale = 1.0f;
};

// The record class of a record chunk id inside the object container; null for
// ids that no class has (the loader skips those chunks).
std::unique_ptr<CMobRecord> CreateMobRecord(uint32_t chunkId, CChunkStream* enclosing);

// The players table: relations of the 32 players and their names.
class CMobPlayersTable {
public:
    static constexpr size_t kMatrixSize = kMobPlayerCount * kMobPlayerCount * 4;

    CMobPlayersTable();

    // Reads the table's two sub-chunks by position; `chunk` stands on the
    // players chunk.
    void Read(CChunkStream& chunk);
    // Writes the players chunk through `enclosing`.
    void Write(CChunkStream& enclosing) const;

    // The stored relation of i to j; neutral (1) for indexes outside 0..31.
    int32_t GetRelation(int i, int j) const;

    std::array<std::array<int32_t, kMobPlayerCount>, kMobPlayerCount> relations{};
    std::vector<std::string> names;
};

// The environment chunk: five sub-chunks taken by position, ids ignored.
struct CMobEnvironment {
    CVector3 sunDirection{0.0f, 1.0f, 0.0f};
    float sunLevel = 0.0f;
    float hour = 14.0f;
    float unusedA = 0.2f;
    float unusedB = 0.6f;

    // `chunk` stands on the environment chunk; sub-chunks missing at its end
    // keep their defaults.
    void Read(CChunkStream& chunk);
    void Write(CChunkStream& enclosing) const;
};

// The zone script of a script chunk (plain or scrambled, by the chunk's id);
// `chunk` stands on that chunk.
std::string ReadMobScript(CChunkStream& chunk);
// Writes the script as a scrambled chunk whose keystream starts at `seed`.
void WriteMobScript(CChunkStream& enclosing, std::string_view text, uint32_t seed);
