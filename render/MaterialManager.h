#pragma once

// CMaterialManager: the client world's table of materials by id, read once
// from the archive "materials.res" when the manager is created, and the
// factory of CMaterial objects filled from it.
//
// Eight ids name a .mat file (19 and 25 share "metal.mat"; 24 has none). A
// file that is missing, or damaged, gives the default grey material (a
// damaged one leaves a trace naming the file and the fault); a missing
// archive leaves every id at the default. An id outside the table gets an
// all-zero material, added to the table on first use. Main thread only.

#include "core/ResourceManager.h"
#include "render/Material.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class CMaterialManager : public CResourceManager {
public:
    static constexpr int32_t kMagicId = 23;
    static constexpr uint32_t kLoadedFlag = 0x8;

    // `resourcesPath` is where "materials.res" lies (".\\res\\" in the game).
    explicit CMaterialManager(std::string resourcesPath = ".\\res\\");

    using CResourceManager::Create;
    // The base creation (0 when it fails), then the table from the archive; 1.
    int Create() override;
    const char* GetClassName() const override { return "CMaterialManager"; }
    EClassId GetClassId() const override { return EClassId::MaterialManager; }
    const char* GetResourceName() const override { return "materials"; }
    // A new, empty CMaterial of the kind.
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // A registered material of kind id with the loaded flag, filled from the table.
    CMaterial* CreateMaterial(int32_t id);
    // Copies the id's material into the object; 0 for null (nothing changes).
    int FillMaterial(CMaterial* material, int32_t id);

    // The table's material of the id (an all-zero one added for an unknown id).
    const SMaterialRecord& GetMaterial(int32_t id);
    // The material of an absent .mat file.
    static SMaterialRecord DefaultMaterial();

private:
    void LoadTable();

    std::string resourcesPath;
    std::unordered_map<int32_t, SMaterialRecord> table;
};
