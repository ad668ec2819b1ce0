#pragma once

// The pixels of a texture loaded from a loose bitmap: a 24-bit image and, when
// it exists, the 8-bit grey bitmap beside it whose name starts with "a_"
// (stone.bmp has a_stone.bmp), which gives each pixel's alpha. The texture
// hands in its locked surface memory; the bitmaps' first data row becomes the
// surface's first row.

#include "render/PixelFormatInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CDib;

// The alpha bitmap's path: the image's folder with "a_" before the file name.
std::string AlphaBitmapPath(const std::string& imagePath);

// Whether the alpha bitmap can serve the image: 8 bits per pixel and the
// image's size. When it cannot, `why` says so and the image gets alpha 255.
bool IsUsableAlphaBitmap(const CDib& alpha, const CDib& image, const std::string& alphaPath, std::string& why);

// Converts every pixel of the image (alpha from `alpha`, or 255 without one)
// to the format and stores it as 16 bits, one row each `pitch` bytes of
// `surface`. Rows are read at the bitmaps' own 4-byte strides. False, with
// the surface untouched and `why` set, when the image is not a 24-bit bitmap
// or the surface cannot hold it.
bool FillFromBitmaps(const CDib& image, const CDib* alpha, const CPixelFormatInfo& format,
                     std::span<std::byte> surface, int32_t pitch, std::string& why);
