#pragma once
// "Quote-Values": single-quotes the values of the free-text keys the simulator writes unquoted (AbbrevName,
// TeamName, UserName, Initials, DriverSetupName, CameraName), so that names such as "Team: Red" or "*Bob"
// stay text. A value already enclosed in matching single or double quotes is left alone; single quotes inside
// a value are doubled. Lines keep a trailing carriage return. Only line feeds end lines.
//
// The match work per line is bounded: leading white space is taken from the key's own line only, so a text of
// many blank lines costs linear time.
#include "sdk/yaml_parsing/YamlPreparationStrategy.h"

#include <cstdint>
#include <memory>

namespace Tallowmere::Corvexa::YamlParsing {

class QuoteValuesYamlPreparationStrategy final : public YamlPreparationStrategy {
public:
    static constexpr std::uint32_t DefaultMatchLimit = 10'000'000;

    /// `matchLimit` bounds the engine's work per search (the engine's own default unless a test lowers it).
    explicit QuoteValuesYamlPreparationStrategy(std::uint32_t matchLimit = DefaultMatchLimit);
    ~QuoteValuesYamlPreparationStrategy() override;

    const std::string& Name() const noexcept override { return m_name; }
    /// Throws Platform::TimeoutException when the regular-expression engine gives up on the text (its match
    /// or depth limit), never returning a partly prepared text.
    std::string Prepare(std::string_view text) const override;

private:
    struct Regex;
    std::string m_name = "Quote-Values";
    std::shared_ptr<const Regex> m_regex;
    std::uint32_t m_matchLimit;
};

} // namespace Tallowmere::Corvexa::YamlParsing
