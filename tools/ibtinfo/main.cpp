// ibtinfo: what a recorded telemetry file holds, for developers and tests.
//
//   ibtinfo [--header] FILE        header and disk sub-header as field=value lines (the default)
//   ibtinfo --vars FILE            variable headers as CSV: Name,Type,Count,Units,Description, in file order
//   ibtinfo --session FILE         the decoded session text, byte for byte
//   ibtinfo --play [--speed N] FILE  plays every record (unpaced unless --speed) and prints the count and
//   time ibtinfo --live [--mem NAME] [--event NAME] [--seconds N] [--parse-session]
//                                  follows the live feed through the SDK's client for N seconds (default 5):
//                                  a line "connected" or "disconnected" at each change, then variables=N,
//                                  samples=N, missed=N (ticks the feed skipped) and torn=N (copies refused);
//                                  with --parse-session the session texts are parsed too, and sessions=N
//                                  (models parsed) follows; SIGINT or SIGTERM ends it early, with the counts
//
// A file the SDK refuses prints the SDK's message on standard error and exits with 1; so does a live feed the
// client never connected to in the time given.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "sdk/data_providers/IBTDataProvider.h"
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"

#include "platform/logging/Logger.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Tallowmere::Corvexa::irSDKDefines;

namespace {

int Usage() {
    std::cerr << "usage: ibtinfo [--header | --vars | --session | --play [--speed N]] FILE.ibt\n"
                 "       ibtinfo --live [--mem NAME] [--event NAME] [--seconds N] [--parse-session]\n";
    return 2;
}

// Why the client never connected, in the SDK's words: what opening the feed says, or that it is not connected.
std::string WhyNotConnected(const ClientOptions& names, const std::optional<std::string>& lastError) {
    if (lastError)
        return *lastError;
    LiveDataProvider provider({}, names.LiveMemMapFileName, names.LiveDataValidEventName);
    try {
        provider.OpenDataSource();
    } catch (const std::exception& e) {
        return e.what();
    }
    // One look: a publisher that holds no lock shows as stalled here, which it was for the whole run too.
    if (provider.CheckSource() != LiveSourceState::Current)
        return "The live feed '" + names.LiveMemMapFileName +
               "' was left behind by a publisher that is gone: no publisher holds it and its ticks do not advance.";
    return "The live feed '" + names.LiveMemMapFileName + "' is not connected.";
}

int Live(const ClientOptions& names, std::chrono::milliseconds duration, bool parseSession,
         Platform::Logging::Logger logger) {
    // The run ends after `duration`, or earlier at SIGINT or SIGTERM: both are taken from a signal descriptor
    // (blocked here before any thread starts, so in every thread), so that the counts are printed all the
    // same.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
    const int done = ::eventfd(0, EFD_CLOEXEC);
    TelemetryClient<DynamicTelemetryData> client(logger, names);
    std::mutex mutex;
    bool everConnected = false;
    std::int64_t samples = 0;
    std::size_t variables = 0;
    std::optional<std::string> lastError;
    std::int64_t sessions = 0;
    TelemetryHandlers<DynamicTelemetryData> handlers;
    if (parseSession)
        handlers.OnSessionDataUpdate = [&](const YamlParsing::TelemetrySessionInfo&) {
            std::lock_guard lock(mutex);
            ++sessions;
        };
    handlers.OnConnectStateChanged = [&](const ConnectState& state) {
        std::lock_guard lock(mutex);
        everConnected |= state == ConnectState::Connected;
        std::cout << (state == ConnectState::Connected ? "connected" : "disconnected") << std::endl;
    };
    handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        const std::size_t count = client.GetTelemetryVariables()->size();
        std::lock_guard lock(mutex);
        ++samples;
        variables = count;
    };
    handlers.OnError = [&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            lastError = e.what();
        }
    };
    std::stop_source stop;
    std::jthread timer([&stop, duration, signals, done] {
        pollfd fds[] = {{signals, POLLIN, 0}, {done, POLLIN, 0}};
        const auto until = std::chrono::steady_clock::now() + duration;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (::poll(fds, 2, static_cast<int>(left.count())) >
                0) // a descriptor that failed (-1) is ignored
                break;
        }
        stop.request_stop();
    });
    // However the monitoring ends (a failure too), the timer is told and joined before the descriptors close.
    struct EndTimer {
        std::jthread& Timer;
        int Done;
        int Signals;
        ~EndTimer() {
            const std::uint64_t one = 1;
            if (Done >= 0 && ::write(Done, &one, sizeof one) < 0)
                std::perror("ibtinfo: eventfd");
            Timer.join();
            for (int fd : {Signals, Done})
                if (fd >= 0)
                    ::close(fd);
        }
    };
    {
        const EndTimer end{timer, done, signals};
        client.Monitor(handlers, stop.get_token());
    }
    const std::int64_t missed = client.MissedTicks();
    const std::int64_t torn = client.TornCopies();
    client.DisposeAsync();
    std::lock_guard lock(mutex);
    std::cout << "variables=" << variables << "\nsamples=" << samples << "\nmissed=" << missed << "\ntorn=" << torn
              << '\n';
    if (parseSession)
        std::cout << "sessions=" << sessions << '\n';
    std::cout.flush();
    if (!everConnected) {
        std::cerr << WhyNotConnected(names, lastError) << '\n';
        return 1;
    }
    return std::cout ? 0 : 1;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void PrintHeader(IBTDataProvider& provider) {
    const irsdk_header h = provider.Header();
    const irsdk_diskSubHeader d = provider.GetDiskSubHeader();
    std::cout << "ver=" << h.ver << "\nstatus=" << h.status << "\ntickRate=" << h.tickRate
              << "\nsessionInfoUpdate=" << h.sessionInfoUpdate << "\nsessionInfoLen=" << h.sessionInfoLen
              << "\nsessionInfoOffset=" << h.sessionInfoOffset << "\nnumVars=" << h.numVars
              << "\nvarHeaderOffset=" << h.varHeaderOffset << "\nnumBuf=" << h.numBuf << "\nbufLen=" << h.bufLen
              << "\ncurBufTickCount=" << h.curBufTickCount << "\ncurBuf=" << static_cast<unsigned>(h.curBuf) << '\n';
    for (int i = 0; i < irsdk_header::MaxBufs; ++i)
        std::cout << "varBuf[" << i << "].tickCount=" << h.varBuf[i].tickCount << "\nvarBuf[" << i
                  << "].bufOffset=" << h.varBuf[i].bufOffset << "\nvarBuf[" << i
                  << "].tickCountBegin=" << h.varBuf[i].tickCountBegin << '\n';
    std::cout << "sessionStartDate=" << d.sessionStartDate << "\nsessionStartTime=" << d.sessionStartTime
              << "\nsessionEndTime=" << d.sessionEndTime << "\nsessionLapCount=" << d.sessionLapCount
              << "\nsessionRecordCount=" << d.sessionRecordCount << "\nrecordCount=" << provider.RecordCount()
              << '\n';
}

