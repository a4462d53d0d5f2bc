#pragma once
// What the typed sample accessor needs of a provider: one variable's value from the current record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tallowmere::Corvexa::DataProviders {

/// A variable's value, one alternative per value kind, in the order of `ValueKind`.
using VarValue = std::variant<std::uint8_t, std::string, bool, std::vector<bool>, std::int32_t,
                              std::vector<std::int32_t>, float, std::vector<float>, double, std::vector<double>>;

class IDataProvider {
public:
    virtual ~IDataProvider() = default;
    /// The value of the named variable in the record buffer, or nothing when the variable is unknown or no data
    /// exists yet. Throws for a header that cannot be read (unknown type, value outside the record).
    virtual std::optional<VarValue> GetVarValue(std::string_view name) = 0;
};

} // namespace Tallowmere::Corvexa::DataProviders
