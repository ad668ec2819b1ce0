/*
 * Manages the ground of a loaded map: its tables, textures, sector cache, drawing and per-tick
 * water state. Create builds tables that depend on no map; LoadMap then opens the archive, sizes
 * the sector grid and gathers textures. SetViewArea fixes the span of sectors that both drawing
 * and Segment walk, fetching them through GetSector, which loads on demand while drawing and only
 * looks up cached ones while ticking. The tick counter ties these together: it dates each sector's
 * last use and so decides which may be recycled. Drawing also refreshes the view state by which
 * Segment picks the sectors to animate.
 */
#include "environment/Terrain.h"

#include "core/StringUtil.h"
#include "app/GameSettings.h"
#include "core/AsciiCase.h"
#include "core/FatalError.h"
#include "core/MsRand.h"
#include "environment/TerrainSector.h"
#include "client/WorldClient.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int32_t kPhaseSpots = 40;

// Slash and backslash count as equal, and an empty prefix matches any text. The casts to unsigned
// char are needed because tolower is undefined for negative values other than EOF.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a == '/')
            a = '\\';
        if (b == '/')
            b = '\\';
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b)))
            return false;
    }
    return true;
}

} // namespace

CTerrain::CTerrain() = default;

CTerrain::~CTerrain() {
    Destroy();
}

int CTerrain::Create() {
    Reset();
    // Which tiles touch each sector vertex, in the order the water rules test them.
    vertexTiles.assign(kSectorVertexCount, {});
    for (int32_t j = 0; j < kSectorSide; ++j)
        for (int32_t i = 0; i < kSectorSide; ++i) {
            // Two vertex steps make one tile. An even-even vertex is a tile corner with up to four
            // neighbours, one with a single odd index lies on an edge between two, and an odd-odd
            // one is a tile's middle. Vertex (3, 2) touches tiles (1, 0) and (1, 1).
            std::array<int32_t, 5>& entry = vertexTiles[static_cast<size_t>(j * kSectorSide + i)];
            entry[0] = 0;
            const int32_t tx = i / 2;
            const int32_t ty = j / 2;
            const auto add = [&](int32_t x, int32_t y) {
                if (x < 0 || y < 0 || x >= kSectorTileSide || y >= kSectorTileSide)
                    return;
                // The count in entry 0 is raised first and then serves as the index, so tiles fill
                // entries 1 to 4. Vertex (0, 0) ends up with count 1 and tile 0, its other three
                // neighbours being off the sector.
                entry[static_cast<size_t>(++entry[0])] = y * kSectorTileSide + x;
            };
            if (i % 2 == 0 && j % 2 == 0) {
                add(tx - 1, ty - 1);
                add(tx - 1, ty);
                add(tx, ty - 1);
                add(tx, ty);
            } else if (i % 2 == 0) {
                add(tx - 1, ty);
                add(tx, ty);
            } else if (j % 2 == 0) {
                add(tx, ty - 1);
                add(tx, ty);
            } else {
                add(tx, ty);
            }
        }
    // The 512 entries span one full turn, so entry 128 holds sin(pi / 2) = 1 and an index can wrap
    // at the table's end.
    for (int32_t i = 0; i < kSineEntries; ++i)
        sineTable[static_cast<size_t>(i)] = std::sin(static_cast<float>(i) * kPi / 256.0f);

    // Wave phase offsets: a few random bumps, made to wrap at the sector edges.
    phaseTable.assign(kSectorVertexCount, 0.0f);
    CMsRand& random = CrtRand();
    for (int32_t spot = 0; spot < kPhaseSpots; ++spot) {
        // Each spot draws its column, row and radius (1 to 5) in this order; changing the order or
        // number of draws changes the table and whatever the generator yields afterwards.
        const int32_t x = random.Next() % kSectorSide;
        const int32_t y = random.Next() % kSectorSide;
        const int32_t r = random.Next() % 5 + 1;
        const float r2 = static_cast<float>(r * r);
        for (int32_t j = 0; j < kSectorSide; ++j)
            for (int32_t i = 0; i < kSectorSide; ++i) {
                const float d2 = static_cast<float>((i - x) * (i - x) + (j - y) * (j - y));
                // A bump peaks at pi / 2 in its centre and falls to 0 at its radius. With radius
                // 2, a vertex one step away gets (1 - 1/4) * pi / 2. Overlapping bumps add up.
                if (d2 < r2)
                    phaseTable[static_cast<size_t>(j * kSectorSide + i)] += (1.0f - d2 / r2) * kPi / 2.0f;
            }
    }
    const auto at = [&](int32_t i, int32_t j) -> float& {
        return phaseTable[static_cast<size_t>(j * kSectorSide + i)];
    };
    // Opposite edges take their common mean, so neighbouring sectors using the same table meet
    // without a jump: 0.4 and 0.8 both become 0.6. Corners lie on two edges each and are left for
    // the four-way mean below.
    for (int32_t k = 1; k < kSectorSide - 1; ++k) {
        const float rowMean = (at(k, 0) + at(k, kSectorSide - 1)) / 2.0f;
        at(k, 0) = rowMean;
        at(k, kSectorSide - 1) = rowMean;
        const float columnMean = (at(0, k) + at(kSectorSide - 1, k)) / 2.0f;
        at(0, k) = columnMean;
        at(kSectorSide - 1, k) = columnMean;
    }
    const float corners =
        (at(0, 0) + at(kSectorSide - 1, 0) + at(0, kSectorSide - 1) + at(kSectorSide - 1, kSectorSide - 1)) / 4.0f;
    at(0, 0) = at(kSectorSide - 1, 0) = at(0, kSectorSide - 1) = at(kSectorSide - 1, kSectorSide - 1) = corners;

    localPosition = {};
    localOrientation = {};
    return 1;
}

