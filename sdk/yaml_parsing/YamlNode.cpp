#include "sdk/yaml_parsing/YamlNode.h"

#include "sdk/yaml_parsing/YamlException.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <istream>
#include <streambuf>
#include <unordered_map>
#include <utility>

namespace Tallowmere::Corvexa::YamlParsing {

YamlNode YamlNode::MakeScalar(std::string text, bool plain, std::int32_t line) {
    YamlNode n;
    n.m_kind = NodeKind::Scalar;
    n.m_scalar = std::move(text);
    n.m_plain = plain;
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeSequence(std::int32_t line) {
    YamlNode n;
    n.m_kind = NodeKind::Sequence;
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeMapping(std::int32_t line) {
    YamlNode n;
    n.m_kind = NodeKind::Mapping;
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeNull(std::int32_t line) {
    YamlNode n;
    n.m_line = line;
    return n;
}

const YamlNode* YamlNode::Find(std::string_view key) const noexcept {
    for (const auto& e : m_entries)
        if (e.Key == key)
            return &e.Value;
    return nullptr;
}

std::size_t YamlNode::Size() const noexcept {
    return m_kind == NodeKind::Sequence ? m_items.size() : m_entries.size();
}

void YamlNode::Add(YamlNode item) {
    m_items.push_back(std::move(item));
}

void YamlNode::Add(std::string key, YamlNode value) {
    m_entries.push_back(Entry{std::move(key), std::move(value)});
}

bool operator==(const YamlNode& a, const YamlNode& b) {
    return a.m_kind == b.m_kind && a.m_scalar == b.m_scalar && a.m_items == b.m_items &&
           a.m_entries == b.m_entries;
}

namespace {

// Reads a text in place, without copying it into a string stream.
class ViewBuffer final : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

std::int32_t LineOf(const YAML::Mark& mark) {
    return mark.line >= 0 ? mark.line + 1 : 0;
}

// Builds the tree from the parser's events without recursion. Each finished node is counted; an alias copies
// its anchor's subtree, so the count bounds what a chain of aliases can expand to.
class TreeBuilder final : public YAML::EventHandler {
public:
    explicit TreeBuilder(std::size_t nodeBudget) : m_budget(nodeBudget) {}

    bool HasRoot() const noexcept { return m_haveRoot; }
    YamlNode TakeRoot() { return std::move(m_root); }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        Charge(1, mark);
        Finish(YamlNode::MakeNull(LineOf(mark)), anchor, 1);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            throw YamlException("An alias at line " + std::to_string(LineOf(mark)) +
                                " refers to a node that is not complete.");
        Charge(it->second.second, mark);
        Place(YamlNode(it->second.first), it->second.second);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        Charge(1, mark);
        Finish(YamlNode::MakeScalar(value, tag == "?", LineOf(mark)), anchor, 1);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        Open(YamlNode::MakeSequence(LineOf(mark)), anchor);
    }
    void OnSequenceEnd() override { EndCollection(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        Open(YamlNode::MakeMapping(LineOf(mark)), anchor);
    }
    void OnMapEnd() override { EndCollection(); }

private:
    struct Frame {
        YamlNode Node;
        YAML::anchor_t Anchor = YAML::NullAnchor;
        std::size_t Count = 1;
        bool HaveKey = false;
        std::string Key;
    };

    void Open(YamlNode node, YAML::anchor_t anchor) {
        Frame& frame = m_stack.emplace_back();
        frame.Node = std::move(node);
        frame.Anchor = anchor;
    }

    void Charge(std::size_t count, const YAML::Mark& mark) {
        if (count > m_budget - m_used)
            throw YamlException("The document at line " + std::to_string(LineOf(mark)) +
                                " expands to more nodes than its size allows.");
        m_used += count;
    }

    void Finish(YamlNode node, YAML::anchor_t anchor, std::size_t count) {
        if (anchor != YAML::NullAnchor)
            m_anchors[anchor] = {node, count};
        Place(std::move(node), count);
    }

    void EndCollection() {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        Charge(1, YAML::Mark::null_mark());
        if (frame.HaveKey) // a key whose value never came: YAML gives it a null value
            frame.Node.Add(std::move(frame.Key), YamlNode::MakeNull());
        Finish(std::move(frame.Node), frame.Anchor, frame.Count);
    }

    void Place(YamlNode node, std::size_t count) {
        if (m_stack.empty()) {
            m_root = std::move(node);
            m_haveRoot = true;
            return;
        }
        Frame& top = m_stack.back();
        top.Count += count;
        if (top.Node.IsSequence()) {
            top.Node.Add(std::move(node));
        } else if (!top.HaveKey) {
            if (node.IsSequence() || node.IsMapping())
                throw YamlException("The mapping at line " + std::to_string(top.Node.Line()) +
                                    " has a key that is not a scalar.");
            top.Key = node.Scalar();
            top.HaveKey = true;
        } else {
            top.Node.Add(std::move(top.Key), std::move(node));
            top.Key.clear();
            top.HaveKey = false;
        }
    }

    std::size_t m_budget;
    std::size_t m_used = 0;
    std::vector<Frame> m_stack;
    std::unordered_map<YAML::anchor_t, std::pair<YamlNode, std::size_t>> m_anchors;
    YamlNode m_root;
    bool m_haveRoot = false;
};

// The parser gives up on nesting past this depth anyway, but only after scanning every token of the text,
// which for a long run of brackets takes seconds. Counting brackets first ends such texts at once.
constexpr int MaxFlowDepth = 500;

// The deepest flow nesting of the text, counting brackets and braces outside quotes and comments. Unmatched
// brackets inside plain text count too, so this can only overestimate a real document's depth.
int FlowDepth(std::string_view text) noexcept {
    int depth = 0;
    int deepest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n')) {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if ((c == '\'' || c == '"') &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (c == '"' && text[i] == '\\')
                    ++i;
        }
    }
    return deepest;
}

} // namespace

bool YamlNode::Load(std::string_view text, YamlNode& root) {
    root = YamlNode();
    if (FlowDepth(text) >= MaxFlowDepth)
        throw YamlException("The document nests collections deeper than " + std::to_string(MaxFlowDepth) +
                            " levels.");
    // A document without aliases has at most about one node per character; aliases may add as much again.
    TreeBuilder builder(2 * text.size() + 65536);
    try {
        ViewBuffer buffer(text);
        std::istream in(&buffer);
        YAML::Parser parser(in);
        if (!parser.HandleNextDocument(builder))
            return false;
    } catch (const YAML::Exception& e) {
        throw YamlException(e.what());
    }
    if (!builder.HasRoot())
        return false;
    root = builder.TakeRoot();
    return true;
}

} // namespace Tallowmere::Corvexa::YamlParsing
