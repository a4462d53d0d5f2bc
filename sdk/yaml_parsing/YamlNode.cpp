#include "sdk/yaml_parsing/YamlNode.h"

#include "platform/text/Utf8.h"
#include "sdk/yaml_parsing/YamlException.h"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace Tallowmere::Corvexa::YamlParsing {

YamlNode YamlNode::MakeScalar(std::string text, bool plain, std::int32_t line) {
    YamlNode n;
    n.m_value.emplace<std::string>(std::move(text));
    n.m_plain = plain;
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeSequence(std::int32_t line) {
    YamlNode n;
    n.m_value.emplace<std::vector<YamlNode>>();
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeMapping(std::int32_t line) {
    YamlNode n;
    n.m_value.emplace<std::vector<Entry>>();
    n.m_line = line;
    return n;
}

YamlNode YamlNode::MakeNull(std::int32_t line) {
    YamlNode n;
    n.m_line = line;
    return n;
}

const std::string YamlNode::s_noText;
const std::vector<YamlNode> YamlNode::s_noItems;
const std::vector<YamlNode::Entry> YamlNode::s_noEntries;

const YamlNode* YamlNode::Find(std::string_view key) const noexcept {
    for (const auto& e : Entries())
        if (e.Key == key)
            return &e.Value;
    return nullptr;
}

std::size_t YamlNode::Size() const noexcept {
    return IsSequence() ? Items().size() : Entries().size();
}

void YamlNode::Add(YamlNode item) {
    auto* items = std::get_if<std::vector<YamlNode>>(&m_value);
    (items ? *items : m_value.emplace<std::vector<YamlNode>>()).push_back(std::move(item));
}

void YamlNode::Add(std::string key, YamlNode value) {
    auto* entries = std::get_if<std::vector<Entry>>(&m_value);
    (entries ? *entries : m_value.emplace<std::vector<Entry>>()).push_back(Entry{std::move(key), std::move(value)});
}

void YamlNode::Reserve(std::size_t count) {
    if (auto* items = std::get_if<std::vector<YamlNode>>(&m_value))
        items->reserve(count);
    else if (auto* entries = std::get_if<std::vector<Entry>>(&m_value))
        entries->reserve(count);
}

void YamlNode::ShrinkToFit() {
    if (auto* items = std::get_if<std::vector<YamlNode>>(&m_value))
        items->shrink_to_fit();
    else if (auto* entries = std::get_if<std::vector<Entry>>(&m_value))
        entries->shrink_to_fit();
}

bool operator==(const YamlNode& a, const YamlNode& b) {
    return a.m_value == b.m_value;
}

namespace {

// Owns one parser event and frees it however the handling ends.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { Clear(); }

    yaml_event_t* Get() noexcept { return &m_event; }
    const yaml_event_t& operator*() const noexcept { return m_event; }
    const yaml_event_t* operator->() const noexcept { return &m_event; }
    void Fill() noexcept { m_filled = true; }
    void Clear() noexcept {
        if (m_filled)
            yaml_event_delete(&m_event);
        m_filled = false;
    }

private:
    yaml_event_t m_event{};
    bool m_filled = false;
};

// Owns the event parser over a text read in place.
class EventParser {
public:
    explicit EventParser(std::string_view text) {
        if (yaml_parser_initialize(&m_parser) == 0)
            throw YamlException("The YAML parser could not be created.");
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;
    ~EventParser() { yaml_parser_delete(&m_parser); }

    // Reads the next event; throws YamlException when the text is malformed.
    void Next(Event& event) {
        event.Clear();
        if (yaml_parser_parse(&m_parser, event.Get()) == 0)
            throw YamlException(ErrorText());
        event.Fill();
    }

private:
    std::string ErrorText() const {
        if (m_parser.error == YAML_MEMORY_ERROR)
            return "The YAML parser ran out of memory.";
        const std::string problem =
            m_parser.problem != nullptr ? m_parser.problem : "the text could not be parsed";
        // The reader, which checks the encoding, knows a byte offset only.
        if (m_parser.error == YAML_READER_ERROR)
            return "The YAML text is not well-formed UTF-8 at byte " +
                   std::to_string(m_parser.problem_offset) + ": " + problem + ".";
        std::string text = "The YAML text is malformed at line " +
                           std::to_string(m_parser.problem_mark.line + 1) + ", column " +
                           std::to_string(m_parser.problem_mark.column + 1) + ": " + problem;
        if (m_parser.context != nullptr)
            text += " (" + std::string(m_parser.context) + " at line " +
                    std::to_string(m_parser.context_mark.line + 1) + ")";
        return text + ".";
    }

    yaml_parser_t m_parser{};
};

std::int32_t LineOf(const yaml_mark_t& mark) noexcept {
    return mark.line < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(mark.line) + 1 : 0;
}

std::string_view View(const yaml_char_t* text) noexcept {
    return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Characters a session text may hold but the event parser refuses or reads as line breaks: C0 controls other
// than tab and line feed (NUL stays refused: it is no text), a carriage return not followed by a line feed
// (only LF ends a line of a session text), DEL, the C1 controls (a
// Windows-1252 text read as Latin-1 is full of them, U+0085 among them, which the parser takes for a line
// break), U+2028, U+2029 and a byte order mark inside the text. Before parsing, each is stood in for by a
// private-use character of plane 15 (U+F0000 plus a small number), and scalar texts get the original back.
// A text that already holds such a stand-in is parsed as it is.
constexpr char32_t StandInBase = 0xF0000;
constexpr std::uint32_t StandInLineSeparator = 0x100;
constexpr std::uint32_t StandInParagraphSeparator = 0x101;
constexpr std::uint32_t StandInByteOrderMark = 0x102;

// The length of the sequence at `i` to stand in for (0: none) and its stand-in number.
std::size_t RefusedAt(std::string_view text, std::size_t i, std::uint32_t& number) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        const bool loneCarriageReturn = c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n');
        if ((c < 0x20 && c != 0 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F || loneCarriageReturn) {
            number = c;
            return 1;
        }
        return 0;
    }
    if (i + 1 >= text.size())
        return 0;
    const auto c1 = static_cast<unsigned char>(text[i + 1]);
    if (c == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) {
        number = c1;
        return 2;
    }
    if (i + 2 >= text.size())
        return 0;
    const auto c2 = static_cast<unsigned char>(text[i + 2]);
    if (c == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9)) {
        number = c2 == 0xA8 ? StandInLineSeparator : StandInParagraphSeparator;
        return 3;
    }
    if (c == 0xEF && c1 == 0xBB && c2 == 0xBF && i > 0) { // a mark at the very start is the parser's own
        number = StandInByteOrderMark;
        return 3;
    }
    return 0;
}

bool IsStandInAt(std::string_view text, std::size_t i) noexcept {
    return i + 3 < text.size() && static_cast<unsigned char>(text[i]) == 0xF3 &&
           static_cast<unsigned char>(text[i + 1]) == 0xB0 &&
           (static_cast<unsigned char>(text[i + 2]) & 0xF8) == 0x80;
}

using Platform::Text::AppendUtf8;

// The text with stand-ins for the refused characters, or false when it needs none (or already holds one).
bool WithStandIns(std::string_view text, std::string& out) {
    std::size_t first = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t number = 0;
        if (IsStandInAt(text, i))
            return false;
        if (first == text.size() && RefusedAt(text, i, number) != 0)
            first = i;
    }
    if (first == text.size())
        return false;
    out.reserve(text.size() + 64);
    out.assign(text.substr(0, first));
    for (std::size_t i = first; i < text.size();) {
        std::uint32_t number = 0;
        if (std::size_t length = RefusedAt(text, i, number); length != 0) {
            AppendUtf8(out, StandInBase + number);
            i += length;
        } else {
            out.push_back(text[i++]);
        }
    }
    return true;
}

// A scalar text with the original characters in place of the stand-ins.
std::string WithoutStandIns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!IsStandInAt(text, i)) {
            out.push_back(text[i++]);
            continue;
        }
        const std::uint32_t number = ((static_cast<unsigned char>(text[i + 2]) & 0x07u) << 6) |
                                     (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
        char32_t original = number;
        if (number == StandInLineSeparator)
            original = 0x2028;
        else if (number == StandInParagraphSeparator)
            original = 0x2029;
        else if (number == StandInByteOrderMark)
            original = 0xFEFF;
        AppendUtf8(out, original);
        i += 4;
    }
    return out;
}

