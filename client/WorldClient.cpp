/*
 * Sets up, ticks and tears down the client's side of the world. Create builds the services and
 * publishes some of them through global setters, InitGraphics adds what needs the display, and
 * Destroy withdraws those pointers before the objects behind them go. Segment is the heartbeat: it
 * first takes in the server's waiting packets, then lets the updated objects, particles and prints
 * move on. The update list and its key index describe the same objects and have to change
 * together. The remaining functions answer queries or swap a held object by counted reference.
 */
#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "client/Camera.h"
#include "client/ClientEffectPresenter.h"
#include "client/Object3DClientSpecific.h"
#include "core/TextManager.h"
#include "environment/LightningManager.h"
#include "environment/ParticleManager.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrint.h"
#include "environment/VisFogManager.h"
#include "items/EffectManager.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "models/Figure.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "client/PlayerClient.h"
#include "platform/FileSystem.h"
#include "render/Polyline.h"
#include "render/CameraProjection.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "server/GameMode.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "client/ClientSpecificManager.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

namespace {

// The sky dome's model and part, and the material its figure is drawn with.
constexpr const char* kSkyModel = "nask0";
// The flying numbers' digit texture: its name, kind and the interface texture mark.
constexpr const char* kNumbersTexture = "numbers";
constexpr int32_t kNumbersTextureKind = 6;
constexpr uint32_t kNumbersTextureFlag = 0x40000;
// Follows the model name in the file name, so CreateSky looks for "nask0sky.fig".
constexpr const char* kSkyPart = "sky";
constexpr int32_t kSkyMaterial = 18;
constexpr uint32_t kSkyFigureFlag = 0x10;
// Room for the candidates of one pick.
constexpr size_t kPickReserve = 400;
// The light file read at start-up.
constexpr const char* kStartLightFile = "LightsRuvev.ini";
// Grid size in cells until a map gives its own.
constexpr uint32_t kStartGridCells = 4;

// The bolt textures and the lightning's basis table live in this archive.
constexpr const char* kGfxArchive = "gfx.res";

// The terrain whose border fades the objects near the map's edge (the client
// world's while it exists).
CTerrain* fadingTerrain = nullptr;

// A plain function handed out by address, so it carries no world with it and finds the terrain
// through fadingTerrain. With no terrain it answers 255.
uint32_t TerrainBorderFade(float x, float y) {
    return fadingTerrain ? static_cast<uint32_t>(fadingTerrain->GetBorderFade(x, y)) : 255u;
}

// Runs the manager's own Destroy while the object is still whole, then frees it. The pointer is
// null afterwards, so a second call does nothing.
template <class T> void DestroyManager(std::unique_ptr<T>& manager) {
    if (manager) {
        manager->Destroy();
        manager.reset();
    }
}

} // namespace

// Members declared after effectPresenter, such as weather, are not yet constructed when the
// presenter receives this reference, so its constructor must not use the world.
CWorldClient::CWorldClient() : effectPresenter(std::make_unique<CClientEffectPresenter>(*this)) {
    // The default word 0x3dc0 leaves out kRenderShadows (0x200); Create sets or clears that bit
    // from the shadow setting.
    flags |= kDefaultRenderFlags;
    weather.Reset();
}

CWorldClient::~CWorldClient() {
    // Named with its class because virtual dispatch in a destructor stops at this class anyway.
    // Safe after an explicit Destroy, since each step there copes with what is already gone.
    CWorldClient::Destroy();
    // The camera is a global of its own that may already be gone at exit:
    // forget it without touching it.
    camera = nullptr;
}