// Can run more than once, as the destructor calls it again after an explicit call: the containers
// are emptied here, so no light is released twice.
void CTerrain::Destroy() {
    UnloadSectors();
    for (auto& [lightKey, range] : lights)
        if (range.light)
            range.light->Release();
    lights.clear();
    cache.clear();
    Reset();
}

void CTerrain::ComposeOrientation(const CQuaternion& parentOrientation) {
    CQuaternion::Multiply(worldOrientation, localOrientation, parentOrientation);
}

// Puts the plain state back to its no-map values but frees no sectors or textures, which is why
// Destroy runs UnloadSectors first.
void CTerrain::Reset() {
    loaded = 0;
    options = 0;
    mapName = "none";
    archiveBaseName.clear();
    islandName = "none";
    sectorsX = -1;
    sectorsY = -1;
    sizeX = sizeY = 0.0f;
    heightScale = 0.0f;
    atlasCount = atlasSize = cellSize = cellsPerSide = cellsPerTexture = 0;
    frame = 1;
    firstRow = 0;
    rowFirstColumn.clear();
    rowLastColumn.clear();
    minimumDetail = 0;
    relightInterval = -1;
    relightCountdown = -1;
    // Must come before SetLightLevel, which normalises and scales this vector in place.
    waveVector = {0.0f, 0.0f, 1.0f};
    SetLightLevel(0.0f);
    wavePhase = 2.0f * kPi;
    for (SCircleSound& circle : circles)
        circle = {};
}

