/*
 * Decides which file names may be used in the maps folder and stores received map files there.
 * IsBareName is the base rule, IsMapFileName adds the extension, and MapFileExists and both
 * WriteMapFile forms test the name before a path is built from it. A write checks for an existing
 * file, writes under a temporary name, links that to the final name and then removes the temporary
 * one. A refused write is logged through LogRefusal, with the name quoted.
 */
#include "server/session/MapFiles.h"

#include "core/AsciiCase.h"
#include "net/MemoryStream.h"
#include "net/NetHost.h"
#include "platform/FileSystem.h"
#include "world/World.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

namespace {

// A file being received lies here until it is complete; the suffix keeps it
// out of every "*.mq" listing.
constexpr std::string_view kPartialSuffix = ".partial";

void LogRefusal(const std::string& fileName, std::string_view reason) {
    if (netLogStream != nullptr)
        *netLogStream << "Map file " << QuoteFileName(fileName) << " refused: " << reason << std::endl;
}

} // namespace

std::string QuoteFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (const char c : name) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there, pass
        // the "< 0x20" test and be escaped as a control byte. A line feed comes out as \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

bool IsBareName(std::string_view name) {
    // The two dots are refused anywhere in the name, so "a..b" fails as well as "..".
    if (name.empty() || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

bool IsMapFileName(std::string_view fileName) {
    // The length test also keeps the subtraction below from wrapping: ".mq" with 3 characters
    // fails, "a.mq" with 4 passes.
    if (fileName.size() <= kMapFileExtension.size() || !IsBareName(fileName))
        return false;
    return EqualsNoCase(fileName.substr(fileName.size() - kMapFileExtension.size()), kMapFileExtension);
}

bool MapFileExists(const std::string& fileName) {
    if (!IsMapFileName(fileName))
        return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::ResolveDataPath(CWorld::GetMapsPath() + fileName), ec);
}

bool WriteMapFile(const std::string& fileName, std::span<const std::byte> bytes) {
    if (!IsMapFileName(fileName)) {
        LogRefusal(fileName, "not a plain \".mq\" file name");
        return false;
    }
    if (bytes.size() > kMaxMapFileSize) {
        LogRefusal(fileName, std::to_string(bytes.size()) + " bytes, more than " + std::to_string(kMaxMapFileSize));
        return false;
    }
    const std::string folder = CWorld::GetMapsPath();
    const std::filesystem::path target = platform::ResolveDataPath(folder + fileName);
    std::error_code ec;
    // exists() follows links and is false for one whose target is gone, so is_symlink() is asked
    // too: such a link still occupies the name.
    if (std::filesystem::exists(target, ec) || std::filesystem::is_symlink(target, ec)) {
        LogRefusal(fileName, "a file of that name is already there");
        return false;
    }
    if (!platform::CreateFolder(folder)) {
        LogRefusal(fileName, "the maps folder cannot be made");
        return false;
    }
    // The partial file is complete and on the disk before it gets the real
    // name; the link fails rather than replace a file that appeared meanwhile.
    const std::string partial = folder + fileName + std::string(kPartialSuffix);
    if (!platform::WriteWholeFile(partial, bytes)) {
        LogRefusal(fileName, "it cannot be written");
        return false;
    }
    const std::filesystem::path partialPath = platform::ResolveDataPath(partial);
    std::filesystem::create_hard_link(partialPath, platform::ResolveDataPath(folder + fileName), ec);
    // A separate error code keeps the link's result in ec, which is read only after the partial
    // name has been removed, on success and failure alike. After a successful link the content
    // lives on under the final name.
    std::error_code removeError;
    std::filesystem::remove(partialPath, removeError);
    if (ec) {
        LogRefusal(fileName, ec == std::errc::file_exists ? "a file of that name is already there"
                                                          : "it cannot be put in place: " + ec.message());
        return false;
    }
    platform::SyncFolder(folder);
    return true;
}

bool WriteMapFile(const std::string& fileName, const CMemoryStream& stream) {
    const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    // A negative length counts as 0, since casting -1 would give a huge size.
    const auto length = static_cast<size_t>(std::max(stream.GetLength(), 0));
    return WriteMapFile(fileName,
                        data != nullptr ? std::span<const std::byte>(data, length) : std::span<const std::byte>());
}
