// rawsimfeed: a publisher of the simulator's live layout that is not ours (no lock, optional wake), for
// trying readers by hand and for measuring them with /usr/bin/time.
//
//   rawsimfeed [--mem NAME] [--event NAME] [--rate HZ] [--numbuf N] [--signal wake|nowake|none]
//              [--session-bytes N] [--session-every S] [--start-after S] [--tick-seconds S] [--seconds S]
//
// It makes its objects (connected bit set) and, --start-after S seconds later (default at once), starts
// ticking, as the simulator does once a session runs; it prints "rawsimfeed: first tick" when it does. It
// ticks at HZ (default 60) until --tick-seconds after the start (default: for ever), then keeps its
// connected bit set without ticking; it ends after --seconds or at SIGINT/SIGTERM, and removes its objects.
// --session-bytes makes a session text of that many bytes (a YAML list of drivers) and --session-every
// rewrites it every S seconds.
//
// Layouts a reader must refuse, each from --bad-after S seconds after the start (default 0: from the start)
// until --bad-seconds S later (default: for ever), when the layout is mended:
//   --buf-offset N    the header names offset N for every buffer (the records still go to the real ones)
//   --cut-to N        the object is cut to N bytes (ticks go on, writing what is left) and regrown after
//   --zero-header     the header is overwritten with zeros (ticks go on, raising their tick in it)
// It prints "rawsimfeed: layout broken at tick N" and "rawsimfeed: layout mended at tick N" when it does.
#include "tests/support/RawSimulatorFeed.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) {
    g_stop.store(true, std::memory_order_relaxed);
}

// The version stands at a fixed place in eight digits, so that a new text is the old one with them changed.
constexpr std::size_t kVersionAt = 50;

void SetVersion(std::string& text, int version) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(version) % 100000000u);
    text.replace(kVersionAt, 8, digits, 8);
}

std::string SessionText(std::size_t bytes, int version) {
    std::string text = "---\nWeekendInfo:\n TrackName: raw\n SessionVersion: 00000000\nDriverInfo:\n Drivers:\n";
    SetVersion(text, version);
    for (int i = 0; text.size() + 80 < bytes; ++i)
        text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) +
                "\n   CarNumber: \"" + std::to_string(i % 1000) + "\"\n";
    text += "...\n";
    return text;
}

int Usage() {
    std::cerr
        << "usage: rawsimfeed [--mem NAME] [--event NAME] [--rate HZ] [--numbuf N] [--signal "
           "wake|nowake|none]\n"
           "                  [--session-bytes N] [--session-every S] [--start-after S] [--tick-seconds S]\n"
           "                  [--seconds S] [--buf-offset N | --cut-to N | --zero-header 1]\n"
           "                  [--bad-after S] [--bad-seconds S]\n";
    return 2;
}

// How the layout is broken, and mended again.
struct Breakage {
    enum class Kind { None, BufOffset, Cut, ZeroHeader } What = Kind::None;
    long long Value = 0;
    double After = 0;
    double Seconds = -1;

    void Break(Quorvane::TestSupport::RawSimulatorFeed& feed) const {
        if (What == Kind::BufOffset)
            feed.ClaimBufferOffset(static_cast<std::int32_t>(Value));
        else if (What == Kind::Cut)
            feed.Shrink(static_cast<std::size_t>(Value));
        else if (What == Kind::ZeroHeader)
            feed.ZeroHeader();
    }
    void Mend(Quorvane::TestSupport::RawSimulatorFeed& feed) const {
        if (What == Kind::BufOffset)
            feed.ClaimBufferOffset(-1);
        else if (What == Kind::Cut)
            feed.Regrow();
        else if (What == Kind::ZeroHeader)
            feed.WriteHeader();
    }
};

} // namespace

