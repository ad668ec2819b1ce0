#pragma once

// CCarriedEffect: what a 3D object carries along with it (the client world's
// particle effects). The object holds one counted reference on each effect it
// carries, taken when it starts carrying it and given back when it stops; the
// effect points back at its carrier uncounted. Declared here so that the world
// keeps its list of carried effects without knowing what draws them.
// Main thread only.

class CObject3D;

class CCarriedEffect {
public:
    virtual ~CCarriedEffect() = default;

    // The carrier's counted reference.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    // Follows the object, or with null stops following it where it is.
    virtual void SetCarrier(CObject3D* object) = 0;
};
