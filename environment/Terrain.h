#pragma once

// CTerrain: the client world's ground. It loads a zone's terrain map from the
// zone's map archive, keeps a cache of loaded sectors (CTerrainSector),
// chooses the sectors to draw around the camera and draws them in two passes
// (ground, then water), animates water and tiles every tick, keeps the
// dynamic lights that shine on the ground, answers height and surface
// queries and plays the ambient sounds of the ground around the listener.
//
// The client world creates it once (Create), loads it with each zone
// (LoadMap), ticks it (Segment) and draws it; it is destroyed with the client
// world. While no map is loaded, drawing, lights and ticks do nothing and
// queries answer 0 or the outside kind. Main thread only.

#include "core/MappedFileResource.h"
#include "core/PositionedObject.h"
#include "environment/TerrainFiles.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CTerrainSector;
class CLight;
class CTexture;
class CMaterial;
class CVisualizator3D;
class CSoundManager;
class CDecalClipper;

// One row of the surface-kind table.
struct SSurfaceKind {
    const char* name;
    int32_t variantCount;
    float ambientWeight;
    int32_t redirect;
    float panLimit;
    int32_t chance;
};

class CTerrain : public CPositionedObject {
public:
    static constexpr uint32_t kWaterWaves = 0x1;
    static constexpr uint32_t kAnimatedTiles = 0x2;
    static constexpr uint32_t kBorderFade = 0x4;
    static constexpr uint32_t kAmbientSounds = 0x8;
    static constexpr uint32_t kSelfShadowing = 0x10;
    // A cached sector unused for this many ticks may be reused.
    static constexpr int32_t kKeepTicks = 240;
    static constexpr int32_t kSineEntries = 512;
    static constexpr int32_t kTextureKind = 11;
    static constexpr int32_t kMaterialKind = 18;
    // Lights with this flag add to the texture (specular) as well.
    static constexpr uint32_t kAdditiveLight = 0x40;

    CTerrain();
    ~CTerrain() override;

    int Create() override;
    void Destroy() override;
    int Segment() override;
    void ComposeOrientation(const CQuaternion& parentOrientation) override;
    const char* GetClassName() const override { return "CTerrain"; }
    EClassId GetClassId() const override { return EClassId::Terrain; }

    void Reset();
    // `archiveName` is a map archive under the maps folder (CWorld::GetMapsPath),
    // given whole or as its plain file name; anything else answers 0.
    int LoadMap(const std::string& archiveName, const std::string& island, bool dungeon);
    void UnloadSectors();
    CTerrainSector* GetSector(int32_t column, int32_t row, uint32_t wanted, bool load);
    void SetViewArea(float x, float y, float radius);
    // Detail level 0..2 of a sector seen from the eye.
    int32_t ChooseDetail(const CTerrainSector& sector, const CVector3& eye) const;
    // Where the sectors' detail is measured from (the camera's eye).
    void SetEyePosition(const CVector3& eye) { eyePosition = eye; }
    int DrawPass1(CVisualizator3D& renderer);
    int DrawPass2(CVisualizator3D& renderer);
    void SetGlobalLight(const CVector3& direction, float level);
    void SetLightLevel(float level);
    void SetRampValue(int32_t kind, float value);
    // Hands the clipper the ground triangles under a decal box (its centre,
    // two half axes spanning it and the projection axis) as the box falls
    // from the reference height down to the lowest ground beneath it; nothing
    // when no map is loaded or the box lies beside the map.
    void ClipDecal(CDecalClipper& clipper, const CVector3& centre, const std::array<CVector3, 3>& halfAxes,
                   float referenceHeight);

    // Lighting.
    void SetSunLight(CLight* sun, const std::array<float, 4>& colour);
    void SetRelightInterval(int32_t ticks);
    void AddLight(CLight* light);
    void RemoveLight(CLight* light);
    void MoveLight(CLight* light, const CVector3& offset);
    // Links every recorded light whose rectangle covers the sector (a sector just built).
    void LinkLightsInto(CTerrainSector& sector);
    // A cached sector as it stands (no loading, no preparing); null when not cached.
    CTerrainSector* CachedSector(int32_t column, int32_t row);

    // Heights and surface kinds.
    const CVector3* GetVertex(int32_t x, int32_t y, int32_t layer);
    float GetHeight(float x, float y, int32_t layer = 0);
    void GetHeightAndDepth(float x, float y, float& ground, float& depth);
    // The higher of the ground and the water surface.
    float GetSurfaceHeight(float x, float y);
    int32_t GetSurfaceKind(float x, float y);
    int32_t GetBorderFade(float x, float y) const { return BorderFade(x, y, false); }
    // The fade as the vertex lighting takes it (truncated instead of rounded).
    int32_t BorderFade(float x, float y, bool truncate) const;
    static float PlaneHeight(const CVector3& a, const CVector3& b, const CVector3& c, float x, float y);
    static const std::array<SSurfaceKind, kSurfaceKindCount>& SurfaceKinds();

