/*
 * Tries each preparation strategy in turn on the caller's text until YamlNode::Load accepts the
 * result. It hands the tree, or null for a text without a document, to the reader. Each failure is
 * logged, and the last one is rethrown once every strategy has failed.
 */
#include "sdk/yaml_parsing/YamlParser.h"

#include "sdk/yaml_parsing/NoOpYamlPreparationStrategy.h"
#include "sdk/yaml_parsing/QuoteValuesYamlPreparationStrategy.h"

#include <exception>

namespace Tallowmere::Corvexa::YamlParsing {

YamlParser::YamlParser(Platform::Logging::Logger logger) : m_logger(std::move(logger)) {
    // The order of the pushes is the order of attempts: the text as given first, quoting only when
    // that fails.
    m_strategies.push_back(std::make_unique<NoOpYamlPreparationStrategy>());
    m_strategies.push_back(std::make_unique<QuoteValuesYamlPreparationStrategy>());
}

std::int32_t YamlParser::ParseDocument(std::string_view yaml, const DocumentReader& read) {
    const auto count = static_cast<std::int32_t>(m_strategies.size());
    std::exception_ptr last;
    for (std::int32_t i = 0; i < count; ++i) {
        const YamlPreparationStrategy& strategy = *m_strategies[static_cast<std::size_t>(i)];
        try {
            std::string prepared;
            std::string_view text = yaml;
            // No-Op parses the caller's text itself, without a copy.
            if (dynamic_cast<const NoOpYamlPreparationStrategy*>(&strategy) == nullptr) {
                prepared = strategy.Prepare(yaml);
                text = prepared;
            }
            YamlNode root;
            bool hasDocument = YamlNode::Load(text, root);
            // The reader runs inside the try, so an exception it throws also counts as this
            // strategy's failure, and the next strategy parses the text again and calls the reader
            // again.
            read(hasDocument ? &root : nullptr);
            // The 1-based attempt that succeeded: 1 for No-Op, 2 for Quote-Values.
            return i + 1;
        } catch (...) {
            last = std::current_exception();
            m_logger.LogWarning(
                last, "YAML parse failed with strategy {StrategyName}. Attempt {attempt}/{numStrategies}.",
                strategy.Name(), i + 1, count);
        }
    }
    std::rethrow_exception(last);
}

} // namespace Tallowmere::Corvexa::YamlParsing