void PrintVars(IBTDataProvider& provider) {
    std::cout << "Name,Type,Count,Units,Description\n";
    for (const auto& v : provider.VarHeaders()->Headers())
        std::cout << CsvField(v.Name()) << ',' << ToString(v.VarType()) << ',' << v.count << ',' << CsvField(v.Unit())
                  << ',' << CsvField(v.Desc()) << '\n';
}

void Play(IBTDataProvider& provider) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t records = 0;
    while (IBTDataProviderAsyncHelper::WaitForDataReady(provider.Governor(), provider.NextRecordIndex(), provider))
        ++records;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "records=" << records << "\nelapsed_ms=" << ms << '\n';
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = "--header";
    std::string path;
    std::int32_t speed = IBTOptions::Unpaced;
    ClientOptions names;
    std::int64_t seconds = 5;
    bool parseSession = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--header" || arg == "--vars" || arg == "--session" || arg == "--play" || arg == "--live") {
            mode = arg;
        } else if (arg == "--parse-session") {
            parseSession = true;
        } else if ((arg == "--mem" || arg == "--event") && i + 1 < argc) {
            (arg == "--mem" ? names.LiveMemMapFileName : names.LiveDataValidEventName) = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 86400)
                return Usage();
        } else if (arg == "--speed" && i + 1 < argc) {
            try {
                speed = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return Usage();
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (path.empty()) {
            path = arg;
        } else {
            return Usage();
        }
    }
    Platform::Logging::Logger logger("Quorvane.Tools.IbtInfo",
                                     std::make_shared<Platform::Logging::StderrSink>(Platform::Logging::LogLevel::Warning));
    if (mode == "--live") {
        if (!path.empty())
            return Usage();
        try {
            return Live(names, std::chrono::seconds(seconds), parseSession, logger);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    if (path.empty())
        return Usage();

    try {
        IBTDataProvider provider(logger, IBTOptions{path, speed});
        // Only --session reads the session text; the others need not copy it in.
        provider.KeepSessionText(mode == "--session");
        provider.OpenDataSource();
        if (mode == "--header")
            PrintHeader(provider);
        else if (mode == "--vars")
            PrintVars(provider);
        else if (mode == "--session")
            std::cout << provider.GetSessionInfoYaml();
        else
            Play(provider);
        provider.DisposeAsync();
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
