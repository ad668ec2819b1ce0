#pragma once

// CFigureLibrary: the client's counted loader of figure meshes, shared by
// whoever holds it; the last Release deletes it. Minimal form: the model code
// replaces it with the mesh loading.

#include "core/RefObject.h"

class CFigureLibrary : public CRefObject {
};