// The old map is dropped before the new name is even checked, so a failed load leaves no map
// rather than the previous one. Success returns 1 with the archive still open, because GetSector
// reads sectors from it later.
int CTerrain::LoadMap(const std::string& archiveName, const std::string& island, bool dungeon) {
    UnloadSectors();
    const std::string mapsPath = CWorld::GetMapsPath();
    std::string fileName = archiveName;
    if (StartsWithNoCase(fileName, mapsPath))
        fileName = fileName.substr(mapsPath.size());
    if (!IsBareFileName(fileName) || !archive.OpenResource(mapsPath + fileName))
        return 0;

    std::vector<std::string> names;
    archive.FindFiles(names, "*.mp");
    if (names.empty()) {
        archive.CloseResource();
        return 0;
    }
    // The map name ends at the first dot of the entry found, while the archive's base name below
    // ends at its last dot and keeps any folder the caller gave.
    mapName = names.front().substr(0, names.front().find('.'));
    archiveBaseName = archiveName.substr(0, archiveName.rfind('.'));
    uint32_t size = 0;
    const std::byte* data = archive.OpenFile(mapName + ".MP", &size);
    if (!data)
        ReportFatalError("%s", ("Unable to open file \"" + archiveName + "\"").c_str());
    STerrainMapData map = ReadTerrainMap({data, size}, archiveName);
    archive.CloseFile(data);

    sectorsX = map.sectorsX;
    sectorsY = map.sectorsY;
    // The end iterators are mere placeholders; an entry of grid may be followed only where
    // gridUsed is nonzero.
    grid.assign(static_cast<size_t>(sectorsX) * static_cast<size_t>(sectorsY), cache.end());
    gridUsed.assign(grid.size(), 0);
    heightScale = map.heightScale;
    atlasCount = map.atlasCount;
    atlasSize = map.atlasSize;
    cellSize = map.cellSize;
    // An atlas of 256 with cells of 64, for instance, has 4 cells a side and 16 in the texture.
    cellsPerSide = atlasSize / cellSize;
    cellsPerTexture = cellsPerSide * cellsPerSide;
    sizeX = static_cast<float>(kSectorUnits * sectorsX);
    sizeY = static_cast<float>(kSectorUnits * sectorsY);
    waterKinds = std::move(map.waterKinds);
    cellKinds = std::move(map.cellKinds);
    animatedFrames = std::move(map.animatedFrames);

    // A texture manager without a display device (a client world before its
    // graphics exist) can load no texture: the ground loads as without a renderer.
    CTextureManager* textureManager = GetTextureManager();
    if (textureManager && textureManager->GetDevice()) {
        // Atlas textures come first, then up to two strips, so a texture's index is also its draw
        // slot. With 3 atlases the strips sit at 3 and 4. A missing first strip ends the loop
        // without trying the second.
        for (int32_t index = 0; index < atlasCount + 2; ++index) {
            std::string name;
            if (index < atlasCount) {
                name = AtlasTextureName(mapName, index);
            } else {
                name = StripTextureName(mapName, index - atlasCount);
                if (!textureManager->HasFile(name + ".mmp"))
                    break;
                ++stripCount;
            }
            CTexture* texture = textureManager->GetTexture(kTextureKind, name);
            if (texture)
                ++texture->refCount;
            // Stored before the load is checked, so that on failure UnloadSectors releases this
            // texture's reference with the others. A null entry is skipped there.
            textures.push_back(texture);
            materials.push_back(CreateWoodMaterial());
            if (!texture || textureManager->LoadTexture(texture) == 0) {
                UnloadSectors();
                return 0;
            }
        }
    } else {
        // No renderer (tools, tests of the ground alone): the textures stay unset.
        textures.assign(static_cast<size_t>(atlasCount), nullptr);
    }
    coordinates.Build(cellsPerSide, cellSize);

    loaded = 1;
    ChooseIsland(island, dungeon);
    // Sets the low 16 bits, which turns on all five option flags.
    options |= 0xFFFF;
    ramps.assign(grid.size(), std::vector<float>(waterKinds.size(), 0.0f));
    return 1;
}

// The returned material carries one counted reference, which ReleaseTextures gives back once the
// caller has stored it in materials.
CMaterial* CTerrain::CreateWoodMaterial() {
    CMaterialManager* manager = GetWorldClient().GetMaterials();
    CMaterial* material = manager ? manager->CreateMaterial(kMaterialKind) : nullptr;
    if (!material)
        return nullptr;
    ++material->refCount;
    material->name = "Wood";
    material->material.diffuse = {0.3f, 0.3f, 0.3f, 1.0f};
    material->material.ambient = {0.7f, 0.7f, 0.7f, 0.0f};
    material->material.specular = {0.2f, 0.2f, 0.2f, 0.0f};
    material->material.emissive = {};
    material->material.power = 5.0f;
    return material;
}

void CTerrain::ReleaseTextures() {
    for (CTexture* texture : textures)
        if (texture)
            texture->Release();
    for (CMaterial* material : materials)
        if (material)
            material->Release();
    textures.clear();
    materials.clear();
    stripCount = 0;
}

