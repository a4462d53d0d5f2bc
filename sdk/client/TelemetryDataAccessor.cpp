/*
 * Converts raw provider values, held in the `VarValue` variant, into the scalar types callers ask
 * for: Boolean, Double, Single, String, and signed or unsigned integers checked against a
 * caller-given range. `VisitBasic` admits only the variant alternatives at indexes 0, 1, 2, 4, 6
 * and 8. Any other alternative ends in `ThrowInvalidCast`. Text alternatives are trimmed and
 * parsed, and bad text throws FormatException while out-of-range values throw OverflowException.
 * `FormatRawValue` renders any alternative as text, and a process-wide cache keeps one
 * `ValueConverter` per type.
 */
#include "sdk/client/TelemetryDataAccessor.h"

#include "sdk/client/RecordText.h"
#include "sdk/data_providers/ValueKind.h"

#include "platform/text/OrdinalIgnoreCase.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace Tallowmere::Corvexa::detail {

using DataProviders::VarValue;

namespace {

// Only these six ASCII characters are trimmed, so any other white space left in the text makes
// parsing fail.
constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Returns an empty view for all-white-space input. For example, "  12 " becomes "12".
std::string_view Trim(std::string_view text) noexcept {
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

// The message quotes the caller's untrimmed text, not the trimmed view.
[[noreturn]] void ThrowFormat(std::string_view text) {
    throw Platform::FormatException("The input string '" + std::string(text) +
                                    "' was not in a correct format.");
}

/// Rounds to the nearest whole number, ties to even, without depending on the floating-point rounding mode.
double RoundHalfToEven(double v) noexcept {
    // Worked cases: 2.5 gives floor 2 and diff 0.5, and fmod is 0, so the result is 2. For 3.5 the
    // result is 4. For -2.5, floor is -3 and fmod(-3, 2) is -1, so the result is -2. NaN fails
    // every comparison and comes back as NaN, and infinity gives an inf-inf diff and comes back
    // unchanged.
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff > 0.5)
        return floor + 1.0;
    if (diff == 0.5)
        return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return floor;
}

/// A double within [lower, upper) after rounding, else overflow; NaN and infinities never are.
double RoundedInRange(double v, double lower, double upper, std::string_view overflowText) {
    const double r = RoundHalfToEven(v);
    // The check is negated so that NaN, which fails both comparisons, counts as overflow. For an
    // 8-bit range [-128, 128), 127.6 rounds to 128 and throws, while -128.4 rounds to -128 and
    // passes.
    if (!(r >= lower && r < upper))
        throw Platform::OverflowException(std::string(overflowText));
    return r;
}

double ParseDouble(std::string_view original, std::string_view overflowText) {
    std::string_view text = Trim(original);
    // `std::from_chars` rejects a leading '+', so one is stripped here. A leading '-' is left for
    // `from_chars` to read.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The overflow check comes before the format check, so text such as "1e400" reports overflow
    // rather than a format error.
    if (res.ec == std::errc::result_out_of_range)
        throw Platform::OverflowException(std::string(overflowText));
    // Empty or all-blank input is a format error, and so is any trailing text, as in "1.5x",
    // because parsing did not reach the end.
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size())
        ThrowFormat(original);
    return value;
}

/// A whole number from text: optional sign, digits, surrounding white space.
template <typename I> I ParseInteger(std::string_view original, std::string_view overflowText) {
    std::string_view text = Trim(original);
    bool negative = false;
    // At most one sign is taken, so "--5" fails the digit check below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only decimal digits may follow the sign, so "1e3", "0x10" and "1 2" are format errors.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        ThrowFormat(original);
    std::uint64_t magnitude = 0;
    // The magnitude is parsed as unsigned 64-bit, so text above 18446744073709551615 throws
    // overflow here whatever the target type.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (res.ec == std::errc::result_out_of_range)
        throw Platform::OverflowException(std::string(overflowText));
    if constexpr (std::is_signed_v<I>) {
        // Negative values may reach 2^63, which is the int64 minimum, while positive values must
        // stay below it. "-9223372036854775808" passes and "9223372036854775808" throws.
        constexpr std::uint64_t maxNegative = std::uint64_t{1} << 63;
        if (negative ? magnitude > maxNegative : magnitude >= maxNegative)
            throw Platform::OverflowException(std::string(overflowText));
        return negative ? static_cast<I>(0 - magnitude) : static_cast<I>(magnitude);
    } else {
        // "-0" is accepted as 0, and any other negative text is overflow for an unsigned target.
        if (negative && magnitude != 0)
            throw Platform::OverflowException(std::string(overflowText));
        return magnitude;
    }
}

