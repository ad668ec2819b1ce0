#pragma once

// CPointSet: a behaviour template, the designer's description of how a
// computer-controlled unit behaves: its base motivation (guard a point,
// patrol a route, stand sentry, obey a player, guard the place of an alarm),
// the reactions that go with it, and how it raises and answers alarms.
//
// A unit placed in a zone carries a short list of them (its map-object
// record): template 0 is its base behaviour, templates 1 to 4 its behaviour
// after the zone's alarms 1 to 4. The unit's AI controller keeps copies and
// saves them with its state. The record is plain data; it never refers to a
// unit or a motivation.
//
// Saved form (little-endian; every field 4 bytes unless stated):
//   i32 type
//   i32 node count n; n nodes: position (3 f32), i32 item count k,
//       k items of 20 bytes: look-at point (3 f32), f32 turn rate,
//       i16 duration, u8 flags, u8 reserved
//   anchor (3 f32)
//   i32 cyclic, i32 flags, f32 radius, i32 alarm number, i32 react to alarm,
//   f32 help radius, i32 alert mode, i32 alarm delay,
//   i32 reaction set (only from data version 83; older records derive it
//       from the flags)

#include "core/Math.h"

#include <cstdint>
#include <vector>

class CStream;

class CPointSet {
public:
    // Base motivation; other values give none.
    enum EType : int32_t {
        TypeNone = 0,
        TypeGuard = 1,
        TypePatrol = 2,
        TypeSentry = 3,
        TypePlayer = 4,
        TypeGuardAlarm = 5,
    };

    // The world server keeps the unit's AI running while it is calm.
    static constexpr int32_t kFlagStayActive = 0x8;
    // The first data version whose records store the reaction set.
    static constexpr int32_t kReactionSetVersion = 83;

    // A stop on the route: where to look, how fast to turn, how long to stay.
    struct SRouteItem {
        static constexpr uint8_t kFlagLook = 0x1;
        static constexpr int32_t kSavedSize = 20;

        CVector3 lookAt;
        float turnRate = 0.0f;
        int16_t duration = 0; // ticks
        uint8_t flags = 0;
        uint8_t reserved = 0;
    };

    struct SRouteNode {
        // Position and item count, the least a node takes in the saved form.
        static constexpr int32_t kMinimumSavedSize = 16;

        CVector3 position;
        std::vector<SRouteItem> items;
    };

    // The reaction set of a record saved before the set was stored: the
    // lowest of flag bits 0, 1, 2 and 4 that is set picks set 0, 1, 2 or 3;
    // none picks 2.
    static int32_t ReactionSetFromFlags(int32_t flags);

    // Writes the record in the form of the stream's data version.
    void Write(CStream& stream) const;
    // Reads the record at the stream's data version. A damaged record (a
    // negative count, a count or field past the end of the stream) throws
    // CFormatError naming the problem and its offset within the record, and
    // leaves this record unchanged.
    void Read(CStream& stream);

    int32_t type = TypeSentry;
    std::vector<SRouteNode> route;
    CVector3 anchor;
    // 0: a patrol walks the route forward and then back; otherwise it starts over.
    int32_t cyclic = 1;
    int32_t flags = 0;
    float radius = 10.0f;
    // The alarm slot the unit raises once alerted long enough (low byte); 0 none.
    int32_t alarmNumber = 0;
    // Not 0: the template is applied when its alarm is raised.
    int32_t reactToAlarm = 0;
    // Radius of the unit's calls for help; the rules' default value stands
    // for the rules' current radius.
    float helpRadius = 10.0f;
    int32_t alertMode = 0;
    // Ticks from being alerted to raising the alarm.
    int32_t alarmDelay = 75;
    // Which reactive motivations accompany the base motivation.
    int32_t reactionSet = 0;
};
