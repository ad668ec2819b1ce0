#pragma once

// CServerSpecificManager: the server world's companion manager. It creates
// the server companions by kind code (70 3D object, 71 map object, 72 unit,
// 73 player, 75 torch); figures (69) have no companion on the server. Keys,
// pools and release are those of every manager. Installed by the server
// world right after its Create.

#include "core/BaseManager.h"

class CServerSpecificManager : public CBaseManager {
public:
    static constexpr ETypeID kFirstKind = 70;
    static constexpr ETypeID kLastKind = 75;

    const char* GetClassName() const override { return "CServerSpecificManager"; }
    EClassId GetClassId() const override { return EClassId::ServerSpecificManager; }
    // A new server companion of the kind, or null.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
};
