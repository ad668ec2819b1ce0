/*
 * Keeps named archives in attachment order and answers entry requests by asking each in turn until
 * one succeeds, closing an archive before dropping it from the list.
 */
#include "core/ResourceManager.h"

CResourceManager::~CResourceManager() {
    // Qualified because a destructor cannot reach a derived override; this class's own version
    // runs.
    CResourceManager::DetachAllResources();
}

void CResourceManager::Destroy() {
    DetachAllResources();
    CBaseManager::Destroy();
}

int CResourceManager::AttachResource(const std::string& name) {
    for (const SAttached& attached : resources)
        if (attached.name == name)
            return 1;
    auto archive = std::make_unique<CMappedResource>();
    // The raw pointer is taken before ownership moves into the list. It stays valid when the
    // vector grows, since only the unique_ptr moves, not the archive.
    CMappedResource* opened = archive.get();
    AppendResource(name, std::move(archive));
    opened->OpenResource(name, false);
    return 1;
}

void CResourceManager::AppendResource(const std::string& name, std::unique_ptr<CMappedResource> archive) {
    resources.push_back({name, std::move(archive)});
}

int CResourceManager::DetachResource(const std::string& name) {
    for (auto it = resources.begin(); it != resources.end(); ++it) {
        if (it->name == name) {
            it->archive->CloseResource();
            // Erasing invalidates the iterator, so the loop must end here.
            resources.erase(it);
            return 1;
        }
    }
    return 0;
}

int CResourceManager::DetachAllResources() {
    for (SAttached& attached : resources)
        attached.archive->CloseResource();
    resources.clear();
    return 1;
}

const std::byte* CResourceManager::OpenFile(const std::string& name, uint32_t* size) {
    for (SAttached& attached : resources)
        if (const std::byte* data = attached.archive->OpenFile(name, size))
            return data;
    return nullptr;
}

bool CResourceManager::CloseFile(const void* data) {
    for (SAttached& attached : resources)
        if (attached.archive->CloseFile(data))
            return true;
    return false;
}

bool CResourceManager::HasFile(const std::string& name) {
    for (const SAttached& attached : resources)
        if (attached.archive->FindEntry(name) >= 0)
            return true;
    return false;
}

void CResourceManager::FreeFiles() {
    for (SAttached& attached : resources)
        attached.archive->FreeFiles();
}
