#pragma once

// CVisibilityFogBase: a fog that reveals the tiles of a visible area, as a
// show-visibility effect asks of it. The client world makes the fogs (its fog
// manager keeps each until what it showed has faded); a world that draws
// nothing (the server's) makes none. Whoever keeps a fog holds a counted
// reference on it. Main thread only.

class CVisionArea;

class CVisibilityFogBase {
public:
    virtual ~CVisibilityFogBase() = default;

    // A counted reference of the fog's keeper.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    // The area's set tiles show from now on; the others fade.
    virtual void SetVisibleArea(const CVisionArea& area) = 0;
};
