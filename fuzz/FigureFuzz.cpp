// Reads arbitrary bytes as model data: a figure entry in either layout through
// LoadData on a shared and an owned figure, a figure stream record through an
// owned figure's Load, a ".lnk" table, a ".bon" entry and an ".ast" block.
// The first byte picks the reader and the morph parameters. A bad input must
// throw CFormatError and leave the figure unread and empty; a good one must
// leave topology that stays inside the figure's arrays when it is used.

#include "fuzz/FuzzSupport.h"
#include "models/Figure.h"
#include "render/GeometryProcessor.h"
#include "render/GraphicsLib2D.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace {

void CheckEmpty(const CFigure& figure) {
    Check(!(figure.flags & CFigure::FlagRead));
    Check(figure.positions.empty() && figure.normals.empty() && figure.indices.empty() && figure.corners.empty());
    Check(figure.GetOwnPositions().empty());
}

// Uses every array the way drawing and shadows do.
void UseFigure(CFigure& figure) {
    const size_t vertexCount = figure.positions.size() * 4;
    for (uint16_t index : figure.indices)
        Check(index < figure.corners.size());
    for (const SFigureCorner& corner : figure.corners) {
        Check(corner.position < vertexCount);
        Check(corner.colour < static_cast<size_t>(figure.diffuseColours.GetSize()));
        Check(corner.texCoord < figure.texCoords.size());
    }
    std::vector<CVector3> offsets(vertexCount / 2 + 1, CVector3{0.5f, 0.5f, 0.5f});
    figure.SetVertexOffsets(offsets);
    std::vector<SShadowPoint> points(vertexCount);
    SShadowExtent extent;
    Check(figure.ProjectShadow(GetTLPipeline(), CMatrix4{}, points, extent) == static_cast<int32_t>(vertexCount));
    std::vector<SShadowTexelPoint> texels(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
        texels[i] = {static_cast<int32_t>(i % 64), static_cast<int32_t>((i * 7) % 64)};
    std::vector<std::byte> target(64 * 64 * 2);
    STriangleRecord record;
    record.destination = target;
    record.pitch = 128;
    record.width = 64;
    record.height = 64;
    figure.RasterizeShadow(GetGraphicsProcessor(), texels, record);
}

template <typename T> void ReadFigure(std::span<const std::byte> entry, float a, float b, float c) {
    auto figure = std::make_unique<T>();
    figure->Create();
    CModelCursor cursor(entry, "fuzz.fig");
    try {
        figure->LoadData(cursor, a, b, c);
    } catch (const CFormatError&) {
        CheckEmpty(*figure);
        return;
    }
    Check(figure->flags & CFigure::FlagRead);
    UseFigure(*figure);
    if constexpr (std::is_same_v<T, COwnedFigure>) {
        figure->MirrorX();
        figure->MirrorX();
    }
    figure->Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    // Bit 3 shifts the entry by one byte, so topology cannot be used in place.
    const size_t skip = (mode & 0x08) ? 2 : 1;
    if (size < skip)
        return 0;
    const std::span<const std::byte> entry(reinterpret_cast<const std::byte*>(data) + skip, size - skip);
    const float a = static_cast<float>((mode >> 4) & 3) / 3.0f;
    const float b = static_cast<float>((mode >> 6) & 1);
    const float c = static_cast<float>((mode >> 7) & 1) * 0.5f;
    switch (mode & 0x07) {
    case 0:
    case 1:
        ReadFigure<CSharedFigure>(entry, a, b, c);
        ReadFigure<COwnedFigure>(entry, a, b, c);
        break;
    case 2: {
        CMemoryStream stream = StreamOf(data + skip, size - skip);
        auto figure = std::make_unique<COwnedFigure>();
        figure->Create();
        if (figure->LoadPlacement(stream)) {
            figure->CommitGeometry();
            UseFigure(*figure);
        } else {
            Check(figure->ownPositions.IsEmpty() && figure->name.empty());
        }
        break;
    }
    case 3:
        try {
            const auto links = ReadLinkTable(entry, "fuzz.lnk");
            Check(links.size() * 8 <= entry.size());
        } catch (const CFormatError&) {
        }
        break;
    case 4:
        try {
            ReadBoneOffset(entry, "fuzz.bon", a, b, c);
            Check(entry.size() == kBoneSixFrameBytes || entry.size() >= kBoneEightFrameBytes);
        } catch (const CFormatError&) {
            Check(entry.size() != kBoneSixFrameBytes && entry.size() < kBoneEightFrameBytes);
        }
        break;
    default:
        try {
            const STrackBlock track = ReadTrackBlock(entry, "fuzz.ast");
            Check(track.offsets.size() ==
                  static_cast<size_t>(track.vertexFrameCount) * static_cast<size_t>(track.verticesPerFrame));
        } catch (const CFormatError&) {
        }
        break;
    }
    return 0;
}
