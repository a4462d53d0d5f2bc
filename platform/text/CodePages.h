#pragma once
// Single-byte code pages decoded to UTF-8.
#include <string>
#include <string_view>

namespace Platform::Text {

/// ISO-8859-1: each byte is the code point of the same value.
std::string Latin1ToUtf8(std::string_view bytes);

/// The ANSI code page the simulator writes variable names, descriptions and units in (Windows-1252). The five
/// bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) map to the control code points of the same value,
/// as Windows itself does.
std::string Windows1252ToUtf8(std::string_view bytes);

} // namespace Platform::Text