// The order matters: the managers are built and published before the terrain, lightning and fog
// that follow them. Counters and grids are set last, so a repeated Create starts with the same
// values as the first.
int CWorldClient::Create() {
    // A second Create starts from nothing, as the first did.
    if (terrain)
        CWorldClient::Destroy();
    // The sky dome is a drawing figure: the figure managers make it once told how.
    RegisterSkyFigureKind();
    CWorld::Create();
    const CGameSettings& settings = GetGameSettings();
    texturesPath = WorkPath + "textures\\";
    // The start-up colours, until a zone brings its island's.
    LoadLightsIni(kStartLightFile);
    lastLitHour = -1.0f;

    textManager = std::make_unique<CTextManager>();
    textManager->SetCharSet(settings.FontCharSet);
    terrain = std::make_unique<CTerrain>();
    terrain->Reset();
    islandName = "tessaly";

    auto companions = std::make_unique<CClientSpecificManager>();
    // The companion manager gets its world before ownership moves to the base class; after the
    // move the local pointer is null and can't be used.
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    textureManager = std::make_unique<CTextureManager>(settings.WorkPath, settings.ResourcesPath);
    textureManager->Create();
    // Only a raw pointer is published; textureManager stays the owner, so Destroy has to withdraw
    // the pointer before freeing it.
    SetTextureManager(textureManager.get());
    materialManager = std::make_unique<CMaterialManager>(settings.ResourcesPath);
    materialManager->Create();
    lightManager = std::make_unique<CLightManager>();
    lightManager->Create();
    SetRendererLightManager(lightManager.get());
    // The lambda captures nothing and asks for the camera at each call. The leading :: is needed:
    // the plain name would find this class's GetCamera, which returns the attached pointer and may
    // be null.
    SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
        ::GetCamera().GetProjection(nearPlane, farPlane, fieldOfView);
    });
    particleManager = std::make_unique<CParticleManager>();
    particleManager->Create(this);
    // Numbers are taken from the first packet on; InitGraphics gives them their texture.
    flyingHitPoints = std::make_unique<CFlyingHitPoints>();
    flyingHitPoints->SetWorld(this);

    // The world keeps the reference AddPlayer hands out until Destroy gives it back through
    // ReleasePlayer. Without a player manager ownPlayer stays null, and ReceivePackets then has
    // nothing to do.
    if (GetPlayerManager())
        ownPlayer = GetPlayerManager()->AddPlayer();
    linkListener.Hold(new CClientLinkListener);

    terrain->Create();
    textManager->Create();
    // A folder without the text archives runs without texts.
    for (const char* archive : {"texts.res", "textsKwd.res"}) {
        const std::string path = ResourcesPath + archive;
        // The size is only a presence test: 0 skips the archive. The test uses the resolved path,
        // while AddSource is given the plain one.
        if (platform::FileSize(platform::ResolveDataPath(path)))
            textManager->AddSource(path);
    }

    terrain->SetSoundManager(&GetSounds());
    // Set before the callback is installed, so the callback finds this terrain from its first
    // call.
    fadingTerrain = terrain.get();
    CObject3DClientSpecific::SetBorderFade(&TerrainBorderFade);

    // Without "gfx.res" the program stops here: the lightning cannot be made.
    lightningManager = std::make_unique<CLightningManager>();
    lightningManager->Create();
    const std::string gfxArchive = ResourcesPath + kGfxArchive;
    if (platform::FileSize(platform::ResolveDataPath(gfxArchive)))
        textureManager->AttachResource(gfxArchive);
    visFogManager = std::make_unique<CVisFogManager>();
    visFogManager->Create(this);
    musicSystem = std::make_unique<CMusicSystem>(settings.ResourcesPath);
    // May be null here, meaning no override; the terrain above is instead given the manager
    // GetSounds has already chosen.
    musicSystem->SetSoundManager(soundOverride);
    musicSystem->Create();

    weather.Create();
    weather.world = this;
    bridges.Create();

    if (settings.ShadowQuality > 0)
        flags |= kRenderShadows;
    else
        flags &= ~kRenderShadows;
    nextClientKey = kFirstClientKey;
    lightingMode = 0;
    for (CClientObjectGrid* grid : {&objectGrid, &effectGrid}) {
        grid->Resize(1, 1);
        grid->Resize(kStartGridCells, kStartGridCells);
    }
    segmentCount = 0;
    relightCountdown = 0;
    frameFraction = 0.0f;
    return 1;
}

// Expects Create to have run, or there is no texture manager to take the device. A repeated call
// keeps an existing sky and digit texture but makes a new figure library each time.
void CWorldClient::InitGraphics(CDXDirect3DDevice* device) {
    if (textureManager && device != nullptr)
        textureManager->SetDevice(device);
    CreateSky();
    InitFlyingNumbers();
    SetFigureLibrary(new CFigureLibrary(device, ResourcesPath));
}

