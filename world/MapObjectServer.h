#pragma once

// CMapObjectServer: the server world's companion of a map object (kind 71).
// It holds the object's authoritative vitals, takes plain damage, lets the
// object's spell effects run out tick by tick, and carries the companion
// texts of the map-object record, which the server only passes on to clients.
//
// Created and pooled by the server companion manager; attached to one host.
// Its state record is read from saved games and must never trust a count it
// has not checked against the bytes left.

#include "rules/UnitVitals.h"
#include "world/MapObjectSpecific.h"

#include <string>
#include <vector>

class CMapObjectServer : public CMapObjectSpecific {
public:
    int Create() override;
    void Destroy() override;
    // Counts the host's spell effects down and removes those that ran out; answers 0.
    int Segment() override;
    // Vitals (88 bytes), the two companion texts and the text list. False when
    // the record is cut short or its text count cannot be right.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CMapObjectServer"; }
    EClassId GetClassId() const override { return EClassId::MapObjectServer; }

    // Health rounded to the nearest integer (ties to even) is at most 0.
    int IsDead() override;
    int IsBodyDestroyed() override;
    // Plain damage to the vitals; answers 1 when the vitals took it.
    virtual int ApplyDamage(const CHitRecord& hit);

    // Copies the whole vitals block and marks the host's channel 0.
    void SetVitals(const CUnitVitals& newVitals);

    CUnitVitals vitals;
    std::string firstText;
    std::string secondText;
    std::vector<std::string> texts;
};
