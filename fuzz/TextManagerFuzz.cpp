// Arbitrary bytes as a text entry: every reader operation of the text manager
// must stay inside the entry, in single- and double-byte character sets.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/TextManager.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = [] {
        ThrowOnFatalReports();
        return std::filesystem::temp_directory_path() /
               ("qv-fuzz-text-" + std::to_string(std::random_device{}()) + ".res");
    }();

    const std::string text(reinterpret_cast<const char*>(data), size);
    CResourceArchiveWriter writer;
    writer.Add("string key", text);
    writer.Add("string format_item2", text);
    const std::vector<std::byte> archive = writer.Build();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }

    CTextManager texts;
    texts.SetCharSet(size > 0 && (data[0] & 1) ? "japanese" : "english");
    texts.Create();
    texts.AddSource(path.string());

    std::string out;
    texts.GetString("key", out);

    std::vector<std::string> words;
    if (texts.OpenText("string key")) {
        texts.PeekWord(out);
        while (texts.ReadLineWords(words, true))
            texts.ReadBody(out, false);
    }
    if (texts.OpenText("string key")) {
        while (texts.ReadLine(out, true))
            texts.NextLine();
    }
    if (texts.OpenText("string key")) {
        texts.FindSection();
        texts.SkipLine();
        texts.FindSection("#zone");
        texts.FindSection("#zone forest");
        while (texts.ReadBody(out, true) && texts.SkipLine()) {
        }
    }

    STextItemInfo item;
    item.kind = STextItemInfo::kWeapon;
    item.stackCount = 3;
    texts.FormatItemName(item, out);
    std::remove(path.c_str());
    return 0;
}
