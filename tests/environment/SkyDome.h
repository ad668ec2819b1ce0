#pragma once

// A sky dome of one block of four vertices for tests: what the sky's colours
// make of each vertex shows in the dome's colour arrays.

#include "environment/Sky.h"
#include "models/FigureClientSpecific.h"

#include <array>
#include <cstdint>

// One vertex of the dome: its height and normal.
struct SDomeVertex {
    float z;
    CVector3 normal;
};

// A dome of one block of four vertices (one triangle over the first three),
// heights and normals as given, companion attached so the renderer can draw it.
struct SDome {
    CFigureClientSpecific companion;
    CSkyObject dome;

    explicit SDome(const std::array<SDomeVertex, 4>& vertices) {
        companion.Create();
        dome.Create();
        dome.AttachSpecific(&companion);
        dome.ownPositions.SetSize(1);
        dome.ownNormals.SetSize(1);
        for (int32_t i = 0; i < 4; ++i) {
            const SDomeVertex& v = vertices[static_cast<size_t>(i)];
            dome.ownPositions[0].Set(i, {static_cast<float>(i) - 1.5f, 1.0f, v.z});
            dome.ownPositions[0].w[i] = 1.0f;
            dome.ownNormals[0].Set(i, v.normal);
            dome.ownNormals[0].w[i] = 0.0f;
        }
        dome.ownTexCoords.SetSize(4);
        dome.ownCorners.SetSize(4);
        for (uint16_t i = 0; i < 4; ++i) {
            dome.ownTexCoords[i] = {0.0f, 0.0f};
            dome.ownCorners[i] = {i, i, i};
        }
        dome.ownIndices.SetSize(3);
        for (uint16_t i = 0; i < 3; ++i)
            dome.ownIndices[i] = i;
        dome.CommitGeometry();
        dome.FitBounds();
        dome.flags |= CFigure::FlagLit;
        ++dome.refCount; // the test's own, so the sky's release never reaches zero
    }
    ~SDome() { dome.Destroy(); }
};
