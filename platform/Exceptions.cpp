/*
 * Builds the exception texts that are put together at run time (the parameter suffix, the two
 * ready-made argument errors and the disposed-object text) and names the kind of any caught
 * exception.
 */
#include "platform/Exceptions.h"

namespace Platform {
namespace {
std::string WithParam(const std::string& message, const std::string& paramName) {
    // An empty parameter name adds no suffix, so DuplicateKey's message ends right after the key.
    if (paramName.empty())
        return message;
    // For example, "Bad." with "entries" gives "Bad. (Parameter 'entries')".
    return message + " (Parameter '" + paramName + "')";
}
} // namespace

// ParamName() returns the bare name; the suffix appears only in what().
ArgumentException::ArgumentException(const std::string& message, std::string paramName)
    : Exception(WithParam(message, paramName)), m_paramName(std::move(paramName)) {}

ArgumentException ArgumentException::DuplicateKey(std::string_view key) {
    return ArgumentException("An item with the same key has already been added. Key: " + std::string(key));
}

ArgumentException ArgumentException::DestinationTooShort() {
    return ArgumentException("Destination is too short.", "destination");
}

ObjectDisposedException::ObjectDisposedException(const std::string& objectName)
    : InvalidOperationException("Cannot access a disposed object.\nObject name: '" + objectName + "'.") {}

std::string_view ExceptionKind(const std::exception& e) noexcept {
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Kind();
    return "std::exception";
}

} // namespace Platform
