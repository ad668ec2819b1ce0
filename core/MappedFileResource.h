#pragma once

// A resource archive mapped whole into memory through a CMappedFile: nothing
// is read up front beyond the mapping, and every entry is a pointer into the
// view, valid until CloseResource. Entries need no release (CloseFile always
// answers true) and are never copied. The figure manager uses this variant.
//
// A file that cannot be mapped is no error here (OpenResource answers false);
// a wrong magic or a damaged directory ends the program like any archive.

#include "core/MappedFile.h"
#include "core/MappedResource.h"

class CMappedFileResource : public CMappedResource {
public:
    CMappedFileResource() = default;
    ~CMappedFileResource() override;

    bool OpenResource(const std::string& path, bool writable = false) override;
    void CloseResource() override;
    // Writes the view back and stamps the file's last-write time.
    void Flush() override;
    std::byte* OpenFile(const std::string& name, uint32_t* size = nullptr) override;
    bool CloseFile(const void* data) override;
    void FreeFiles() override {}

private:
    CMappedFile mappedFile;
    std::byte* view = nullptr;
};