// Also serves as the clean-up for a load that fails halfway, so it has to cope with a partly
// filled state. The grid's iterators point into the cache and die with it, hence both are emptied
// here. Recorded lights are left alone.
void CTerrain::UnloadSectors() {
    StopAmbient();
    cache.clear();
    ReleaseTextures();
    archive.CloseResource();
    grid.clear();
    gridUsed.clear();
    ramps.clear();
    sectorsX = -1;
    sectorsY = -1;
    loaded = 0;
    coordinates.Clear();
}

bool CTerrain::IsCached(int32_t column, int32_t row) const {
    // With no map sectorsX and sectorsY are -1, so this test fails before the empty gridUsed could
    // be read.
    if (column < 0 || row < 0 || column >= sectorsX || row >= sectorsY)
        return false;
    return gridUsed[static_cast<size_t>(row * sectorsX + column)] != 0;
}

// Finds or loads a sector and readies it with the wanted state. Null means off the map, not cached
// while loading is not allowed, a failed load, or a failed Prepare; in the last case the sector
// stays cached.
CTerrainSector* CTerrain::GetSector(int32_t column, int32_t row, uint32_t wanted, bool load) {
    if (!loaded || column < 0 || row < 0 || column >= sectorsX || row >= sectorsY)
        return nullptr;
    const size_t slot = static_cast<size_t>(row * sectorsX + column);
    const auto prepared = [&](std::list<SCached>::iterator it) -> CTerrainSector* {
        CTerrainSector& sector = *it->sector;
        // The first use in a tick moves the sector to the front, which keeps the list ordered by
        // last use. Splicing leaves list iterators valid, so the grid entry needs no update.
        if (sector.lastUse < frame) {
            sector.lastUse = frame;
            cache.splice(cache.begin(), cache, it);
        }
        return sector.Prepare(wanted) != 0 ? &sector : nullptr;
    };
    if (gridUsed[slot])
        return prepared(grid[slot]);
    if (!load)
        return nullptr;

    std::unique_ptr<CTerrainSector> sector;
    // The oldest sector is at the back, so if that one is still fresh, all are. At frame 1000 a
    // last use of 760 is kept and 759 is recycled.
    if (cache.empty() || cache.back().sector->lastUse >= frame - kKeepTicks) {
        sector = std::make_unique<CTerrainSector>();
    } else {
        sector = std::move(cache.back().sector);
        // The old slot is worked out from the sector's own row and column, so it must be unmarked
        // before Clear and Load give the object a new place.
        const size_t oldSlot = static_cast<size_t>(sector->row * sectorsX + sector->column);
        gridUsed[oldSlot] = 0;
        cache.pop_back();
        // The rest of the stale sectors are destroyed as well; just one object is needed for
        // reuse.
        while (!cache.empty() && cache.back().sector->lastUse < frame - kKeepTicks) {
            const CTerrainSector& old = *cache.back().sector;
            gridUsed[static_cast<size_t>(old.row * sectorsX + old.column)] = 0;
            cache.pop_back();
        }
        sector->Clear();
    }
    // A failed load drops the object without touching the grid, so the next request for this slot
    // tries again.
    if (!sector->Load(archive, column, row, atlasCount, cellsPerTexture, mapName, *this))
        return nullptr;
    sector->lastUse = frame;
    cache.push_front(SCached{std::move(sector)});
    grid[slot] = cache.begin();
    gridUsed[slot] = 1;
    return prepared(cache.begin());
}

void CTerrain::SetViewArea(float x, float y, float radius) {
    rowFirstColumn.clear();
    rowLastColumn.clear();
    if (!loaded)
        return;
    const auto cell = [](float v, int32_t count) {
        // For a value with a fraction this rounds down: 7.2 becomes 6.7 and then 7. The clamp maps
        // positions beside the map to its edge sectors, so the area always holds at least one.
        const int32_t c = static_cast<int32_t>(std::nearbyint(v - 0.5f)) / kSectorUnits;
        return std::clamp(c, 0, count - 1);
    };
    const int32_t c0 = cell(x - radius, sectorsX);
    const int32_t c1 = cell(x + radius, sectorsX);
    const int32_t r0 = cell(y - radius, sectorsY);
    const int32_t r1 = cell(y + radius, sectorsY);
    firstRow = r0;
    // Each row gets the same span, making the area a rectangle. Both ends are inclusive.
    for (int32_t r = r0; r <= r1; ++r) {
        rowFirstColumn.push_back(c0);
        rowLastColumn.push_back(c1);
    }
}

