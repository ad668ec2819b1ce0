/*
 * Keeps the bytes of a chunk tree in one memory image and moves them between that image and a
 * file. Reading loads the image whole, then walks the position through it; writing appends to the
 * image, may patch numbers already in it, and sends the bytes to the file only in Close. Each way
 * of opening passes through Reset, which closes the previous tree first.
 */
#include "core/ChunkFile.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "platform/FileSystem.h"

#include <stdexcept>

CChunkFile::~CChunkFile() {
    Close();
}

void CChunkFile::Reset(std::string fileName, EOpenMode openMode) {
    // Close has to come before the clearing, because it stores the old image.
    Close();
    image.clear();
    position = 0;
    name = std::move(fileName);
    mode = openMode;
    chunkId = 0;
    used = 0;
    chunkSize = 0;
    sizeFieldPosition = kNoSizeField;
    open = true;
}

bool CChunkFile::Open(std::string_view path, EOpenMode openMode, uint64_t maxSize) {
    // The previous tree is closed even if this open then fails; its image and name stay until
    // Reset.
    Close();
    openError.clear();
    openStatus = platform::EFileStatus::Ok;
    const std::filesystem::path real = platform::ResolveDataPath(path);
    const std::string quoted = "\"" + std::string(path) + "\"";
    if (openMode == EOpenMode::Write) {
        platform::EFileStatus status = platform::EFileStatus::Missing;
        std::unique_ptr<std::FILE, SFileCloser> file(platform::OpenRegularStream(real, "wb", &status));
        if (!file) {
            openStatus = status;
            openError = quoted + " " + platform::DescribeFileStatus(status);
            return false;
        }
        Reset(std::string(path), openMode);
        output = std::move(file);
        return true;
    }
    platform::SFileContent content = platform::ReadRegularFile(real, maxSize);
    openStatus = content.status;
    if (content.status == platform::EFileStatus::TooLarge) {
        openError = quoted + " is " + std::to_string(content.size) + " bytes, more than the " +
                    std::to_string(maxSize) + " bytes a map-object file may have";
        return false;
    }
    if (content.status != platform::EFileStatus::Ok) {
        openError = quoted + " " + platform::DescribeFileStatus(content.status);
        return false;
    }
    // Reset empties the image, so the loaded bytes can move in only afterwards.
    Reset(std::string(path), openMode);
    image = std::move(content.bytes);
    return true;
}

void CChunkFile::OpenMemory(std::span<const std::byte> content, std::string imageName) {
    Reset(std::move(imageName), EOpenMode::Read);
    image.assign(content.begin(), content.end());
}

void CChunkFile::CreateInMemory(std::string imageName) {
    Reset(std::move(imageName), EOpenMode::Write);
}

bool CChunkFile::Close() {
    if (!open)
        return true;
    // Cleared before storing, so a second Close, such as the destructor's, returns true without
    // writing again.
    open = false;
    // Trees that were read or built in memory have no output; their image stays available after
    // closing.
    if (!output)
        return true;
    // An empty tree has no bytes (and no buffer address) to hand over.
    bool written = image.empty() || std::fwrite(image.data(), 1, image.size(), output.get()) == image.size();
    // fclose stands first so that it runs even after a short write, and its result counts because
    // buffered bytes may fail only here. release() keeps the smart pointer from closing the stream
    // again.
    written = std::fclose(output.release()) == 0 && written;
    return written;
}

void CChunkFile::RequireMode(EOpenMode wanted) const {
    if (!open || mode != wanted)
        throw std::logic_error(wanted == EOpenMode::Read ? "chunk file \"" + name + "\" is not open for reading"
                                                         : "chunk file \"" + name + "\" is not open for writing");
}

void CChunkFile::Write(std::span<const std::byte> data) {
    RequireMode(EOpenMode::Write);
    image.insert(image.end(), data.begin(), data.end());
    position = image.size();
}

std::span<const std::byte> CChunkFile::ReadRaw(uint64_t n, std::string_view what) {
    // Comparing with what is left avoids adding n to the position, which could overflow. With 10
    // bytes and position 8, asking for 4 finds 2 left and throws, and the position stays at 8.
    if (n > Remaining())
        throw CFormatError(name, position,
                           "expected " + std::string(what) + " (" + std::to_string(n) + " bytes), found " +
                               std::to_string(Remaining()) + " bytes left");
    // The view points into the image, so it holds only until the image is changed or reset.
    auto view = std::span<const std::byte>(image).subspan(static_cast<size_t>(position), static_cast<size_t>(n));
    position += n;
    return view;
}

void CChunkFile::AppendU32(uint32_t value) {
    std::byte raw[4];
    bytes::StoreU32(raw, value);
    Write(raw);
}

// Overwrites in place without moving the position; the four bytes at this offset must already be
// in the image.
void CChunkFile::PatchU32(uint64_t at, uint32_t value) {
    bytes::StoreU32(image.data() + at, value);
}
