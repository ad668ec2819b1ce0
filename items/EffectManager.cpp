/*
 * Turns a numeric kind code into a newly allocated effect of the matching class, handed back as a
 * plain CBaseObject pointer.
 */
#include "items/EffectManager.h"

#include "items/EffectAmbientSound.h"
#include "items/EffectArrow.h"
#include "items/EffectArrowFigure.h"
#include "items/EffectLightning.h"
#include "items/EffectMoshka.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectShowVisibility.h"
#include "items/EffectSound.h"
#include "items/EffectSoundSeq.h"
#include "items/EffectWall.h"
#include "items/EffectTornado.h"

CBaseObject* CEffectManager::CreateInstant(ETypeID kindCode) {
    // The cast checks nothing, so any number can arrive here, and one that matches no case falls
    // through to default. A new effect class needs its own case, or its kind code makes no object.
    switch (static_cast<EClassId>(kindCode)) {
    case EClassId::EffectSound:
        return new CEffectSound();
    case EClassId::EffectSoundSeq:
        return new CEffectSoundSeq();
    case EClassId::EffectAmbientSound:
        return new CEffectAmbientSound();
    case EClassId::EffectParticle:
        return new CEffectParticle();
    case EClassId::EffectPointLight:
        return new CEffectPointLight();
    case EClassId::EffectLightning:
        return new CEffectLightning();
    case EClassId::EffectWall:
        return new CEffectWall();
    case EClassId::EffectShowVisibility:
        return new CEffectShowVisibility();
    case EClassId::EffectArrow:
        return new CEffectArrow();
    case EClassId::EffectArrowFigure:
        return new CEffectArrowFigure();
    case EClassId::EffectMoshka:
        return new CEffectMoshka();
    case EClassId::EffectTornado:
        return new CEffectTornado();
    default:
        // Null is an ordinary answer here, not an error state, so a caller has to test the result
        // before using it.
        return nullptr;
    }
}
