#pragma once

// A resource archive read entry by entry. OpenResource reads the header, the
// directory and the name table into memory; OpenFile then reads one entry on
// first use into a block of its own, shared by reference count and cached
// under the name exactly as the caller wrote it. An archive opened writable
// writes an entry back in place when its last reference is released.
//
// AttachMemory serves an archive image that already lies in memory (the mapped
// variant uses it): entries are then pointers into the image, nothing is
// cached or released, and the image must outlive the archive.
//
// The archive owns its file, its directory and every open entry block; the
// blocks die with CloseResource, FreeFiles or the destructor, so a caller must
// never keep an entry pointer past those. A file that cannot be opened or read,
// a wrong magic or a damaged directory ends the program (ReportFatalError).

#include "core/ResourceDirectory.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class CMappedResource : public CResourceDirectory {
public:
    CMappedResource() = default;
    ~CMappedResource() override;

    // `path` is a game path (backslashes, any letter case). Always true: every
    // failure is fatal.
    virtual bool OpenResource(const std::string& path, bool writable = false);
    // Uses an archive image in memory. `sourceName` names it in error reports.
    virtual bool AttachMemory(std::span<std::byte> image, const std::string& sourceName = "memory image");
    virtual void CloseResource();
    virtual void Flush() {}
    // The entry's data (its size in *size), or null when no entry has that name.
    virtual std::byte* OpenFile(const std::string& name, uint32_t* size = nullptr);
    // Drops one reference of an entry handed out by OpenFile; false for an
    // address this archive does not hold.
    virtual bool CloseFile(const void* data);
    // Frees every open entry without writing anything back.
    virtual void FreeFiles();

    bool IsMemoryImage() const { return image != nullptr; }
    bool IsWritable() const { return writable; }
    const std::string& GetPath() const { return path; }
    // Number of distinct open entries (by name as asked for).
    size_t GetOpenEntryCount() const { return openByName.size(); }

protected:
    struct SOpenEntry {
        std::string name;
        std::unique_ptr<std::byte[]> data;
        uint32_t size = 0;
        uint32_t refCount = 0;
        uint32_t offset = 0;
    };

    [[noreturn]] static void ReportOpenFailure(const char* what, const std::string& archivePath,
                                               const std::string& detail);

    // The archive file, kept open from OpenResource to CloseResource; entries
    // are read and written at their offsets.
    platform::CRegularFile file;
    std::byte* image = nullptr;
    bool writable = false;
    std::string path;
    std::unordered_map<const void*, SOpenEntry*> openByAddress;
    std::unordered_map<std::string, std::unique_ptr<SOpenEntry>> openByName;
};