// Untagged plain scalars with these texts stand for no value.
bool IsNullText(std::string_view text) noexcept {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Collections deeper than this end the parse; the builder keeps its own stack, so depth costs no recursion,
// but no session text comes near it.
constexpr std::size_t MaxDepth = 500;

// The heap bytes a string holds beyond the object itself (none while it fits the short-string buffer).
std::size_t HeapBytes(const std::string& text) noexcept {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

// Builds the tree from the parser's events without recursion. Every byte the tree takes on the heap is
// charged against a budget proportional to the text: scalar and key texts, the children's slots as their
// vectors grow, the copy of each anchored node kept for its aliases, and for an alias all that its copy of
// the anchor holds. So a chain of aliases, of collections or of long scalars alike, is refused once the copies
// pass a small multiple of the text, before the memory is taken.
class TreeBuilder final {
public:
    TreeBuilder(std::size_t byteBudget, bool standIns) : m_budget(byteBudget), m_standIns(standIns) {}

    // Reads events up to the end of the first document. Returns false when the text holds none.
    bool Build(EventParser& parser) {
        Event event;
        for (;;) {
            parser.Next(event);
            switch (event->type) {
            case YAML_STREAM_END_EVENT:
                return false;
            case YAML_DOCUMENT_END_EVENT:
                // A document not closed by "..." ends where the text stops fitting it: one more event makes
                // such leftover text an error instead of something dropped silently. Whatever follows an
                // explicit end is not read.
                if (event->data.document_end.implicit != 0)
                    parser.Next(event);
                return m_haveRoot;
            case YAML_ALIAS_EVENT:
                OnAlias(event->start_mark, View(event->data.alias.anchor));
                break;
            case YAML_SCALAR_EVENT:
                OnScalar(*event);
                break;
            case YAML_SEQUENCE_START_EVENT:
                Open(YamlNode::MakeSequence(LineOf(event->start_mark)),
                     View(event->data.sequence_start.anchor), event->start_mark);
                break;
            case YAML_MAPPING_START_EVENT:
                Open(YamlNode::MakeMapping(LineOf(event->start_mark)), View(event->data.mapping_start.anchor),
                     event->start_mark);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                EndCollection(event->start_mark);
                break;
            default: // stream and document starts
                break;
            }
        }
    }

    YamlNode TakeRoot() { return std::move(m_root); }

private:
    struct Frame {
        YamlNode Node;
        std::string Anchor;
        std::size_t Cost = 0; // the heap bytes of Node and all below it
        bool HaveKey = false;
        std::string Key;
    };

    void OnAlias(const yaml_mark_t& mark, std::string_view anchor) {
        auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            throw YamlException("An alias at line " + std::to_string(LineOf(mark)) +
                                " refers to a node that is not complete.");
        // The copy holds no more than its anchor: copied vectors are exactly as long as their items.
        Charge(it->second.second, mark);
        Place(YamlNode(it->second.first), it->second.second, mark);
    }

    void OnScalar(const yaml_event_t& event) {
        const auto& scalar = event.data.scalar;
        // Untagged plain scalars only: a tag or quotes make even "~" a text.
        const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE && scalar.tag == nullptr;
        std::string_view text(reinterpret_cast<const char*>(scalar.value), scalar.length);
        std::string_view anchor = View(scalar.anchor);
        if (!m_stack.empty() && !m_stack.back().HaveKey && m_stack.back().Node.IsMapping() &&
            anchor.empty()) {
            // A key: only its text is kept (a null key is the empty text).
            Frame& top = m_stack.back();
            if (plain && IsNullText(text))
                top.Key.clear();
            else if (m_standIns)
                top.Key = WithoutStandIns(text);
            else
                top.Key.assign(text);
            const std::size_t keyBytes = HeapBytes(top.Key);
            Charge(keyBytes, event.start_mark);
            top.Cost += keyBytes;
            top.HaveKey = true;
            return;
        }
        if (plain && IsNullText(text)) {
            Finish(YamlNode::MakeNull(LineOf(event.start_mark)), anchor, 0, event.start_mark);
            return;
        }
        // Charged before the copy is made, which takes no more than the text's length (the original of a
        // stand-in is shorter than the stand-in).
        const std::size_t bytes = text.size() > std::string().capacity() ? text.size() + 1 : 0;
        Charge(bytes, event.start_mark);
        Finish(YamlNode::MakeScalar(m_standIns ? WithoutStandIns(text) : std::string(text), plain,
                                    LineOf(event.start_mark)),
               anchor, bytes, event.start_mark);
    }

    void Open(YamlNode node, std::string_view anchor, const yaml_mark_t& mark) {
        if (m_stack.size() >= MaxDepth)
            throw YamlException("The document at line " + std::to_string(LineOf(mark)) +
                                " nests collections deeper than " + std::to_string(MaxDepth) + " levels.");
        // An anchor named again stands for the new node from here on; until that node is complete, aliases
        // to the name fail.
        if (!anchor.empty()) {
            auto it = m_anchors.find(anchor);
            if (it != m_anchors.end())
                m_anchors.erase(it);
        }
        Frame& frame = m_stack.emplace_back();
        frame.Node = std::move(node);
        frame.Anchor.assign(anchor);
    }

    void Charge(std::size_t bytes, const yaml_mark_t& mark) {
        if (bytes > m_budget - m_used)
            throw YamlException("The document at line " + std::to_string(LineOf(mark)) +
                                " expands to more than its size allows.");
        m_used += bytes;
    }

    void Finish(YamlNode node, std::string_view anchor, std::size_t cost, const yaml_mark_t& mark) {
        if (!anchor.empty()) {
            // The copy kept for aliases costs as much as the node once more.
            Charge(cost + sizeof(YamlNode) + anchor.size(), mark);
            auto it = m_anchors.find(anchor);
            if (it == m_anchors.end())
                m_anchors.emplace(std::string(anchor), std::pair<YamlNode, std::size_t>{node, cost});
            else
                it->second = {node, cost};
        }
        Place(std::move(node), cost, mark);
    }

    void EndCollection(const yaml_mark_t& mark) {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        if (frame.HaveKey) { // a key whose value never came: YAML gives it a null value
            frame.Cost += Grow(frame.Node, [&] { frame.Node.Add(std::move(frame.Key), YamlNode::MakeNull()); }, mark);
        }
        // The room kept for more children goes back once the collection is whole, where the copy this takes
        // is small; a large one keeps its room, at most a third of it.
        const std::size_t kept = VectorBytes(frame.Node);
        if (kept <= MaxShrunkBytes) {
            frame.Node.ShrinkToFit();
            const std::size_t freed = kept - VectorBytes(frame.Node);
            frame.Cost -= freed;
            m_used -= freed;
        }
        Finish(std::move(frame.Node), frame.Anchor, frame.Cost, mark);
    }

    static constexpr std::size_t MaxShrunkBytes = std::size_t{256} << 10;

    static std::size_t VectorBytes(const YamlNode& node) noexcept {
        return node.Items().capacity() * sizeof(YamlNode) + node.Entries().capacity() * sizeof(YamlNode::Entry);
    }

    // Runs `add` on `node` and charges what its vectors grew by.
    template <typename Add> std::size_t Grow(YamlNode& node, Add add, const yaml_mark_t& mark) {
        const std::size_t before = VectorBytes(node);
        // A full vector moves into a new block while the old one still stands. The new one is half as large
        // again, not twice, and charged before it is made, so that a text too large for its budget is refused
        // before it is.
        const std::size_t room = node.Items().capacity() + node.Entries().capacity();
        if (node.Size() == room) {
            const std::size_t each = node.IsSequence() ? sizeof(YamlNode) : sizeof(YamlNode::Entry);
            const std::size_t next = std::max<std::size_t>(4, room + room / 2);
            Charge(next * each, mark);
            m_used -= next * each;
            node.Reserve(next);
        }
        add();
        const std::size_t after = VectorBytes(node);
        // The old block is freed once the items have moved; only the growth stays.
        Charge(after - before, mark);
        return after - before;
    }

    void Place(YamlNode node, std::size_t cost, const yaml_mark_t& mark) {
        if (m_stack.empty()) {
            m_root = std::move(node);
            m_haveRoot = true;
            return;
        }
        Frame& top = m_stack.back();
        top.Cost += cost;
        if (top.Node.IsSequence()) {
            top.Cost += Grow(top.Node, [&] { top.Node.Add(std::move(node)); }, mark);
        } else if (!top.HaveKey) {
            if (node.IsSequence() || node.IsMapping())
                throw YamlException("The mapping at line " + std::to_string(top.Node.Line()) +
                                    " has a key that is not a scalar.");
            top.Key = node.Scalar(); // an alias as a key, charged as the alias
            top.Cost += HeapBytes(top.Key);
            top.HaveKey = true;
        } else {
            top.Cost += Grow(top.Node, [&] { top.Node.Add(std::move(top.Key), std::move(node)); }, mark);
            top.Key.clear();
            top.HaveKey = false;
        }
    }

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::size_t m_budget;
    bool m_standIns;
    std::size_t m_used = 0;
    std::vector<Frame> m_stack;
    std::unordered_map<std::string, std::pair<YamlNode, std::size_t>, TextHash, std::equal_to<>> m_anchors;
    YamlNode m_root;
    bool m_haveRoot = false;
};

// The deepest nesting the builder allows; a text with more open brackets than this is refused before parsing.
constexpr int MaxFlowDepth = static_cast<int>(MaxDepth);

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

std::size_t YamlNode::MaxTreeBytes(std::size_t textSize) noexcept {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    if (textSize > SIZE_MAX / 128)
        return SIZE_MAX;
    return std::min(32 * textSize + 4 * MiB, textSize + 64 * MiB);
}

bool YamlNode::Load(std::string_view text, YamlNode& root) {
    root = YamlNode();
    if (FlowDepth(text) >= MaxFlowDepth)
        throw YamlException("The document nests collections deeper than " + std::to_string(MaxFlowDepth) +
                            " levels.");
    std::string standIns;
    const bool hasStandIns = WithStandIns(text, standIns);
    TreeBuilder builder(MaxTreeBytes(text.size()), hasStandIns);
    EventParser parser(hasStandIns ? std::string_view(standIns) : text);
    if (!builder.Build(parser))
        return false;
    root = builder.TakeRoot();
    return true;
}

} // namespace Tallowmere::Corvexa::YamlParsing
