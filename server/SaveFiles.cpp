#include "server/SaveFiles.h"

#include "server/WorldAccess.h"

#include "net/MemoryStream.h"
#include "platform/FileSystem.h"

#include <fstream>
#include <iterator>
#include <vector>

// Stand-in bodies: the save files layer replaces them.

std::string WorkingFolder() {
    return CWorldAccess::GetWorkPath() + "saves\\current\\";
}

std::string SaveFolder(const std::string& name) {
    return CWorldAccess::GetWorkPath() + "saves\\" + name + "\\";
}

bool IsBareSaveName(std::string_view /*name*/) {
    return false;
}

bool ClearSaveFolder(const std::string& /*folder*/) {
    return false;
}

int64_t EstimateSaveSize() {
    return 1000000;
}

bool ReadWholeFile(const std::string& path, CMemoryStream& out) {
    out.Clear();
    std::ifstream in(platform::ResolveDataPath(path), std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.Seek(0);
    return true;
}


bool WriteFileReplacing(const std::string& /*path*/, CMemoryStream& /*data*/) {
    return false;
}

bool CopyFileOver(const std::string& /*from*/, const std::string& /*to*/) {
    return false;
}

bool ReplaceFolder(const std::string& /*built*/, const std::string& /*target*/) {
    return false;
}
