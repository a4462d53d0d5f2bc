#pragma once
// The outcome of a successful session-text parse: the model (absent for a text without a document, or whose
// document is null) and the 1-based number of the preparation strategy that succeeded.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace Tallowmere::Corvexa::YamlParsing {

namespace detail {
template <typename T>
concept HasModelText = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string>;
};
} // namespace detail

template <typename T> struct ParseResult {
    std::optional<T> Model;
    std::int32_t ParseAttemptsRequired = 0;

    friend bool operator==(const ParseResult&, const ParseResult&) = default;

    /// "ParseResult { Model = <model's text>, ParseAttemptsRequired = <n> }"; nothing after "Model = " when
    /// absent.
    std::string ToString() const {
        std::string text = "ParseResult { Model = ";
        if (Model) {
            if constexpr (detail::HasModelText<T>)
                text += Model->ToString();
            else if constexpr (std::convertible_to<const T&, std::string>)
                text += std::string(*Model);
        }
        text += ", ParseAttemptsRequired = " + std::to_string(ParseAttemptsRequired) + " }";
        return text;
    }
};

} // namespace Tallowmere::Corvexa::YamlParsing
