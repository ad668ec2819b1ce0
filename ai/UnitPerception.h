#pragma once

// CUnitPerception: what one unit of the server world knows of the units
// around it. The unit's AI steps it once per tick: ignored units age, heard
// sounds whose reaction delay ran out are taken in, vision looks for new
// units among the candidates (refreshed from the object grid every 8 to 11
// ticks) and drops the seen ones it can no longer hold, and the attention
// level fades. Motivations read the lists through the queries.
//
// Units are held by counted references; Forget lets go of a unit that leaves
// the world, Reset of all. Vision and hearing write their diagnostics to the
// "ai" log channel. Main thread only, inside the server tick.

#include "ai/HeldUnitList.h"
#include "ai/ObjectGrid.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

class CMapObject;
class CStream;
class CUnit;
class CUnitServer;
class CVisionArea;
class CWorld;

// The senses of one unit as its server half sees them now (darkness, pose,
// equipment). Exposures are the unit's own: an observer's range for it is
// its perception value times the matching exposure.
struct SPerceptionValues {
    float sightFactor = 0.0f;
    float sightRange = 0.0f;
    float visibilityFactor = 0.0f;
    float visibility = 0.0f;
    // Cosine of half the field of view.
    float viewCone = 1.0f;
    float peripheralRange = 0.0f;
    float senseLifeRange = 0.0f;
    float lifeSignal = 0.0f;
    float smellRange = 0.0f;
    float scent = 0.0f;
    float hearingFactor = 0.0f;
    float hearingRange = 0.0f;
    float noiseFactor = 0.0f;
    float noise = 0.0f;
};

// The unit's values; all zero for a unit without a server half (it neither
// perceives nor is perceived).
SPerceptionValues GetPerceptionValues(const CUnit& unit);
// Range within which the viewer sees the target, and senses its life.
float SightRangeFor(const SPerceptionValues& viewer, const SPerceptionValues& target);
float SenseLifeRangeFor(const SPerceptionValues& viewer, const SPerceptionValues& target);

// Whether the other's player index is in the allied mask of the unit's.
bool IsAlly(const CUnit& unit, const CUnit& other);

class CUnitPerception {
public:
    // A pending sound. Players 0: a plain sound at (x, y, z); otherwise a
    // report that those players are enemies (the point is unused).
    struct SHeard {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        int32_t delay = 0;
        uint32_t players = 0;
        std::string text;
    };
    struct SIgnored {
        CObjectPtr unit;
        int32_t ticks = 0;
    };

    // Attention levels and their fade per tick.
    static constexpr int32_t kAllyCorpseAttention = 800;
    static constexpr int32_t kAllyCorpseFade = -3;
    static constexpr int32_t kSoundAttention = 900;
    static constexpr int32_t kSoundFade = -3;
    static constexpr int32_t kLostEnemyAttention = 1000;
    static constexpr int32_t kLostEnemyFade = -2;

    // The countdown after a computer unit's fresh record has looked round
    // for the first time: 4..11 ticks, spread by key (not by address: the
    // same on every run).
    static int32_t SecondRefreshCountdown(int32_t key) { return 4 + (key & 7); }

    void Reset();
    // The tick's work for the unit whose AI owns this record.
    void Update(CUnitServer& half);

    // Seen living units the viewer counts as hostile and does not ignore, in seen order.
    void CollectVisibleEnemies(CUnit& viewer, std::vector<CUnit*>& out) const;
    // Seen living, not ignored units hostile to the viewer that lie within the
    // radius of the point, or farther off but fighting the viewer's side.
    void CollectVisibleEnemiesNear(CUnit& viewer, std::vector<CUnit*>& out, const CVector3& point, float radius) const;
    CUnit* FindNearestVisibleEnemy(CUnit& viewer) const;
    // Same player index or same player (none and none count as the same), or seen.
    bool IsVisible(const CUnit& viewer, const CUnit& other) const;
    // The viewer is attacked by the other: it sees it unless the other is not
    // fighting it and the viewer could see and sense it anyway.
    void ForceSee(CUnit& viewer, CUnit& other);
    void SeeCorpse(CUnit& viewer, CUnit& corpse);
    void Forget(const CBaseObject* unit);
    bool IsIgnored(const CBaseObject* unit) const;
    void Ignore(CUnit* unit, int32_t ticks);
    // Per sense (sight, smell, hearing, unused, sense of life): the smallest
    // ratio of distance to an enemy's range for this unit, at most 3.0.
    void GetDetectionRatios(CUnitServer& half, std::array<float, 5>& out) const;

