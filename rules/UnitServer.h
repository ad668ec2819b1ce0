#pragma once

// CUnitServer: the server half of a unit (companion kind 72 in the server
// world). It owns what only the server knows of a unit: the authoritative
// characteristics, the command waiting and the action being executed, the
// animation timeline, the movement order, the planned strike, the AI
// controller and the bookkeeping of hits, deaths, enemy claims, taming and
// item spells. Commands only fill `pendingCommand`; every server tick
// Segment turns it into `currentAction` and carries that out.
//
// The unit holds one counted reference on its server half; the half keeps
// an uncounted back pointer (`unit`) and does nothing without it. Objects it
// names (targets, the blocker, the held effect) are counted references,
// released when the unit's action state is reset or the object leaves the
// world (ForgetObject). Main thread only, inside the server world's tick.
//
// The operations are grouped by concern, each group in its own source:
//   UnitServer.cpp          companion, commands, per-tick update, saved state
//   UnitServerHits.cpp      hits, heals, deaths, enemy claims
//   UnitServerActions.cpp   the action engine
//   UnitServerTimeline.cpp  animation timelines and the choice of animations
//   UnitServerMovement.cpp  paths, walking, approaching, route previews
//   UnitServerStrikes.cpp   strike planning, hit delivery, spells at the hit
//   UnitServerPostures.cpp  postures and running
//   UnitServerSkills.cpp    science, stealing, taming, looting

#include "ai/MovePlan.h"
#include "ai/UnitAI.h"
#include "ai/UnitAlertState.h"
#include "rules/AnimSequence.h"
#include "rules/HitRecord.h"
#include "rules/StrikePlan.h"
#include "rules/UnitCommand.h"
#include "rules/UnitStats.h"
#include "world/ObjectPtr.h"
#include "world/UnitSpecific.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

class CItem;
class CMapObject;
class CPlayer;
class CSpell;
class CWorldServer;
struct SAnimationEntry;

enum EUnitMotionState : int32_t {
    MotionWalking = 0,
    MotionTurning = 1,
    MotionStanding = 2,
    MotionAnimating = 3,
    MotionAnimatingLoop = 4,
    MotionStriking = 5,
    MotionStopped = 6,
};

enum EUnitPosture : int32_t {
    PostureLie = 0,
    PostureCrawl = 1,
    PostureStand = 2,
    PostureRun = 3,
    PostureRest = 4,
};

// Acknowledgement codes the server half sends to the unit's player.
enum EUnitAck : int32_t {
    AckPathFound = 1,
    AckPostureAccepted = 9,
    AckCannotApproachAttack = 11,
    AckTargetTooHigh = 12,
    AckPostureRefused = 13,
    AckCannotApproach = 14,
    AckCannotPaySpell = 15,
    AckCannotUseItem = 17,
    AckTargetLost = 18,
    AckCannotCast = 19,
    AckRunOverload = 20,
    AckRunLegs = 21,
    AckTameFailed = 22,
    AckCannotRest = 27,
    AckRunOutOfMana = 29,
    AckHitWithoutOrders = 32,
    AckWaitingForFollowers = 33,
    AckNothingToSteal = 34,
    AckIdleRemark = 41,
    AckKilled = 48,
};

// The armour piece the characteristics count for a worn item (a unit's, or a
// party member's in the camp).
SArmorPiece ArmorPieceOf(const CItem& item);

class CUnitServer : public CUnitSpecific {
public:
    static constexpr int32_t kCacheNeverComputed = 0x666DEAD;

    struct SItemSpell {
        CObjectPtr item;
        int32_t countdown = 0;
        uint8_t seen = 0;
    };

    CUnitServer();
    ~CUnitServer() override;

    // ---- Companion (UnitServer.cpp) ----
    // Resets the action state and binds the AI to the unit; answers 1.
    int Create() override;
    void Destroy() override;
    void DropLinks() override;
    // The per-tick update; answers 1.
    int Segment() override;
    std::string GetName() const override { return "noname"; }
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CUnitServer"; }
    EClassId GetClassId() const override { return EClassId::UnitServer; }
    // The saved state at data version `version` (Read uses the stream's).
    bool ReadVersion(CStream& stream, int32_t version);

