// ibtinfo: what a recorded telemetry file holds, for developers and tests.
//
//   ibtinfo [--header] FILE        header and disk sub-header as field=value lines (the default)
//   ibtinfo --vars FILE            variable headers as CSV: Name,Type,Count,Units,Description, in file order
//   ibtinfo --session FILE         the decoded session text, byte for byte
//   ibtinfo --play [--speed N] FILE  plays every record (unpaced unless --speed) and prints the count and time
//
// A file the SDK refuses prints the SDK's message on standard error and exits with 1.
#include "sdk/data_providers/IBTDataProvider.h"
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"

#include "platform/logging/Logger.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Tallowmere::Corvexa::irSDKDefines;

namespace {

int Usage() {
    std::cerr << "usage: ibtinfo [--header | --vars | --session | --play [--speed N]] FILE.ibt\n";
    return 2;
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--header" || arg == "--vars" || arg == "--session" || arg == "--play") {
            mode = arg;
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
    if (path.empty())
        return Usage();

    Platform::Logging::Logger logger("Quorvane.Tools.IbtInfo",
                                     std::make_shared<Platform::Logging::StderrSink>(Platform::Logging::LogLevel::Warning));
    try {
        IBTDataProvider provider(logger, IBTOptions{path, speed});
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
