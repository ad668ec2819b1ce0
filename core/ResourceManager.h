#pragma once

// A manager whose objects find their data in resource archives attached to it
// by name. The item, spell, map-object, material, texture and figure managers
// derive from it: each attaches its archives when it is created and then opens
// entries by name without knowing which archive holds them.
//
// Archives are searched in the order they were attached, so an entry present
// in several archives always comes from the first: a later archive can add
// entries, never replace them. The manager owns its archives and with them
// every entry they handed out; an entry pointer must not outlive the archive's
// detachment. Attaching an archive that cannot be opened or read ends the
// program (the archive's own fatal reports).

#include "core/BaseManager.h"
#include "core/MappedResource.h"

#include <memory>
#include <string>
#include <vector>

class CResourceManager : public CBaseManager {
public:
    CResourceManager() = default;
    ~CResourceManager() override;

    using CBaseManager::Create;

    // Closes every archive, then empties the registry.
    void Destroy() override;

    // Answers 1; a name attached before (byte for byte) is not attached again.
    int AttachResource(const std::string& name) override;
    // 1 when an archive of exactly that name was detached, else 0.
    int DetachResource(const std::string& name) override;
    int DetachAllResources() override;
    // The first archive's data of that entry (size in *size), or null.
    const std::byte* OpenFile(const std::string& name, uint32_t* size = nullptr) override;
    // Offers the address to each archive in order; false when none held it.
    bool CloseFile(const void* data) override;
    bool HasFile(const std::string& name) override;
    void FreeFiles() override;

    // A short name of what the manager holds ("items", "figures"...).
    virtual const char* GetResourceName() const = 0;

    size_t GetResourceCount() const { return resources.size(); }

protected:
    struct SAttached {
        std::string name;
        std::unique_ptr<CMappedResource> archive;
    };
    // Derived managers that use another archive kind (the mapped variant)
    // attach through this.
    void AppendResource(const std::string& name, std::unique_ptr<CMappedResource> archive);

    std::vector<SAttached> resources;
};
