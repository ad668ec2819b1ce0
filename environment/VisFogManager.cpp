// The fog of visibility: its cells' fading, their placement on the ground and
// their drawing as one sprite batch per fog. Jitter and atlas tiles come from
// the program's ISAAC generator; heights from the world the manager belongs to.

#include "environment/VisFogManager.h"

#include "ai/VisionArea.h"
#include "core/IsaacRandom.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A fog cell is half a world unit wide.
constexpr double kCellSize = 0.5;
// The jitter of a new cell's centre, in cells either way.
constexpr double kJitter = 0.25;
constexpr float kLift = 0.5f;
constexpr float kBoundsMargin = 0.5f;
// Starting extremes for the bounds; the first cell replaces them.
constexpr float kFar = 1e30f;
constexpr float kFadeRate = 0.5f;
constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr size_t kSpriteRoom = 4096;
constexpr int64_t kLowestCell = std::numeric_limits<int16_t>::min();
constexpr int64_t kHighestCell = std::numeric_limits<int16_t>::max();

double Jitter(CIsaacRandom& random) {
    // Maps 0 to -0.25 and 4294967295 to 0.25, so a centre stays within a quarter cell of its grid
    // position.
    return 2.0 * kJitter * static_cast<double>(random.Next()) / 4294967295.0 - kJitter;
}

// The part [first, last) of 0..count whose origin + index lies in the 16-bit range.
void CellRange(int32_t origin, int32_t count, int64_t& first, int64_t& last) {
    // Origin -32770 with 10 cells gives [2, 10), and origin 32765 gives [0, 3). A span wholly
    // outside yields last <= first, which leaves the caller's loop empty. The 64-bit limits keep
    // the subtraction from overflowing.
    first = std::max<int64_t>(0, kLowestCell - origin);
    last = std::min<int64_t>(count, kHighestCell - origin + 1);
}

} // namespace

// ---- CVisibilityFog ----

CVisibilityFog::~CVisibilityFog() {
    Clear();
}

void CVisibilityFog::Clear() {
    cells.clear();
    boundsValid = false;
    bounds.Clear();
}

int CVisibilityFog::Create() {
    Clear();
    return 1;
}

void CVisibilityFog::Destroy() {
    Clear();
}

void CVisibilityFog::SetVisibleArea(const CVisionArea& area) {
    // Hiding every cell first means that an empty or too short area, which returns below, lets the
    // whole fog fade out.
    for (auto& [cellKey, cell] : cells)
        cell.visible = 0;

    const int32_t width = area.GetWidth();
    const int32_t height = area.GetHeight();
    const std::vector<uint8_t>& bytes = area.GetBytes();
    // The product is formed in 64 bits, because two large 32-bit sides could overflow. Surplus
    // bytes are accepted and ignored.
    if (width < 1 || height < 1 || bytes.size() < static_cast<size_t>(int64_t{width} * height))
        return;
    const int32_t originColumn = area.GetOriginX();
    const int32_t originRow = area.GetOriginY();
    int64_t firstRow = 0;
    int64_t lastRow = 0;
    int64_t firstColumn = 0;
    int64_t lastColumn = 0;
    CellRange(originRow, height, firstRow, lastRow);
    CellRange(originColumn, width, firstColumn, lastColumn);

    CWorld* world = GetWorld();
    CIsaacRandom& random = GetIsaacRandom();
    for (int64_t i = firstRow; i < lastRow; ++i) {
        const uint8_t* line = bytes.data() + i * width;
        const auto row = static_cast<int32_t>(originRow + i);
        for (int64_t j = firstColumn; j < lastColumn; ++j) {
            if (line[j] == 0)
                continue;
            const auto column = static_cast<int32_t>(originColumn + j);
            // An existing cell keeps its position, alpha and frame, so one seen again while fading
            // brightens from where it is.
            auto [found, made] = cells.try_emplace(CellKey(row, column));
            SFogCell& cell = found->second;
            cell.visible = 1;
            if (!made)
                continue;
            cell.column = static_cast<int16_t>(column);
            cell.row = static_cast<int16_t>(row);
            // Only new cells draw numbers, in the order x jitter, y jitter, frame. The generator
            // is shared, so another order or an extra draw would change what later users get.
            const double dx = Jitter(random);
            const double dy = Jitter(random);
            cell.position.x = static_cast<float>((column + dx) * kCellSize);
            cell.position.y = static_cast<float>((row + dy) * kCellSize);
            // The height is taken at the jittered point, not at the grid position; without a world
            // the ground counts as 0.
            const float ground = world ? world->GetSurfaceWalkHeight(cell.position.x, cell.position.y) : 0.0f;
            cell.position.z = ground + kLift;
            // The cell starts invisible, and the next tick lifts it to 0.5, well above the limit
            // for dropping it.
            cell.alpha = 0.0f;
            cell.frame = static_cast<uint8_t>(random.Next() % kFrames);
            boundsValid = false;
        }
    }
}