    // Hearing and attention.
    void Hear(const CVector3& point, int32_t delay, const std::string& text);
    void HearCommand(uint32_t players, int32_t delay, const std::string& text);
    void DropCommandSounds();
    void UpdateHeard(CUnit& unit);
    // Raises the attention to the point; answers whether that is news (a
    // small rise near the old point is not). A level not above the current
    // one changes nothing.
    bool SetAttention(const CVector3& point, int32_t level, int32_t change);

    void EmptyAllyCorpses() { allyCorpses.clear(); }
    // Takes the first newly noticed ally's corpse off that list; null when none.
    CUnit* TakeAllyCorpse();

    // The saved form; a damaged record leaves this one unchanged, clears the
    // stream's good flag and answers false. Keys are looked up in the world.
    void Write(CStream& stream) const;
    bool Read(CStream& stream, CWorld* world);

    const std::vector<CObjectPtr>& GetCandidates() const { return candidates; }
    const std::vector<CObjectPtr>& GetSeen() const { return seen.Order(); }
    const std::vector<CObjectPtr>& GetCorpses() const { return corpses.Order(); }
    const std::vector<CObjectPtr>& GetAllyCorpses() const { return allyCorpses; }
    const std::vector<SIgnored>& GetIgnored() const { return ignored; }
    const std::vector<SHeard>& GetHeard() const { return heard; }
    bool IsSeen(const CBaseObject* unit) const;

    CObjectGrid::SRingCache ringCache;
    float attentionX = 0.0f;
    float attentionY = 0.0f;
    int32_t attentionLevel = 0;
    int32_t attentionChange = 0;
    int32_t candidateCountdown = 0;

private:
    void Vision(CUnit& unit);
    // Answers whether the candidate list changed.
    bool RefreshCandidates(CUnit& unit, const SPerceptionValues& values);
    void CollectNoticed(CUnit& unit, bool hasPlayer);
    void AddCorpse(CUnit& viewer, CUnit& corpse);
    void RecountPlainSounds();

    // Newest first where vision adds them.
    std::vector<CObjectPtr> candidates;
    CHeldUnitList seen;
    CHeldUnitList corpses;
    std::vector<CObjectPtr> allyCorpses;
    std::vector<SIgnored> ignored;
    std::vector<SHeard> heard;
    // The largest delay among the plain sounds of `heard` (INT32_MIN for
    // none) and the index of the one sound holding it, -1 when several do.
    // A call for help reaches every friend about a fighter on every tick:
    // Hear finds the sound it replaces from these instead of a walk.
    int32_t plainTop = INT32_MIN;
    int32_t plainTopIndex = -1;
    // The candidates vision looks at (those that matter to the unit and were
    // not held when listed), with their life as it was at noticedEpoch; held
    // alive by the candidate list, so listed anew whenever that list changes.
    // The standings at noticedEpoch also stand behind the seen list's marks.
    struct SNoticed {
        CUnit* unit = nullptr;
        bool dead = false;
    };
    std::vector<SNoticed> noticed;
    uint64_t noticedEpoch = 0;
    // The taken counts of the seen and corpse lists when none of the units
    // listed in `noticed` was held by them: while both stand, asking again is
    // needless.
    uint64_t noticedSeenTaken = 0;
    uint64_t noticedCorpsesTaken = 0;
    bool noticedByPlayer = false;
    bool noticedValid = false;
    // The grid's units about the unit at the last refresh (scratch).
    std::vector<CMapObject*> refreshed;
    // Vision's scratch list of the units lost this tick.
    std::vector<const CUnit*> lostUnits;
};

// Fills the area with the tiles the viewer sees, its ranges taken for the target.
void BuildVisionArea(CUnit& viewer, CUnit& target, CVisionArea& area);
