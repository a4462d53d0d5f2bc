// The variable catalogue query over variables built from arbitrary variable headers, with a query and sort cut
// from the same input.
#include "FuzzSupport.h"

#include "core/models/TelemetryVariableInfo.h"
#include "core/variables/VariableCsv.h"
#include "core/variables/VariableQuery.h"
#include "sdk/data_providers/DataProviderBase.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Quorvane::Core;
    using namespace Tallowmere::Corvexa;
    using irSDKDefines::irsdk_varHeader;
    // At least four bytes are needed: one control byte, one length byte and some query or header
    // bytes.
    if (size < 4)
        return 0;
    const std::uint8_t control = data[0];
    // The length byte is clamped to what follows it. For example, size 10 with a length byte of
    // 200 gives an 8-byte query and no headers.
    const std::size_t queryLength = std::min<std::size_t>(data[1], size - 2);
    const std::string query(reinterpret_cast<const char*>(data) + 2, queryLength);
    const std::uint8_t* rest = data + 2 + queryLength;
    std::size_t left = size - 2 - queryLength;

    std::vector<Models::TelemetryVariableInfo> catalogue;
    // Only whole headers are read, and a trailing partial one is ignored. memcpy copies from a
    // position that may be unaligned.
    while (left >= sizeof(irsdk_varHeader)) {
        irsdk_varHeader h;
        std::memcpy(&h, rest, sizeof h);
        rest += sizeof h;
        left -= sizeof h;
        // When a header's type raises an expected error, it is left out of the catalogue and the
        // loop moves on.
        QUORVANE_EXPECTED_ERRORS({
            const TelemetryVariable v{DataProviders::DataProviderBase::GetClrType(h.VarType(), h.count), h.count,
                                      h.countAsTime != 0, h.Name(), h.Desc(), h.Unit()};
            catalogue.push_back(Models::TelemetryVariableInfo::From(v));
        });
    }
    Variables::VariableQuery q;
    q.SearchText = query;
    // For example, control 0x05 gives shape 2, sort column 1 (5/3 = 1), ascending order and no
    // type filter.
    q.Shape = static_cast<Variables::VariableShape>(control % 3);
    q.SortColumn = static_cast<Variables::VariableSortColumn>((control / 3) % 5);
    q.Descending = (control & 0x80) != 0;
    // The type filter applies only when bit 0x40 is set. For example, 0x40 (64) gives 64/15 = 4,
    // so type 4.
    if (control & 0x40)
        q.Type = static_cast<Models::VariableBaseType>((control / 15) % 5);
    const auto kept = q.Apply(catalogue);
    // Apply may only keep a subset of the catalogue.
    if (kept.size() > catalogue.size())
        std::abort();
    // This runs unguarded, so any exception from writing the CSV counts as a finding.
    Variables::VariableCsv::Write(catalogue);
    return 0;
}
