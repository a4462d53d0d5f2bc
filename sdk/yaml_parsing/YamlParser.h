#pragma once
// The session-text parser. It tries the "No-Op" strategy, then "Quote-Values", each on the original text, and
// logs a Warning for each strategy that fails: "YAML parse failed with strategy {StrategyName}. Attempt
// {attempt}/{numStrategies}.". Keys the model has no member for are ignored.
//
// Untrusted text (a file, or any local process's shared memory) is safe to pass: malformed, deeply nested,
// huge or binary text ends in a YamlException (or the error of the last strategy), never a crash or a hang.
//
// One task uses a parser at a time.
#include "platform/logging/Logger.h"
#include "sdk/yaml_parsing/ISessionInfoParser.h"
#include "sdk/yaml_parsing/YamlPreparationStrategy.h"

#include <memory>
#include <vector>

namespace Tallowmere::Corvexa::YamlParsing {

class YamlParser final : public ISessionInfoParser {
public:
    explicit YamlParser(Platform::Logging::Logger logger);

    /// The strategies in the order they are tried: No-Op, then Quote-Values.
    const std::vector<std::unique_ptr<YamlPreparationStrategy>>& Strategies() const noexcept {
        return m_strategies;
    }

protected:
    std::int32_t ParseDocument(std::string_view yaml, const DocumentReader& read) override;

private:
    Platform::Logging::Logger m_logger;
    std::vector<std::unique_ptr<YamlPreparationStrategy>> m_strategies;
};

} // namespace Tallowmere::Corvexa::YamlParsing
