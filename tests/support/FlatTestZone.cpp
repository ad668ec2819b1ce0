/*
 * Builds a square map archive and a default AI info archive in memory, writes both below one
 * folder and returns their paths. Files of the same names are replaced, and a failed map write
 * throws before the AI info is begun.
 */
#include "tests/support/FlatTestZone.h"

#include "tests/support/AIInfoWriter.h"
#include "tests/support/TerrainFileWriter.h"

#include <fstream>
#include <stdexcept>

namespace {

void WriteBytes(const std::filesystem::path& file, const std::vector<std::byte>& bytes) {
    // An output stream does not create missing folders, so they have to exist before it opens.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

SFlatTestZone WriteFlatTestZone(const std::filesystem::path& folder, int32_t sectors) {
    STerrainZone zone;
    zone.baseName = "flat";
    zone.map.sectorsX = sectors;
    zone.map.sectorsY = sectors;
    SFlatTestZone files{folder / "maps" / "flat.mpr", folder / "res"};
    WriteBytes(files.map, BuildTerrainArchive(zone));
    WriteBytes(files.resources / "aiinfo.res", BuildDefaultAIInfoArchive());
    return files;
}