    CMovePlan& GetMoveOrder() { return moveOrder; }
    int RecalculateStats(bool full) override;
    void PackStats(CUnitStatsPacked& packed) override;
    void SetStats(const CUnitStats& block) override;
    void UpdateSizeClasses();
    int32_t GetConsiderLevel() const override;
    int32_t GetPassClass(int32_t posture) const override;
    // Answers whether a usable weapon is selected (the base hook ignores it).
    bool SelectWeaponSlot(int32_t slot);
    // The movement mode the player chose for the unit: kept as its behaviour
    // mode and asked of the unit as its posture (SetPosture).
    void SetBehaviour(uint8_t type) {
        behaviourType = type;
        SetPosture(type);
    }
    void SelectWeapon(int32_t slot) override { SelectWeaponSlot(slot); }
    bool AddArmorItem(int32_t armorRecordId);
    bool RebuildArmor();
    void ClearArmor();
    void OnEquipmentChanged() override;
    // A piece put on or taken off: the armour layers are laid anew from what
    // the unit wears now.
    void OnArmorChanged(int32_t position, CItem* item) override;
    bool HasLayer1Armor() const override;
    bool HasLayer2Armor() const override;
    void OnHostileMaskChanged(uint32_t mask) override;
    void OnHostilityChanged();
    int32_t GetTameStep() const override { return tameStep; }
    void ForgetObject(CBaseObject* object) override;
    void RefitToMap();
    void UpdateNoise();
    void UpdateSilence();
    void RefreshNoise() { UpdateNoise(); }
    void SendAck(int32_t code) override;
    bool CopyMoveOrder(CMoveOrder& order) const override {
        moveOrder.CopyTo(order);
        return true;
    }

    void GetStats(CUnitStats& out) const { out = stats; }
    void GrantExperience(float amount);
    void SetDesiredWeapon(int32_t slot);
    void UpdateItemSpells();
    void TickItemSpells();
    void ConsumeCharge(CItem* item, float amount);
    void Untame();

    // Commands: each fills the pending command (only Stop and Reset touch the current action).
    void Stop() override;
    void MoveTo(const CVector3& point, uint8_t run, bool aiAsked, float pathLimit);
    bool MoveToWithPath(const CVector3& point, bool aiAsked, uint8_t run, float pathLimit);
    void TurnTo(const CVector3& direction, float turnSpeed);
    bool Attack(CMapObject* target, int32_t part, uint8_t run, int32_t mode);
    bool CastSpellAtPoint(int32_t slot, const CVector3& point, uint8_t run);
    bool CastSpellAtUnit(int32_t slot, CMapObject* target, uint8_t run);
    void ClearPendingCommand();
    void Rest();
    // The posture asked for by the player's movement dial or a script: 0 lie,
    // 1 crawl, 2 stand (walk), 3 run; any other value is ignored.
    void SetPosture(int32_t p);
    bool StealFrom(CMapObject* target, uint8_t run);
    bool TameUnit(CMapObject* target, uint8_t run);
    bool UseScienceOn(CMapObject* target, int32_t itemKey, uint8_t run);
    bool LootCorpse(CMapObject* target, uint8_t run);
    // False, with nothing asked of the unit, when no animation has the name.
    bool PlayNamedAnimation(const std::string& name);
    void Reset();

    // The action state as creation, destruction and link dropping reset it.
    void ResetActionState();

