#pragma once

// The model code's growable arrays: positions, normals, colours and vertex
// offsets live in 32-byte-aligned storage so the transform library can take
// four vertices per step. The one implementation is core's CAlignedArray
// (aligned allocation, growth to the larger of the request and capacity plus
// the step, the step being the array's own or count / 8 kept within 4..1024;
// sizing to 0 frees, a smaller size keeps the storage).

#include "core/AlignedArray.h"
