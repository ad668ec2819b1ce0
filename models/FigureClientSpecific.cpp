/*
 * Draws the figure a companion is attached to. Draw rejects a figure whose volume is out of view,
 * picks its texture frame, fills its colours, and sends it either through the mesh of the object
 * holding it or from its own arrays to the device. Lit colours are kept in the figure and reused
 * while its lit flag stands. DrawPlain is the shorter path, without scene lights or the holder's
 * mesh. The light copies and the clock are shared by all companions, so lighting one figure must
 * finish before the next begins.
 */
#include "models/FigureClientSpecific.h"

#include "app/GameSettings.h"
#include "core/AsciiCase.h"
#include "models/FigureMesh.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Polyline.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "client/WorldClient.h"
#include "world/Object3D.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The pipeline stack that holds the drawn figure's model-to-world matrix for lighting.
constexpr int32_t kLightingStack = 3;

// Crowns of trees are lit flatter when the setting asks for it: every colour
// moves this share of the way toward the average colour.
constexpr const char* kFlatLitName = "crown";
constexpr float kFlatLitShare = 0.6f;

// Atlas layouts: frames per atlas, columns, and the v step of one row.
struct SAtlas {
    int32_t frames;
    int32_t columns;
    // Kind 13 counts its rows downward from v = 0, the others upward from v = 1.
    bool fromTop;
    // One divided by the number of rows: 8 frames in 4 columns make 2 rows and a step of 0.5.
    float rowStep;
};

// One clock serves all companions, so replacing it changes the texture animation of every figure.
CFigureClientSpecific::FClientClock clientClock = &GetClientWorldTime;