    // ---- Hits, heals, deaths, claims (UnitServerHits.cpp) ----
    // The base hook: `attacker` struck, and is also the credited unit.
    int TakeHit(CHitRecord& hit, CBaseObject* attacker, int32_t value) override;
    bool TakeHit(CHitRecord& hit, CMapObject* attacker, CUnit* credited);
    int TakeHeal(float amount);
    CAttackInfo& GetAttackInfo(CAttackInfo& info) const override;
    void UpdateDefenceProfile();
    void OnDamaged(CMapObject* attacker, int32_t attackKind);
    void ReportWitnesses(const std::vector<CObjectPtr>& seen, CUnit* victim, CUnit* killer);
    void ClaimEnemies(CUnit* claimer, uint32_t players);
    void CheckEnemyClaims();
    void AddHostility(uint32_t players);
    // Sum over the seven armour totals of max(0, own - other's).
    int32_t CompareArmor(const CUnitServer& other) const;
    uint16_t GetMaxArmor() const;
    // The hit test on this (the defender's) side against `attacker`; sets the
    // record's attack value to a decided hit or miss.
    bool ComputeHitChance(CHitRecord& hit, CMapObject* attacker);

    // ---- The action engine (UnitServerActions.cpp) ----
    void UpdateAction();
    void UpdateMotion();
    bool StartPendingCommand();
    void StartAction();
    void CheckAction();
    void StartStrike(bool notMutual, bool blocked);
    void UpdateStrike();
    bool IsStrikeValid();
    void HitMoment(int32_t bodyPart, uint8_t calledShot);
    void EndStrike(bool forced);
    void TakePendingAsCurrent();
    void SetMotionState(int32_t state);
    void SetMovingFlag(bool moving);
    void SetDead(bool dead);
    // pending := stop: when the current action is not a stop and the pending
    // command is no animation, the pending command becomes a stop.
    void PendingToStop();
    // Clears the current action; a pending type 9 becomes a stop.
    void FinishAction();
    void DropHeldEffect();
    // The particle effect a casting unit carries from the start of its strike
    // (when its model glows), entered into the world's update map and held.
    void StartCastingGlow();

    // ---- Animation timelines (UnitServerTimeline.cpp) ----
    bool AdvanceTimeline();
    void ShowTimeline();
    void SetTimeline(const CAnimSequence& seq);
    void TimelineTick();
    void PlayOnce(const CAnimSequence& seq);
    void PlayLoop(const CAnimSequence& seq);
    void PlayReaction();
    // Builds the reaction for `requestedReaction` (not dying, not moving) and
    // plays it on top of the current timeline when it fits before the next strike.
    bool TryPlayStandingReaction();
    // The idle timeline of the current weapon, posture and stance (cached).
    const CAnimSequence& BuildIdleTimeline();
    void BuildWalkTimeline(CAnimSequence& out, bool startPiece);
    // The cached walk timeline (start piece and cycle for humanoids).
    const CAnimSequence& GetWalkTimeline();
    bool BuildReactionTimeline(CAnimSequence& out, uint32_t code, bool dying, bool moving);
    bool BuildTransitionTimeline(CAnimSequence& out, int32_t fromPosture, uint8_t fromStance, int32_t toPosture,
                                 uint8_t toStance);
    // Answers the ticks to the hit moment.
    int32_t BuildActionTimeline(CAnimSequence& out, int32_t kind, int32_t argument);
    int32_t BuildCastTimeline(CAnimSequence& out, int32_t castTime);
    void StartTurnTimeline();
    uint32_t ReactionDirection(CMapObject* attacker, bool noDirection) const;
    // Weapon bits of the active slot (unarmed: the natural class when <= 6).
    uint32_t WeaponBits() const;
    // Posture bits for a posture and stance.
    uint32_t PostureBits(int32_t p, uint8_t s) const;
    bool IsHumanoid() const;
    // Whole ticks an animation entry lasts / reaches its hit frame at the unit's rate.
    int32_t AnimationTicks(const SAnimationEntry& entry) const;
    int32_t HitTicks(const SAnimationEntry& entry) const;

