#pragma once
// A generated session text of a 60-car field, laid out as the simulator writes it: the weekend, 60 drivers
// with 48 fields each, three sectors and as many race sessions (60 result positions each) as it takes to
// reach 1 MiB, as a long race weekend's text does: about 43,000 outline entries (2 MiB: about 96,000).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Quorvane::Bench {

namespace detail {

constexpr int Cars = 60;

inline std::string Field(const char* key, const std::string& value) {
    std::string field = key;
    field += value;
    return field;
}

inline std::string Field(const char* key, int value) {
    return Field(key, std::to_string(value));
}

inline void Line(std::string& text, int indentation, const std::string& content) {
    text.append(static_cast<std::size_t>(indentation), ' ');
    text += content;
    text += '\n';
}

inline void Session(std::string& text, int number) {
    Line(text, 1, Field("- SessionNum: ", number));
    for (const char* key :
         {"SessionLaps: 20", "SessionTime: 2400.0000 sec", "SessionNumLapsToAvg: 0", "SessionType: Race",
          "SessionTrackRubberState: moderate usage", "SessionName: RACE",
          "SessionSubType: ", "SessionSkipped: 0", "SessionRunGroupsUsed: 0"})
        Line(text, 3, key);
    Line(text, 3, "ResultsPositions:");
    for (int car = 0; car < Cars; ++car) {
        Line(text, 3, Field("- Position: ", car + 1));
        const std::string t = std::to_string(68 + car % 7).append(".6711");
        for (const std::string& field : std::vector<std::string>{
                 Field("ClassPosition: ", car), Field("CarIdx: ", car), "Lap: 19", Field("Time: ", t),
                 "FastestLap: 4", Field("FastestTime: ", t), Field("LastTime: ", t), "LapsLed: 0",
                 std::string("LapsComplete: 20"), std::string("JokerLapsComplete: 0"),
                 std::string("LapsDriven: 20.000"), std::string("Incidents: 2"),
                 std::string("ReasonOutId: 0"), std::string("ReasonOutStr: Running")})
            Line(text, 5, field);
    }
    Line(text, 3, "ResultsFastestLap:");
    Line(text, 3, "- CarIdx: 0");
    Line(text, 5, "FastestLap: 4");
    Line(text, 5, "FastestTime: 68.6711");
    Line(text, 3, "ResultsOfficial: 0");
}

} // namespace detail

inline std::string MakeSessionText(std::size_t bytes = std::size_t{1} << 20) {
    using namespace detail;
    std::string text;
    Line(text, 0, "---");
    Line(text, 0, "WeekendInfo:");
    for (int i = 0; i < 60; ++i)
        Line(text, 1, Field("TrackField", i) + Field(": value ", i));
    Line(text, 1, "WeekendOptions:");
    for (int i = 0; i < 20; ++i)
        Line(text, 2, Field("Option", i) + ": single file");
    Line(text, 0, "DriverInfo:");
    Line(text, 1, "DriverCarIdx: 0");
    Line(text, 1, "Drivers:");
    for (int car = 0; car < Cars; ++car) {
        Line(text, 1, Field("- CarIdx: ", car));
        Line(text, 3, Field("UserName: Driver Number ", car));
        Line(text, 3, "CarScreenName: Mercedes-AMG W13 E Performance");
        for (int i = 0; i < 45; ++i)
            Line(text, 3, Field("DriverField", i) + Field(": ", car * 100 + i));
    }
    Line(text, 0, "SplitTimeInfo:");
    Line(text, 1, "Sectors:");
    for (int i = 0; i < 3; ++i) {
        Line(text, 1, Field("- SectorNum: ", i));
        Line(text, 3, "SectorStartPct: 0.271918");
    }
    Line(text, 0, "SessionInfo:");
    Line(text, 1, "Sessions:");
    for (int number = 0; text.size() < bytes; ++number)
        Session(text, number);
    Line(text, 0, "...");
    return text;
}

/// A session text as read near the 16 MiB cap with no "Encoding: UTF8" line, all in bytes of 0x80 and more:
/// lines of `\x80\x80\x80\x80:` (with a `\xE9\xE9: \xFC` value every fourth line), about 2.8 million keys.
/// This is the text as read; the window sees it decoded from the single-byte code page, twice as long.
inline std::string MakeNonAsciiSessionBytes(std::size_t bytes = (std::size_t{16} << 20) - 64) {
    std::string text;
    text.reserve(bytes);
    for (std::size_t line = 0; text.size() + 8 <= bytes; ++line)
        text += line % 4 == 3 ? "\xE9\xE9: \xFC\n" : "\x80\x80\x80\x80:\n";
    return text;
}

/// `MakeSessionText` of the same size with every key and value letter outside ASCII (each 'a' to 'z' of the
/// text as its Latin-1 accented neighbour), as read: decoded it is longer.
inline std::string MakeNonAsciiSessionTextBytes(std::size_t bytes) {
    std::string text = MakeSessionText(bytes);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(0xE0 + (c - 'a') % 0x1F);
    }
    return text;
}

/// The largest session text the SDK reads: 16 MiB less a little room for the terminator.
constexpr std::size_t NearCapBytes = (std::size_t{16} << 20) - 64;

namespace detail {

inline std::string Repeated(std::string text, const std::function<std::string(std::size_t)>& line,
                            std::size_t bytes) {
    text.reserve(bytes);
    for (std::size_t i = 0;; ++i) {
        const std::string next = line(i);
        if (text.size() + next.size() > bytes)
            return text;
        text += next;
    }
}

} // namespace detail

/// The shapes of near-cap session texts that cost the most as an outline, each as read (the window sees
/// them decoded): lines of one short key each, in ASCII (`Ascii`), in bytes of 0x80 and more with no
/// encoding line (`HighBytes`, `MakeNonAsciiSessionBytes`), in bytes that are not UTF-8 under an
/// "Encoding: UTF8" line (`InvalidUtf8`, each decoded to a three-byte U+FFFD); keys nested one space deeper
/// each line, 100 deep and again from the top, so that every path repeats the 64-byte key of every level
/// above it (`DeepNesting`); and both at once (`DeepInvalidUtf8`).
enum class NearCapShape { Ascii, HighBytes, InvalidUtf8, DeepNesting, DeepInvalidUtf8 };

inline std::string MakeNearCapSessionBytes(NearCapShape shape, std::size_t bytes = NearCapBytes) {
    const auto deep = [bytes](std::string head, char key) {
        const std::string line = std::string(64, key) + ":\n";
        return detail::Repeated(
            std::move(head), [&](std::size_t i) { return std::string(i % 100, ' ') + line; }, bytes);
    };
    switch (shape) {
    case NearCapShape::Ascii:
        return detail::Repeated(
            {}, [](std::size_t i) { return i % 4 == 3 ? "ee: u\n" : "aaaa:\n"; }, bytes);
    case NearCapShape::HighBytes:
        return MakeNonAsciiSessionBytes(bytes);
    case NearCapShape::InvalidUtf8:
        return detail::Repeated(
            "Encoding: UTF8\n", [](std::size_t) { return std::string(6, '\xFF') + ":\n"; }, bytes);
    case NearCapShape::DeepNesting:
        return deep({}, 'k');
    case NearCapShape::DeepInvalidUtf8:
        break;
    }
    return deep("Encoding: UTF8\n", '\xFF');
}

} // namespace Quorvane::Bench
