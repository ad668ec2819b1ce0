#pragma once

// Writers of the model data the game reads: figure entries in the FIG layout
// (eight frames as "FIG8", one frame under any other version) and in the older
// six-frame layout, skeleton link tables, bone entries, track blocks, and the
// per-model archives ".mod", ".bon", ".anm" nested as resource archives.
// Tests and the demo data generator build their models with them.
//
// A figure is described frame by frame: every frame holds the bounds and the
// vertex positions of that morph frame; normals and topology are shared. The
// writer pads the vertices to whole blocks of four by repeating the last one.

#include "core/Math.h"
#include "models/ModelFormats.h"
#include "core/TransformTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CResourceArchiveWriter;

struct STestFigureFrame {
    CVector3 centre;
    CVector3 boxMin; // offsets from the centre
    CVector3 boxMax;
    float radius = 0.0f;
    std::vector<CVector3> vertices;
};

struct STestFigure {
    int32_t materialKey = 0;
    int32_t textureKind = 0;
    // 8 for "FIG8", 1 for another FIG version, 6 for the older layout.
    std::vector<STestFigureFrame> frames;
    std::vector<SPositionBlock> normals;
    std::vector<STexCoord> texCoords;
    std::vector<uint16_t> indices;
    std::vector<SFigureCorner> corners;
    std::vector<SLightAttribute> attributes;
    // Older layout only: the number of 52-byte records the readers skip.
    int32_t skippedRecords = 0;
};

// A figure of `frameCount` frames and `vertexCount` vertices whose every value
// tells its frame apart: vertex v of frame f lies at (v + 100 f, 2 v + 1000 f,
// 3 v - 10 f), the bounds of frame f are centre (f, 2f, 3f), box (-1 - f) ..
// (1 + f) per axis and radius 10 + f. One normal block per position block,
// triangles (0, 1, 2), (1, 2, 3)... over one corner per vertex, a texture
// coordinate and an attribute per vertex.
STestFigure MakeTestFigure(int32_t frameCount, int32_t vertexCount);

// FIG layout with the version character; the figure must have 8 frames for
// '8' and 1 for any other version.
std::vector<std::byte> WriteFigFigure(const STestFigure& figure, char version = '8');
// Older layout; the figure must have 6 frames.
std::vector<std::byte> WriteOldFigure(const STestFigure& figure);

std::vector<std::byte> WriteLinkTable(const std::vector<SSkeletonLink>& links);
// A bone entry: 8 frames make 96 bytes, 6 frames 72 bytes.
std::vector<std::byte> WriteBoneOffset(std::span<const CVector3> frames);
std::vector<std::byte> WriteTrackBlock(const STrackBlock& track);

// One animation of a model: a track block per node.
struct STestAnimation {
    std::string name;
    std::vector<std::pair<std::string, STrackBlock>> tracks;
};

// One model's entries: part figures (already written), its link table, bone
// entries (already written) and animations.
struct STestModel {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::byte>>> parts;
    std::vector<SSkeletonLink> links;
    std::vector<std::pair<std::string, std::vector<std::byte>>> bones;
    std::vector<STestAnimation> animations;
};

// The nested archives: ".mod" holds the parts and the link table (named like
// the model), ".bon" the bone entries, ".anm" an archive per animation.
std::vector<std::byte> BuildPartArchive(const STestModel& model);
std::vector<std::byte> BuildBoneArchive(const STestModel& model);
std::vector<std::byte> BuildAnimationArchive(const STestModel& model);
// Adds "<name>.mod", and "<name>.bon" / "<name>.anm" when the model has bones
// / animations, to the archive.
void AddModelArchives(CResourceArchiveWriter& archive, const STestModel& model);
// The same pieces as separate entries, for a model without a part archive:
// "<model><part>.fig", "<model>.lnk", "<model><node>.bon", "<model><node><animation>.ast".
void AddModelLooseEntries(CResourceArchiveWriter& archive, const STestModel& model);
