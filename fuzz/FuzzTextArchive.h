#pragma once

// The fuzzer's text given to a reader of text entries as the game gives it:
// entries of a text archive file, opened by a text manager whose character
// set (single- or double-byte) the first byte chooses.

#include "core/TextManager.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

// Writes the archive (every entry holding the text) to a file of this process
// and opens it in the text manager; answers the file, which the caller removes
// after the input.
inline const std::filesystem::path& OpenFuzzTexts(CTextManager& texts, const char* stem, const uint8_t* data, size_t size,
                          std::initializer_list<const char*> entryNames) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(std::random_device{}()) + ".res");
    const std::string text(reinterpret_cast<const char*>(data), size);
    CResourceArchiveWriter writer;
    for (const char* name : entryNames)
        writer.Add(name, text);
    const std::vector<std::byte> archive = writer.Build();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    texts.SetCharSet(size > 0 && (data[0] & 1) ? "japanese" : "english");
    texts.Create();
    texts.AddSource(path.string());
    return path;
}
