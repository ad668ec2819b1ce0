#pragma once

// CTLPipeline: the transform library's geometry processor and sixteen matrix
// stacks through which the renderer composes its projection, viewport, view
// and world matrices; the builders of the standard matrices; the view-volume
// test of bounding volumes; and the transforms that pick clipping or not by
// that test. Stack 1's top is the full world-to-screen matrix, stack 2's the
// world-to-clip matrix; the visualizator fills 6 (projection), 7 (y flip) and
// 8 (viewport) and composes 0, 1, 2 and 5 when it applies the camera.
//
// The transform library is built in: the pipeline takes the program's
// processor (GetTLPipeline) instead of loading a library from the work path,
// which receives downloaded files.
//
// Every builder writes the whole output matrix and answers it. A projection
// with near plane = far plane and the rotation of a vertical direction would
// divide by zero: both give the identity instead.

#include "core/Math.h"
#include "render/DXObject.h"
#include "core/TransformTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

class CPositionedObject;
struct CBoundingVolume;
class CGeometryProcessor;

// The rotation about the vertical axis that turns the direction's horizontal
// part onto +X. A direction without a horizontal part gives the identity.
CQuaternion& RotationToXAxis(const CVector3& direction, CQuaternion& out);

class CTLPipeline : public CDXObject {
public:
    static constexpr int32_t kStackCount = 16;
    static constexpr int32_t kStackDepth = 16;

    // The stacks the renderer uses: the full world-to-screen matrix (1, and its
    // copy 0), the world-to-clip matrix (2, and its copy 5), and the pieces the
    // camera composes them from.
    enum EStack : int32_t {
        kStackScreen0 = 0,
        kStackScreen = 1,
        kStackClip = 2,
        kStackClip5 = 5,
        kStackProjection = 6,
        kStackFlip = 7,
        kStackViewport = 8,
    };

    // Takes the built-in transform library's processor; the work path is where
    // a loaded library would have come from and is not read.
    explicit CTLPipeline(const std::string& workPath);
    ~CTLPipeline() override;

    // The first entry of a stack is stored as given, every later one is
    // top x pushed (the pushed matrix acts first on points). A push beyond 16
    // entries is refused (the stack is left as it was).
    CTLPipeline& PushMatrix(int32_t stack, const CMatrix4& matrix);
    void PopMatrix(int32_t stack);
    // All sixteen stacks emptied.
    void EmptyStacks();
    // The top of a stack (identity for an empty one) and its entry count.
    const CMatrix4& Top(int32_t stack) const;
    int32_t Count(int32_t stack) const;

    // ClassifyVolume against the top of stack 2.
    int32_t ClassifyVolume(const CBoundingVolume& volume) const;
    // 0 transformed without clipping (top of stack 1), 2 outside (nothing
    // transformed), else the clipping transform's answer (top of stack 2).
    // Without a volume the clipping transform always runs.
    int32_t TransformCulled(std::span<const SPositionBlock> positions, std::span<STransformedPoint> out,
                            std::span<uint8_t> flags, const CBoundingVolume* volume) const;
    // The same with the terrain transforms (both on the top of stack 2).
    int32_t TransformCulledTerrain(std::span<const SPositionBlock> positions, std::span<STransformedPoint> out,
                                   std::span<uint8_t> flags, const CBoundingVolume* volume) const;

    CGeometryProcessor* processor = nullptr;

    // Answers of ClassifyVolume.
    enum EVolumeClass : int32_t { kVolumeInside = 0, kVolumeCrossing = 1, kVolumeOutside = 2 };

    // Perspective projection with the horizontal field of view in radians:
    // depth maps near to 0 and far to 1 after the division by w.
    static CMatrix4& BuildProjection(CMatrix4& out, float fieldOfView, float aspect, float nearPlane, float farPlane);
    // The inverse of the object's world placement (world to the object's frame).
    static CMatrix4& BuildView(CMatrix4& out, const CPositionedObject& object);
    static CMatrix4& BuildFlipY(CMatrix4& out);
    // Clip space to the pixels of a target the rectangle's size; the
    // rectangle's origin is not added (the device's viewport places it).
    static CMatrix4& BuildViewport(CMatrix4& out, const SScreenRect& rect);
    // Flattens points along the direction onto the plane z = 0 of the frame
    // rotated by RotationToXAxis (the shadow draw's projection).
    static CMatrix4& BuildShadowProjection(CMatrix4& out, const CVector3& direction);

    // The outside bits (EOutsideFlag) of clip-space coordinates: -0.0 and NaN
    // count as outside the lower bounds, NaN as outside the upper ones.
    static uint32_t ClipOutcode(float x, float y, float z, float w);
    // The outside bits of a point under a world-to-clip matrix.
    static uint32_t Outcode(const CMatrix4& clip, const CVector3& point);
    // Inside, crossing or outside the view volume of the world-to-clip matrix,
    // by the volume's sphere first, then its box; crossing when neither decides.
    static int32_t ClassifyVolume(const CMatrix4& clip, const CBoundingVolume& volume);

private:
    struct SStack {
        std::array<CMatrix4, kStackDepth> entries;
        int32_t count = 0;
    };
    std::array<SStack, kStackCount> stacks;
};