CFigureLibrary* CWorldClient::GetClientFigureLibrary() {
    // Null also when the installed library is of another type, not only when there is none.
    return dynamic_cast<CFigureLibrary*>(GetFigureLibrary());
}

void CWorldClient::InitFlyingNumbers() {
    if (!flyingHitPoints) {
        flyingHitPoints = std::make_unique<CFlyingHitPoints>();
        flyingHitPoints->SetWorld(this);
    }
    // The texture doubles as the "done" mark: after a failed lookup it is still unset, so a later
    // call tries again.
    if (!textureManager || flyingHitPoints->GetTexture())
        return;
    // Without a loadable texture the numbers stay without digits.
    if (CTexture* digits = textureManager->GetTexture(kNumbersTextureKind, kNumbersTexture)) {
        flyingHitPoints->SetTexture(digits);
        textureManager->LoadTexture(digits);
        digits->flags |= kNumbersTextureFlag;
    }
}

// The sky object is kept even when its figure can't be made. As an existing sky ends the function
// at once, the figure isn't tried again until Destroy has dropped the sky.
void CWorldClient::CreateSky() {
    if (sky)
        return;
    sky = std::make_unique<CSky>();
    CFigureManager* figures = GetFigureManager();
    if (!figures)
        return;
    // A missing figure entry is fatal to the loader: without it the sky
    // simply has no figure.
    if (!figures->HasFile(std::string(kSkyModel) + kSkyPart + ".fig"))
        return;
    auto* figure = dynamic_cast<CFigure*>(figures->RegisterInstant(CFigureManager::kSkyFigureKind, kSkyFigureKey));
    if (!figure)
        return;
    // This function's own hold on the figure while it is filled in. The Release at the end gives
    // it back whether or not the file loaded.
    ++figure->refCount;
    figure->modelName = kSkyModel;
    figure->name = kSkyPart;
    if (figures->LoadFigureFile(figure, nullptr, 0.0f, 0.0f, 0.0f)) {
        figure->flags |= kSkyFigureFlag;
        sky->SetFigure(figure);
        if (materialManager)
            sky->SetMaterial(materialManager->CreateMaterial(kSkyMaterial));
    }
    figure->Release();
}

// Goes from users to the things used: references and objects first, then the world base, then the
// managers. Pointers are nulled and containers emptied along the way, which is what makes a second
// call harmless.
void CWorldClient::Destroy() {
    if (camera)
        camera->SetCarrier(nullptr);
    // Its texture reference goes back before the texture manager below.
    flyingHitPoints.reset();
    sky.reset();
    CBaseObject::ReleaseAndClear(questEffect);
    ReleaseItemsAndSpells();
    bloodPrints.clear();
    footPrints.clear();
    firePrints.clear();
    weather.Destroy();
    bridges.Destroy();
    objectGrid.ReleaseAll();
    effectGrid.ReleaseAll();
    selection.clear();
    ReleaseObjects();
    if (ownPlayer) {
        // The link is closed while the player is still held; ReleasePlayer may end the player's
        // life.
        ownPlayer->Disconnect();
        if (GetPlayerManager())
            GetPlayerManager()->ReleasePlayer(ownPlayer);
        ownPlayer = nullptr;
    }
    linkListener.Reset();

    zone = SClientZone{};
    // The exit effects go back to the particle manager before it goes below.
    ReleaseZoneExitEffects();
    deferredCalls.clear();
    broadcastValue = 0;
    alarmLevel = 0;
    serverTick = 0;
    unitChoices.clear();

    // The base goes while the particle, texture, material and light managers still stand, so
    // whatever it lets go of can still reach them.
    CWorld::Destroy();

    if (lightningManager) {
        lightningManager->Destroy();
        lightningManager.reset();
    }
    if (visFogManager) {
        visFogManager->Destroy();
        visFogManager.reset();
    }
    particleManager.reset();
    // Compared first, so that a pointer another client world has set since is left alone. The
    // callback is withdrawn before the terrain is freed.
    if (terrain && fadingTerrain == terrain.get()) {
        fadingTerrain = nullptr;
        CObject3DClientSpecific::SetBorderFade(nullptr);
    }
    terrain.reset();
    if (lightManager) {
        // The same ownership test for the renderer's light manager; the projection source was
        // installed with it and leaves with it.
        if (GetRendererLightManager() == lightManager.get()) {
            SetRendererLightManager(nullptr);
            SetProjectionSource(nullptr);
        }
        DestroyManager(lightManager);
    }
    DestroyManager(materialManager);
    if (textureManager) {
        // The :: picks the global getter; the member of the same name would return this world's
        // own manager and make the comparison pointless.
        if (::GetTextureManager() == textureManager.get())
            SetTextureManager(nullptr);
        DestroyManager(textureManager);
    }
    musicSystem.reset();
    DestroyManager(textManager);
}

