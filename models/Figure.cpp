#include "models/Figure.h"

CFigure::~CFigure() {
    ReleaseAndClear(specific);
}

int CFigure::Create() {
    partName.clear();
    modelName.clear();
    diffuseColor = 0xFFFFFFFFu;
    specularColor = 0;
    meshValues[0] = meshValues[1] = 0;
    bounds.Clear();
    localPosition = {};
    localOrientation = {};
    ownerObject = nullptr;
    return 1;
}

void CFigure::Destroy() {
    ownerObject = nullptr;
    ReleaseAndClear(specific);
}

void CFigure::AttachSpecific(CBaseObject* companion) {
    if (companion == specific)
        return;
    if (companion)
        ++companion->refCount;
    ReleaseAndClear(specific);
    specific = companion;
}