int CVisibilityFog::Segment() {
    faded.clear();
    for (auto& [cellKey, cell] : cells) {
        // Halves the distance to the target each tick: 0, 0.5, 0.75 on the way in. From full
        // strength a hidden cell reaches 0.0078 on the seventh tick and is dropped.
        if (cell.visible != 0)
            cell.alpha = 1.0f - (1.0f - cell.alpha) * kFadeRate;
        else
            cell.alpha *= kFadeRate;
        if (cell.alpha < kFadedAlpha)
            faded.push_back(cellKey);
        cell.frame = static_cast<uint8_t>((cell.frame + 1) % kFrames);
    }
    // Erased after the walk, because removing the current cell would invalidate the loop's
    // iterator. The bounds may stay as they are: fewer cells still fit inside them.
    for (const int64_t cellKey : faded)
        cells.erase(cellKey);
    return refCount > 1 || !cells.empty() ? 1 : 0;
}

// Needs at least one cell, which Draw ensures, or the extremes would remain. The box is stored
// relative to its centre, so the radius is the length of its upper corner: a single cell gives
// half sides of 0.5 and a radius of about 0.87.
void CVisibilityFog::ComputeBounds() {
    CVector3 lowest{kFar, kFar, kFar};
    CVector3 highest{-kFar, -kFar, -kFar};
    for (const auto& [cellKey, cell] : cells) {
        const CVector3& p = cell.position;
        lowest = {std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z)};
        highest = {std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z)};
    }
    const CVector3 margin{kBoundsMargin, kBoundsMargin, kBoundsMargin};
    lowest = CVector3::Subtract(lowest, margin);
    highest = CVector3::Add(highest, margin);
    bounds.Clear();
    bounds.centre = CVector3::Scale(CVector3::Add(lowest, highest), 0.5f);
    bounds.SetBox(CVector3::Subtract(lowest, bounds.centre), CVector3::Subtract(highest, bounds.centre));
    bounds.radius = bounds.boxMax.Length();
    bounds.flags |= CBoundingVolume::SphereValid;
    boundsValid = true;
}

int CVisibilityFog::Draw(CVisualizator3D& renderer) {
    if (cells.empty())
        return 1;
    if (cells.size() > kCulledAbove) {
        if (!boundsValid)
            ComputeBounds();
        if (renderer.pipeline && renderer.pipeline->ClassifyVolume(bounds) == CTLPipeline::kVolumeOutside)
            return 1;
    }
    // A smaller fog is always drawn: bounds left from a larger set would hide
    // the cells added since.

    static std::vector<SSpriteCentre> centres;
    // Static so that the storage is reused from draw to draw; both arrays are refilled each time
    // and share one index.
    static std::vector<SSpriteLook> looks;
    centres.reserve(kSpriteRoom);
    looks.reserve(kSpriteRoom);
    centres.resize(cells.size());
    looks.resize(cells.size());
    size_t n = 0;
    for (const auto& [cellKey, cell] : cells) {
        centres[n] = {cell.position.x, cell.position.y, cell.position.z, kSpriteSize};
        const auto opacity = static_cast<uint32_t>(std::nearbyint(cell.alpha * 255.0f));
        // Opacity fills the top byte above white: alpha 0.5 rounds to 128 and gives 0x80FFFFFF.
        // The rectangle is passed as a pointer, which stays good because the atlas table is
        // static.
        looks[n] = {(opacity << 24) | kWhite, CVisFogManager::GetAtlasRect(cell.frame).data()};
        ++n;
    }
    return renderer.DrawSprites(false, static_cast<int32_t>(n), centres.data(), looks.data());
}

