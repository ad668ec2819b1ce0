#pragma once

// CObject3DServer: the server world's companion of a 3D object. The server
// draws nothing: every host call answers 0 and the scale is 1, 1, 1.
// Created and pooled by the server companion manager (kind 70).

#include "world/Object3DSpecific.h"

class CObject3DServer : public CObject3DSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override { host = nullptr; }
    const char* GetClassName() const override { return "CObject3DServer"; }
    EClassId GetClassId() const override { return EClassId::Object3DServer; }

    int AddFigurePart(CFigure* /*figure*/) override { return 0; }
    int RemoveFigurePartByName(const std::string& /*partName*/) override { return 0; }
    int RemoveFigurePart(CFigure* /*figure*/) override { return 0; }
    CFigure* FindFigure(const std::string& /*partName*/) override { return nullptr; }
    CFigure* FindFigureByKind(int32_t /*figureKind*/) override { return nullptr; }
};
