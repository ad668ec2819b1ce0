/*
 * Text written to a channel lands in a fixed put area. When that area fills or the stream is
 * flushed, overflow moves it to a growing string, provided the channel passes the filter at that
 * moment, and sync hands the string to the console sink. The filter mask, the sink and the list of
 * live channels are shared by all channels and sit in function-local statics, so code that runs
 * during static construction finds them built.
 */
#include "app/LogChannel.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace {

int32_t& FilterMask() {
    static int32_t filter = 0;
    return filter;
}

// Every live channel, so that a filter change can reach them.
std::vector<CLogChannel*>& LiveChannels() {
    static std::vector<CLogChannel*> channels;
    return channels;
}

LogConsoleSink& Sink() {
    static LogConsoleSink sink;
    return sink;
}

// The variable is read once, when the first message is handed over, so a later change to the
// environment has no effect.
bool DefaultSinkWritesStandardError() {
    static const bool enabled = [] {
        const char* value = std::getenv("QV_CONSOLE_LOG");
        return value != nullptr && value[0] == '1';
    }();
    return enabled;
}

void HandToConsole(const std::string& text) {
    if (const LogConsoleSink& sink = Sink())
        sink(text);
    // A copy for whoever runs the game from a terminal, console window or not.
    if (DefaultSinkWritesStandardError())
        std::cerr << text << std::flush;
}

// The stream holds a pointer to the channel, so the channel is declared first: it is built before
// the stream and destroyed after it.
struct SChannelStream {
    explicit SChannelStream(int32_t mask) : channel(mask), stream(&channel) {}
    CLogChannel channel;
    std::ostream stream;
};

SChannelStream& ChannelStream(ELogChannel which) {
    // Indexed by ELogChannel, so the order must match the enum. The -1 has every bit set and meets
    // any filter except 0; the 0 at the end always passes.
    static constexpr std::array<int32_t, 8> kMasks = {
        LogCategoryAi,
        LogCategoryEvent,
        LogCategoryGraphics,
        LogCategoryRpg,
        LogCategoryUnitAcks,
        LogCategoryNet,
        -1,
        0,
    };
    // Built on first use so that writers in other static constructors find them ready.
    static std::array<std::unique_ptr<SChannelStream>, 8> streams = [] {
        // Held by pointer because a channel cannot be copied and its address is kept both in its
        // stream and in the live list.
        std::array<std::unique_ptr<SChannelStream>, 8> made;
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = std::make_unique<SChannelStream>(kMasks[i]);
        return made;
    }();
    return *streams.at(static_cast<std::size_t>(which));
}

} // namespace

CLogChannel::CLogChannel(int32_t categoryMask) : mask(categoryMask) {
    setp(putArea, putArea + kPutAreaSize);
    // This call builds the list before the channel's own construction ends, so for the static
    // channels the list is destroyed later and the destructor can still erase from it.
    LiveChannels().push_back(this);
}

CLogChannel::~CLogChannel() {
    auto& channels = LiveChannels();
    std::erase(channels, this);
}

// Collected text is left alone: it passed the filter when it was moved there and still goes out at
// the next flush.
void CLogChannel::DropPending() {
    setp(putArea, putArea + kPutAreaSize);
}

CLogChannel::int_type CLogChannel::overflow(int_type ch) {
    if (Passes(FilterMask())) {
        collected.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            collected.push_back(traits_type::to_char_type(ch));
    }
    // The area is emptied even when its text was filtered out, or the stream would have no room
    // for the next character. The 0 returned differs from end-of-file and so reports success.
    setp(putArea, putArea + kPutAreaSize);
    return 0;
}

int CLogChannel::sync() {
    overflow(traits_type::eof());
    if (!collected.empty()) {
        // The text is taken out before the sink runs, so a sink that writes to this same channel
        // does not get the message a second time.
        std::string text;
        text.swap(collected);
        HandToConsole(text);
    }
    return 0;
}

void SetLogConsoleSink(LogConsoleSink sink) {
    Sink() = std::move(sink);
}

int32_t GetLogFilter() {
    return FilterMask();
}

void SetLogFilter(int32_t filterMask) {
    const int32_t old = FilterMask();
    // Must run before the new mask is stored. Going from filter 0 to 32, the net channel fails the
    // old mask and loses its unflushed text instead of showing it under the new one.
    for (CLogChannel* channel : LiveChannels())
        if (!channel->Passes(old))
            channel->DropPending();
    FilterMask() = filterMask;
}

std::optional<int32_t> LogFilterFromWord(std::string_view word) {
    struct SWord {
        std::string_view word;
        int32_t mask;
    };
    static constexpr SWord kWords[] = {
        {"none", 0},
        {"ai", LogCategoryAi},
        {"event", LogCategoryEvent},
        {"graphics", LogCategoryGraphics},
        {"rpg", LogCategoryRpg},
        {"unitacks", LogCategoryUnitAcks},
        {"net", LogCategoryNet},
        {"all", 255},
    };
    for (const SWord& entry : kWords)
        if (entry.word == word)
            return entry.mask;
    return std::nullopt;
}

CLogChannel& GetLogChannel(ELogChannel channel) {
    return ChannelStream(channel).channel;
}

std::ostream& Log(ELogChannel channel) {
    return ChannelStream(channel).stream;
}
