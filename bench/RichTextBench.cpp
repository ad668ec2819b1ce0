// Rich text: streaming in and laying out a 50,000-character RTF page for the
// credits' view beside a plain greedy line-break loop over the same
// characters and advances, and one scroll step of the view (move, draw the
// lines in sight, look for the text's end) beside that layout. The summary
// checks that the page's reading and layout stay within three times the
// plain loop, and that a scroll step costs under a tenth of a layout and
// lays nothing out again.

#include "bench/BenchMain.h"
#include "app/GameSettings.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/TextContext.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "tests/support/RichTextWriter.h"
#include "ui/Interface3D.h"
#include "ui/RichTextView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const char* kFontFile = platform::CTextFont::kSerifFontFile;
constexpr size_t kCharacters = 50000;
// The credits' page view at 800 x 600: 780 pixels, 11,700 twips wide.
constexpr int32_t kPageWidth = 11700;
constexpr CInterface3D::SRect kViewRect{10, 150, 790, 450};
constexpr double kLayoutRatioLimit = 3.0;
constexpr double kScrollShareLimit = 0.1;

double layoutSeconds = 0;
double plainSeconds = 0;
double scrollSeconds = 0;
uint32_t layoutsDuringScroll = 0;

// Credits-like paragraphs: names and roles, some bold titles, until the text
// holds kCharacters characters.
std::string Page() {
    CRichTextWriter writer;
    size_t characters = 0;
    for (int i = 0; characters < kCharacters; ++i) {
        const std::string title = "Department " + std::to_string(i);
        const std::string body = "Lead designer Ann Example, level designers Bo Sample and Cy Person, with thanks to "
                                 "the testers of the evening shift and everybody who played the early builds " +
                                 std::to_string(i);
        writer.Add(SRichTextPara{title, 'c', 32, true, false, 0x31B3FF});
        writer.Add(SRichTextPara{body, 'c', 24, false, false, 0xA7D7E4});
        characters += title.size() + body.size() + 2;
    }
    return writer.Build();
}

std::span<const std::byte> Bytes(const std::string& text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

void BM_RichTextReadAndLayOut(benchmark::State& state) {
    const std::string page = Page();
    CRichTextFontSet fonts(kFontFile);
    size_t lines = 0;
    bench::TimedPasses(state, layoutSeconds, [&] {
        std::string error;
        const std::optional<CRichTextDocument> document = CRichTextDocument::Read(Bytes(page), error);
        CRichTextLayout layout;
        layout.Build(*document, kPageWidth, fonts);
        lines = layout.GetLines().size();
        benchmark::DoNotOptimize(layout.GetHeight());
    });
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_RichTextReadAndLayOut);

// The same characters with their advances, broken greedily at blanks.
void BM_PlainGreedyLineBreak(benchmark::State& state) {
    std::string error;
    const std::string page = Page();
    const std::optional<CRichTextDocument> document = CRichTextDocument::Read(Bytes(page), error);
    CRichTextFontSet fonts(kFontFile);
    std::vector<std::pair<char32_t, const platform::CTextFont*>> characters;
    for (const SRichTextParagraph& paragraph : document->GetParagraphs())
        for (const SRichTextRun& run : paragraph.runs)
            for (const char32_t c : run.text)
                characters.emplace_back(c, fonts.Find(run.style));
    size_t lines = 0;
    bench::TimedPasses(state, plainSeconds, [&] {
        int32_t pen = 0;
        int32_t wordWidth = 0;
        lines = 1;
        for (const auto& [code, font] : characters) {
            const int32_t advance = font->GetAdvance(code) * CRichTextFontSet::kTwipsPerPixel;
            if (code == U' ') {
                pen += advance;
                wordWidth = 0;
                continue;
            }
            if (pen + advance > kPageWidth) {
                ++lines;
                pen = wordWidth;
            }
            pen += advance;
            wordWidth += advance;
        }
        benchmark::DoNotOptimize(lines);
    });
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_PlainGreedyLineBreak);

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

// One frame of a roll at 20 twips a tick: the move, the draw and the end test.
void BM_RichTextScrollStep(benchmark::State& state) {
    SInterface ui;
    {
        CRichTextView view(ui.root, kViewRect);
        view.SetSmoothing(false);
        view.StreamIn(Bytes(Page()));
        const uint32_t layouts = view.GetLayoutCount();
        view.StartScroll(20.0f, true, 0.0f);
        float now = 0.0f;
        bench::TimedPasses(state, scrollSeconds, [&] {
            now += 1.0f;
            view.Update(now);
            if (!view.IsScrolling())
                view.StartScroll(20.0f, true, now);
        });
        layoutsDuringScroll = view.GetLayoutCount() - layouts;
    }
}
BENCHMARK(BM_RichTextScrollStep);

void PrintSummary() {
    std::printf("\nrich text, %zu characters on a page %d twips wide:\n", kCharacters, kPageWidth);
    std::printf("  read and lay out %.2f ms, plain greedy line break %.2f ms, scroll step %.1f us\n",
                layoutSeconds * 1e3, plainSeconds * 1e3, scrollSeconds * 1e6);
    if (layoutSeconds > 0 && plainSeconds > 0) {
        const double ratio = layoutSeconds / plainSeconds;
        const double share = scrollSeconds / layoutSeconds;
        std::printf("  %-44s %-8s %-8s %s\n", "target", "value", "wanted", "verdict");
        std::printf("  %-44s %5.2fx   <= %.0fx    %s\n", "read and lay out / plain line break", ratio,
                    kLayoutRatioLimit, ratio <= kLayoutRatioLimit ? "ok" : "OUT");
        std::printf("  %-44s %5.3f    < %.1f     %s\n", "scroll step / read and lay out", share, kScrollShareLimit,
                    share < kScrollShareLimit ? "ok" : "OUT");
        std::printf("  %-44s %5u    0        %s\n", "layouts during the roll", layoutsDuringScroll,
                    layoutsDuringScroll == 0 ? "ok" : "OUT");
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