// ---- CVisFogManager ----

const CVisFogManager::AtlasRect& CVisFogManager::GetAtlasRect(int32_t tile) {
    // Here v falls from 1 at the top, so v0 is the larger value: tile 5, in column 1 of row 1,
    // gives 0.25, 0.75, 0.5, 0.5. Numbers out of range are clamped to the first or last tile.
    static const std::array<AtlasRect, kAtlasTiles> table = [] {
        std::array<AtlasRect, kAtlasTiles> built{};
        for (int32_t n = 0; n < kAtlasTiles; ++n) {
            const float u0 = 0.25f * static_cast<float>(n % 4);
            const float v1 = 1.0f - 0.25f * static_cast<float>(n / 4 + 1);
            built[static_cast<size_t>(n)] = {u0, v1 + 0.25f, u0 + 0.25f, v1};
        }
        return built;
    }();
    return table[static_cast<size_t>(std::clamp(tile, 0, kAtlasTiles - 1))];
}

CVisFogManager::~CVisFogManager() {
    CVisFogManager::Destroy();
}

int CVisFogManager::Create() {
    // A second Create must not leave the list pointing at fogs the base tears down.
    ReleaseFogs();
    texture.Reset();
    return CBaseManager::Create();
}

void CVisFogManager::Destroy() {
    texture.Reset();
    // The list's references are given back before the base class tears down its own objects.
    ReleaseFogs();
    CBaseManager::Destroy();
}

void CVisFogManager::ReleaseFogs() {
    std::list<CVisibilityFog*> held;
    // The member list is emptied first, so nothing that runs during a release can meet a pointer
    // already let go.
    held.swap(fogs);
    for (CVisibilityFog* fog : held)
        fog->Release();
}

CBaseObject* CVisFogManager::CreateInstant(ETypeID /*kindCode*/) {
    return new CVisibilityFog;
}

CVisibilityFog* CVisFogManager::AddFog() {
    auto* fog = dynamic_cast<CVisibilityFog*>(RegisterInstant(kFogKind, -1));
    if (fog == nullptr)
        return nullptr;
    // This is the list's own reference, given back by Segment or ReleaseFogs; it is why a count
    // above 1 means another holder.
    ++fog->refCount;
    fogs.push_back(fog);
    return fog;
}

int CVisFogManager::Segment() {
    for (auto it = fogs.begin(); it != fogs.end();) {
        CVisibilityFog* fog = *it;
        if (fog->Segment() != 0) {
            ++it;
            continue;
        }
        // The pointer leaves the list before the release, which may end the fog's life.
        it = fogs.erase(it);
        fog->Release();
    }
    return 0;
}

int CVisFogManager::Draw(CVisualizator3D& renderer) {
    // Returning before the texture is taken means that a manager without fogs does not ask for the
    // atlas.
    if (fogs.empty())
        return 1;
    // The atlas is taken at the first draw, so that a world made without
    // graphics holds no texture it cannot load. Without a texture manager
    // there is nothing to bind: no fog this frame.
    if (!texture)
        texture.Set(kTextureKind, kTextureName);
    if (!texture)
        return 0;
    texture.Load();
    if (renderer.SetTexture(0, texture.Get()) == 0)
        return 0;
    // The answers of the single fogs are ignored, so one that fails does not stop the rest.
    for (CVisibilityFog* fog : fogs)
        fog->Draw(renderer);
    return 1;
}
