/*
 * Decides loopback by trying the host as an IPv6 literal first, then as a name, then as a numeric
 * IPv4 form.
 */
#include "update/http/LoopbackHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace Tallowmere::UpdateClient::Http {

bool IsLoopbackHost(std::string_view host) {
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    // Any colon means IPv6, since names and IPv4 forms never contain one.
    if (bracketed || host.find(':') != std::string_view::npos) {
        host = host.substr(0, host.find('%')); // the zone names an interface, not another address
        in6_addr address{};
        if (inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1)
            return false;
        // Byte 12 is the first octet of the embedded IPv4 address: ::ffff:7f00:1 has 0x7f there.
        return IN6_IS_ADDR_LOOPBACK(&address) ||
               (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
    }
    std::string name(host);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    // inet_aton reads every numeric IPv4 form (one to four parts, octal and hexadecimal ones too).
    in_addr address{};
    // The filter keeps inet_aton away from ordinary names. As an example, "127.1" gives
    // 0x7F000001, whose top byte is 127.
    if (name.find_first_not_of("0123456789abcdefx.") != std::string::npos ||
        inet_aton(name.c_str(), &address) == 0)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace Tallowmere::UpdateClient::Http
