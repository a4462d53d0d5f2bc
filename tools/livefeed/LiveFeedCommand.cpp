/*
 * Parses the livefeed command line into Arguments and runs one publishing session. It opens the
 * recording, creates the publisher (which connects), prints a start line, starts a CommandListener
 * where possible, then plays until the end or until stop turns true. A bad command line returns 2
 * with the usage on err; a platform exception from opening, creating or playing returns 1. The
 * listener thread and this function both write to out, so the listener is gone before the summary
 * is printed.
 */
#include "tools/livefeed/LiveFeedCommand.h"

#include "tools/livefeed/CommandListener.h"
#include "tools/livefeed/IbtRecording.h"
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/Exceptions.h"

#include <charconv>
#include <optional>

namespace Quorvane::Tools::LiveFeed {

namespace {

constexpr const char* kUsage =
    "usage: livefeed FILE [--rate HZ] [--loop] [--numbuf N] [--layout stamped|simulator] [--mem NAME]\n"
    "                [--event NAME] [--replace]\n"
    "  publishes a recorded .ibt file into the live shared memory, as the simulator would\n"
    "  --rate HZ     records per second (default: the file's tick rate)\n"
    "  --loop        start again from the first record after the last\n"
    "  --numbuf N    rotating record buffers, 1 to 4 (default 3)\n"
    "  --layout L    stamped (default): also curBuf, curBufTickCount and tickCountBegin;\n"
    "                simulator: only tickCount and bufOffset, as the simulator writes them\n"
    "  --mem NAME    shared memory name (default Local\\IRSDKMemMapFileName)\n"
    "  --event NAME  data-valid event name (default Local\\IRSDKDataValidEvent)\n"
    "  --replace     take over the objects even while another publisher runs (those of a dead\n"
    "                publisher are taken over anyway)\n";

struct Arguments {
    std::string File;
    std::optional<double> Rate;
    bool Loop = false;
    LiveFeedOptions Options;
};

// Only text that from_chars consumes whole counts: '3' parses, while '3x' and the empty string
// give nothing.
template <typename T> std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return value;
}

// Empty text when the arguments are good, else what is wrong with them.
std::string Parse(std::span<const std::string> args, Arguments& a) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument as this option's value by advancing i, so the loop never
        // reads it again as FILE or as an option; null when the option comes last.
        const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "--loop") {
            a.Loop = true;
        } else if (arg == "--replace") {
            a.Options.ReplaceExisting = true;
        } else if (arg == "--rate" || arg == "--numbuf" || arg == "--mem" || arg == "--event" ||
                   arg == "--layout") {
            const std::string* v = value();
            if (!v)
                return arg + " needs a value";
            if (arg == "--rate") {
                a.Rate = ParseNumber<double>(*v);
                // !(x > 0) also refuses NaN, and the upper bound refuses infinity; the range is
                // the same one Play checks.
                if (!a.Rate || !(*a.Rate > 0) || *a.Rate > 1e6)
                    return "--rate needs a number of records per second above 0 and at most 1000000, not '" +
                           *v + "'";
            } else if (arg == "--numbuf") {
                const auto n = ParseNumber<int>(*v);
                if (!n || *n < 1 || *n > 4)
                    return "--numbuf needs 1, 2, 3 or 4, not '" + *v + "'";
                a.Options.NumBuf = *n;
            } else if (arg == "--layout") {
                if (*v == "stamped")
                    a.Options.Layout = LiveFeedLayout::Stamped;
                else if (*v == "simulator")
                    a.Options.Layout = LiveFeedLayout::Simulator;
                else
                    return "--layout needs stamped or simulator, not '" + *v + "'";
            } else if (arg == "--mem") {
                a.Options.MemMapFileName = *v;
            } else {
                a.Options.DataValidEventName = *v;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (a.File.empty()) {
            a.File = arg;
        } else {
            return "only one FILE, not also '" + arg + "'";
        }
    }
    return a.File.empty() ? "FILE is missing" : "";
}

} // namespace

int RunLiveFeed(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                std::atomic<bool>& stop) {
    Arguments a;
    if (const std::string problem = Parse(args, a); !problem.empty()) {
        err << "livefeed: " << problem << "\n" << kUsage;
        return 2;
    }
    try {
        const IbtRecording recording = IbtRecording::Open(a.File);
        // Without --rate, the file's own tick rate, which is 60 when the file gives none.
        const double rate = a.Rate.value_or(recording.TickRate());
        LiveFeedPublisher publisher(recording, a.Options);
        out << "livefeed: publishing '" << a.File << "': " << recording.RecordCount() << " records of "
            << recording.BufLen() << " bytes at " << rate << " Hz" << (a.Loop ? " in a loop" : "") << " into "
            << a.Options.MemMapFileName << " and " << a.Options.DataValidEventName << " (" << ToString(a.Options.Layout)
            << " layout); Ctrl+C stops\n"
            << std::flush;
        std::optional<CommandListener> commands;
        try {
            // Runs on the listener's thread and only sets the atomic, so Play ends its loop
            // normally and the publisher still disconnects and removes its objects.
            commands.emplace(out, std::filesystem::path(), [&stop, &err] {
                err << "livefeed: the output was closed; stopping\n" << std::flush;
                stop.store(true);
            });
        } catch (const Platform::Exception& e) {
            // A listener that cannot start does not stop the publishing.
            err << "livefeed: not listening for simulator commands: " << e.what() << "\n";
        }
        const std::int64_t published = publisher.Play(recording, rate, a.Loop, stop);
        // Joins the listener's thread, so the summary below is not written to out while that
        // thread could still write there.
        commands.reset();
        // True here whether Ctrl+C or a closed output ended the play.
        out << "livefeed: published " << published << " records" << (stop ? ", stopped" : "") << "\n";
        return 0;
    } catch (const Platform::Exception& e) {
        // Leaving the inner scope has already destroyed commands and joined its thread, whose
        // callback also writes to err.
        err << "livefeed: " << e.what() << "\n";
        return 1;
    }
}

} // namespace Quorvane::Tools::LiveFeed
