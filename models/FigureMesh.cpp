#include "models/FigureMesh.h"

#include "core/AsciiCase.h"

const SFigureMeshPart* CFigureMesh::FindPart(const std::string& partName) const {
    for (const SFigureMeshPart& part : parts)
        if (EqualsNoCase(part.name, partName))
            return &part;
    return nullptr;
}
