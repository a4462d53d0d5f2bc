#pragma once
// Whether a request's host is this machine's loopback, however it is spelt.
#include <string_view>

namespace Tallowmere::UpdateClient::Http {

/// True for the host part of an address (as libcurl gives it: an IPv6 address in brackets, with or without
/// a zone) that names loopback: "localhost" and any name under it (libcurl answers those itself), an IPv4
/// address in 127.0.0.0/8 in any spelling the C library reads ("127.1", "0x7f.0.0.1", "2130706433"), ::1 in
/// any IPv6 spelling, and an IPv4-mapped loopback address (::ffff:127.0.0.1, ::ffff:7f00:1). Letter case and
/// one trailing dot do not matter.
bool IsLoopbackHost(std::string_view host);

} // namespace Tallowmere::UpdateClient::Http
