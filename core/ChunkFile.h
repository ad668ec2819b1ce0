#pragma once

// The root of a chunk tree and the owner of its bytes.
//
// Map-object files are small, so the whole file is held in memory: reading
// loads it at Open, writing builds the image and stores it at Close. A tree
// can also be read from (or written into) a memory image, which is what tests
// and the fuzzer use. The root's own header is read with NextChunk on it;
// cursors enclosed by it then read its children.

#include "core/ChunkStream.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CChunkFile : public CChunkStream {
public:
    enum class EOpenMode { Read, Write };

    CChunkFile() = default;
    ~CChunkFile() override;

    // Map-object files are far smaller; a larger file is taken for damage
    // rather than loaded.
    static constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;

    // Opens a game path (backslashes, any letter case). Read loads the whole
    // file; Write creates or truncates it now and stores the tree at Close.
    // False when the file cannot be opened or read, is not a regular file, or
    // (reading) holds more than maxSize bytes; GetOpenError then says which.
    bool Open(std::string_view path, EOpenMode mode, uint64_t maxSize = kMaxFileSize);
    // Why the last Open failed, naming the file; empty after a good Open.
    const std::string& GetOpenError() const { return openError; }
    platform::EFileStatus GetOpenStatus() const { return openStatus; }
    // Reads a tree from a copy of the image; the name appears in errors.
    void OpenMemory(std::span<const std::byte> image, std::string name);
    // Writes a tree into memory (GetImage).
    void CreateInMemory(std::string name);
    // Stores a written tree into its file; false when that fails. The
    // destructor closes as well but cannot report.
    bool Close();

    bool IsOpen() const { return open; }
    const std::string& GetName() const { return name; }
    const std::vector<std::byte>& GetImage() const { return image; }
    CChunkFile* GetFile() override { return this; }

    // Raw payload bytes after WriteChunkHeader; not counted in any context.
    void Write(std::span<const std::byte> data);

private:
    friend class CChunkStream;

    struct SFileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    void Reset(std::string fileName, EOpenMode openMode);
    uint64_t Position() const { return position; }
    uint64_t Remaining() const { return image.size() - position; }
    // The next n bytes, or CFormatError when the image has fewer.
    std::span<const std::byte> ReadRaw(uint64_t n, std::string_view what);
    void AppendU32(uint32_t value);
    void PatchU32(uint64_t at, uint32_t value);
    void RequireMode(EOpenMode wanted) const;

    std::vector<std::byte> image;
    uint64_t position = 0;
    std::string name;
    std::string openError;
    platform::EFileStatus openStatus = platform::EFileStatus::Ok;
    EOpenMode mode = EOpenMode::Read;
    bool open = false;
    std::unique_ptr<std::FILE, SFileCloser> output;
};
