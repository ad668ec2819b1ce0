/*
 * Serialises test models from single figures up to whole sets of archive entries. WriteFigFigure
 * and WriteOldFigure send the same figure through shared section writers, but differ in the order
 * of the sections and in where the counts stand. Link tables, bone offsets and track blocks have
 * writers of their own. AddModelArchives nests these pieces in per-model archives, while
 * AddModelLooseEntries adds them one by one under composed names. Parts and bones reach both as
 * finished bytes, whereas links and tracks are serialised on the way.
 */
#include "tests/support/ModelWriter.h"

#include "core/ByteReader.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <stdexcept>

namespace {

void WriteVector(CByteWriter& out, const CVector3& v) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

// The frame's vertices padded to whole blocks by repeating the last one.
std::vector<CVector3> Padded(const std::vector<CVector3>& vertices) {
    std::vector<CVector3> padded = vertices;
    // Five vertices become eight, the fifth standing in the last four places. An empty list is
    // already a multiple of four, so back() is not called on it.
    while (padded.size() % 4 != 0)
        padded.push_back(padded.back());
    return padded;
}

float Axis(const CVector3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Grouped by field and not by frame: all centres, all minimums, all maximums, then all radii.
// Eight frames make 80 floats. No frame count is written, so the layout itself has to imply it.
void WriteFramedBounds(CByteWriter& out, const STestFigure& figure) {
    for (const STestFigureFrame& frame : figure.frames)
        WriteVector(out, frame.centre);
    for (const STestFigureFrame& frame : figure.frames)
        WriteVector(out, frame.boxMin);
    for (const STestFigureFrame& frame : figure.frames)
        WriteVector(out, frame.boxMax);
    for (const STestFigureFrame& frame : figure.frames)
        out.F32(frame.radius);
}

// Per block and axis: frame 0 lanes 0..3, frame 1 lanes 0..3 and so on.
void WriteFramedBlocks(CByteWriter& out, const STestFigure& figure) {
    std::vector<std::vector<CVector3>> frames;
    for (const STestFigureFrame& frame : figure.frames)
        frames.push_back(Padded(frame.vertices));
    // The first frame sets the block count for all of them, so the other frames must hold at least
    // as many padded vertices, or the loops below read past their end.
    const size_t blocks = frames.front().size() / 4;
    // The frame loop lies inside the axis loop, which puts the x values of all frames side by
    // side. A block takes 3 * 4 floats per frame: 96 for eight frames, 72 for six.
    for (size_t block = 0; block < blocks; ++block)
        for (int axis = 0; axis < 3; ++axis)
            for (const std::vector<CVector3>& vertices : frames)
                for (size_t lane = 0; lane < 4; ++lane)
                    out.F32(Axis(vertices[block * 4 + lane], axis));
}

// Sixteen floats a block: four x lanes, then y, z and w.
void WriteNormals(CByteWriter& out, const STestFigure& figure) {
    for (const SPositionBlock& block : figure.normals)
        for (const float* row : {block.x, block.y, block.z, block.w})
            for (int lane = 0; lane < 4; ++lane)
                out.F32(row[lane]);
}

void WriteTexCoords(CByteWriter& out, const STestFigure& figure) {
    for (const STexCoord& pair : figure.texCoords) {
        out.F32(pair.u);
        out.F32(pair.v);
    }
}
void WriteIndices(CByteWriter& out, const STestFigure& figure) {
    for (uint16_t index : figure.indices)
        out.U16(index);
}
void WriteCorners(CByteWriter& out, const STestFigure& figure) {
    for (const SFigureCorner& corner : figure.corners) {
        out.U16(corner.position);
        out.U16(corner.colour);
        out.U16(corner.texCoord);
    }
}
void WriteAttributes(CByteWriter& out, const STestFigure& figure) {
    for (const SLightAttribute& attribute : figure.attributes)
        for (uint8_t b : attribute.bytes)
            out.U8(b);
}

// Rounds up in the same way as Padded, so the stated count matches the blocks written: 5 vertices
// give 2. It needs at least one frame, which both figure writers ensure with their frame check
// before they call it.
int32_t BlockCount(const STestFigure& figure) {
    return static_cast<int32_t>((figure.frames.front().vertices.size() + 3) / 4);
}

void WriteCountedString(CByteWriter& out, const std::string& text) {
    out.I32(static_cast<int32_t>(text.size()));
    out.Text(text);
}

} // namespace

STestFigure MakeTestFigure(int32_t frameCount, int32_t vertexCount) {
    STestFigure figure;
    figure.materialKey = 7;
    figure.textureKind = 3;
    for (int32_t f = 0; f < frameCount; ++f) {
        STestFigureFrame frame;
        const auto ff = static_cast<float>(f);
        frame.centre = {ff, 2 * ff, 3 * ff};
        frame.boxMin = {-1 - ff, -1 - ff, -1 - ff};
        frame.boxMax = {1 + ff, 1 + ff, 1 + ff};
        frame.radius = 10 + ff;
        for (int32_t v = 0; v < vertexCount; ++v) {
            const auto fv = static_cast<float>(v);
            frame.vertices.push_back({fv + 100 * ff, 2 * fv + 1000 * ff, 3 * fv - 10 * ff});
        }
        figure.frames.push_back(std::move(frame));
    }
    const int32_t blocks = (vertexCount + 3) / 4;
    for (int32_t b = 0; b < blocks; ++b) {
        SPositionBlock normal{};
        for (int lane = 0; lane < 4; ++lane) {
            normal.x[lane] = 0.0f;
            normal.y[lane] = 0.0f;
            normal.z[lane] = 1.0f;
            // The fourth row numbers the normals through the whole figure, block 1 lane 2 holding
            // 6, so a misplaced lane or block shows up in a comparison.
            normal.w[lane] = static_cast<float>(b * 4 + lane);
        }
        figure.normals.push_back(normal);
    }
    for (int32_t v = 0; v < vertexCount; ++v) {
        // Dividing by the count keeps u below 1: four vertices get 0, 0.25, 0.5 and 0.75.
        figure.texCoords.push_back({static_cast<float>(v) / static_cast<float>(vertexCount), 0.5f});
        const auto index = static_cast<uint16_t>(v);
        figure.corners.push_back({index, index, index});
        // The vertex number is cut to one byte here, so attributes repeat from vertex 256 on;
        // corners and indices hold 16 bits.
        figure.attributes.push_back({{static_cast<uint8_t>(v), 1, 2, 3}});
    }
    // Each step starts a triangle one vertex further on: four vertices give 0, 1, 2 and 1, 2, 3.
    // Fewer than three vertices give no indices.
    for (int32_t v = 0; v + 2 < vertexCount; ++v)
        for (int32_t k = 0; k < 3; ++k)
            figure.indices.push_back(static_cast<uint16_t>(v + k));
    return figure;
}

std::vector<std::byte> WriteFigFigure(const STestFigure& figure, char version) {
    // The frame count is not stored in the output, so a figure with another number of frames would
    // shift everything after its bounds; it is refused before a byte is written.
    const size_t wanted = version == '8' ? 8 : 1;
    if (figure.frames.size() != wanted)
        throw std::invalid_argument("a FIG figure of this version needs " + std::to_string(wanted) + " frames");
    CByteWriter out;
    out.Text("FIG");
    out.U8(static_cast<uint8_t>(version));
    // All counts come first, in the order of the arrays that follow the bounds. A new or moved
    // section must change in both places.
    out.I32(BlockCount(figure));
    out.I32(static_cast<int32_t>(figure.normals.size()));
    out.I32(static_cast<int32_t>(figure.texCoords.size()));
    out.I32(static_cast<int32_t>(figure.indices.size()));
    out.I32(static_cast<int32_t>(figure.corners.size()));
    out.I32(static_cast<int32_t>(figure.attributes.size()));
    // This word is written as zero for any figure. Dropping it would move the material key and all
    // later data four bytes forward.
    out.I32(0);
    out.I32(figure.materialKey);
    out.I32(figure.textureKind);
    WriteFramedBounds(out, figure);
    WriteFramedBlocks(out, figure);
    WriteNormals(out, figure);
    WriteTexCoords(out, figure);
    WriteIndices(out, figure);
    WriteCorners(out, figure);
    WriteAttributes(out, figure);
    return std::move(out.Buffer());
}

// Here each array has its count directly before it, the bounds come ahead of the block count, and
// the indices stand last instead of before the corners.
std::vector<std::byte> WriteOldFigure(const STestFigure& figure) {
    if (figure.frames.size() != 6)
        throw std::invalid_argument("an older-layout figure needs 6 frames");
    CByteWriter out;
    out.I32(figure.materialKey);
    out.I32(figure.textureKind);
    WriteFramedBounds(out, figure);
    out.I32(BlockCount(figure));
    WriteFramedBlocks(out, figure);
    out.I32(static_cast<int32_t>(figure.normals.size()));
    WriteNormals(out, figure);
    out.I32(static_cast<int32_t>(figure.texCoords.size()));
    WriteTexCoords(out, figure);
    out.I32(figure.skippedRecords);
    // Record r is filled with the byte 0xA0 + r, so the second holds 0xA1 throughout. The filler
    // is recognisable if a reader fails to step over exactly 52 bytes a record.
    for (int32_t r = 0; r < figure.skippedRecords; ++r)
        for (int32_t i = 0; i < 52; ++i)
            out.U8(static_cast<uint8_t>(0xA0 + r));
    out.I32(static_cast<int32_t>(figure.corners.size()));
    WriteCorners(out, figure);
    out.I32(static_cast<int32_t>(figure.attributes.size()));
    WriteAttributes(out, figure);
    out.I32(static_cast<int32_t>(figure.indices.size()));
    WriteIndices(out, figure);
    return std::move(out.Buffer());
}

std::vector<std::byte> WriteLinkTable(const std::vector<SSkeletonLink>& links) {
    CByteWriter out;
    out.U32(static_cast<uint32_t>(links.size()));
    for (const SSkeletonLink& link : links) {
        WriteCountedString(out, link.node);
        WriteCountedString(out, link.parent);
    }
    return std::move(out.Buffer());
}

// Writes no count: the number of frames has to be told from the size, 12 bytes a frame.
std::vector<std::byte> WriteBoneOffset(std::span<const CVector3> frames) {
    CByteWriter out;
    for (const CVector3& frame : frames)
        WriteVector(out, frame);
    return std::move(out.Buffer());
}

std::vector<std::byte> WriteTrackBlock(const STrackBlock& track) {
    CByteWriter out;
    out.I32(static_cast<int32_t>(track.rotations.size()));
    for (const CQuaternion& q : track.rotations) {
        // The scalar part w goes first, ahead of x, y and z.
        out.F32(q.w);
        out.F32(q.x);
        out.F32(q.y);
        out.F32(q.z);
    }
    out.I32(static_cast<int32_t>(track.positions.size()));
    for (const CVector3& v : track.positions)
        WriteVector(out, v);
    // Both numbers are written as the track states them and are not derived from offsets, so the
    // caller has to keep the three in step.
    out.I32(track.vertexFrameCount);
    out.I32(track.verticesPerFrame);
    for (const CVector3& v : track.offsets)
        WriteVector(out, v);
    return std::move(out.Buffer());
}

std::vector<std::byte> BuildPartArchive(const STestModel& model) {
    CResourceArchiveWriter archive;
    for (const auto& [part, data] : model.parts)
        archive.Add(part, data);
    // The link table shares the archive with the parts and is told apart by the model's own name,
    // so a part should not bear that name.
    archive.Add(model.name, WriteLinkTable(model.links));
    return archive.Build();
}

std::vector<std::byte> BuildBoneArchive(const STestModel& model) {
    CResourceArchiveWriter archive;
    for (const auto& [node, data] : model.bones)
        archive.Add(node, data);
    return archive.Build();
}

std::vector<std::byte> BuildAnimationArchive(const STestModel& model) {
    CResourceArchiveWriter archive;
    for (const STestAnimation& animation : model.animations) {
        // A fresh writer for each animation keeps its tracks in an archive of their own, which
        // then becomes one entry of the outer archive.
        CResourceArchiveWriter tracks;
        for (const auto& [node, track] : animation.tracks)
            tracks.Add(node, WriteTrackBlock(track));
        archive.Add(animation.name, tracks.Build());
    }
    return archive.Build();
}

void AddModelArchives(CResourceArchiveWriter& archive, const STestModel& model) {
    archive.Add(model.name + ".mod", BuildPartArchive(model));
    // A model without bones or animations gets no entry at all for them, not an empty archive. The
    // part archive is added even when there are no parts, since it carries the link table.
    if (!model.bones.empty())
        archive.Add(model.name + ".bon", BuildBoneArchive(model));
    if (!model.animations.empty())
        archive.Add(model.name + ".anm", BuildAnimationArchive(model));
}

void AddModelLooseEntries(CResourceArchiveWriter& archive, const STestModel& model) {
    for (const auto& [part, data] : model.parts)
        archive.Add(model.name + part + ".fig", data);
    archive.Add(model.name + ".lnk", WriteLinkTable(model.links));
    for (const auto& [node, data] : model.bones)
        archive.Add(model.name + node + ".bon", data);
    // The node comes before the animation in the name: model "ogre", node "head" and animation
    // "walk" give "ogreheadwalk.ast". The names have no separators, so different combinations can
    // run together into the same name.
    for (const STestAnimation& animation : model.animations)
        for (const auto& [node, track] : animation.tracks)
            archive.Add(model.name + node + animation.name + ".ast", WriteTrackBlock(track));
}
