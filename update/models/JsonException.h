#pragma once
// A JSON text that could not be read into the expected message.
#include "platform/Exceptions.h"

namespace Tallowmere::UpdateClient::Models {

class JsonException : public Platform::Exception {
public:
    explicit JsonException(const std::string& message) : Platform::Exception(message) {}
    std::string_view Kind() const noexcept override { return "JsonException"; }
};

} // namespace Tallowmere::UpdateClient::Models
