/*
 * Opens an existing file, maps its whole length and hands out the view until Close. Open releases
 * what was held before, then fills handle, view and size in that order; an empty file keeps its
 * handle but has no view, so Flush does nothing for it.
 */
#include "core/MappedFile.h"

#include "core/FatalError.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "platform/MemoryMap.h"

CMappedFile::~CMappedFile() {
    Close();
}

bool CMappedFile::Open(const std::string& path, bool writable) {
    // Done before anything can fail, so a failed Open leaves the object empty rather than on the
    // old file.
    Close();
    if (writable)
        Trace("CMappedFile::Open( \"%s\" ) with write access.\n", path.c_str());

    const auto realPath = platform::ResolveDataPath(path);
    fileHandle = platform::OpenExistingFile(realPath, writable);
    if (fileHandle == platform::kInvalidFileHandle) {
        Trace("CMappedFile::Open( \"%s\" ).\nUnable to open file.\n", path.c_str());
        return false;
    }

    const auto fileSize = platform::FileHandleSize(fileHandle);
    if (!fileSize)
        ReportFatalError("CMappedFile::Open().\nUnable to determine file size.\n");
    if (*fileSize > kMaxMappedSize)
        ReportFatalError("CMappedFile::Open().\nToo large file to map.\n");

    // Nothing to map in an empty file; the system refuses a mapping of 0 bytes.
    if (*fileSize == 0)
        return true;

    int errorCode = 0;
    void* mapped = platform::MapFileView(fileHandle, *fileSize, writable, errorCode);
    if (mapped == nullptr)
        ReportFatalError("CMappedFile::Open( \"%s\" ).\nUnable to create view of file (error=0x%X).\n", path.c_str(),
                         static_cast<unsigned>(errorCode));
    platform::AdviseRandomAccess(mapped, *fileSize);
    view = static_cast<std::byte*>(mapped);
    // The limit checked above, 2 to the power of 31, keeps this cast from losing bits.
    size = static_cast<uint32_t>(*fileSize);
    return true;
}

void CMappedFile::Close() {
    // The view goes before its handle, and size is cleared last because unmapping needs it.
    if (view != nullptr) {
        platform::UnmapFileView(view, size);
        view = nullptr;
    }
    if (fileHandle != platform::kInvalidFileHandle) {
        platform::CloseFileHandle(fileHandle);
        fileHandle = platform::kInvalidFileHandle;
    }
    size = 0;
}

void CMappedFile::Flush() {
    if (view == nullptr)
        return;
    platform::FlushFileView(view, size);
    platform::TouchLastWriteTime(fileHandle);
}