// ---- Segment ----

int CWorldClient::Segment() {
    const CGameSettings& settings = GetGameSettings();
    // Counts paused calls too, unlike tickCounter below. The equality tests make each start-up
    // step run once per count: at 55 ms a tick, the autosave comes after about 550 ms and the
    // music hold ends after about 4950 ms.
    ++segmentCount;
    if (segmentCount == kAutosaveSegment) {
        if (interfaceRoot)
            interfaceRoot->ExecuteCommand("autosave");
        CSoundManager& sounds = GetSounds();
        sounds.SetSfxVolume(settings.AudioSFX);
        sounds.SetVoiceVolume(settings.AudioSpeech);
        sounds.SetStreamVolume(settings.AudioStreaming);
    } else if (segmentCount == kMusicStartSegment && musicSystem) {
        musicSystem->ClearHold();
    }

    if (terrain) {
        float hour = 0.0f;
        float scale = 0.0f;
        GetTime(hour, scale);
        terrain->SetTimeOfDay(hour);
        terrain->Segment();
    }
    if (musicSystem)
        musicSystem->Segment();
    GetSounds().Update();
    if (!paused && visFogManager)
        visFogManager->Segment();

    // The listeners: none of the client's ever holds a link to accept, and no
    // session client exists for the network one to poll.
    if (CLocalLinkListener* local = GetLocalLinkListener())
        local->Poll();
    if (linkListener)
        linkListener->Poll();

    // On a parse failure the tick ends here: tickCounter stays put and no object, particle or
    // print moves.
    if (!ReceivePackets())
        return 0;

    if (!paused) {
        // Advances only while unpaused. GetClientWorldTime is built on it, so its whole ticks
        // stand still during a pause.
        ++tickCounter;
        SegmentObjects();
    }
    if (GetGameMode().IsNetworkGame() && interfaceRoot && interfaceRoot->GetScreenCount() > 1) {
        // Walks the live list rather than a copy, so UpdateSight must not add or remove entries.
        // This also runs while paused.
        for (CMapObject* object : updateList)
            object->UpdateSight();
    }
    if (particleManager)
        particleManager->Update(paused != 0);
    if (!paused) {
        FadePrints();
        if (settings.EnableBloodprintsRelight != 0) {
            // Counts milliseconds down in steps of 55, and the overshoot is not carried over. With
            // a frequency of 1000 the countdown reaches -45 on the 19th tick, so prints are relit
            // every 1045 ms.
            relightCountdown -= kTickMilliseconds;
            if (relightCountdown <= 0) {
                relightCountdown = settings.ShadowLightingFreq;
                RelightBloodPrints();
            }
        }
    }
    if (textureManager && tickCounter % kTextureTrimInterval == 0)
        textureManager->TrimReleased();
    return 1;
}

// The number of waiting packets is read once, so packets that arrive during handling wait for the
// next tick. The link is checked again before each packet, because handling one may drop it.
bool CWorldClient::ReceivePackets() {
    if (!ownPlayer)
        return true;
    // Done before any packet is read, so the item changes of this tick are judged on the state the
    // last tick left.
    if (!paused)
        ownPlayer->UpdateChangedItems();
    CPlayerClient* end = ownPlayer->GetClientEnd();
    if (!end)
        return true;
    // One receive handles one packet: every packet that waits now is handled.
    for (int32_t waiting = ownPlayer->GetLink() ? ownPlayer->GetLink()->CountPackets() : 0;
         waiting > 0 && ownPlayer->GetLink(); --waiting) {
        if (end->Receive() == 0) {
            // The server's data can no longer be trusted: the link goes, and
            // the main loop sees the client disconnected and returns to the
            // main menu. The program goes on.
            Log(ELogChannel::Net) << "CWorldClient::Segment(): disconnecting client due to packet parsing error"
                                  << std::endl;
            ownPlayer->Disconnect();
            return false;
        }
    }
    // Runs even when no packet waited, but not after a parse failure.
    end->Segment();
    return true;
}

