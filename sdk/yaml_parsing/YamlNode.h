#pragma once
// One node of a parsed YAML document: null, scalar, sequence or mapping. Models are read from this tree, so
// no YAML library type appears in a public header. A mapping keeps its entries in document order; keys are
// the text of scalar keys. Value type: copyable, comparable, safe to share read-only between threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tallowmere::Corvexa::YamlParsing {

class YamlNode {
public:
    enum class NodeKind { Null, Scalar, Sequence, Mapping };
    struct Entry;

    YamlNode() = default;
    static YamlNode MakeScalar(std::string text, bool plain = true, std::int32_t line = 0);
    static YamlNode MakeSequence(std::int32_t line = 0);
    static YamlNode MakeMapping(std::int32_t line = 0);
    static YamlNode MakeNull(std::int32_t line = 0);

    /// Parses the first document of `text`. Returns false (and leaves `root` null) when the text holds no
    /// document. Throws YamlException for malformed YAML, nesting deeper than the parser allows, mapping keys
    /// that are not scalars, or a tree that would take more than MaxTreeBytes of the text's size (aliases
    /// copying what they stand for, long scalars as much as collections, are how a short text gets there).
    static bool Load(std::string_view text, YamlNode& root);
    /// The most heap memory the tree of a text of `textSize` bytes may take: 32 bytes per byte of text and
    /// 4 MiB more, and never more than the text's size and 64 MiB, so that a reader of a long text keeps to a
    /// few times its size. Session texts take about 4 bytes per byte.
    static std::size_t MaxTreeBytes(std::size_t textSize) noexcept;

    NodeKind Kind() const noexcept { return static_cast<NodeKind>(m_value.index()); }
    bool IsNull() const noexcept { return Kind() == NodeKind::Null; }
    bool IsScalar() const noexcept { return Kind() == NodeKind::Scalar; }
    bool IsSequence() const noexcept { return Kind() == NodeKind::Sequence; }
    bool IsMapping() const noexcept { return Kind() == NodeKind::Mapping; }

    /// The scalar's text (empty for other kinds).
    const std::string& Scalar() const noexcept {
        const auto* text = std::get_if<std::string>(&m_value);
        return text ? *text : s_noText;
    }
    /// Whether the scalar was written plain (unquoted). Plain empty, "~" and "null" values are null nodes
    /// instead.
    bool IsPlain() const noexcept { return m_plain; }
    /// 1-based line where the node starts, 0 when unknown.
    std::int32_t Line() const noexcept { return m_line; }

    /// Sequence items (empty for other kinds).
    const std::vector<YamlNode>& Items() const noexcept {
        const auto* items = std::get_if<std::vector<YamlNode>>(&m_value);
        return items ? *items : s_noItems;
    }
    /// Mapping entries in document order (empty for other kinds).
    const std::vector<Entry>& Entries() const noexcept {
        const auto* entries = std::get_if<std::vector<Entry>>(&m_value);
        return entries ? *entries : s_noEntries;
    }
    /// The value of the first entry with this key (compared exactly), or nullptr.
    const YamlNode* Find(std::string_view key) const noexcept;
    /// Items of a sequence or entries of a mapping.
    std::size_t Size() const noexcept;

    /// Appends to a sequence, or to a mapping; a node of another kind becomes one first.
    void Add(YamlNode item);
    void Add(std::string key, YamlNode value);
    /// Makes room in a sequence or mapping for `count` children in all.
    void Reserve(std::size_t count);
    /// Gives back the room a sequence or mapping keeps for more children.
    void ShrinkToFit();

    /// Compares kind, text and children; lines and quoting are not part of the value.
    friend bool operator==(const YamlNode& a, const YamlNode& b);

private:
    static const std::string s_noText;
    static const std::vector<YamlNode> s_noItems;
    static const std::vector<Entry> s_noEntries;

    std::int32_t m_line = 0;
    bool m_plain = true;
    // Only what the kind holds, in the order of NodeKind: a tree of a long text has millions of nodes.
    std::variant<std::monostate, std::string, std::vector<YamlNode>, std::vector<Entry>> m_value;
};

struct YamlNode::Entry {
    std::string Key;
    YamlNode Value;
    friend bool operator==(const Entry&, const Entry&) = default;
};

} // namespace Tallowmere::Corvexa::YamlParsing
