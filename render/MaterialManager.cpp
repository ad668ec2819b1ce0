/*
 * Builds a table of material records by id and hands out copies of them in material objects.
 * Create attaches the archive if it is there, then LoadTable fills one row per listed file;
 * CreateMaterial and FillMaterial later go through GetMaterial, which may add rows.
 */
#include "render/MaterialManager.h"

#include "core/FormatError.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

#include <utility>

namespace {

constexpr const char* kArchiveName = "materials.res";
// The table starts at the first bucket count of the size list not below 100.
constexpr size_t kStartBuckets = 193;

struct SMaterialFile {
    int32_t id;
    const char* file;
};

constexpr SMaterialFile kMaterialFiles[] = {
    {17, "leather.mat"}, {18, "wood.mat"},  {19, "metal.mat"}, {20, "cloth.mat"},
    {21, "skin.mat"},    {22, "stone.mat"}, {23, "magic.mat"}, {25, "metal.mat"},
};

} // namespace

CMaterialManager::CMaterialManager(std::string resourcesPath_)
    : resourcesPath(std::move(resourcesPath_)), table(kStartBuckets) {}

SMaterialRecord CMaterialManager::DefaultMaterial() {
    SMaterialRecord record;
    record.diffuse = {0.3f, 0.3f, 0.3f, 1.0f};
    record.ambient = {0.7f, 0.7f, 0.7f, 0.0f};
    record.specular = {0.2f, 0.2f, 0.2f, 0.0f};
    record.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    record.power = 5.0f;
    return record;
}

int CMaterialManager::Create() {
    if (!CResourceManager::Create())
        return 0;
    // Joined without a separator, so resourcesPath must end in one.
    const std::string archive = resourcesPath + kArchiveName;
    // Without the archive every id keeps the default material; a present
    // archive that cannot be read ends the program as every archive does.
    if (platform::FileSize(platform::ResolveDataPath(archive)))
        AttachResource(archive);
    // Has to follow the attachment, because the rows are read through OpenFile.
    LoadTable();
    return 1;
}

void CMaterialManager::LoadTable() {
    for (const SMaterialFile& row : kMaterialFiles) {
        // Stays in place if the file does not open or its parsing throws, since the assignment
        // below happens only after a complete read.
        SMaterialRecord record = DefaultMaterial();
        uint32_t size = 0;
        if (const std::byte* data = OpenFile(row.file, &size)) {
            try {
                record = ReadMaterialFile({data, size}, row.file);
            } catch (const CFormatError& fault) {
                Trace("CMaterialManager::Create.\n Damaged material file: %s\n", fault.what());
            }
            // Reached after a damaged file too, because the catch above does not leave the loop.
            CloseFile(data);
        }
        // The magic material is always fully lit.
        if (row.id == kMagicId)
            record.emissive[0] = record.emissive[1] = record.emissive[2] = 1.0f;
        table[row.id] = record;
    }
}

CBaseObject* CMaterialManager::CreateInstant(ETypeID /*kindCode*/) {
    return new CMaterial;
}

// An existing row is left alone. A new one has diffuse alpha 0, unlike a fresh CMaterial with
// alpha 1. Later insertions do not invalidate the returned reference, as unordered_map keeps its
// elements in place.
const SMaterialRecord& CMaterialManager::GetMaterial(int32_t id) {
    return table.try_emplace(id).first->second;
}

CMaterial* CMaterialManager::CreateMaterial(int32_t id) {
    // The id doubles as the kind. The cast relies on CreateInstant making CMaterial objects for
    // any kind.
    auto* material = static_cast<CMaterial*>(RegisterInstant(id));
    if (!material)
        return nullptr;
    material->flags |= kLoadedFlag;
    material->material = GetMaterial(id);
    return material;
}

int CMaterialManager::FillMaterial(CMaterial* material, int32_t id) {
    if (!material)
        return 0;
    // Unlike CreateMaterial, this leaves the object's flags untouched.
    material->material = GetMaterial(id);
    return 1;
}
