// The live provider's reads over an arbitrary image, as any local process could lay out the shared memory.
#include "FuzzSupport.h"

#include "tests/support/MemoryDataProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The provider takes its image by move, so the input is copied into a vector it can own.
    std::vector<std::byte> image(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    Quorvane::TestSupport::MemoryDataProvider provider({}, std::move(image));
    // Each call has its own guard, so an expected error in one call, such as a failed open, still
    // lets the later reads run on the same image.
    QUORVANE_EXPECTED_ERRORS(provider.OpenDataSource());
    QUORVANE_EXPECTED_ERRORS(provider.IsConnected());
    QUORVANE_EXPECTED_ERRORS(provider.IsSessionInfoUpdated());
    QUORVANE_EXPECTED_ERRORS(provider.GetSessionInfoYaml());
    std::int32_t tick = 0;
    QUORVANE_EXPECTED_ERRORS(provider.TryCopyLiveTelemetryDataToBuffer(tick));
    if (const auto headers = provider.VarHeaders()) {
        for (const auto& name : headers->Names())
            QUORVANE_EXPECTED_ERRORS(provider.GetVarValue(name));
        // The type and count come straight from the image, so GetClrType also receives
        // out-of-range values.
        for (const auto& h : headers->Headers())
            QUORVANE_EXPECTED_ERRORS(
                Tallowmere::Corvexa::DataProviders::DataProviderBase::GetClrType(h.VarType(), h.count));
    }
    // No guard here: any exception from disposing counts as a finding.
    provider.DisposeAsync();
    return 0;
}