int main(int argc, char** argv) {
    using Quorvane::TestSupport::RawSimulatorFeed;
    RawSimulatorFeed::Options o;
    o.MemName = "Local\\IRSDKMemMapFileName";
    o.EventName = "Local\\IRSDKDataValidEvent";
    double rate = 60, sessionEvery = 0, startAfter = 0, tickSeconds = -1, seconds = -1;
    std::size_t sessionBytes = 0;
    Breakage breakage;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--mem")
            o.MemName = value;
        else if (arg == "--event")
            o.EventName = value;
        else if (arg == "--rate")
            rate = std::atof(value.c_str());
        else if (arg == "--numbuf")
            o.NumBuf = std::atoi(value.c_str());
        else if (arg == "--session-bytes")
            sessionBytes = static_cast<std::size_t>(std::atoll(value.c_str()));
        else if (arg == "--session-every")
            sessionEvery = std::atof(value.c_str());
        else if (arg == "--start-after")
            startAfter = std::atof(value.c_str());
        else if (arg == "--tick-seconds")
            tickSeconds = std::atof(value.c_str());
        else if (arg == "--seconds")
            seconds = std::atof(value.c_str());
        else if (arg == "--buf-offset" || arg == "--cut-to" || arg == "--zero-header") {
            breakage.What = arg == "--buf-offset" ? Breakage::Kind::BufOffset
                            : arg == "--cut-to"   ? Breakage::Kind::Cut
                                                  : Breakage::Kind::ZeroHeader;
            breakage.Value = std::atoll(value.c_str());
        } else if (arg == "--bad-after")
            breakage.After = std::atof(value.c_str());
        else if (arg == "--bad-seconds")
            breakage.Seconds = std::atof(value.c_str());
        else if (arg == "--signal" && (value == "wake" || value == "nowake" || value == "none"))
            o.Signalling = value == "wake"     ? RawSimulatorFeed::Signal::Wake
                           : value == "nowake" ? RawSimulatorFeed::Signal::NoWake
                                               : RawSimulatorFeed::Signal::None;
        else
            return Usage();
    }
    if (!(rate > 0) || o.NumBuf < 1 || o.NumBuf > 4)
        return Usage();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (sessionBytes > 0)
        o.SessionArea = sessionBytes + 1;
    // Buffers claimed elsewhere from the start are claimed before any reader can look.
    if (breakage.What == Breakage::Kind::BufOffset && breakage.After <= 0)
        o.ClaimedBufOffset = static_cast<std::int32_t>(breakage.Value);
    try {
        RawSimulatorFeed feed(o);
        int version = 1;
        std::string text;
        if (sessionBytes > 0) {
            text = SessionText(sessionBytes, version);
            feed.SetSessionText(text);
        }
        std::cout << "rawsimfeed: publishing at " << rate << " Hz into " << o.MemName << " and " << o.EventName
                  << std::endl;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        auto due = start;
        auto nextSession = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sessionEvery));
        bool ticking = false;
        bool started = false;
        bool broken = o.ClaimedBufOffset >= 0;
        bool mended = false;
        if (broken)
            std::cout << "rawsimfeed: layout broken at tick 0" << std::endl;
        while (!g_stop.load(std::memory_order_relaxed)) {
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (seconds > 0 && elapsed >= seconds)
                break;
            if (!started && elapsed >= startAfter) {
                started = ticking = true;
                std::cout << "rawsimfeed: first tick" << std::endl;
            }
            if (ticking && tickSeconds >= 0 && elapsed >= startAfter + tickSeconds) {
                ticking = false;
                std::cout << "rawsimfeed: ticks stopped at tick " << feed.LastTick() << std::endl;
            }
            if (breakage.What != Breakage::Kind::None && !broken && elapsed >= breakage.After) {
                broken = true;
                breakage.Break(feed);
                std::cout << "rawsimfeed: layout broken at tick " << feed.LastTick() << std::endl;
            }
            if (broken && !mended && breakage.Seconds >= 0 && elapsed >= breakage.After + breakage.Seconds) {
                mended = true;
                breakage.Mend(feed);
                std::cout << "rawsimfeed: layout mended at tick " << feed.LastTick() << std::endl;
            }
            if (sessionBytes > 0 && sessionEvery > 0 && now >= nextSession) {
                SetVersion(text, ++version);
                feed.SetSessionText(text);
                nextSession += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sessionEvery));
            }
            if (ticking)
                feed.Tick();
            // A publisher held up goes on from now rather than sending the ticks it owes in a burst.
            due += period;
            if (Clock::now() - due > period / 2)
                due = Clock::now();
            std::this_thread::sleep_until(due);
        }
        std::cout << "rawsimfeed: published " << feed.LastTick() << " ticks" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rawsimfeed: " << e.what() << '\n';
        return 1;
    }
}
