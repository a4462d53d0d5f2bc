#pragma once
// A way of preparing a session text before it is parsed. The parser tries its strategies in turn, each on the
// original text, until one yields a text that parses. Implementations are immutable after construction and
// safe to use from several threads.
#include <string>
#include <string_view>

namespace Tallowmere::Corvexa::YamlParsing {

class YamlPreparationStrategy {
public:
    virtual ~YamlPreparationStrategy() = default;

    /// The strategy's name, as logged when it fails.
    virtual const std::string& Name() const noexcept = 0;
    /// The prepared text. May throw when the text cannot be prepared; the parser counts that as the
    /// strategy's failure.
    virtual std::string Prepare(std::string_view text) const = 0;
};

} // namespace Tallowmere::Corvexa::YamlParsing
