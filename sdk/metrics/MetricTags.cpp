/*
 * Builds the error.type tag from an exception's runtime type, demangled through the C++ ABI when
 * possible.
 */
#include "sdk/metrics/MetricTags.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Tallowmere::Corvexa::Metrics {

Platform::Metrics::Tag MetricTags::ErrorType(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here by std::free; on failure status is
    // nonzero and the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return {ErrorTypeKey, std::string(status == 0 && demangled ? demangled.get() : mangled)};
}

Platform::Metrics::Tag MetricTags::ErrorType(const std::exception_ptr& error) {
    if (error) {
        try {
            // Rethrowing recovers the captured object; anything not derived from std::exception
            // falls through to "unknown".
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return ErrorType(e);
        } catch (...) {
        }
    }
    return {ErrorTypeKey, std::string("unknown")};
}

} // namespace Tallowmere::Corvexa::Metrics
