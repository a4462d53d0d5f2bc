/*
 * Supplies the first preparation strategy, named "No-Op", which gives the parser the session text
 * unchanged as a new string.
 */
#pragma once
// "No-Op": the text as it is.
#include "sdk/yaml_parsing/YamlPreparationStrategy.h"

namespace Tallowmere::Corvexa::YamlParsing {

class NoOpYamlPreparationStrategy final : public YamlPreparationStrategy {
public:
    const std::string& Name() const noexcept override { return m_name; }
    std::string Prepare(std::string_view text) const override { return std::string(text); }

private:
    std::string m_name = "No-Op";
};

} // namespace Tallowmere::Corvexa::YamlParsing
