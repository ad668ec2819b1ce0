#pragma once

// CWorldClient: the presenting half of the world, one global object
// (GetWorldClient) living from start-up to exit. Minimal form: set-up and
// tear-down, the tick counter, the pause flag, the interpolation fraction,
// the camera and the link queries of the main loop; the client world's own
// tick, drawing and player link replace it. It never simulates.

#include "net/Link.h"
#include "world/World.h"

class CCamera;
class CPlayer;
class CLocalLinkListener;

class CWorldClient : public CWorld {
public:
    CWorldClient() = default;
    ~CWorldClient() override;

    // The world base, then the client companion manager; answers 1.
    int Create() override;
    void Destroy() override;
    // One client tick; answers 1 (0 would stop the ticking of this pass).
    int Segment() override;
    const char* GetClassName() const override { return "CWorldClient"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    std::string GetTexturePath() const override;

    float GetTerrainHeight(float /*x*/, float /*y*/) override { return 0.0f; }
    float GetSurfaceHeight(float /*x*/, float /*y*/) override { return 0.0f; }
    float GetWalkHeight(float x, float y) override { return GetTerrainHeight(x, y); }
    float GetSurfaceWalkHeight(float x, float y) override { return GetSurfaceHeight(x, y); }

    // Creates the device-dependent resources once the display exists.
    void InitGraphics() {}
    // Connects to the in-process server: drops the network listener and any
    // earlier link, then makes a local link pair whose other end waits in the
    // server's listener.
    void ConnectLocal(CLocalLinkListener* serverListener);
    // The client's end of the link to the server (null before a connect).
    CLink* GetOwnLink() const { return ownLink.Get(); }

    // The local player, its end of the player link logged in to the server.
    CPlayer* GetOwnPlayer() const { return ownPlayer; }
    bool IsLoggedIn() const;
    bool HasServerData() const { return false; }
    int32_t GetPendingUpdates() const { return 0; }
    // The own player's link is missing or broken (never while none was made).
    bool IsDisconnected() const { return false; }

    void SetPaused(bool pause) { paused = pause ? 1 : 0; }
    bool IsPaused() const { return paused != 0; }
    void SetInterpolationFraction(float fraction) { interpolationFraction = fraction; }
    float GetInterpolationFraction() const { return interpolationFraction; }

    // Attaches the camera (one counted reference) or, with null, detaches it.
    void SetCamera(CCamera* newCamera);
    CCamera* GetCamera() const { return camera; }

private:
    // Disconnects (breaking the local pair's cycle) and releases the own link.
    void DropOwnLink();

    // Until the own player link exists, the world keeps its link to the server.
    CRefPtr<CLink> ownLink;
    // Holds the reference the player manager handed out.
    CPlayer* ownPlayer = nullptr;
    float interpolationFraction = 0.0f;
    CCamera* camera = nullptr;
};

CWorldClient& GetWorldClient();
