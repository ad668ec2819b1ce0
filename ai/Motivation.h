#pragma once

// Motivations: what drives a unit of the AI. The controller (CUnitAI) keeps
// a list of them and follows the most powerful. CMotivationReactive is the
// base of the motivations that react to a leader: CMotivationPlayer (type 6,
// the unit follows its player's orders) and CMotivationTamed (type 8, a
// tamed creature; its power outweighs every other motivation).
//
// Reference-counted service objects: the controller holds one reference on
// each; a clone holds its own references on the two objects it names.

#include "core/Math.h"
#include "net/RefCounted.h"
#include "world/ObjectPtr.h"

#include <cstdint>

class CBaseObject;
class CStream;
class CUnitAI;

class CMotivationReactive : public CRefCounted {
public:
    virtual void EmptyOperation() {}
    // Destroys and constructs again as the same class.
    virtual void ResetInPlace() = 0;
    virtual CMotivationReactive* Clone() const = 0;
    virtual float GetPower() const = 0;
    // One tick of the motivation's behaviour (the AI's).
    virtual void Tick(CUnitAI& /*ai*/) {}
    virtual int32_t GetTypeId() const = 0;
    // Drops the object from either reference.
    virtual void ForgetObject(CBaseObject* object);
    // The two objects as keys (-1 for none), the point and the state.
    virtual void Write(CStream& stream) const;
    // Keys are looked up in `world` when given; false when the record is short.
    virtual bool Read(CStream& stream);

    CObjectPtr leader;
    CObjectPtr second;
    CVector3 point;
    int32_t state = 0;
    uint8_t flag = 0;
    // Keys read by Read, resolved by the controller once the world is loaded.
    int32_t leaderKey = -1;
    int32_t secondKey = -1;
};

class CMotivationPlayer : public CMotivationReactive {
public:
    static constexpr int32_t kTypeId = 6;
    void ResetInPlace() override;
    CMotivationReactive* Clone() const override { return new CMotivationPlayer(*this); }
    float GetPower() const override { return 10.0f; }
    int32_t GetTypeId() const override { return kTypeId; }
};

class CMotivationTamed : public CMotivationPlayer {
public:
    static constexpr int32_t kTypeId = 8;
    void ResetInPlace() override;
    CMotivationReactive* Clone() const override { return new CMotivationTamed(*this); }
    float GetPower() const override { return 100000000.0f; }
    int32_t GetTypeId() const override { return kTypeId; }
};
