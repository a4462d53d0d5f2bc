#pragma once
// Text of the members inside a record's text form ("Name { A = 1, B = True }"): booleans as "True"/"False",
// floating-point numbers in their shortest round-trip form with "NaN", "Infinity" and "-Infinity", integers
// in decimal and texts as they are.
#include <charconv>
#include <cmath>
#include <concepts>
#include <string>

namespace Tallowmere::Corvexa::detail {

inline std::string RecordText(bool value) {
    return value ? "True" : "False";
}

template <std::floating_point F> std::string RecordText(F value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

template <std::integral I>
requires(!std::same_as<I, bool>) std::string RecordText(I value) {
    return std::to_string(value);
}

inline std::string RecordText(const std::string& value) {
    return value;
}

} // namespace Tallowmere::Corvexa::detail
