/*
 * Opens a resource archive from a file or from memory and hands out its entries by name. Both ways
 * in check the magic, then the layout, and only then load the directory that FindEntry searches.
 * The image pointer decides everything after that: when it is set, OpenFile returns addresses
 * inside the image and CloseFile has nothing to do. Otherwise OpenFile reads the entry into a
 * counted heap block, openByName owns the record, openByAddress finds it again for CloseFile, and
 * the last CloseFile writes it back if the archive is writable.
 */
#include "core/MappedResource.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Hex32(uint32_t value) {
    char buffer[16];
    // Pads to eight digits, so 0x1A becomes 0x0000001A; ten characters and the closing zero fit
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%.8X", static_cast<unsigned>(value));
    return buffer;
}

std::string MagicProblem(uint32_t magic) {
    return "magic " + Hex32(magic) + " instead of " + Hex32(CResourceDirectory::kMagic);
}

} // namespace

CMappedResource::~CMappedResource() {
    CMappedResource::CloseResource();
}

// The archive name goes in quotes straight after `what`, so `what` must end in a space; the detail
// gets a line of its own. The text is passed through "%s" so that a percent sign in a path is not
// taken as a format.
void CMappedResource::ReportOpenFailure(const char* what, const std::string& archivePath, const std::string& detail) {
    std::string text = std::string(what) + Quoted(archivePath);
    if (!detail.empty())
        text += "\n" + detail;
    text += "\n";
    ReportFatalError("%s", text.c_str());
}

bool CMappedResource::OpenResource(const std::string& archivePath, bool openWritable) {
    CloseResource();
    writable = openWritable;
    path = archivePath;

    // A folder, pipe or device in the archive's place would block the open or
    // never end its reads: only a regular file is opened, and the descriptor
    // that was checked is the one read.
    platform::CRegularFile opened = platform::OpenRegularFile(platform::ResolveDataPath(archivePath), openWritable);
    if (!opened.IsOpen())
        ReportOpenFailure("CMappedResource::OpenResource()\nUnable to open file ", archivePath,
                          opened.status == platform::EFileStatus::NotRegular ? "the path is not a regular file" : "");
    file = std::move(opened);
    const uint64_t fileSize = file.size;

    try {
        std::byte headerBytes[kHeaderSize] = {};
        const size_t got = file.ReadAt(0, headerBytes);
        // The span covers only the bytes really read, so the zero filling of a file shorter than
        // the header is not passed off as file content.
        SResourceHeader fileHeader = ParseHeader(std::span<const std::byte>(headerBytes, got), archivePath);
        if (fileHeader.magic != kMagic) {
            // The archive is closed first because ReportOpenFailure does not return.
            CloseResource();
            ReportOpenFailure("Wrong format resource file ", archivePath, MagicProblem(fileHeader.magic));
        }
        CheckLayout(fileHeader, fileSize, archivePath);

        // Both sizes are bounded by the file size now.
        const size_t directorySize = size_t{kEntrySize} * static_cast<size_t>(fileHeader.entryCount);
        std::vector<std::byte> directoryBytes(directorySize);
        std::vector<char> names(fileHeader.nameTableSize);
        // The name table follows the directory without a gap. A short read of either is thrown as
        // a format error and so ends in the same fatal report as a damaged directory.
        if (file.ReadAt(fileHeader.directoryOffset, directoryBytes) != directorySize ||
            file.ReadAt(fileHeader.directoryOffset + uint64_t{directorySize},
                        std::as_writable_bytes(std::span(names))) != names.size())
            throw CFormatError(archivePath, fileHeader.directoryOffset,
                               "the directory and name table could not be read");
        LoadDirectory(fileHeader, directoryBytes, std::string_view(names.data(), names.size()), fileSize, archivePath);
        ownedNames = std::move(names); // the buffer moves with it; nameTable stays valid
    } catch (const CFormatError& error) {
        CloseResource();
        ReportOpenFailure("CMappedResource::OpenResource()\nUnable to read file ", archivePath, error.what());
    }
    return true;
}

