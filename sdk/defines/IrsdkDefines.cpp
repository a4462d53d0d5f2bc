/*
 * Gives the telemetry type codes and status values readable names and byte sizes, copies buffer
 * descriptors out of a header, and decodes a variable header's fixed-size text fields from
 * Windows-1252 to UTF-8.
 */
#include "sdk/defines/IrsdkDefines.h"

#include "platform/Exceptions.h"
#include "platform/text/CodePages.h"

#include <cstring>

namespace Tallowmere::Corvexa::irSDKDefines {

std::string ToString(irsdk_VarType type) {
    switch (type) {
    case irsdk_VarType::irsdk_char: return "irsdk_char";
    case irsdk_VarType::irsdk_bool: return "irsdk_bool";
    case irsdk_VarType::irsdk_int: return "irsdk_int";
    case irsdk_VarType::irsdk_bitField: return "irsdk_bitField";
    case irsdk_VarType::irsdk_float: return "irsdk_float";
    case irsdk_VarType::irsdk_double: return "irsdk_double";
    case irsdk_VarType::irsdk_ETCount: return "irsdk_ETCount";
    }
    // An enum class can carry any 32-bit value read from the image, so an unlisted code such as 9
    // prints as "9".
    return std::to_string(static_cast<std::int32_t>(type));
}

std::int32_t ElementSize(irsdk_VarType type) noexcept {
    switch (type) {
    case irsdk_VarType::irsdk_char:
    case irsdk_VarType::irsdk_bool: return 1;
    case irsdk_VarType::irsdk_int:
    case irsdk_VarType::irsdk_bitField:
    case irsdk_VarType::irsdk_float: return 4;
    case irsdk_VarType::irsdk_double: return 8;
    // irsdk_ETCount and unknown codes both give 0, which VariablesProblem skips.
    default: return 0;
    }
}

irsdk_varBuf irsdk_header::GetVarBuf(std::int32_t index) const {
    if (index < 0 || index >= MaxBufs)
        throw Platform::ArgumentOutOfRangeException("index");
    irsdk_varBuf copy;
    // Descriptors start at byte 48 and are 16 bytes each, so index 2 is copied from byte 80;
    // memcpy reads the packed bytes without forming a reference to an unaligned member.
    std::memcpy(&copy, reinterpret_cast<const std::byte*>(this) + 48 + 16 * index, sizeof copy);
    return copy;
}

std::string_view FieldText(const char* field, std::size_t size) noexcept {
    // memchr is bounded by size, so an unterminated 32-byte name yields all 32 bytes without
    // reading past the field.
    const void* nul = std::memchr(field, 0, size);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

std::string irsdk_varHeader::Name() const { return Platform::Text::Windows1252ToUtf8(FieldText(name, sizeof name)); }
std::string irsdk_varHeader::Desc() const { return Platform::Text::Windows1252ToUtf8(FieldText(desc, sizeof desc)); }
std::string irsdk_varHeader::Unit() const { return Platform::Text::Windows1252ToUtf8(FieldText(unit, sizeof unit)); }

} // namespace Tallowmere::Corvexa::irSDKDefines

namespace Tallowmere::Corvexa::DataProviders {

std::string ToString(irsdk_StatusField status) {
    switch (status) {
    case irsdk_StatusField::irsdk_stNotConnected: return "irsdk_stNotConnected";
    case irsdk_StatusField::irsdk_stConnected: return "irsdk_stConnected";
    }
    return std::to_string(static_cast<std::int32_t>(status));
}

} // namespace Tallowmere::Corvexa::DataProviders
