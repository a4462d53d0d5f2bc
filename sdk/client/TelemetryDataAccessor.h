#pragma once
// Turns the data provider's current record into a sample of type T.
//
// A sample type lists its telemetry fields once, by name and member pointer:
//
//     struct CarSample {
//         float Speed = 0;
//         std::optional<std::int32_t> Gear;
//         static constexpr auto TelemetryFields() {
//             return std::tuple{Tallowmere::Corvexa::Field("Speed", &CarSample::Speed),
//                               Tallowmere::Corvexa::Field("Gear", &CarSample::Gear)};
//         }
//     };
//
// Each field is filled from the variable of the same name (names ignore letter case). A type without
// `TelemetryFields()`, such as DynamicTelemetryData, has no fields: its accessor reads nothing.
//
// Field types: bool, the integer types, float, double, std::string, enumerations (filled from int32 values,
// also numbers without a named member), std::optional of any of these, std::vector<bool|int32_t|float|double>
// (filled only from an array of exactly that type, unchanged) and DataProviders::VarValue (the raw value
// unchanged). Conversions between the basic kinds never have undefined behaviour: a value that does not fit
// the field (a NaN or out-of-range double for an integer, 300 for a byte, text that is not a number) fails,
// the failure is logged as a warning and the field keeps its default.
//
// An accessor is used by one thread at a time. The converters are shared by all accessors of the process and
// are safe to use from any thread.
#include "sdk/data_providers/IDataProvider.h"

