#pragma once

// CClientSpecificManager: the client world's companion manager. It creates
// the client companions by kind code (69 figure, 70 3D object, 71 map
// object, 72 unit, 73 player, 75 torch); keys, pools and release are those
// of every manager. Installed by the client world right after its Create.

#include "core/BaseManager.h"

class CClientSpecificManager : public CBaseManager {
public:
    // Companion kinds run from 69 to 75; anything else has no companion.
    static constexpr ETypeID kFirstKind = 69;
    static constexpr ETypeID kLastKind = 75;

    const char* GetClassName() const override { return "CClientSpecificManager"; }
    EClassId GetClassId() const override { return EClassId::ClientSpecificManager; }
    // A new client companion of the kind, or null.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
};
