#pragma once

// Float math types of positions, orientations and transforms.
// Quaternions are stored w, x, y, z; matrices row by row in the row-vector
// layout (p' = p * M, fourth row = translation).

struct CVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct CQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct CMatrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
