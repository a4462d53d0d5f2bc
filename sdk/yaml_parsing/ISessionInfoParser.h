#pragma once
// Turns a session text into a typed model. `Parse<T>` reads the document into T through `YamlModelReader<T>`,
// which calls `T::FromYaml(const YamlNode&)` (a YamlNode itself is read as it is). Reading is part of the
// parse: a document that does not fit T fails like malformed YAML.
#include "sdk/yaml_parsing/ParseResult.h"
#include "sdk/yaml_parsing/YamlNode.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace Tallowmere::Corvexa::YamlParsing {

template <typename T> struct YamlModelReader {
    static T Read(const YamlNode& node) { return T::FromYaml(node); }
};

template <> struct YamlModelReader<YamlNode> {
    static YamlNode Read(const YamlNode& node) { return node; }
};

class ISessionInfoParser {
public:
    virtual ~ISessionInfoParser() = default;

    /// Parses `yaml` into a T. Throws the error of the last attempt when no attempt succeeds.
    template <typename T> ParseResult<T> Parse(std::string_view yaml) {
        std::optional<T> model;
        std::int32_t attempts = ParseDocument(yaml, [&model](const YamlNode* root) {
            model.reset();
            if (root != nullptr && !root->IsNull())
                model.emplace(YamlModelReader<T>::Read(*root));
        });
        return ParseResult<T>{std::move(model), attempts};
    }

protected:
    /// Called with the document's root, or nullptr for a text without a document; throws when the document
    /// does not fit the model.
    using DocumentReader = std::function<void(const YamlNode* root)>;

    /// Parses `yaml` and hands the document to `read`, trying again as the implementation sees fit; returns
    /// the 1-based number of the attempt that succeeded, or throws the last attempt's error.
    virtual std::int32_t ParseDocument(std::string_view yaml, const DocumentReader& read) = 0;
};

} // namespace Tallowmere::Corvexa::YamlParsing