void CWorldClient::SegmentObjects() {
    // Objects may leave the list, or the world, while the list is walked: the
    // walk goes over the list as it stood, each entry held until its turn is over.
    updateWalk.assign(updateList.begin(), updateList.end());
    // The extra reference keeps each object's memory valid even if an earlier object's turn
    // removes it from the world.
    for (CMapObject* object : updateWalk)
        ++object->refCount;
    for (CMapObject* object : updateWalk) {
        // Key and pointer must both match: the object may have left during this walk, and another
        // one may now stand under its key.
        const auto entry = updateIndex.find(object->GetKey());
        const bool stillListed = entry != updateIndex.end() && *entry->second == object;
        if (stillListed && object->Segment() == 0) {
            // Looked up afresh, because Segment may itself have removed the entry and left the
            // first iterator dangling. An answer of 0 asks to leave the list.
            const auto again = updateIndex.find(object->GetKey());
            if (again != updateIndex.end() && *again->second == object) {
                updateList.erase(again->second);
                updateIndex.erase(again);
                // Gives back the list's reference only; the walk's own keeps the object alive
                // until the loop below.
                object->Release();
            }
        }
    }
    for (CMapObject* object : updateWalk)
        object->Release();
    updateWalk.clear();

    if (CEffectManager* effects = GetEffectManager()) {
        CManagerIterator walk;
        for (CBaseObject* effect = walk.First(effects); effect; effect = walk.Next())
            effect->Segment();
    }
    if (questEffect)
        questEffect->Segment();
}

// ---- Heights ----

float CWorldClient::GetTerrainHeight(float x, float y) {
    if (!terrain)
        return 0.0f;
    // The last valid coordinate is size minus one: on a map 128 wide, x = 130.5 is read at 127.
    // The outer max keeps the upper bound at 0 or more without a map, since std::clamp needs its
    // bounds in order.
    const float maxX = static_cast<float>(std::max(terrain->GetMapWidth() - 1, 0));
    const float maxY = static_cast<float>(std::max(terrain->GetMapHeight() - 1, 0));
    return terrain->GetHeight(std::clamp(x, 0.0f, maxX), std::clamp(y, 0.0f, maxY));
}

float CWorldClient::GetSurfaceHeight(float x, float y) {
    if (!terrain)
        return 0.0f;
    const float maxX = static_cast<float>(std::max(terrain->GetMapWidth() - 1, 0));
    const float maxY = static_cast<float>(std::max(terrain->GetMapHeight() - 1, 0));
    return terrain->GetSurfaceHeight(std::clamp(x, 0.0f, maxX), std::clamp(y, 0.0f, maxY));
}

// The ground height serves both as the point's z and as the answer where no bridge applies. Only
// the terrain lookup clamps x and y; the bridges get them as given.
float CWorldClient::GetWalkHeight(float x, float y) {
    const float ground = GetTerrainHeight(x, y);
    return bridges.GetHeight({x, y, ground}, ground);
}

float CWorldClient::GetSurfaceWalkHeight(float x, float y) {
    const float surface = GetSurfaceHeight(x, y);
    return bridges.GetHeight({x, y, surface}, surface);
}

// ---- Managers ----

CBaseManager* CWorldClient::GetTextureManager() {
    return textureManager.get();
}

CBaseManager* CWorldClient::GetMaterialManager() {
    return materialManager.get();
}

CBaseManager* CWorldClient::GetLightManager() {
    return lightManager.get();
}

CTexture* CWorldClient::CreateTexture(int32_t textureKind) {
    return textureManager ? textureManager->NewTexture(textureKind) : nullptr;
}

CMaterial* CWorldClient::CreateMaterial(int32_t materialNumber) {
    return materialManager ? materialManager->CreateMaterial(materialNumber) : nullptr;
}

// Chosen anew at each call, so a changed override takes effect at once. The override is borrowed,
// not owned.
CSoundManager& CWorldClient::GetSounds() const {
    return soundOverride ? *soundOverride : GetSoundManager();
}

CAmbientSoundPlayer* CWorldClient::GetAmbientSoundPlayer() {
    return &GetSounds();
}