// Accepts "true" or "false" in any letter case after trimming. Text such as "1" or "yes" throws
// FormatException.
bool ParseBoolean(std::string_view original) {
    const std::string_view text = Trim(original);
    if (Platform::Text::OrdinalIgnoreCase::Equals(text, "True"))
        return true;
    if (Platform::Text::OrdinalIgnoreCase::Equals(text, "False"))
        return false;
    throw Platform::FormatException("String '" + std::string(original) +
                                    "' was not recognized as a valid Boolean.");
}

// `target` names the requested type in the invalid-cast message. Each listed index is passed to
// `onScalar` as its exact alternative type.
template <typename R, typename F> R VisitBasic(const VarValue& raw, std::string_view target, F&& onScalar) {
    switch (raw.index()) {
    case 0:
        return onScalar(std::get<0>(raw));
    case 1:
        return onScalar(std::get<1>(raw));
    case 2:
        return onScalar(std::get<2>(raw));
    case 4:
        return onScalar(std::get<4>(raw));
    case 6:
        return onScalar(std::get<6>(raw));
    case 8:
        return onScalar(std::get<8>(raw));
    default:
        ThrowInvalidCast(RawTypeName(raw), target);
    }
}

} // namespace

// Relies on `ValueKind` numbering its kinds in the same order as the `VarValue` alternatives.
std::string_view RawTypeName(const VarValue& raw) noexcept {
    return DataProviders::ToString(static_cast<DataProviders::ValueKind>(raw.index()));
}

// Vectors print as "[a, b]" with each element converted to the vector's value_type first.
// `std::uint8_t` goes through `std::to_string` so that it prints as a number, not as a character.
std::string FormatRawValue(const VarValue& raw) {
    return std::visit(
        [](const auto& value) -> std::string {
            using V = std::decay_t<decltype(value)>;
            if constexpr (IsVector<V>::value) {
                std::string text = "[";
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (i)
                        text += ", ";
                    text += RecordText(static_cast<typename V::value_type>(value[i]));
                }
                return text + "]";
            } else if constexpr (std::is_same_v<V, std::uint8_t>) {
                return std::to_string(value);
            } else {
                return RecordText(value);
            }
        },
        raw);
}

void ThrowInvalidCast(std::string_view from, std::string_view to) {
    throw Platform::ArgumentException("Unable to cast a value of type '" + std::string(from) + "' to type '" +
                                      std::string(to) + "'.");
}

// Text must spell a Boolean. Numbers are true when they are nonzero.
bool ToBoolean(const VarValue& raw) {
    return VisitBasic<bool>(raw, "Boolean", [](const auto& v) -> bool {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
            return ParseBoolean(v);
        else
            return v != 0; // NaN counts as true, as a nonzero value
    });
}

// true and false become 1.0 and 0.0. Text is parsed, and numbers are converted directly.
double ToDouble(const VarValue& raw) {
    return VisitBasic<double>(raw, "Double", [](const auto& v) -> double {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
            return ParseDouble(v, "Value was either too large or too small for a Double.");
        else if constexpr (std::is_same_v<V, bool>)
            return v ? 1.0 : 0.0;
        else
            return static_cast<double>(v);
    });
}