bool CMappedResource::AttachMemory(std::span<std::byte> memory, const std::string& sourceName) {
    // The qualified call matters: a virtual one would reach CMappedFileResource::CloseResource,
    // which closes the mapping that `memory` points into.
    CMappedResource::CloseResource();
    path = sourceName;
    if (memory.size() < kHeaderSize)
        ReportFatalError("Wrong format resource\n%s: %zu bytes, too short for the archive header (%u bytes)\n",
                         Quoted(sourceName).c_str(), memory.size(), static_cast<unsigned>(kHeaderSize));
    const SResourceHeader imageHeader = ParseHeader(memory, sourceName);
    if (imageHeader.magic != kMagic) {
        ReportFatalError("Wrong format resource\n%s: %s\n", Quoted(sourceName).c_str(),
                         MagicProblem(imageHeader.magic).c_str());
        return false;
    }
    try {
        // This check must stay ahead of the subspan and the name view below, which take offset and
        // sizes from the header without testing them again.
        CheckLayout(imageHeader, memory.size(), sourceName);
        const size_t directorySize = size_t{kEntrySize} * static_cast<size_t>(imageHeader.entryCount);
        auto directoryBytes = std::span<const std::byte>(memory).subspan(imageHeader.directoryOffset, directorySize);
        std::string_view names(reinterpret_cast<const char*>(memory.data()) + imageHeader.directoryOffset +
                                   directorySize,
                               imageHeader.nameTableSize);
        LoadDirectory(imageHeader, directoryBytes, names, memory.size(), sourceName);
    } catch (const CFormatError& error) {
        CMappedResource::CloseResource();
        ReportOpenFailure("CMappedResource::AttachMemory()\nUnable to read file ", sourceName, error.what());
    }
    // Set last, so a directory that fails to load never leaves the archive in image mode.
    image = memory.data();
    return true;
}

void CMappedResource::CloseResource() {
    // Open entries are dropped without being written back, even in a writable archive; only the
    // last CloseFile of an entry saves it.
    CMappedResource::FreeFiles();
    file = platform::CRegularFile();
    image = nullptr;
    ClearDirectory();
}

std::byte* CMappedResource::OpenFile(const std::string& name, uint32_t* size) {
    if (!HasDirectory())
        return nullptr;

    // An entry already open under this spelling is shared. Two OpenFile calls give the same
    // address and a count of 2; the first CloseFile leaves 1, the second releases the block.
    if (auto it = openByName.find(name); it != openByName.end()) {
        SOpenEntry& open = *it->second;
        ++open.refCount;
        if (size)
            *size = open.size;
        return open.data.get();
    }

    const int index = FindEntry(name);
    if (index < 0)
        return nullptr;
    const SResourceEntry& entry = GetEntry(index);

    if (image) {
        if (size)
            *size = entry.size;
        return image + entry.offset;
    }

    auto open = std::make_unique<SOpenEntry>();
    open->name = name;
    open->refCount = 1;
    open->size = entry.size;
    open->offset = entry.offset;
    // An empty entry still gets one byte, so that it has an address of its own to serve as key in
    // openByAddress.
    open->data = std::make_unique<std::byte[]>(std::max<size_t>(entry.size, 1));
    // Nothing is registered before the read succeeds, so a short read frees the block and leaves
    // both maps as they were.
    if (file.ReadAt(entry.offset, {open->data.get(), entry.size}) != entry.size)
        return nullptr;

    if (size)
        *size = open->size;
    // The address is taken before the record moves into openByName. openByAddress only borrows the
    // record, which stays where it is on the heap when the maps grow.
    std::byte* data = open->data.get();
    openByAddress[data] = open.get();
    openByName[name] = std::move(open);
    return data;
}

bool CMappedResource::CloseFile(const void* data) {
    // With an image, any address is accepted, null included, since no references are counted.
    if (image)
        return true;
    if (data == nullptr)
        return false;
    auto it = openByAddress.find(data);
    if (it == openByAddress.end()) {
        Trace("CMappedResource::CloseFile()\nFile already closed\n");
        return false;
    }
    SOpenEntry& open = *it->second;
    if (--open.refCount > 0)
        return true;

    // The block goes back to the offset and size it was read with, so a changed entry can neither
    // grow nor move.
    if (writable) {
        if (!file.WriteAt(open.offset, {open.data.get(), open.size})) {
            ReportFatalError("CMappedResource::CloseFile()\nUnable to write file %s\n", Quoted(open.name).c_str());
        }
    }
    const std::string key = open.name; // the record dies with the erase
    // The borrowed pointer goes first, then the record it points to.
    openByAddress.erase(it);
    openByName.erase(key);
    return true;
}

void CMappedResource::FreeFiles() {
    // OpenFile adds no records while an image is attached, so both maps are empty here.
    if (image)
        return;
    openByAddress.clear();
    openByName.clear();
}
