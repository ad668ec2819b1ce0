#pragma once

// The static kinds of placed objects: trees, buildings, stones, stuff,
// torches, magic traps, levers and traps. Each is a map object that the
// world's map-object manager creates by its kind code and owns.
// Minimal form: class name and class id only; the static kinds' own code
// (use points, science, torch and lever state) replaces it.

#include "world/MapObject.h"

class CTree : public CMapObject {
public:
    const char* GetClassName() const override { return "CTree"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
};

class CBuilding : public CMapObject {
public:
    const char* GetClassName() const override { return "CBuilding"; }
    EClassId GetClassId() const override { return EClassId::Building; }
};

class CStone : public CMapObject {
public:
    const char* GetClassName() const override { return "CStone"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

class CStuffObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CStuffObject"; }
    EClassId GetClassId() const override { return EClassId::StuffObject; }
};

class CTorchObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CTorchObject"; }
    EClassId GetClassId() const override { return EClassId::TorchObject; }
};

class CMagicTrapObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CMagicTrapObject"; }
    EClassId GetClassId() const override { return EClassId::MagicTrapObject; }
};

class CLeverObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CLeverObject"; }
    EClassId GetClassId() const override { return EClassId::LeverObject; }
};

class CTrapObject : public CMapObject {
public:
    const char* GetClassName() const override { return "CTrapObject"; }
    EClassId GetClassId() const override { return EClassId::TrapObject; }
};
