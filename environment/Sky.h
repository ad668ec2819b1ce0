#pragma once

// CSky: the sky dome drawn behind the zone. Least form until it is drawn:
// it holds the dome's figure and material, one counted reference each, or
// none (then nothing would be drawn). Owned by the client world once the
// display exists.

#include "core/BaseObject.h"

class CSky {
public:
    CSky() = default;
    CSky(const CSky&) = delete;
    CSky& operator=(const CSky&) = delete;
    ~CSky() {
        SetFigure(nullptr);
        SetMaterial(nullptr);
    }

    void SetFigure(CBaseObject* newFigure) { Replace(figure, newFigure); }
    void SetMaterial(CBaseObject* newMaterial) { Replace(material, newMaterial); }
    CBaseObject* GetFigure() const { return figure; }
    CBaseObject* GetMaterial() const { return material; }

private:
    static void Replace(CBaseObject*& slot, CBaseObject* value) {
        if (slot == value)
            return;
        if (value)
            ++value->refCount;
        CBaseObject::ReleaseAndClear(slot);
        slot = value;
    }

    CBaseObject* figure = nullptr;
    CBaseObject* material = nullptr;
};
