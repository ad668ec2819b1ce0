#pragma once

// Motivations: the drives of a computer-controlled unit. The unit's
// controller (CUnitAI) keeps a list of them; every tick each states its
// power, the strongest becomes current and acts by giving the controller
// orders. Powers share one scale: 10 a player's unit on orders, 50 holding
// ground, up to 1000 suspicion, 10000 a fight, 15000 fleeing from an
// adjacent enemy, 100000000 a tamed creature; kNoWish (-1000) means the
// motivation does not want to act now.
//
// CMotivation is the base of the holding-ground group (Guard, Patrol,
// Sentry, Follow: at most one of them per unit); CMotivationReactive the base
// of the reactive kinds. The controller's list owns each motivation through a
// COwnerPtr; its current slot holds a counted CRefPtr to a member of the list.
//
// A saved motivation is its type id (written by the controller) followed by
// the kind's own fields (Write/Read). Read throws CFormatError for a damaged
// record; the caller throws the half-read object away.

#include "net/RefCounted.h"

#include <cstdint>
#include <utility>

class CBaseObject;
class CSavedStateReader;
class CStream;
class CUnitAI;
class CWorld;

enum EMotivationType : int32_t {
    MotivationGuard = 0,
    MotivationPatrol = 1,
    MotivationSentry = 2,
    MotivationSuspection = 3,
    MotivationAggression = 4,
    MotivationCorpseWatcher = 5,
    MotivationPlayer = 6,
    MotivationFear = 7,
    MotivationTamed = 8,
    MotivationFollow = 10,
};

class CMotivation : public CClonable {
public:
    static constexpr int32_t kNoWish = -1000;
    static constexpr int32_t kHoldingPower = 50;

    void DestroyInPlace() override = 0;
    CClonable* Clone() const override = 0;
    // This tick's power; several kinds update their state while answering.
    virtual int32_t GetPower(CUnitAI& /*ai*/) { return kHoldingPower; }
    // Gives orders while current. The base's idle act: now and then a word
    // of calm, and a support action on the unit or a friend.
    virtual void Act(CUnitAI& ai);
    // The base's calm activation: order ended, a new relaxation factor, the
    // unit's alert flag off.
    virtual void OnActivate(CUnitAI& ai);
    virtual void OnDeactivate(CUnitAI& /*ai*/) {}
    virtual EMotivationType GetType() const = 0;
    virtual bool IsHoldingGround() const { return true; }
    virtual void ForgetObject(CBaseObject* /*object*/) {}
    // Object keys are looked up in `world` (null: none resolve).
    virtual void Read(CSavedStateReader& /*reader*/, CWorld* /*world*/) {}
    virtual void Write(CStream& /*stream*/) const {}
};

class CMotivationReactive : public CMotivation {
public:
    int32_t GetPower(CUnitAI& ai) override = 0;
    void Act(CUnitAI& ai) override = 0;
    // Ends the order in progress.
    void OnActivate(CUnitAI& ai) override;
    bool IsHoldingGround() const override { return false; }
};

// The name the controller's log line gives a type, or "?" for none.
const char* MotivationTypeName(int32_t type);
// A fresh motivation of the type with its defaults; null for a type id
// outside the table (9, negative ones, above 10).
COwnerPtr<CMotivation> CreateMotivation(int32_t type);

template <class T, class... A> COwnerPtr<CMotivation> MakeMotivation(A&&... arguments) {
    return COwnerPtr<CMotivation>(new T(std::forward<A>(arguments)...));
}

// The clone a kind's Clone returns: a copy with count 0 and flags 0.
template <class T> CClonable* CloneMotivation(const T& motivation) {
    return new T(motivation);
}
