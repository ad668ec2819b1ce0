#pragma once

// A figure of one quad from four corners, wound both ways so that no cull
// mode hides it, with one normal for all four corners: the smallest thing the
// offscreen tests can draw and find on the screen.

#include "core/Math.h"
#include "models/Figure.h"

#include <array>
#include <cstdint>

inline void BuildQuadFigure(COwnedFigure& figure, const std::array<CVector3, 4>& corners, const CVector3& normal) {
    figure.ownPositions.SetSize(1);
    figure.ownNormals.SetSize(1);
    for (int32_t i = 0; i < 4; ++i) {
        figure.ownPositions[0].Set(i, corners[static_cast<size_t>(i)]);
        figure.ownPositions[0].w[i] = 1.0f;
        figure.ownNormals[0].Set(i, normal);
        figure.ownNormals[0].w[i] = 0.0f;
    }
    figure.ownTexCoords.SetSize(4);
    figure.ownCorners.SetSize(4);
    for (uint16_t i = 0; i < 4; ++i) {
        figure.ownTexCoords[i] = {static_cast<float>(i & 1), static_cast<float>(i >> 1)};
        figure.ownCorners[i] = {i, i, i};
    }
    const std::array<uint16_t, 12> triangles = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    figure.ownIndices.SetSize(12);
    for (int32_t i = 0; i < 12; ++i)
        figure.ownIndices[i] = triangles[static_cast<size_t>(i)];
    figure.CommitGeometry();
    figure.FitBounds();
}