#include "platform/Exceptions.h"
#include "platform/logging/Logger.h"

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace Tallowmere::Corvexa {

/// One field of a sample type: the telemetry variable's name and the member it fills.
template <typename T, typename M> struct TelemetryField {
    std::string_view Name;
    M T::*Member;
};

template <typename T, typename M> constexpr TelemetryField<T, M> Field(std::string_view name, M T::*member) {
    return {name, member};
}

/// A sample type that lists its fields.
template <typename T>
concept HasTelemetryFields = requires {
    T::TelemetryFields();
};

/// Stores a value, which must hold exactly the field's type, into one field of a sample.
template <typename T> using RefSetter = std::function<void(T&, std::any&&)>;
/// Turns a raw variable value into a value of a field's type; throws when it cannot.
using ValueConverter = std::any (*)(const DataProviders::VarValue&);

namespace detail {

template <typename M> struct IsOptional : std::false_type {};
template <typename M> struct IsOptional<std::optional<M>> : std::true_type { using Inner = M; };
template <typename M> struct IsVector : std::false_type {};
template <typename E> struct IsVector<std::vector<E>> : std::true_type { using Element = E; };

template <typename M> struct TargetOf { using Type = M; };
template <typename M> struct TargetOf<std::optional<M>> { using Type = M; };

template <typename M, typename V> struct IsAlternative;
template <typename M, typename... A> struct IsAlternative<M, std::variant<A...>> {
    static constexpr bool value = (std::is_same_v<M, A> || ...);
};

/// The kind of a raw value ("Double", "Single[]", ...).
std::string_view RawTypeName(const DataProviders::VarValue& raw) noexcept;
/// A raw value as it appears in the warning: numbers and booleans as in record texts, arrays in brackets.
std::string FormatRawValue(const DataProviders::VarValue& raw);

[[noreturn]] void ThrowInvalidCast(std::string_view from, std::string_view to);

// The general conversion between the basic kinds.
bool ToBoolean(const DataProviders::VarValue& raw);
double ToDouble(const DataProviders::VarValue& raw);
float ToSingle(const DataProviders::VarValue& raw);
std::string ToText(const DataProviders::VarValue& raw);
std::int64_t ToSigned(const DataProviders::VarValue& raw, std::int64_t min, std::int64_t max,
                      std::string_view name, std::string_view overflowText);
std::uint64_t ToUnsigned(const DataProviders::VarValue& raw, std::uint64_t max, std::string_view name,
                         std::string_view overflowText);

/// The converter stored for a field type, adding `candidate` when there is none yet. Thread-safe; all callers
/// for one type get the same converter.
ValueConverter GetOrAddConverter(std::type_index type, ValueConverter candidate);
/// Number of field types the process-wide cache holds.
std::size_t CachedConverterCount();

template <typename I> constexpr std::string_view IntegerName() {
    if constexpr (std::is_same_v<I, signed char>)
        return "SByte";
    else if constexpr (std::is_same_v<I, unsigned char>)
        return "Byte";
    else if constexpr (std::is_signed_v<I>)
        return sizeof(I) == 2 ? "Int16" : sizeof(I) == 4 ? "Int32" : "Int64";
    else
        return sizeof(I) == 2 ? "UInt16" : sizeof(I) == 4 ? "UInt32" : "UInt64";
}

template <typename I> constexpr std::string_view OverflowText() {
    if constexpr (std::is_same_v<I, signed char>)
        return "Value was either too large or too small for a signed byte.";
    else if constexpr (std::is_same_v<I, unsigned char>)
        return "Value was either too large or too small for an unsigned byte.";
    else if constexpr (std::is_signed_v<I>)
        return sizeof(I) == 2   ? "Value was either too large or too small for an Int16."
               : sizeof(I) == 4 ? "Value was either too large or too small for an Int32."
                                : "Value was either too large or too small for an Int64.";
    else
        return sizeof(I) == 2   ? "Value was either too large or too small for a UInt16."
               : sizeof(I) == 4 ? "Value was either too large or too small for a UInt32."
                                : "Value was either too large or too small for a UInt64.";
}

template <typename M>
constexpr bool IsBasic = std::is_same_v<M, bool> || std::is_same_v<M, float> || std::is_same_v<M, double> ||
                         std::is_same_v<M, std::string> ||
                         (std::is_integral_v<M> && !std::is_same_v<M, char> && !std::is_same_v<M, wchar_t> &&
                          !std::is_same_v<M, char8_t> && !std::is_same_v<M, char16_t> &&
                          !std::is_same_v<M, char32_t>);

template <typename M> std::string_view TypeName() {
    if constexpr (std::is_same_v<M, bool>)
        return "Boolean";
    else if constexpr (std::is_same_v<M, float>)
        return "Single";
    else if constexpr (std::is_same_v<M, double>)
        return "Double";
    else if constexpr (std::is_same_v<M, std::string>)
        return "String";
    else if constexpr (std::is_integral_v<M>)
        return IntegerName<M>();
    else if constexpr (std::is_enum_v<M>)
        return "Enum";
    else if constexpr (IsVector<M>::value) {
        static const std::string name = std::string(TypeName<typename IsVector<M>::Element>()) + "[]";
        return name;
    } else
        return "Object";
}

/// The general conversion of a raw value to one basic kind.
template <typename M> M ConvertBasic(const DataProviders::VarValue& raw) {
    static_assert(IsBasic<M>, "telemetry fields hold bool, an integer type, float, double or std::string");
    if constexpr (std::is_same_v<M, bool>)
        return ToBoolean(raw);
    else if constexpr (std::is_same_v<M, double>)
        return ToDouble(raw);
    else if constexpr (std::is_same_v<M, float>)
        return ToSingle(raw);
    else if constexpr (std::is_same_v<M, std::string>)
        return ToText(raw);
    else if constexpr (std::is_signed_v<M>)
        return static_cast<M>(ToSigned(raw, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(),
                                       IntegerName<M>(), OverflowText<M>()));
    else
        return static_cast<M>(
            ToUnsigned(raw, std::numeric_limits<M>::max(), IntegerName<M>(), OverflowText<M>()));
}

/// An enumeration from an int32 raw value; the number need not name a member but must fit the underlying
/// type.
template <typename E> E ConvertEnum(const DataProviders::VarValue& raw) {
    const auto* number = std::get_if<std::int32_t>(&raw);
    if (!number)
        ThrowInvalidCast(RawTypeName(raw), "Int32");
    using U = std::underlying_type_t<E>;
    if (!std::in_range<U>(*number))
        throw Platform::OverflowException(std::string(OverflowText<U>()));
    return static_cast<E>(static_cast<U>(*number));
}

/// The converter of one field type, by the rules in the order of the header comment.
template <typename M> std::any ConvertField(const DataProviders::VarValue& raw) {
    using Target = typename TargetOf<M>::Type;
    if constexpr (std::is_enum_v<Target>) {
        return std::any(M(ConvertEnum<Target>(raw)));
    } else if constexpr (IsVector<M>::value) {
        if constexpr (IsAlternative<M, DataProviders::VarValue>::value) {
            if (const auto* array = std::get_if<M>(&raw))
                return std::any(*array);
        }
        ThrowInvalidCast(RawTypeName(raw), TypeName<M>());
    } else if constexpr (std::is_same_v<M, DataProviders::VarValue>) {
        return std::any(raw);
    } else if constexpr (IsOptional<M>::value) {
        return std::any(M(ConvertBasic<Target>(raw)));
    } else {
        return std::any(ConvertBasic<M>(raw));
    }
}

template <typename T, typename M> RefSetter<T> MakeSetter(M T::*member) {
    return [member](T& sample, std::any&& value) {
        M* typed = std::any_cast<M>(&value);
        if (!typed)
            throw Platform::ArgumentException("Object of another type cannot be converted to type '" +
                                              std::string(TypeName<M>()) + "'.");
        sample.*member = std::move(*typed);
    };
}

} // namespace detail

template <typename T> class TelemetryDataAccessor {
public:
    /// What the accessor knows of one field.
    struct PropertyAccessor {
        std::string PropertyName;
        std::type_index PropertyType;
        /// The type inside std::optional, else PropertyType.
        std::type_index TargetType;
        bool IsEnum = false;
        RefSetter<T> Setter;
        ValueConverter Converter = nullptr;
    };

    /// One accessor per listed field of T, in the order of the list; none when T lists no fields. Each call
    /// builds new setters; converters come from the process-wide cache.
    static std::vector<PropertyAccessor> CompilePropertyAccessors() {
        std::vector<PropertyAccessor> accessors;
        if constexpr (HasTelemetryFields<T>) {
            std::apply([&](const auto&... fields) { (accessors.push_back(MakeAccessor(fields)), ...); },
                       T::TelemetryFields());
        }
        return accessors;
    }

    TelemetryDataAccessor(Platform::Logging::Logger logger, std::vector<PropertyAccessor> accessors)
        : m_logger(std::move(logger)), m_accessors(std::move(accessors)) {}

    const std::vector<PropertyAccessor>& Accessors() const noexcept { return m_accessors; }

    /// A sample from the provider's current record: each field whose variable exists is converted and stored;
    /// a field whose value cannot be converted is logged at Warning and keeps its default. A failure of the
    /// provider itself passes to the caller.
    T CreateTelemetryDataSample(DataProviders::IDataProvider& provider) {
        T sample{};
        for (const PropertyAccessor& accessor : m_accessors) {
            std::optional<DataProviders::VarValue> raw = provider.GetVarValue(accessor.PropertyName);
            if (!raw)
                continue;
            try {
                accessor.Setter(sample, accessor.Converter(*raw));
            } catch (const std::exception& e) {
                m_logger.LogWarning("Failed to set property {PropertyName} with value '{RawValue}': {Error}",
                                    accessor.PropertyName, detail::FormatRawValue(*raw),
                                    std::string(e.what()));
            }
        }
        return sample;
    }

private:
    template <typename M> static PropertyAccessor MakeAccessor(const TelemetryField<T, M>& field) {
        using Target = typename detail::TargetOf<M>::Type;
        return PropertyAccessor{
            std::string(field.Name),
            std::type_index(typeid(M)),
            std::type_index(typeid(Target)),
            std::is_enum_v<Target>,
            detail::MakeSetter<T, M>(field.Member),
            detail::GetOrAddConverter(std::type_index(typeid(M)), &detail::ConvertField<M>),
        };
    }

    Platform::Logging::Logger m_logger;
    std::vector<PropertyAccessor> m_accessors;
};

} // namespace Tallowmere::Corvexa
