// Arbitrary bytes as a text entry: every reader operation of the text manager
// must stay inside the entry, in single- and double-byte character sets.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTextArchive.h"
#include "core/FatalError.h"
#include "core/TextManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Runs the text manager's readers over the input in separate passes, each reopening the entry,
// then formats an item name. Nothing is compared: a run fails only by crashing, hanging or
// throwing, and no SFatal is caught here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CTextManager texts;
    const std::filesystem::path& path = OpenFuzzTexts(texts, "qv-fuzz-text-", data, size, {"string key", "string format_item2"});

    std::string out;
    texts.GetString("key", out);

    std::vector<std::string> words;
    if (texts.OpenText("string key")) {
        // Peeking comes before the first line is read, so it meets the entry's untouched start.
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
        // The body is empty because both calls do the work; the loop ends as soon as either
        // returns false.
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
