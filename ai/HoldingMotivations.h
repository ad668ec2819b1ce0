#pragma once

// The holding-ground motivations: what keeps a calm unit at its post. Guard
// wanders to random points within a circle and looks around, Sentry stands
// on its point and looks around, Patrol walks a route of waypoints over and
// over, Follow keeps after one object. All answer power 50 and, while no
// order runs, start order-mode-2 walks (a walk to a waypoint, then its
// stops). Fighting is the Aggression motivation's business.
//
// Saved forms (little-endian):
//   Guard:  radius f32, stay time f32, guard point 3 f32, failure counter
//           i32 (from data version 102)
//   Sentry: sentry point 3 f32
//   Patrol: i32 waypoint count n; n waypoints (CWaypoint); current index i32
//   Follow: leader key i32 (-1 none)

#include "ai/Motivation.h"
#include "ai/Waypoint.h"
#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <vector>

class CMotivationGuard : public CMotivation {
public:
    static constexpr int32_t kFailureCounterVersion = 102;
    // Failed searches around the guard point after which the unit also
    // searches around where it stands.
    static constexpr int32_t kFailuresBeforeLocalSearch = 100;

    CMotivationGuard() = default;
    // A negative radius or stay time takes the game rules' default.
    CMotivationGuard(const CVector3& point, float radius, float stayTime);

    void DestroyInPlace() override { failures = 0; }
    CClonable* Clone() const override { return CloneMotivation(*this); }
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationGuard; }
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    CVector3 guardPoint;
    float radius = 0.0f;
    float stayTime = 0.0f;
    int32_t failures = 0;
};

class CMotivationSentry : public CMotivation {
public:
    CMotivationSentry() = default;
    explicit CMotivationSentry(const CVector3& point) : sentryPoint(point) {}

    void DestroyInPlace() override {}
    CClonable* Clone() const override { return CloneMotivation(*this); }
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationSentry; }
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    CVector3 sentryPoint;
};

class CMotivationPatrol : public CMotivation {
public:
    void DestroyInPlace() override { route.clear(); }
    CClonable* Clone() const override { return CloneMotivation(*this); }
    // 50 with a route; an empty route takes the unit's position as its one
    // waypoint and answers kNoWish for this tick.
    int32_t GetPower(CUnitAI& ai) override;
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationPatrol; }
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    void ClearRoute() { route.clear(); }
    // Appends a waypoint without stops at the centre of the AI tile under the point, at height 0.
    void AddPoint(const CVector3& point);
    CWaypoint* GetLastWaypoint() { return route.empty() ? nullptr : &route.back(); }

    std::vector<CWaypoint> route;
    int32_t current = 0;
};

class CMotivationFollow : public CMotivation {
public:
    CMotivationFollow() = default;
    explicit CMotivationFollow(CBaseObject* followed) : leader(followed) {}

    void DestroyInPlace() override { leader.Clear(); }
    CClonable* Clone() const override { return CloneMotivation(*this); }
    void Act(CUnitAI& ai) override;
    EMotivationType GetType() const override { return MotivationFollow; }
    void ForgetObject(CBaseObject* object) override;
    void Read(CSavedStateReader& reader, CWorld* world) override;
    void Write(CStream& stream) const override;

    CObjectPtr leader;
};

// The centre of the AI tile whose indices are the point's doubled
// coordinates rounded (ties to even), at height 0.
CVector3 TileCentreOf(const CVector3& point);