    // ---- Movement (UnitServerMovement.cpp) ----
    bool RequestPath(const CVector3& point, float limit);
    void StepWalk();
    void StandStill();
    void CollectBlockers(std::vector<CUnit*>& list, const CVector3& point, bool onlyWalkers);
    // Puts every listed unit back into the object grid.
    void RestoreBlockers(std::vector<CUnit*>& list);
    void Approach();
    void SendPathPreview(const CMovePlan& order, bool found);
    // Keeps on the unit whether it stands in water, before a walk or an approach.
    void NoteWater();
    bool PreviewAction(CUnitCommand& command, int32_t code);
    bool FindUsePoint(CUnitCommand& command, CMovePlan& order);
    int32_t TimeToHit(const CUnitCommand& command, const CMovePlan& order);
    // The order's ticks move by `delta`, in the plan and in the unit's copy,
    // so that the unit's trajectory waits with its timings.
    void ShiftMoveOrder(int32_t delta);

    // ---- Strikes (UnitServerStrikes.cpp) ----
    bool PlanStrike(const CUnitCommand& command, CStrikePlan& plan);
    float ActionReach(const CUnitCommand& command) const;
    bool IsStrikeLineClear(const CUnitCommand& command, const CVector3& position, int32_t tick);
    bool CanHitFrom(const CUnitCommand& command);
    bool TargetAllowsStrike(const CUnitCommand& command) const;
    bool IsTargetInReach(const CUnitCommand& command) { return TargetAllowsStrike(command) && CanHitFrom(command); }
    bool IsTargetInReachFrom(const CUnitCommand& command, const CVector3& position);
    // Answers the ticks to the hit and fills the plan's body part.
    int32_t ChooseMeleeStrike(CStrikePlan& plan, CAnimSequence& sequence, CMapObject* target);
    void PrepareHit(CHitRecord& record, bool backstab, int32_t bodyPart, uint8_t calledShot);
    void DeliverHit(CMapObject* target, CHitRecord& record);
    void CastAtTarget();
    void WeaponSpellOnHit(CMapObject* target);
    void ArmorSpellsOnHit(bool selfKind);
    bool CanPaySpell(const CUnitCommand& command) const;
    // Whether a spell cast from `source` reaches its target: always for a
    // spell that needs no free line; otherwise the line of sight from the
    // caster's eye height to the target unit's eye height (or to 1.0 above
    // the ground at the target point) must be free.
    static bool IsCastLineClear(const CSpell& spell, CMapObject* caster, const CVector3& source, CMapObject* target,
                                const CVector3& targetPoint);
    const CSpell* GetSpellRecord(int32_t slot) const;
    CItem* GetScrollItem(int32_t slot) const;
    static bool IsScrollSlot(int32_t slot) { return slot < 0; }
    bool GetWalkDestination(CVector3& out) const;
    // The distance within which the unit notices enemies: the larger of its
    // sight range and its hearing reach as they are now.
    float GetAwarenessRadius() const;
    bool IsAttackingAction() const;
    float GetWeaponReach() const;
    bool HasRangedWeapon() const;
    bool IsRangedAttacker() const;
    void GetAttackDamageByKind(std::array<int16_t, 8>& out) const;
    void GetSpellDamageVector(int32_t slot, std::array<int16_t, 8>& out) const;

    // ---- Postures and running (UnitServerPostures.cpp) ----
    void ReadPostures();
    bool ChangePosture();
    bool CanTakePosture(int32_t p);
    void SetDesiredPosture(int32_t p);
    void RunCheck();
    void ApplyRunningCost();

    // ---- Skills and taming (UnitServerSkills.cpp) ----
    void UseSkill(CMapObject* target);
    bool TameStep(CUnit* tamer, float skill);
    bool IsLootedByOther(CMapObject* corpse);

    // ---- Shared helpers ----
    CWorldServer* GetServerWorld() const;
    // The server world's tick counter (0 without a world).
    int32_t Now() const;
    CPlayer* GetPlayer() const;
    // The target as a unit, or null.
    static CUnit* AsUnit(CBaseObject* object);
    // The target as a map object, or null.
    static CMapObject* AsMapObject(CBaseObject* object);
    // The unit's authoritative vitals (its server map-object companion's), or null.
    CUnitVitals* GetVitals() const;
    // The server half of a unit, or null.
    static CUnitServer* ServerHalf(CBaseObject* object);
    // Ground-plane distance.
    static float GroundDistance(const CVector3& a, const CVector3& b);

