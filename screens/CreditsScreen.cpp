/*
 * Plays a movie with text pages over it until both run out or the player breaks off. OnActivate
 * reads the whole page script and opens the movie, then each Draw advances the page view, takes a
 * page when one is due and draws a movie frame. TakePage reports through finished that the pages
 * are used up, while End, guarded by ended, is the single way out. The two surfaces exist only
 * between OnActivate and OnClose, so TakePage must not run outside that span.
 */
#include "screens/CreditsScreen.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "audio/MusicSystem.h"
#include "client/WorldClient.h"
#include "core/MappedResource.h"
#include "platform/FileSystem.h"
#include "render/Visualizator3D.h"
#include "server/WorldAccess.h"
#include "server/session/Game.h"
#include "ui/CursorManager.h"
#include "ui/I3DSurface.h"
#include "ui/RichTextView.h"

#include <cmath>
#include <cstdlib>

namespace {

namespace tf = platform::textformat;

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeySpace = 32;

// The words of a line, split at runs of blanks.
std::vector<std::string_view> Words(std::string_view line) {
    // The views point into the caller's line, so that text must outlive the result. A line of
    // blanks gives an empty list.
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

// The number a word starts with, as the C library reads it (0 for none).
float LeadingNumber(std::string_view word) {
    // strtof needs a terminating zero, which a view does not promise, hence the copy. "12abc"
    // gives 12 and "abc" gives 0.
    const std::string text(word);
    return std::strtof(text.c_str(), nullptr);
}

} // namespace

CCreditsScreen::CCreditsScreen(CInterface3D& root, bool menu, std::string screenTag, CWorldClient& world)
    : CInterfaceScreen(root, world), fromMenu(menu), tag(std::move(screenTag)) {}

CCreditsScreen::~CCreditsScreen() = default;

std::vector<SCreditsPageRecord> CCreditsScreen::ReadScript(std::string_view text, std::vector<std::string>* faults) {
    std::vector<SCreditsPageRecord> records;
    size_t at = 0;
    int32_t lineNumber = 0;
    // Since at moves to one past the line's end, a text without a final newline still yields its
    // last line, and an empty text passes once with an empty line and stops.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line;
        for (char c : text.substr(at, end - at))
            if (c != '\r')
                line += c;
        at = end + 1;
        ++lineNumber;
        // The words are views into this round's line, so the record copies what it keeps.
        const std::vector<std::string_view> words = Words(line);
        if (words.empty())
            continue;
        SCreditsPageRecord record;
        record.rolling = words[0] == kRollingWord;
        // A missing or unreadable number becomes 0 and passes the check below, but strtof also
        // accepts "inf" and "nan", which are what the finite test catches. "#scroll 0.5 page1
        // Staff" gives a rolling page with number 0.5, entry page1 and title Staff.
        record.number = words.size() > 1 ? LeadingNumber(words[1]) : 0.0f;
        record.entry = words.size() > 2 ? std::string(words[2]) : std::string();
        // The title is one word: whatever follows the fourth word is ignored.
        record.title = words.size() > 3 ? std::string(words[3]) : std::string();
        // A negative or endless number would roll the page away downward or hold it for ever.
        if (!std::isfinite(record.number) || record.number < 0.0f) {
            if (faults != nullptr)
                faults->push_back("line " + std::to_string(lineNumber) + ": \"" +
                                  std::string(words.size() > 1 ? words[1] : std::string_view()) + "\" is no " +
                                  (record.rolling ? "speed" : "time") + " of 0 or more; the page is left out");
            continue;
        }
        if (record.entry.empty()) {
            if (faults != nullptr)
                faults->push_back("line " + std::to_string(lineNumber) + ": no page entry; the page is left out");
            continue;
        }
        records.push_back(std::move(record));
    }
    return records;
}

