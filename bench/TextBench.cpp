// Interface text: drawing and measuring a 60-character line through the text
// context, whose fonts render each glyph once and keep it, beside FreeType
// loading and rendering the same glyphs every time; and adding a line to the
// scroll text control's log of 5,000 lines beside adding it to an empty one
// (the battle log's case: an append must cost its own line, not the log's).
// The summary prints the ratios and checks that cached text beats raw
// FreeType and that an append at 5,000 lines costs at most twice an append
// to an empty log.

#include "bench/BenchMain.h"
#include "app/GameSettings.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/TextContext.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "ui/Interface3D.h"
#include "ui/ScrollText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kFontFile = platform::CTextFont::kSerifFontFile;
constexpr int32_t kPixelHeight = 16;
constexpr int32_t kTargetWidth = 800;
constexpr int32_t kTargetHeight = 40;
constexpr int kLogLines = 5000;
// The log is set back to kLogLines lines after this many appends.
constexpr int kAppendsBetweenResets = 500;
// An append at kLogLines lines against one to an empty log.
constexpr double kAppendRatioLimit = 2.0;

// 60 characters of ordinary interface text.
const std::string kLine = "The knight strikes the troll for 27 points of damage (crit).";
const std::string kLogLine = "\aC\x31\xB3\xFF"
                             "Aldric:\aC\xE4\xD7\xA7 the troll strikes the knight for 12 damage";

double drawSeconds = 0;
double extentSeconds = 0;
double rawSeconds = 0;
double appendEmptySeconds = 0;
double appendLogSeconds = 0;

struct STarget {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kTargetWidth) * kTargetHeight, 0);
    platform::STextTarget Describe() {
        return {reinterpret_cast<std::byte*>(pixels.data()),
                kTargetWidth,
                kTargetHeight,
                kTargetWidth * 4,
                32,
                0xFF0000,
                0x00FF00,
                0x0000FF};
    }
};

void BM_TextContextDrawText(benchmark::State& state) {
    platform::CTextFont font;
    if (!font.Open(kFontFile, kPixelHeight)) {
        state.SkipWithError(font.GetLastError().c_str());
        return;
    }
    STarget target;
    platform::CTextContext context(target.Describe());
    context.SelectFont(&font);
    context.SetTextColor(0xA7D7E4);
    bench::TimedPasses(state, drawSeconds, [&] {
        platform::STextBox box{0, 0, kTargetWidth, kTargetHeight};
        benchmark::DoNotOptimize(context.DrawText(kLine, box, 0));
    });
}
BENCHMARK(BM_TextContextDrawText);

void BM_TextContextExtent(benchmark::State& state) {
    platform::CTextFont font;
    if (!font.Open(kFontFile, kPixelHeight)) {
        state.SkipWithError(font.GetLastError().c_str());
        return;
    }
    platform::CTextContext context;
    context.SelectFont(&font);
    bench::TimedPasses(state, extentSeconds, [&] { benchmark::DoNotOptimize(context.GetTextExtent(kLine)); });
}
BENCHMARK(BM_TextContextExtent);

// Each glyph loaded and rendered anew, its coverage copied to the target.
void BM_RawFreeTypeRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        if (library != nullptr)
            FT_Done_FreeType(library);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelHeight);
    STarget target;
    bench::TimedPasses(state, rawSeconds, [&] {
        int32_t pen = 0;
        for (const char c : kLine) {
            if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            for (unsigned int y = 0; y < bitmap.rows && y < static_cast<unsigned int>(kTargetHeight); ++y)
                for (unsigned int x = 0; x < bitmap.width; ++x) {
                    const int32_t tx = pen + face->glyph->bitmap_left + static_cast<int32_t>(x);
                    if (tx >= 0 && tx < kTargetWidth)
                        target.pixels[y * kTargetWidth + static_cast<size_t>(tx)] =
                            bitmap.buffer[y * static_cast<unsigned int>(bitmap.pitch) + x];
                }
            pen += static_cast<int32_t>(face->glyph->advance.x >> 6);
        }
        benchmark::DoNotOptimize(target.pixels.data());
    });
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RawFreeTypeRender);

// The renderer on the recording device and an interface root with its fonts.
struct SInterface {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CInterface3D root;

    SInterface() {
        settings.FullScreen = 0;
        CVisualizator3D& renderer = GetVisualizator();
        renderer.Create(&window, settings);
        renderer.SetActive(true);
        root.SetFontFile(kFontFile);
        root.Create(renderer);
    }
    ~SInterface() {
        root.Shutdown();
        GetVisualizator().Destroy();
    }
};

std::string Log(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (i == 0 ? "" : "\n") + kLogLine;
    return text;
}

void BM_ScrollTextAppendToEmpty(benchmark::State& state) {
    SInterface ui;
    {
        ScrollText log(ui.root, "", 20, 400, 520, 560, 10.0f);
        bench::TimedPasses(state, appendEmptySeconds, [&] {
            log.Clear();
            log.AppendText(kLogLine);
        });
    }
}
BENCHMARK(BM_ScrollTextAppendToEmpty);

void BM_ScrollTextAppendToLog(benchmark::State& state) {
    SInterface ui;
    {
        const std::string full = Log(kLogLines);
        const std::string line = "\n" + kLogLine;
        ScrollText log(ui.root, full, 20, 400, 520, 560, 10.0f);
        // Only the appends are timed: the clock stops around the reset,
        // which lays out the whole log again.
        using Clock = std::chrono::steady_clock;
        std::chrono::duration<double> spent{};
        int appends = 0;
        auto from = Clock::now();
        for (auto _ : state) {
            if (++appends == kAppendsBetweenResets) {
                spent += Clock::now() - from;
                appends = 0;
                state.PauseTiming();
                log.SetText(full);
                state.ResumeTiming();
                from = Clock::now();
            }
            log.AppendText(line);
        }
        spent += Clock::now() - from;
        appendLogSeconds = state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0.0;
        state.counters["lines"] = static_cast<double>(log.GetLines().size());
    }
}
BENCHMARK(BM_ScrollTextAppendToLog);

void PrintSummary() {
    std::printf("\ninterface text, %zu characters at %d pixels:\n", kLine.size(), kPixelHeight);
    std::printf("  DrawText (cached glyphs) %.2f us, GetTextExtent %.2f us, raw FreeType render %.2f us\n",
                drawSeconds * 1e6, extentSeconds * 1e6, rawSeconds * 1e6);
    if (drawSeconds > 0 && extentSeconds > 0)
        std::printf("  raw FreeType / DrawText = %.1f, raw FreeType / GetTextExtent = %.1f -> %s\n",
                    rawSeconds / drawSeconds, rawSeconds / extentSeconds,
                    rawSeconds > drawSeconds ? "cached text is faster" : "CACHED TEXT IS NOT FASTER");
    std::printf("scroll text append: empty %.2f us, at %d lines %.2f us\n", appendEmptySeconds * 1e6, kLogLines,
                appendLogSeconds * 1e6);
    if (appendEmptySeconds > 0 && appendLogSeconds > 0) {
        const double ratio = appendLogSeconds / appendEmptySeconds;
        std::printf("  %-44s %-8s %-8s %s\n", "target", "value", "wanted", "verdict");
        std::printf("  %-44s %5.2fx   <= %.0fx    %s\n", "append at 5,000 lines / append to empty", ratio,
                    kAppendRatioLimit, ratio <= kAppendRatioLimit ? "ok" : "OUT");
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