    // Ambient sounds.
    void SetSoundManager(CSoundManager* manager) { soundManager = manager; }
    // The client world's hour of the day (0..24), for the one-shot folders.
    void SetTimeOfDay(float hour) { timeOfDayHour = hour; }
    static const char* TimeOfDayName(float hour);
    void UpdateAmbient();
    void StopAmbient();

    const STileCoordinates& GetCoordinates(int32_t rotation, int32_t cell, int32_t slot);

    // Map size in vertex steps; 0 while no zone is loaded.
    int32_t GetMapWidth() const { return loaded ? static_cast<int32_t>(sizeX) : 0; }
    int32_t GetMapHeight() const { return loaded ? static_cast<int32_t>(sizeY) : 0; }
    bool IsLoaded() const { return loaded != 0; }
    int32_t GetAtlasCount() const { return atlasCount; }
    int32_t GetCellsPerTexture() const { return cellsPerTexture; }
    int32_t GetCachedCount() const { return static_cast<int32_t>(cache.size()); }
    bool IsCached(int32_t column, int32_t row) const;

    // Map.
    int32_t loaded = 0;
    uint32_t options = 0;
    std::string mapName = "none";
    std::string archiveBaseName;
    std::string islandName = "none";
    int32_t sectorsX = -1;
    int32_t sectorsY = -1;
    float sizeX = 0.0f;
    float sizeY = 0.0f;
    float heightScale = 0.0f;
    int32_t atlasCount = 0;
    int32_t atlasSize = 0;
    int32_t cellSize = 0;
    int32_t cellsPerSide = 0;
    int32_t cellsPerTexture = 0;
    std::vector<SWaterKind> waterKinds;
    std::vector<int32_t> cellKinds;
    std::vector<int32_t> animatedFrames;
    std::vector<CTexture*> textures; // one reference each
    // One "Wood" material beside each texture (one reference each; null without a material manager).
    std::vector<CMaterial*> materials;
    int32_t stripCount = 0;
    CTerrainCoordinates coordinates;
    // Per vertex of a sector: the tiles touching it (count, then up to four tile indices).
    std::vector<std::array<int32_t, 5>> vertexTiles;
    int32_t frame = 1;
    int32_t firstRow = 0;
    std::vector<int32_t> rowFirstColumn;
    std::vector<int32_t> rowLastColumn;
    int32_t minimumDetail = 0;
    // The fraction of the current tick, for the water's sway between ticks.
    float drawFraction = 0.0f;
    CVector3 eyePosition;

    // Lighting.
    std::array<float, 4> sunColour{};
    CLight* sunLight = nullptr;
    CVector3 toSun{0.0f, 0.0f, 1.0f};
    float slopeX = 0.0f; // dz / dx
    float slopeY = 0.0f; // dz / dy
    int32_t rayX = 0;
    int32_t rayY = 0;
    int32_t relightInterval = -1;
    int32_t relightCountdown = -1;
    struct SLightRange {
        CLight* light = nullptr;
        int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0; // sectors
        int32_t i0 = 0, i1 = 0, j0 = 0, j1 = 0; // local vertices in the first / last sector
    };
    std::unordered_map<int32_t, SLightRange> lights;
    int32_t largestLightKey = 0;

    // Water.
    CVector3 waveVector{0.0f, 0.0f, 1.0f};
    float waveAmplitude = 0.0f;
    float waveLevel = 0.0f;
    float wavePhase = 0.0f;
    float phaseStep = 0.0f;
    std::vector<float> phaseTable;
    std::array<float, kSineEntries> sineTable{};
    // Per sector slot: pending level changes of every water kind.
    std::vector<std::vector<float>> ramps;

    // Ambient.
    struct SCircleSound {
        int32_t handle = -1;
        int32_t kind = -1;
    };
    std::array<SCircleSound, 3> circles;
    std::array<int32_t, kSurfaceKindCount> variantCounts{};
    CSoundManager* soundManager = nullptr;
    float timeOfDayHour = 12.0f;

private:
    struct SCached {
        std::unique_ptr<CTerrainSector> sector;
    };
    int DrawSlots(CVisualizator3D& renderer, int32_t firstSlot, int32_t lastSlot);
    void LightRectangle(const CVector3& position, float range, const CVector3& offset, SLightRange& out) const;
    void LinkLightRange(const SLightRange& range, bool removing);
    void RelightRange(const SLightRange& range);
    void DeriveSun();
    void ReleaseTextures();
    CMaterial* CreateWoodMaterial();
    void ChooseIsland(const std::string& island, bool dungeon);

    CMappedFileResource archive;
    // Grid of sectorsX x sectorsY: the cache entry of a loaded sector.
    std::vector<std::list<SCached>::iterator> grid;
    std::vector<uint8_t> gridUsed;
    // Most recently used first.
    std::list<SCached> cache;
};
