#pragma once
// The error every failed session-text parse ends in: the YAML was malformed, too deep or too large, or it
// does not fit the model it was read into. The message names the place in the text where that is known.
#include "platform/Exceptions.h"

namespace Tallowmere::Corvexa::YamlParsing {

class YamlException : public Platform::Exception {
public:
    explicit YamlException(const std::string& message) : Platform::Exception(message) {}
    std::string_view Kind() const noexcept override { return "YamlException"; }
};

} // namespace Tallowmere::Corvexa::YamlParsing
