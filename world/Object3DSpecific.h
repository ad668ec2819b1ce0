#pragma once

// CObject3DSpecific: the companion of a 3D object (kind 70). The host calls
// it as figures join and leave, to scale figures and to draw; the server
// world's companion answers with nothing to draw, the client's draws.
//
// The host holds one counted reference; the companion keeps an uncounted back
// pointer to its host and is never called once that pointer is cleared.

#include "core/BaseObject.h"

#include <cstdint>
#include <string>

class CFigure;
class CObject3D;
struct SScreenRect;

class CObject3DSpecific : public CBaseObject {
public:
    int Segment() override { return 0; }

    virtual int AddFigurePart(CFigure* figure) = 0;
    virtual int RemoveFigurePartByName(const std::string& partName) = 0;
    // Called before the host drops the figure.
    virtual int RemoveFigurePart(CFigure* figure) = 0;
    virtual CFigure* FindFigure(const std::string& partName) = 0;
    virtual CFigure* FindFigureByKind(int32_t figureKind) = 0;
    // Scale applied to the host's figures.
    virtual void GetScale(float& x, float& y, float& z) const { x = y = z = 1.0f; }
    virtual int Draw(int32_t /*pass*/, const SScreenRect* /*rect*/ = nullptr) { return 0; }
    virtual int DrawShadow(int32_t /*pass*/) { return 0; }
    // Whether the host's shadow falls into view although the host may not.
    virtual bool IsShadowVisible() const { return false; }
    // The host has loaded its model's pending figures.
    virtual void OnFiguresLoaded() {}
    virtual int HitTestPoint(const SScreenRect* /*point*/) { return 0; }
    virtual int HitTestRect(const SScreenRect* /*rect*/) { return 0; }
    virtual int HitTestFigures(const SScreenRect* /*rect*/) { return 0; }
    virtual void SetSelected(bool /*selected*/) {}
    virtual void SetHighlighted(bool /*highlighted*/) {}

    // Uncounted back pointer to the 3D object this companion serves.
    CObject3D* host = nullptr;
};