// Compares squared distances, which spares the square root. A minimumDetail of 1 rules out level
// 0, and 2 forces level 2 at any distance.
int32_t CTerrain::ChooseDetail(const CTerrainSector& sector, const CVector3& eye) const {
    const CVector3 centre{kSectorUnits * (static_cast<float>(sector.column) + 0.5f) + localPosition.x,
                          kSectorUnits * (static_cast<float>(sector.row) + 0.5f) + localPosition.y,
                          (sector.minZ + sector.maxZ) / 2.0f + localPosition.z};
    const float dx = eye.x - centre.x;
    const float dy = eye.y - centre.y;
    const float dz = eye.z - centre.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const CGameSettings& settings = GetGameSettings();
    if (d2 < settings.LOD1 * settings.LOD1 && minimumDetail < 1)
        return 0;
    if (d2 < settings.LOD2 * settings.LOD2 && minimumDetail < 2)
        return 1;
    return 2;
}

int CTerrain::DrawPass1(CVisualizator3D& renderer) {
    return DrawSlots(renderer, 0, atlasCount + 1);
}

// The second pass uses the same textures, shifted by atlasCount + 2. With 3 atlases, pass one
// covers slots 0 to 4 and pass two 5 to 9, so slot 7 uses texture 2.
int CTerrain::DrawPass2(CVisualizator3D& renderer) {
    return DrawSlots(renderer, atlasCount + 2, 2 * atlasCount + 3);
}

// Having no map, device or pipeline counts as success and returns 1; 0 means that a sector failed
// to draw.
int CTerrain::DrawSlots(CVisualizator3D& renderer, int32_t firstSlot, int32_t lastSlot) {
    if (!loaded || !renderer.GetDevice() || !renderer.GetDevice()->pipeline)
        return 1;
    CTLPipeline& pipeline = *renderer.GetDevice()->pipeline;
    // The terrain's own placement (identity for a terrain at the origin).
    CMatrix4 model;
    localOrientation.ToRotationMatrix(model);
    model.m[0][3] = localPosition.x;
    model.m[1][3] = localPosition.y;
    model.m[2][3] = localPosition.z;
    pipeline.PushMatrix(CTLPipeline::kStackScreen, model);
    pipeline.PushMatrix(CTLPipeline::kStackClip, model);

    // Raw pointers hold for the whole call: GetSector dates these sectors with the current frame,
    // so loading further ones cannot recycle them.
    std::vector<CTerrainSector*> visible;
    for (size_t r = 0; r < rowFirstColumn.size(); ++r)
        for (int32_t c = rowFirstColumn[r]; c <= rowLastColumn[r]; ++c)
            if (CTerrainSector* sector = GetSector(c, firstRow + static_cast<int32_t>(r), CTerrainSector::kLit, true)) {
                sector->detail = ChooseDetail(*sector, eyePosition);
                sector->PrepareView(pipeline);
                visible.push_back(sector);
            }
    // A separate loop, so that every sector in the list has its detail level chosen before
    // MarkSeams runs on the first.
    for (CTerrainSector* sector : visible)
        if (sector->viewState != CTerrainSector::kOutside) {
            sector->MarkSeams(*this);
            sector->TransformVertices(pipeline);
        }
    int result = 1;
    for (int32_t slot = firstSlot; slot <= lastSlot && result; ++slot) {
        bool textureSet = false;
        for (CTerrainSector* sector : visible) {
            if (sector->viewState == CTerrainSector::kOutside || !sector->HasSlot(slot))
                continue;
            // The texture is set once per slot, and only when some sector in view uses that slot.
            if (!textureSet) {
                const size_t index = static_cast<size_t>(slot % (atlasCount + 2));
                // The index can lie past the end when a strip texture was not found; null is set
                // then.
                renderer.SetTexture(0, index < textures.size() ? textures[index] : nullptr);
                textureSet = true;
            }
            if (!sector->DrawSlot(renderer, *this, slot)) {
                result = 0;
                break;
            }
        }
    }
    // A failed draw leaves the loops by break and result instead of returning, so both stacks are
    // popped in that case too.
    pipeline.PopMatrix(CTLPipeline::kStackScreen);
    pipeline.PopMatrix(CTLPipeline::kStackClip);
    return result;
}

