#pragma once

// CUnitCommand: an order for a unit's server half, waiting (pendingCommand)
// or being executed (currentAction).

#include "core/Math.h"
#include "world/ObjectPtr.h"

#include <cstdint>

class CStream;

enum EUnitCommandType : int32_t {
    CommandStop = 0,
    CommandWalk = 1,
    CommandTurn = 2,
    CommandAttack = 3,
    CommandCastAtPoint = 4,
    CommandCastAtObject = 5,
    CommandInteract = 6,
    CommandAnimateOnce = 7,
    CommandAnimateLoop = 8,
    CommandNone = 9,
    CommandLayTrap = 10,
    CommandRest = 11,
};

// The interaction kinds of a command of type 6 (its argument).
enum EInteraction : int32_t {
    InteractScience = 0,
    InteractSteal = 1,
    InteractTame = 2,
    InteractLoot = 101013,
};

struct CUnitCommand {
    // Type 9, target released, flag 0 (value and option kept).
    void Clear() {
        type = CommandNone;
        target.Clear();
        flag = 0;
    }
    void ClearTarget() { target.Clear(); }
    // What the command operations do to empty a slot: Clear, value and option 0.
    void Empty() {
        Clear();
        value = 0;
        option = 0;
    }
    bool IsAnimation() const { return type == CommandAnimateOnce || type == CommandAnimateLoop; }

    // type, argument, target key, point, value, option, flag (the flag only
    // read from version 72 on). The target is looked up by key in `world`'s
    // objects when reading.
    void Write(CStream& stream) const;
    bool Read(CStream& stream, int32_t version);

    int32_t type = CommandNone;
    int32_t argument = 0;
    CObjectPtr target;
    CVector3 point;
    uint8_t flag = 0;
    int32_t value = 0;
    uint8_t option = 0;
    // Target key read from a saved state, resolved once the world is loaded.
    int32_t targetKey = -1;
};
