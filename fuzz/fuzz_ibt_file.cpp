// The recorded-file provider opening an arbitrary byte image as an ".ibt" file and playing its records.
#include "FuzzSupport.h"

#include "sdk/data_providers/IBTDataProvider.h"
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace {
// One scratch file per fuzzing process, in memory, removed when the process ends.
struct Scratch {
    // The process id gives each parallel fuzzing process its own file, so no process overwrites
    // another's input.
    std::string Path = "/dev/shm/quorvane-fuzz-" + std::to_string(::getpid()) + ".ibt";
    ~Scratch() { ::unlink(Path.c_str()); }
};
const std::string& ScratchPath() {
    // The path is built on the first input and reused by every later one in the same process.
    static const Scratch scratch;
    return scratch.Path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Tallowmere::Corvexa;
    using namespace Tallowmere::Corvexa::DataProviders;
    {
        // Truncation keeps a shorter input from carrying the previous input's trailing bytes. The
        // inner braces close the stream, flushing it before the provider opens the path.
        std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The outer guard covers the constructor; the inner guard lets DisposeAsync still run after an
    // expected error from opening or reading.
    QUORVANE_EXPECTED_ERRORS({
        IBTDataProvider provider({}, IBTOptions{ScratchPath(), IBTOptions::Unpaced});
        QUORVANE_EXPECTED_ERRORS({
            provider.OpenDataSource();
            provider.GetSessionInfoYaml();
            provider.GetDiskSubHeader();
            int played = 0;
            while (played < 4096 &&
                   IBTDataProviderAsyncHelper::WaitForDataReady(provider.Governor(), provider.NextRecordIndex(), provider)) {
                // Every variable is read only on the first record, and at most 4096 records are
                // played, so each input costs a bounded amount of time.
                if (played++ == 0)
                    for (const auto& name : provider.VarHeaders()->Names())
                        QUORVANE_EXPECTED_ERRORS(provider.GetVarValue(name));
            }
        });
        provider.DisposeAsync();
    });
    return 0;
}