// NaN and infinities pass through unchanged, because only a finite value is checked against the
// float range.
float ToSingle(const VarValue& raw) {
    constexpr std::string_view overflow = "Value was either too large or too small for a Single.";
    return VisitBasic<float>(raw, "Single", [&](const auto& v) -> float {
        using V = std::decay_t<decltype(v)>;
        double d;
        if constexpr (std::is_same_v<V, std::string>)
            d = ParseDouble(v, overflow);
        else if constexpr (std::is_same_v<V, bool>)
            d = v ? 1.0 : 0.0;
        else
            d = static_cast<double>(v);
        // A finite double beyond the float range has no float value; converting it would be undefined.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            throw Platform::OverflowException(std::string(overflow));
        return static_cast<float>(d);
    });
}

// A `std::uint8_t` is printed as its number. Every other admitted alternative goes through
// `RecordText`.
std::string ToText(const VarValue& raw) {
    return VisitBasic<std::string>(raw, "String", [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::uint8_t>)
            return std::to_string(v);
        else
            return RecordText(v);
    });
}

// Floating values are rounded half to even and must fall within [min, max + 1). For min -128 and
// max 127, 127.5 rounds to 128 and throws.
std::int64_t ToSigned(const VarValue& raw, std::int64_t min, std::int64_t max, std::string_view name,
                      std::string_view overflowText) {
    const std::int64_t value = VisitBasic<std::int64_t>(raw, name, [&](const auto& v) -> std::int64_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
            return ParseInteger<std::int64_t>(v, overflowText);
        else if constexpr (std::is_same_v<V, bool>)
            return v ? 1 : 0;
        else if constexpr (std::is_floating_point_v<V>)
            // The upper bound max + 1 is a power of two, exact as a double for every width up to 64 bits.
            return static_cast<std::int64_t>(RoundedInRange(static_cast<double>(v), static_cast<double>(min),
                                                            static_cast<double>(max) + 1.0, overflowText));
        else
            return static_cast<std::int64_t>(v);
    });
    // This check catches parsed text and integer alternatives outside [min, max]. For example, an
    // integer 200 with max 127 throws here.
    if (value < min || value > max)
        throw Platform::OverflowException(std::string(overflowText));
    return value;
}

std::uint64_t ToUnsigned(const VarValue& raw, std::uint64_t max, std::string_view name,
                         std::string_view overflowText) {
    return VisitBasic<std::uint64_t>(raw, name, [&](const auto& v) -> std::uint64_t {
        using V = std::decay_t<decltype(v)>;
        std::uint64_t value;
        if constexpr (std::is_same_v<V, std::string>) {
            value = ParseInteger<std::uint64_t>(v, overflowText);
        } else if constexpr (std::is_same_v<V, bool>) {
            value = v ? 1 : 0;
        } else if constexpr (std::is_floating_point_v<V>) {
            value = static_cast<std::uint64_t>(
                RoundedInRange(static_cast<double>(v), 0.0, static_cast<double>(max) + 1.0, overflowText));
        } else {
            if constexpr (std::is_signed_v<V>) {
                if (v < 0)
                    throw Platform::OverflowException(std::string(overflowText));
            }
            value = static_cast<std::uint64_t>(v);
        }
        if (value > max)
            throw Platform::OverflowException(std::string(overflowText));
        return value;
    });
}

namespace {
// Holds one converter per type for the whole process, and `Mutex` guards every access to
// `Converters`.
struct ConverterCache {
    std::mutex Mutex;
    std::unordered_map<std::type_index, ValueConverter> Converters;
};
ConverterCache& Cache() {
    // The function-local static is built on first use, and its initialisation is thread-safe.
    static ConverterCache cache;
    return cache;
}
} // namespace

ValueConverter GetOrAddConverter(std::type_index type, ValueConverter candidate) {
    ConverterCache& cache = Cache();
    const std::lock_guard lock(cache.Mutex);
    // `emplace` keeps the first converter stored for a type. A later candidate is discarded and
    // the stored one is returned, so every caller gets the same converter.
    return cache.Converters.emplace(type, candidate).first->second;
}

// Counts the cached converters under the same lock that `GetOrAddConverter` takes.
std::size_t CachedConverterCount() {
    ConverterCache& cache = Cache();
    const std::lock_guard lock(cache.Mutex);
    return cache.Converters.size();
}

} // namespace Tallowmere::Corvexa::detail
