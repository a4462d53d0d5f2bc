// Writes recorded files with hostile session texts and reads them as the program would, for measuring what
// they cost (run under /usr/bin/time -v). Usage:
//   hostile_ibt aliases OUT.ibt       a 100,000-byte scalar and 25,000 aliases of it, in an 836 KB file
//   hostile_ibt large OUT.ibt MB      a session text of about MB megabytes (a driver list), well-formed
//   hostile_ibt wrap OUT.ibt TEXT     a file whose session text is the bytes of the file TEXT
//   hostile_ibt client FILE.ibt       plays FILE through a TelemetryClient with a session-model handler
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>

using namespace Tallowmere::Corvexa;
using namespace Quorvane::TestSupport;

namespace {

IbtImageBuilder WithText(std::string text, int records = 600) {
    IbtImageBuilder b;
    b.AddVariable({.Name = "SessionTime", .Type = irsdk_VarType::irsdk_double, .Unit = "s"})
        .AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Unit = "m/s"})
        .SessionText(std::move(text));
    b.AddRecords(records, [](RecordWriter& w, int i) { w.Set("SessionTime", i / 60.0).Set("Speed", 1.5f * float(i)); });
    return b;
}

std::string Aliases() {
    std::string text = "b: &b " + std::string(100000, 'x') + "\n";
    for (int i = 0; i < 25000; ++i)
        text += "k" + std::to_string(i) + ": *b\n";
    return text;
}

std::string Large(std::size_t bytes) {
    std::string text = "---\nWeekendInfo:\n TrackName: spielberg gp\n TrackDisplayName: Red Bull Ring\nDriverInfo:\n"
                       " Drivers:\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver Number " + std::to_string(i) +
                "\n   TeamName: Team " + std::to_string(i) + "\n   CarScreenName: Some Car GT3\n";
    return text + "...\n";
}

int Client(const std::string& path) {
    TelemetryClient<DynamicTelemetryData> client({}, std::nullopt, IBTOptions{path});
    std::size_t models = 0, texts = 0, errors = 0;
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnSessionDataUpdate = [&](const YamlParsing::TelemetrySessionInfo&) { ++models; };
    h.OnRawSessionDataUpdate = [&](const std::string&) { ++texts; };
    h.OnError = [&](const std::exception_ptr& e) {
        ++errors;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::cout << "error: " << x.what() << '\n';
        }
    };
    const auto records = client.Monitor(h);
    client.DisposeAsync();
    std::cout << "records=" << records << " texts=" << texts << " models=" << models << " errors=" << errors << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "aliases")
        WithText(Aliases(), 29000).WriteFile(argv[2]); // 836 KB, as the file this was first seen in
    else if (mode == "large" && argc > 3)
        WithText(Large(static_cast<std::size_t>(std::atof(argv[3]) * 1e6))).WriteFile(argv[2]);
    else if (mode == "wrap" && argc > 3) {
        std::ifstream in(argv[3], std::ios::binary);
        WithText(std::string(std::istreambuf_iterator<char>(in), {})).WriteFile(argv[2]);
    } else if (mode == "client")
        return Client(argv[2]);
    else {
        std::cerr << "usage: hostile_ibt aliases OUT | large OUT MB | wrap OUT TEXT | client FILE\n";
        return 2;
    }
    return 0;
}
