#pragma once

// Log channels: eight global output streams for diagnostic text and the
// console's replies.
//
// Each channel is a CLogChannel (the buffer under its std::ostream) with a
// category mask. A global filter mask, 0 at start and changed by the console's
// "filter" command, decides what passes: a channel with mask 0 always passes,
// any other passes while its mask shares a bit with the filter. Text collects
// in the channel until a flush (std::endl) hands it to the console sink; there
// is no log file. Main thread only; the channels take no lock.
//
// The channels live from static initialisation to exit. Writers must never
// keep a stream reference beyond that, and must end every message with a flush
// or it stays collected in front of the channel's next message.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

enum ELogCategory : int32_t {
    LogCategoryAi = 1,
    LogCategoryEvent = 2,
    LogCategoryGraphics = 4,
    LogCategoryRpg = 8,
    LogCategoryUnitAcks = 16,
    LogCategoryNet = 32,
};

// The eight channels. All passes whenever any filter bit is on; Console always passes.
enum class ELogChannel { Ai, Event, Graphics, Rpg, UnitAcks, Net, All, Console };

class CLogChannel : public std::streambuf {
public:
    static constexpr std::size_t kPutAreaSize = 1024;

    explicit CLogChannel(int32_t categoryMask);
    ~CLogChannel() override;
    CLogChannel(const CLogChannel&) = delete;
    CLogChannel& operator=(const CLogChannel&) = delete;

    int32_t GetCategoryMask() const { return mask; }

    // Whether this channel's text passes the given filter mask.
    bool Passes(int32_t filterMask) const { return mask == 0 || (mask & filterMask) != 0; }

    // Forgets text waiting in the put area; the filter calls it on channels that
    // were off, so text written while off never shows later.
    void DropPending();

protected:
    // Moves the put area (and the character, unless end-of-file) to the
    // collected text, or drops both while the channel is filtered out.
    int_type overflow(int_type ch) override;

    // Ends a message: collects the put area and hands the collected text to the console sink.
    int sync() override;

private:
    int32_t mask;
    std::string collected;
    char putArea[kPutAreaSize];
};

// Where flushed channel text goes. The interface root installs its console
// window here once it exists; until then text is dropped. With the
// environment variable QV_CONSOLE_LOG at 1 a copy goes to standard error as
// well, sink or not. An empty sink restores the default.
using LogConsoleSink = std::function<void(const std::string& text)>;
void SetLogConsoleSink(LogConsoleSink sink);

int32_t GetLogFilter();
void SetLogFilter(int32_t filterMask);

// The filter value of a console filter word: "none" 0, "ai" 1, "event" 2,
// "graphics" 4, "rpg" 8, "unitacks" 16, "net" 32, "all" 255. The word is
// compared as given (the console lower-cases its arguments); nothing for any
// other word.
std::optional<int32_t> LogFilterFromWord(std::string_view word);

CLogChannel& GetLogChannel(ELogChannel channel);

// The output stream of a channel: Log(ELogChannel::Net) << "text" << std::endl;
std::ostream& Log(ELogChannel channel);
