/*
 * Maps the archive whole and hands the view to AttachMemory, which reads the directory from it;
 * OpenFile then only adds an entry's offset to the view.
 */
#include "core/MappedFileResource.h"

CMappedFileResource::~CMappedFileResource() {
    CMappedFileResource::CloseResource();
}

bool CMappedFileResource::OpenResource(const std::string& archivePath, bool openWritable) {
    CloseResource();
    if (!mappedFile.Open(archivePath, openWritable))
        return false;
    view = mappedFile.View();
    writable = openWritable;
    // A null view gives an empty span, which AttachMemory rejects as too short for the header.
    return AttachMemory(std::span<std::byte>(view, view ? mappedFile.Size() : 0), archivePath);
}

void CMappedFileResource::CloseResource() {
    // The base lets go of the image pointer before the mapping behind it is closed.
    CMappedResource::CloseResource();
    mappedFile.Close();
    view = nullptr;
}

void CMappedFileResource::Flush() {
    mappedFile.Flush();
}

std::byte* CMappedFileResource::OpenFile(const std::string& name, uint32_t* size) {
    if (!HasDirectory() || view == nullptr)
        return nullptr;
    const int index = FindEntry(name);
    if (index < 0)
        return nullptr;
    const SResourceEntry& entry = GetEntry(index);
    if (size)
        *size = entry.size;
    return view + entry.offset;
}

bool CMappedFileResource::CloseFile(const void*) {
    return true;
}