CPositionalSoundPlayer* CWorldClient::GetPositionalSoundPlayer() {
    return &GetSounds();
}

CVisibilityFogBase* CWorldClient::AddVisibilityFog() {
    return visFogManager ? visFogManager->AddFog() : nullptr;
}

CEffectPresenter* CWorldClient::GetEffectPresenter() {
    return effectPresenter.get();
}

// The override is stored first because GetSounds reads it for the terrain. Null returns to the
// program's manager; the music system is told null, the terrain the manager that results.
void CWorldClient::SetSoundManager(CSoundManager* manager) {
    soundOverride = manager;
    if (musicSystem)
        musicSystem->SetSoundManager(manager);
    if (terrain)
        terrain->SetSoundManager(&GetSounds());
}

void CWorldClient::SetCamera(CCamera* newCamera) {
    if (newCamera == camera)
        return;
    // The new camera is held and stored before the old one is released, so the member never points
    // at a released camera.
    if (newCamera)
        ++newCamera->refCount;
    CCamera* old = camera;
    camera = newCamera;
    if (old)
        old->Release();
}

// ---- Queries ----

int32_t CWorldClient::GetAcknowledgementFlags(int32_t mood) const {
    static constexpr int32_t kMoodBits[] = {8, 4, 2, 1};
    int32_t mask = mood >= 0 && mood < 4 ? kMoodBits[mood] : 0;
    if (islandName == "ruvev")
        mask |= 0x10;
    else if (islandName == "vizaz")
        mask |= 0x20;
    else if (islandName == "vuvavovor")
        mask |= 0x40;
    // Night sets a bit; day adds 256, which may carry into the bits above.
    if (IsNight())
        mask |= 0x80;
    else
        mask += 256;
    mask |= lightingMode == 1 ? 1024 : 512;
    switch (weather.GetMode()) {
    case CWeather::ModeRain:
        mask |= 0x800;
        break;
    case CWeather::ModeSnow:
        mask |= 0x1000;
        break;
    default:
        mask |= 0x2000;
        break;
    }
    return mask;
}

int32_t CWorldClient::GetAcknowledgementFlags(const CUnit& unit) const {
    return GetAcknowledgementFlags(unit.playerSetting);
}

void CWorldClient::RemoveStatistic(const std::string& name) {
    if (interfaceRoot)
        interfaceRoot->RemoveStatistic(name);
}

void CWorldClient::HideFps() {
    statisticsFlags &= ~kStatFps;
    RemoveStatistic("FPS");
}

void CWorldClient::HideRenderInfo() {
    statisticsFlags &= ~kStatRenderInfo;
    RemoveStatistic("triangles submitted");
    RemoveStatistic("vertices submitted");
}

void CWorldClient::HideManagers() {
    statisticsFlags &= ~kStatManagers;
    // Entries go by class name, and managers that don't exist are skipped. The particle manager's
    // entry is removed by its literal name, so that works without the object.
    CBaseManager* managers[] = {GetFigureManager(), GetMapObjectManager(), textureManager.get(), lightManager.get()};
    for (CBaseManager* manager : managers)
        if (manager)
            RemoveStatistic(manager->GetClassName());
    RemoveStatistic("CParticleManager");
}

void CWorldClient::HideWorldData() {
    statisticsFlags &= ~kStatWorldData;
    RemoveStatistic("Last Event");
    RemoveStatistic("World Time");
}

// ---- The quest effect ----

void CWorldClient::SetQuestEffect(CBaseObject* effect) {
    // Setting the same effect again must change nothing; otherwise the reference count would be
    // touched for no reason.
    if (effect == questEffect)
        return;
    if (effect)
        ++effect->refCount;
    CBaseObject::ReleaseAndClear(questEffect);
    questEffect = effect;
}

CWorldClient& GetWorldClient() {
    // Built on first use and destroyed at program exit, in an order relative to other globals that
    // depends on which was finished first.
    static CWorldClient world;
    return world;
}

float GetClientWorldTime() {
    const CWorldClient& world = GetWorldClient();
    // In ticks, not seconds: tick 120 with a fraction of 0.25 gives 120.25, which is 6613.75 ms at
    // 55 ms a tick.
    return static_cast<float>(world.tickCounter) + world.GetInterpolationFraction();
}