int CTerrain::Segment() {
    if (!loaded)
        return 1;
    // A countdown of 0 or below stays idle. With an interval of 3 the sun light is applied anew on
    // every third tick.
    if (relightCountdown > 0 && --relightCountdown == 0) {
        relightCountdown = relightInterval;
        SetSunLight(sunLight, sunColour);
    }
    for (SCached& cached : cache)
        if (cached.sector->state & CTerrainSector::kLit)
            cached.sector->TickRelight();
    if (options & kAmbientSounds)
        UpdateAmbient();
    ++frame;
    wavePhase += phaseStep;
    // Runs after the frame counter has moved on, so the lookup dates these sectors with the new
    // tick and keeps them from being recycled. Nothing is loaded here, and the view state is the
    // one the last draw left.
    for (size_t r = 0; r < rowFirstColumn.size(); ++r)
        for (int32_t c = rowFirstColumn[r]; c <= rowLastColumn[r]; ++c)
            if (CTerrainSector* sector = GetSector(c, firstRow + static_cast<int32_t>(r), CTerrainSector::kLit, false))
                if (sector->viewState != CTerrainSector::kOutside)
                    sector->Animate(*this, frame);
    return 1;
}

// The direction has to be stored first, since SetLightLevel works on waveVector in place.
void CTerrain::SetGlobalLight(const CVector3& direction, float level) {
    waveVector = direction;
    SetLightLevel(level);
}

void CTerrain::SetLightLevel(float level) {
    // The clamp also keeps the argument of asin below within 0 to 1.
    const float force = std::clamp(level, 0.0f, 1.0f);
    waveLevel = force;
    waveAmplitude = 0.3f * force;
    // At full level the phase moves back by pi / 21 per tick, a whole wave in 42 ticks; at level 0
    // the water stands still.
    phaseStep = (-kPi / 21.0f) * force;
    const float a = std::asin(1.0f - force) + kPi * 0.50025016f;
    const float length = waveVector.Length();
    if (length != 0.0f)
        waveVector = CVector3::Divide(waveVector, length);
    // Only x and y are scaled, so the vector is no longer of unit length. The factor falls from
    // about 1.41 at level 0 to about 0.71 at level 1.
    waveVector.x *= (kPi / 7.0f) * a;
    waveVector.y *= (kPi / 7.0f) * a;
}

void CTerrain::SetRampValue(int32_t waterKind, float value) {
    if (waterKind < 0 || waterKind >= static_cast<int32_t>(waterKinds.size()))
        return;
    // Slots collect the difference, not the value, so changes not yet taken up add together: going
    // from 2.0 to 2.5 and then to 2.25 leaves 0.25 pending.
    const float change = value - waterKinds[static_cast<size_t>(waterKind)].level;
    waterKinds[static_cast<size_t>(waterKind)].level += change;
    for (std::vector<float>& slot : ramps)
        slot[static_cast<size_t>(waterKind)] += change;
}

const STileCoordinates& CTerrain::GetCoordinates(int32_t rotation, int32_t cell, int32_t slot) {
    // The same wrap as in DrawSlots, so both passes share coordinates. With 3 atlases slot 9
    // becomes 4, a strip, and slot 6 becomes 1, an atlas.
    const int32_t s = slot % (atlasCount + 2);
    if (s == atlasCount || s == atlasCount + 1)
        return coordinates.Strip(rotation, cell);
    return coordinates.Atlas(rotation, cell);
}