    // ---- Fields, in order ----
    uint8_t timelineFrozen = 0;
    uint8_t timelineShift = 0;
    CAnimSequence animSequence;
    CMovePlan moveOrder;
    // Re-plans on flagged tiles since the walk was asked for (compared with
    // CAIMap::kReplanLimit); not saved.
    int32_t replanCount = 0;
    CStrikePlan strikePlan;
    CHitRecord hitRecord;
    uint8_t queuedSequencePending = 0;
    uint8_t approachFailed = 0;
    uint8_t repathNeeded = 0;
    // The pose-speed byte of the last pack; a pack that changes it asks for a
    // new path. Kept here, not taken from the unit's packed record: reading a
    // unit clears that record and packs it again, which changes no speed and
    // must leave the saved repathNeeded as it was. Not saved.
    uint8_t packedPoseSpeed = 0;
    uint8_t walkAnimationSet = 0;
    CAnimSequence queuedSequence;
    int32_t requestedReaction = -1;
    int32_t motionState = MotionStopped;
    int32_t posture = PostureStand;
    uint8_t stance = 0;
    // Chosen by the player's client (weapon choice and behaviour requests).
    uint8_t weaponChoice = 0;
    uint8_t behaviourType = 0;
    uint8_t running = 0;
    int32_t desiredPosture = PostureStand;
    uint8_t desiredStance = 0;
    uint8_t runFlags = 0;
    int32_t runCheckCount = 0;
    CObjectPtr heldEffect;
    int32_t strikeRefreshTick = -1;
    int32_t nextStrikeTick = 0;
    int32_t replanTick = 0;
    uint8_t actionEnded = 0;
    uint8_t deathHandled = 0;
    uint8_t postureBlockedAction = 0;
    CUnitCommand currentAction;
    CUnitCommand pendingCommand;
    uint8_t isBlocked = 0;
    CObjectPtr blockedBy;
    CUnitStats stats;
    std::array<int16_t, 8> defenceProfile{};
    float fallSpeed = 0.0f;
    float noiseFactor = 1.0f;
    float stealthFactor = 1.0f;
    float visibilityFactor = 1.0f;
    float sightFactor = 1.0f;
    // The range of the unit's sense of life and its own strength for that
    // sense in others (no characteristic gives them yet: none by default).
    float senseLifeRange = 0.0f;
    float lifeSignal = 1.0f;
    // Set while an excited motivation is current.
    uint8_t alertFlag = 0;
    int32_t tameStep = 0;
    int32_t savedPlayerNumber = -1;
    int32_t tamerPlayerNumber = -1;
    int32_t listenPeriodMask = 15;
    std::list<SItemSpell> itemSpells;
    int32_t idleTicks = 0;
    int32_t animCacheMask = kCacheNeverComputed;
    CAnimSequence animCache;
    int32_t idleCacheMask = kCacheNeverComputed;
    CAnimSequence idleCache;
    std::function<void(CUnit&)> onAnimationEnd;
    uint32_t enemyPlayerMask = 0;
    CUnitAI ai;
    CUnitAlertState alertState;
    // The units this unit knows of besides what it sees now (each held once);
    // a player's units share theirs every tick.
    std::vector<CObjectPtr> knownUnits;
    // Appends the unit when it is not on the list yet.
    void AddKnownUnit(CBaseObject* other) {
        if (!other)
            return;
        for (const CObjectPtr& entry : knownUnits)
            if (entry.Get() == other)
                return;
        knownUnits.emplace_back(other);
    }
};

// The server half behind a unit companion, or null (cheap for the common case).
inline CUnitServer* ToServerHalf(CUnitSpecific* half) {
    if (!half)
        return nullptr;
    if (half->GetClassId() == EClassId::UnitServer)
        return static_cast<CUnitServer*>(half);
    return dynamic_cast<CUnitServer*>(half);
}
