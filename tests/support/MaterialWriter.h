#pragma once

// Writes .mat files as the material manager reads them: the length-prefixed
// text, then the seventeen floats of the record.

#include "render/Material.h"

#include <cstddef>
#include <string_view>
#include <vector>

std::vector<std::byte> WriteMaterialFile(const SMaterialRecord& record, std::string_view text = "material");