void CCreditsScreen::OnActivate() {
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});
    // Only the outro silences what is playing; opened from the menu, the screen leaves sounds and
    // music alone.
    if (!fromMenu) {
        CWorldAccess::StopSounds(true);
        if (CMusicSystem* music = GetResources().GetMusic())
            music->Stop();
    }
    GetCursorManager().SetSuspended(0);
    interfaceRoot->PlayMovies(tag + "fin");
    // With 0 here the first Draw at a client time above 0 takes the first page at once.
    nextTime = 0.0f;

    const std::string archivePath = GetGameSettings().ResourcesPath + kArchive;
    if (platform::FileSize(platform::ResolveDataPath(archivePath))) {
        archive = std::make_unique<CMappedResource>();
        archive->OpenResource(archivePath);
        uint32_t size = 0;
        if (const std::byte* data = archive->OpenFile(kScript, &size)) {
            std::vector<std::string> faults;
            pages = ReadScript(std::string_view(reinterpret_cast<const char*>(data), size), &faults);
            // The records and faults own their strings, so the script's bytes can be given back
            // before either is used.
            archive->CloseFile(data);
            for (const std::string& fault : faults)
                Log(ELogChannel::Console) << kArchive << ": " << kScript << " " << fault << std::endl;
        } else {
            Log(ELogChannel::Console) << kArchive << ": no " << kScript << "; the credits show no pages" << std::endl;
        }
    } else {
        Log(ELogChannel::Console) << archivePath << " is missing; the credits show no pages" << std::endl;
    }
    currentPage = 0;

    auto view = std::make_unique<CRichTextView>(*interfaceRoot, kPageRect);
    view->SetSmoothing(false);
    // AddSurface takes the ownership; these plain pointers are for use until OnClose removes the
    // surfaces and nulls them.
    pageView = view.get();
    AddSurface(std::move(view));
    titleSurface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kTitleRect,
                                                            CI3DSurface::kTransparent | CI3DSurface::kActive));
    pageView->SetActive(false, false);
    titleSurface->SetActive(false, false);

    if (fromMenu)
        CWorldAccess::SetServerPaused(0);
    CVisualizator3D& renderer = GetVisualizator();
    // The fog colour is the renderer's, shared with other screens, so OnClose has to put this
    // value back.
    savedClearColour = renderer.fogColor;
    renderer.SetFogColor(0);
    movieOpen = movie.Open(CWorldAccess::GetDataPath() + "Movies\\" + tag + ".bik", false);
    finished = false;
    ended = false;
}

void CCreditsScreen::OnClose() {
    movie.Close();
    movieOpen = false;
    pages.clear();
    RemoveAllSurfaces();
    pageView = nullptr;
    titleSurface = nullptr;
    archive.reset();
    GetVisualizator().SetFogColor(savedClearColour);
    interfaceRoot->SetScreenPresent(true);
    GetCursorManager().SetSuspended(1);
}

void CCreditsScreen::TakePage(float now) {
    // A rolling page leaves this at 0, so only the end of its scrolling brings the next page. A
    // still page of 200 taken at 1000 sets 1200, and the first frame later than that moves on.
    nextTime = 0.0f;
    pageView->SetActive(false, false);
    titleSurface->SetActive(false, false);
    shownTitle.clear();
    // While the movie outlasts the pages, Draw comes here again each frame; the branch changes
    // nothing further, so the repetition does no harm.
    if (currentPage >= pages.size()) {
        finished = true;
        return;
    }
    const SCreditsPageRecord& page = pages[currentPage];
    // A failed load does not skip the page: it still scrolls or waits as its record says and is
    // counted.
    if (archive == nullptr || !pageView->LoadText(*archive, page.entry))
        Log(ELogChannel::Console) << kArchive << ": no page \"" << page.entry << "\"; the last text stays"
                                  << std::endl;
    pageView->StartScroll(0.0f, false, now);
    if (page.rolling) {
        pageView->StartScroll(page.number, true, now);
        titleSurface->Clear();
        titleSurface->DrawText(page.title, {}, kTitleFont, kTitleColour, tf::kCenter, true);
        titleSurface->SetActive(true, false);
        shownTitle = page.title;
    } else {
        nextTime = now + page.number;
    }
    pageView->SetActive(true, false);
    ++currentPage;
}

int CCreditsScreen::Draw(CVisualizator3D& renderer) {
    if (ended)
        return 1;
    const float now = clientTime ? clientTime() : CWorldAccess::GetClientTime();
    // The scroll position must be brought up to now before IsScrolling is asked, or a page that
    // has just rolled out would hold its place for another frame.
    pageView->Update(now);
    if (now > nextTime && !pageView->IsScrolling())
        TakePage(now);
    // A movie that did not open counts as played out, so the pages alone decide when the screen
    // ends.
    const bool framesLeft = movieOpen && movie.DrawFrame(false);
    if (framesLeft || !finished)
        return CInterfaceScreen::Draw(renderer);
    End(true);
    return 1;
}

void CCreditsScreen::End(bool playOutMovies) {
    if (ended)
        return;
    // Set before the movies and the closing calls, so that a second End arriving through them
    // returns at once.
    ended = true;
    movie.Close();
    movieOpen = false;
    if (playOutMovies)
        interfaceRoot->PlayMovies(tag + "fout");
    interfaceRoot->SetScreenPresent(false);
    if (fromMenu)
        interfaceRoot->CloseTopScreen(kResultClosed);
    else
        GetGame().Disconnect();
}

// After a child screen the movie does not resume: the pages run on without it and the screen ends
// with the last of them.
void CCreditsScreen::OnChildClosed(int32_t /*resultCode*/) {
    movie.Close();
    movieOpen = false;
}

void CCreditsScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    End(false);
    handled = 1;
}

// Keys other than the three leave handled as the base class set it.
void CCreditsScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (virtualKey != kKeyEnter && virtualKey != kKeyEscape && virtualKey != kKeySpace)
        return;
    End(false);
    handled = 1;
}
