#pragma once
// The checks of a header's layout against the image it describes, shared by the file and the live readers.
//
// Each check returns what is wrong, in the words of the reader's error, or nothing when the layout passes it.
// `image` names the image in those words ("file", "object"). All arithmetic is 64-bit, so hostile values
// cannot overflow it. Pure functions: any thread.
#include "sdk/data_providers/VarHeaderDictionary.h"
#include "sdk/defines/IrsdkDefines.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tallowmere::Corvexa::DataProviders {

class TelemetryLayout {
public:
    TelemetryLayout() = delete;

    /// Bytes of the main header: no region may begin inside it.
    static constexpr std::int64_t HeaderSize = sizeof(irSDKDefines::irsdk_header);
    static constexpr std::int64_t VarHeaderSize = sizeof(irSDKDefines::irsdk_varHeader);

    /// Whether the header reads as zeros: no version, status, counts or offsets (a buffer's tick may be set).
    /// Such a header describes nothing: an object made and not yet written, or regrown and not yet rewritten.
    static bool IsBlank(const irSDKDefines::irsdk_header& h) noexcept;

    /// "numVars is N", "bufLen is N" or "numBuf is N" for the first count a reader cannot use (numVars and
    /// bufLen above 0, numBuf from 1 to 4).
    static std::optional<std::string> CountsProblem(const irSDKDefines::irsdk_header& h);
    /// The variable headers begin past the main header and end inside the image of `size` bytes.
    static std::optional<std::string> VarHeadersProblem(const irSDKDefines::irsdk_header& h,
                                                        std::int64_t size, std::string_view image);
    /// The session-information area begins past the main header and ends inside the image.
    static std::optional<std::string> SessionInfoProblem(const irSDKDefines::irsdk_header& h,
                                                         std::int64_t size, std::string_view image);
    /// A file's first record begins past the main header and ends inside the image.
    static std::optional<std::string> FirstRecordProblem(const irSDKDefines::irsdk_header& h,
                                                         std::int64_t size, std::string_view image);
    /// Buffer `index` (below `numBuf`) begins past the main header, keeps clear of the variable headers and
    /// ends inside the image.
    static std::optional<std::string> BufferProblem(const irSDKDefines::irsdk_header& h, int index,
                                                    std::int64_t size, std::string_view image);
    /// Every variable of a known type lies inside a record of `bufLen` bytes. Variables of a type no reader
    /// knows are left to the readers, which leave them out.
    static std::optional<std::string> VariablesProblem(const VarHeaderDictionary& headers,
                                                       std::int32_t bufLen);
};

} // namespace Tallowmere::Corvexa::DataProviders