// The inverse of a model-to-world matrix in the pipeline's layout (translation
// in the last column); false, with `out` untouched, when it has no inverse.
bool InvertPlacement(const CMatrix4& m, CMatrix4& out) {
    // Divides the cofactors of the upper 3x3 part by its determinant, which handles scale as well
    // as rotation; the last row is taken to be 0, 0, 0, 1. For a scale of 2 with a shift of 10
    // along x, the determinant is 8, b[0][0] is 4 / 8 = 0.5 and b[0][3] is -0.5 * 10 = -5, so
    // world x = 10 returns to 0.
    const auto& a = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float determinant = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (determinant == 0.0f)
        return false;
    const float inverse = 1.0f / determinant;
    CMatrix4 r;
    auto& b = r.m;
    b[0][0] = c00 * inverse;
    b[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inverse;
    b[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inverse;
    b[1][0] = c01 * inverse;
    b[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inverse;
    b[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inverse;
    b[2][0] = c02 * inverse;
    b[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inverse;
    b[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inverse;
    // Undoes the shift after the turn: the new translation is the inverted 3x3 part applied to the
    // old one, negated. It reads b[row][0..2], so those must be complete by now.
    for (int32_t row = 0; row < 3; ++row)
        b[row][3] = -(b[row][0] * a[0][3] + b[row][1] * a[1][3] + b[row][2] * a[2][3]);
    b[3][0] = b[3][1] = b[3][2] = 0.0f;
    b[3][3] = 1.0f;
    // Assigned only at the end, so `out` may be the same matrix as `m`.
    out = r;
    return true;
}

// Leaves out the translation column, because a direction has no position to move.
CVector3 Rotated(const CMatrix4& m, const CVector3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

// Private copies of the lights, placed in the lit figure's frame, so the
// lights of the scene keep their world placement for the next figure.
struct SModelSpaceLights {
    // Held by pointer so that the addresses collected in `list` stay valid when the vector grows.
    std::vector<std::unique_ptr<CLight>> pool;
    std::vector<CLight*> list;
    CLight sun{CLight::kDirectionalKind};

    // The index may be at most the pool's present size, since a single push must be enough to make
    // it valid. Entries are reused from figure to figure.
    CLight& Copy(const CLight& light, size_t index) {
        if (index >= pool.size())
            pool.push_back(std::make_unique<CLight>());
        CLight& copy = *pool[index];
        copy.kind = light.kind;
        copy.flags = light.flags;
        // Replacing the whole record also removes the scaling that Strengthen left in this entry
        // for an earlier figure.
        copy.record = light.record;
        copy.squaredRange = light.squaredRange;
        copy.inverseSquaredRange = light.inverseSquaredRange;
        copy.localPosition = light.localPosition;
        copy.worldPosition = light.worldPosition;
        return copy;
    }
};

// The material's lit colours of a light copy, and the lighting factor put
// into the colour the transform library shades with.
void Strengthen(CLight& copy, const CMaterial& material, float coefficient) {
    // The preparation runs while the diffuse colour is still unscaled and gets the coefficient
    // separately. The scaling below multiplies in place, so each copy needs a fresh record before
    // it comes here again.
    copy.PrepareMaterial(material.material, coefficient);
    for (int32_t c = 0; c < 3; ++c)
        copy.record.diffuse[static_cast<size_t>(c)] *= coefficient;
}

SModelSpaceLights& ModelSpaceLights() {
    // Kept between calls so the copies need not be allocated for each figure. The contents hold
    // only until the next figure is lit.
    static SModelSpaceLights lights;
    return lights;
}

// Every colour's red, green and blue moved kFlatLitShare of the way to their
// averages over the array; alpha stays.
void FlattenColours(std::span<uint32_t> colours) {
    // Also keeps the division by the array size below from dividing by zero.
    if (colours.empty())
        return;
    double sums[3] = {};
    for (uint32_t colour : colours)
        for (int32_t c = 0; c < 3; ++c)
            sums[c] += static_cast<double>((colour >> (8 * c)) & 0xFFu);
    const double scale = 1.0 / static_cast<double>(colours.size());
    // The sums are complete before the first colour changes, so every entry moves toward the same
    // average.
    for (uint32_t& colour : colours) {
        uint32_t result = colour & 0xFF000000u;
        for (int32_t c = 0; c < 3; ++c) {
            const double channel = static_cast<double>((colour >> (8 * c)) & 0xFFu);
            // A channel of 100 with an average of 200 becomes 100 + 100 * 0.6 = 160. The result
            // lies between two values of 0 to 255, so it cannot spill into the neighbouring byte.
            const double moved = std::nearbyint(channel + (sums[c] * scale - channel) * kFlatLitShare);
            result |= static_cast<uint32_t>(moved) << (8 * c);
        }
        colour = result;
    }
}

std::span<uint32_t> Span(CAlignedArray<uint32_t>& array) {
    return {array.GetData(), static_cast<size_t>(array.GetSize())};
}

} // namespace

CFigureClientSpecific::~CFigureClientSpecific() {
    flags = 0;
}

void CFigureClientSpecific::SetClientClock(FClientClock clock) {
    // Null brings back the default clock, so the pointer can be called without a test.
    clientClock = clock != nullptr ? clock : &GetClientWorldTime;
}

int CFigureClientSpecific::Create() {
    flags = 0;
    return 1;
}

void CFigureClientSpecific::Destroy() {
    // The back pointer is not counted, so it is dropped without a release.
    figure = nullptr;
    flags = 0;
}

// Turns the time into a frame number and that into the texture offsets of its cell. A kind without
// an atlas keeps the offsets it has.
void CFigureClientSpecific::AnimateTexture(float time) {
    // An infinite or NaN time would give a NaN remainder, which has no valid conversion to an
    // integer.
    if (figure == nullptr || !std::isfinite(time))
        return;
    SAtlas atlas{};
    switch (figure->textureKind) {
    case 13:
        atlas = {8, 4, true, 0.5f};
        break;
    case 14:
        atlas = {16, 4, false, 0.25f};
        break;
    case 16:
        atlas = {32, 8, false, 0.25f};
        break;
    default:
        return;
    }
    // Every atlas has a frame count dividing 32: the tick count modulo 32 picks
    // the same frame as the whole count would, and stays exact in a float.
    double ticks = std::fmod(std::trunc(static_cast<double>(time)), 32.0);
    // The remainder takes the sign of the time: -1.5 is cut to -1 and becomes 31, which keeps the
    // frame and column from going negative.
    if (ticks < 0.0)
        ticks += 32.0;
    const int32_t n = static_cast<int32_t>(ticks);
    // With tick 13, kind 13 shows frame 5 in row 1, so u = 0.25 and v = 0.5; kind 14 shows frame
    // 13 in row 3, so u = 0.25 and v = 1 - 0.75 = 0.25. The column can be taken from n directly
    // because the column count divides the frame count.
    const int32_t frame = n % atlas.frames;
    const int32_t row = frame / atlas.columns;
    figure->textureOffsetU = static_cast<float>(n % atlas.columns) * (1.0f / static_cast<float>(atlas.columns));
    figure->textureOffsetV =
        atlas.fromTop ? static_cast<float>(row) * atlas.rowStep : 1.0f - static_cast<float>(row) * atlas.rowStep;
}

// Expects an attached figure, which both callers have checked. They call it after the visibility
// test, so a figure out of view keeps its last offsets until it is seen again.
void CFigureClientSpecific::AnimateForPass() {
    if (figure->textureKind < kFirstAtlasKind || figure->textureKind > kLastAtlasKind)
        return;
    flags |= kTextureAnimated;
    AnimateTexture(clientClock());
}

// Copies the lights into the figure's frame, lights the vertices through the mesh or the library,
// then adjusts the colours and marks them current. The figure's model-to-world matrix must already
// be on top of the lighting stack.
void CFigureClientSpecific::LightFigure(CDXDirect3DDevice& device, std::span<CLight* const> lights,
                                        const CMaterial& material, uint32_t fog, CFigureMeshBase* mesh) {
    CTLPipeline& pipeline = *device.pipeline;
    CGeometryProcessor& library = *pipeline.processor;
    const CGameSettings& settings = GetGameSettings();
    const float coefficient = settings.ObjectsLightingCoeff;

    // Lights reach the figure in its own frame. A placement without an
    // inverse leaves them where they are in the world.
    CMatrix4 toModel;
    const bool placed = InvertPlacement(pipeline.Top(kLightingStack), toModel);
    SModelSpaceLights& copies = ModelSpaceLights();
    // Only the list is emptied; the pooled copies stay for reuse.
    copies.list.clear();
    for (CLight* light : lights) {
        if (light == nullptr)
            continue;
        // The list's length serves as the pool index, so skipped null lights leave no gaps.
        CLight& copy = copies.Copy(*light, copies.list.size());
        if (placed)
            copy.worldPosition = {RowDot(toModel, 0, light->worldPosition), RowDot(toModel, 1, light->worldPosition),
                                  RowDot(toModel, 2, light->worldPosition)};
        Strengthen(copy, material, coefficient);
        copies.list.push_back(&copy);
    }
    // The directional light is held by the library rather than passed in the list, so it is
    // swapped for a turned copy while this figure is lit.
    const CLight* worldSun = library.GetLight();
    if (worldSun != nullptr) {
        CLight& sun = copies.sun;
        sun.flags = worldSun->flags;
        sun.record = worldSun->record;
        // Without an inverse the copied record keeps the world direction.
        if (placed) {
            const CVector3 direction{worldSun->record.direction[0], worldSun->record.direction[1],
                                     worldSun->record.direction[2]};
            const CVector3 turned = Rotated(toModel, direction);
            sun.record.direction = {turned.x, turned.y, turned.z};
        }
        Strengthen(sun, material, coefficient);
        library.SetLight(&sun);
    }

    const std::span<CLight* const> lit(copies.list);
    const float diffuse[3] = {material.material.diffuse[0], material.material.diffuse[1], material.material.diffuse[2]};
    // A mesh finds the part by the figure's name and fills the figure's colour arrays. Otherwise
    // the library lights the figure's own arrays, which first need one entry per normal lane.
    if (mesh != nullptr) {
        mesh->LightPart(figure->name, lit, material, fog, figure->diffuseColours, figure->specularColours);
    } else {
        figure->diffuseColours.SetSize(static_cast<int32_t>(figure->normals.size() * SPositionBlock::kLanes));
        figure->specularColours.SetSize(figure->diffuseColours.GetSize());
        library.LightVertices(figure->positions, figure->normals,
                              std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(figure->attributes.data()),
                                                        figure->attributes.size()),
                              lit, diffuse, Span(figure->diffuseColours));
    }
    // The scene's sun goes back to the library for whatever draws next.
    if (worldSun != nullptr)
        library.SetLight(worldSun);

    // Runs after lighting because it averages the finished colours; the name is compared without
    // regard to case.
    if (settings.FloraSpecialLight != 0 && EqualsNoCase(figure->name, kFlatLitName))
        FlattenColours(Span(figure->diffuseColours));
    // Without a specular material the colour part is black and only the fog byte is carried: fog
    // 0x80 gives 0x80000000.
    if ((material.flags & kMaterialSpecular) == 0)
        std::fill_n(figure->specularColours.GetData(), figure->specularColours.GetSize(), (fog & 0xFFu) << 24);
    // From here on Draw reuses these colours, so whoever changes the lights or the material must
    // clear this flag to have them computed again.
    figure->flags |= CFigure::FlagLit;
}

int32_t CFigureClientSpecific::DrawOwnGeometry(CDXDirect3DDevice& device, uint32_t drawFlags, uint32_t fog,
                                               CTexture* textureA, CTexture* textureB) {
    // With vertex offsets this may be the scratch shared by all figures, so the record has to be
    // drawn before any other figure asks for its offset positions.
    const std::span<const SPositionBlock> positions = figure->GetOffsetPositions();
    CMeshDrawRecord record;
    record.positions = positions.data();
    record.positionBlockCount = static_cast<uint32_t>(positions.size());
    record.colourBlockCount = static_cast<uint32_t>(figure->normals.size());
    record.diffuse = figure->diffuseColours.GetData();
    record.specular = figure->specularColours.GetData();
    record.texCoords = figure->texCoords.data();
    // The device reads the corners as a plain run of 16-bit values, while cornerCount still counts
    // whole corners.
    record.corners = reinterpret_cast<const uint16_t*>(figure->corners.data());
    record.cornerCount = static_cast<uint32_t>(figure->corners.size());
    record.indices = figure->indices.data();
    record.indexCount = static_cast<uint32_t>(figure->indices.size());
    record.uOffset = figure->textureOffsetU;
    record.vOffset = figure->textureOffsetV;
    record.alpha = fog;
    record.flags = drawFlags;
    // The device fills the colour arrays itself for the plain pass: they must
    // hold an entry per normal lane.
    if ((drawFlags & kDrawDeviceColours) != 0 &&
        figure->diffuseColours.GetSize() < static_cast<int32_t>(4 * record.colourBlockCount)) {
        figure->diffuseColours.SetSize(static_cast<int32_t>(4 * record.colourBlockCount));
        figure->specularColours.SetSize(static_cast<int32_t>(4 * record.colourBlockCount));
        // Resizing may move the storage, so the pointers taken above are fetched again.
        record.diffuse = figure->diffuseColours.GetData();
        record.specular = figure->specularColours.GetData();
    }
    // Two passes need both textures; when only one is given, neither is used here.
    if (textureA != nullptr && textureB != nullptr)
        return device.DrawMeshTwoPass(textureA->GetSurface(), textureB->GetSurface(), record);
    return device.DrawMesh(record);
}

// Keeps the rectangle in the companion as well as handing it out. A culled draw gives an empty
// one, and without a request the stored rectangle stays as it was.
void CFigureClientSpecific::TakeDeviceRect(const CDXDirect3DDevice& device, int32_t answer, SScreenRect* rect) {
    if (rect == nullptr)
        return;
    screenRect = answer == CTLPipeline::kVolumeOutside ? SScreenRect{} : device.screenRect;
    *rect = screenRect;
}

// Answers 1 on every path, so the result does not tell whether something was drawn.
int32_t CFigureClientSpecific::Draw(CDXDirect3DDevice& device, std::span<CLight* const> lights,
                                    const CMaterial& material, uint32_t fog, SScreenRect* rect, CTexture* textureA,
                                    CTexture* textureB) {
    if (figure == nullptr)
        return 1;
    // Cleared before the hidden test, so a figure that was hidden since its last draw no longer
    // counts as drawn.
    figure->flags &= ~CFigure::FlagDrawn;
    if ((figure->flags & CFigure::FlagHidden) != 0)
        return 1;

    // A figure without a holder, or whose holder has no mesh, is drawn from its own arrays.
    CObject3D* holder = figure->GetOwnerObject();
    CFigureMeshBase* mesh = holder != nullptr ? holder->figureMesh : nullptr;
    // Tested before animation and lighting, so a figure out of view costs neither. It keeps its
    // lit flag and is lit later if needed.
    const int32_t view = device.pipeline->ClassifyVolume(figure->bounds);
    if (view == CTLPipeline::kVolumeOutside)
        return 1;
    AnimateForPass();

    // Constant colours take precedence over lighting and are written again on each draw, so a
    // changed constant shows at once.
    if ((figure->flags & CFigure::FlagConstantColours) != 0) {
        if (mesh != nullptr) {
            mesh->SetConstantColours(figure->name, figure->constantDiffuse, figure->constantSpecular,
                                     figure->diffuseColours, figure->specularColours);
        } else {
            const int32_t count = static_cast<int32_t>(figure->normals.size() * SPositionBlock::kLanes);
            figure->diffuseColours.SetSize(count);
            figure->specularColours.SetSize(count);
            std::fill_n(figure->diffuseColours.GetData(), count, figure->constantDiffuse);
            std::fill_n(figure->specularColours.GetData(), count, figure->constantSpecular);
        }
    } else if ((figure->flags & CFigure::FlagLit) == 0) {
        LightFigure(device, lights, material, fog, mesh);
    }

    // Clipping is requested only for a volume that crosses the edge of the view; one fully inside
    // goes without it.
    uint32_t drawFlags = view == CTLPipeline::kVolumeCrossing ? kDrawClipped : 0;
    if (rect != nullptr)
        drawFlags |= kDrawScreenRect;
    if ((material.flags & kMaterialSpecular) != 0)
        drawFlags |= kDrawSpecular;

    if (mesh != nullptr) {
        const std::span<const CVector3> offsets(figure->vertexOffsets.GetData(),
                                                static_cast<size_t>(figure->vertexOffsets.GetSize()));
        CDXDirectDrawSurface* first = textureA != nullptr ? textureA->GetSurface() : nullptr;
        CDXDirectDrawSurface* second = textureB != nullptr ? textureB->GetSurface() : nullptr;
        const bool twoPass = textureA != nullptr && textureB != nullptr;
        const float u = figure->textureOffsetU;
        const float v = figure->textureOffsetV;
        int32_t answer = 0;
        // Four mesh calls cover the combinations of vertex offsets and second pass. The mesh gets
        // the offsets themselves, since it draws its own part and not the figure's positions.
        if (!offsets.empty())
            answer = twoPass ? mesh->DrawTwoPassOffset(figure->name, drawFlags, first, second, figure->diffuseColours,
                                                       figure->specularColours, offsets, u, v)
                             : mesh->DrawOffset(figure->name, drawFlags, figure->diffuseColours,
                                                figure->specularColours, offsets, u, v);
        else
            answer = twoPass
                         ? mesh->DrawTwoPass(figure->name, drawFlags, first, second, figure->diffuseColours,
                                             figure->specularColours, u, v)
                         : mesh->Draw(figure->name, drawFlags, figure->diffuseColours, figure->specularColours, u, v);
        if (answer != CTLPipeline::kVolumeOutside) {
            // A culled part keeps the rectangles of its last draw.
            if (rect != nullptr) {
                // If the mesh has no part of this name, the rectangle of an earlier draw is handed
                // out.
                if (const SFigurePartInfo* part = mesh->FindPart(figure->name))
                    screenRect = part->screenRect;
                *rect = screenRect;
            }
            figure->flags |= CFigure::FlagDrawn;
        }
    } else {
        const int32_t answer = DrawOwnGeometry(device, drawFlags, fog, textureA, textureB);
        TakeDeviceRect(device, answer, rect);
        if (rect != nullptr && answer != CTLPipeline::kVolumeOutside)
            figure->flags |= CFigure::FlagDrawn;
    }

    DrawBoundingBox(device);
    return 1;
}

// Takes no lights or material. Colours that are already lit are used as they are; otherwise the
// device is asked to fill them. The figure's own arrays are drawn even when its holder has a mesh.
int32_t CFigureClientSpecific::DrawPlain(CDXDirect3DDevice& device, uint32_t fog, SScreenRect* rect) {
    if (figure == nullptr || (figure->flags & CFigure::FlagHidden) != 0)
        return 1;
    figure->flags &= ~CFigure::FlagDrawn;
    const int32_t view = device.pipeline->ClassifyVolume(figure->bounds);
    if (view == CTLPipeline::kVolumeOutside)
        return 1;
    AnimateForPass();

    uint32_t drawFlags = 0;
    if ((figure->flags & CFigure::FlagConstantColours) != 0) {
        std::fill_n(figure->diffuseColours.GetData(), figure->diffuseColours.GetSize(), figure->constantDiffuse);
        std::fill_n(figure->specularColours.GetData(), figure->specularColours.GetSize(), figure->constantSpecular);
    } else if ((figure->flags & CFigure::FlagLit) == 0) {
        // Makes DrawOwnGeometry enlarge the colour arrays first if they are too short for the
        // normals.
        drawFlags = kDrawDeviceColours;
    }
    if (view == CTLPipeline::kVolumeCrossing)
        drawFlags |= kDrawClipped;
    if (rect != nullptr)
        drawFlags |= kDrawScreenRect;

    const int32_t answer = DrawOwnGeometry(device, drawFlags, fog, nullptr, nullptr);
    TakeDeviceRect(device, answer, rect);
    if (answer != CTLPipeline::kVolumeOutside)
        figure->flags |= CFigure::FlagDrawn;

    DrawBoundingBox(device);
    return 1;
}

void CFigureClientSpecific::DrawBoundingBox(CDXDirect3DDevice& device) {
    if (figure == nullptr || (figure->flags & CFigure::FlagOutlineBox) == 0 || !device.pipeline)
        return;
    // One strip over all twelve edges; each corner is written x, y, z with 0
    // for the box's minimum and 1 for its maximum on that axis.
    static constexpr int32_t kStrip[16] = {0b100, 0b110, 0b111, 0b101, 0b001, 0b011, 0b111, 0b110,
                                           0b010, 0b011, 0b010, 0b000, 0b001, 0b000, 0b100, 0b101};
    const CBoundingVolume& box = figure->bounds;
    CPolyline outline;
    outline.colour = kOutlineColour;
    for (int32_t corner : kStrip) {
        // The box limits are relative to the centre, so the centre is added to each corner. The
        // points are in the same frame as the figure's positions.
        const CVector3 offset{(corner & 0b100) != 0 ? box.boxMax.x : box.boxMin.x,
                              (corner & 0b010) != 0 ? box.boxMax.y : box.boxMin.y,
                              (corner & 0b001) != 0 ? box.boxMax.z : box.boxMin.z};
        outline.Append(CVector3::Add(box.centre, offset));
    }
    outline.Draw(*device.pipeline, device);
}
