#pragma once
// An error answer of the update web service. The contract can read it; the client logs error answers as raw
// text instead.
#include <optional>
#include <string>

namespace Tallowmere::UpdateClient::Models {

class ApiErrorResponse {
public:
    std::optional<std::string> Error = std::string();

    bool operator==(const ApiErrorResponse&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models
