#pragma once

// Makes the animation objects as the figure manager does, without any model
// data: nothing is loaded into them. Tests and benchmarks of the animation
// classes build their tracks, nodes and systems through it.

#include "core/BaseManager.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/AnimationTrack.h"

class CPlainAnimationManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CPlainAnimationManager"; }
    EClassId GetClassId() const override { return EClassId::FigureManager; }
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        switch (kindCode) {
        case CAnimationTrack::kKindCode:
            return new CAnimationTrack;
        case CAnimationNode::kKindCode:
            return new CAnimationNode;
        case CAnimationSystem2::kKindCode:
            return new CAnimationSystem2;
        default:
            return nullptr;
        }
    }
};
