#pragma once

// Writer of camera path files (".cam"): headerless keys of 36 bytes, each
// time, a reserved zero word, the eye position and the orientation (w, x, y, z),
// little-endian. Tests and fuzz seeds build their paths with it.

#include "client/Camera.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

std::vector<std::byte> CameraPathBytes(std::span<const SCameraPathKey> keys);
// Writes the keys as the file, making its folder when missing.
void WriteCameraPath(const std::filesystem::path& file, std::span<const SCameraPathKey> keys);
