#include "core/yaml/SessionOutline.h"

#include "core/search/TextSearch.h"
#include "core/search/WhiteSpace.h"
#include "platform/Exceptions.h"

#include <string>
#include <utility>

namespace Quorvane::Core::Yaml {

using Search::TextSearch;
using Search::WhiteSpace;

// One key line or list item while parsing. Levels are 2 x indentation for a key and 2 x indentation + 1 for a
// list item, so that an item written at its owner key's indentation still nests under that key.
struct SessionOutline::Node {
    std::string Key;
    std::optional<std::string> Value;
    std::string Path;
    std::int32_t Parent = -1;
    std::int64_t Level = 0;
    std::int32_t ListItems = 0;
    bool IsListItem = false;
    // Filled by Flatten.
    std::int32_t ShownParent = -1;
    std::int32_t Index = -1;
    std::int32_t Depth = 0;
    bool HasShownChildren = false;

    // A key with list items gives no row of its own; its items take its place.
    bool IsHidden() const noexcept { return !IsListItem && ListItems > 0; }
};

namespace {

// The text a parse may hold in its rows: bounded by the input's size so that nesting under long keys, where
// each path repeats all its ancestors' keys, cannot grow quadratically without end.
class TextBudget {
public:
    explicit TextBudget(std::size_t inputSize) noexcept : m_left(32 * inputSize + (std::size_t{1} << 20)) {}

    bool Take(std::size_t bytes) noexcept {
        if (bytes > m_left)
            return false;
        m_left -= bytes;
        return true;
    }

private:
    std::size_t m_left;
};

// UTF-16 code units in `text`: every character here is a hyphen or white space, all in the basic plane.
std::int64_t CodeUnits(std::string_view text) noexcept {
    std::int64_t units = 0;
    for (const char c : text)
        units += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return units;
}

std::string ItemSuffix(std::int32_t number) {
    std::string suffix = "[";
    suffix += std::to_string(number);
    suffix += ']';
    return suffix;
}

} // namespace

std::vector<std::string_view> SessionOutline::SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '\0'))
        --end;
    if (end == 0)
        return lines;
    text = text.substr(0, end);
    // Line breaks: CR LF, CR, LF, form feed, NEL (C2 85), U+2028 and U+2029 (E2 80 A8/A9). C2 and E2 are lead
    // bytes, so these sequences never occur inside another character.
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (c == '\n' || c == '\f') {
            length = 1;
        } else if (c == '\r') {
            length = i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2) {
            length = i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85 ? 2 : 0;
        } else if (c == 0xE2) {
            length = i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                             (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                              static_cast<unsigned char>(text[i + 2]) == 0xA9)
                         ? 3
                         : 0;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::size_t> SessionOutline::FindSeparator(std::string_view content) noexcept {
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] != ':')
            continue;
        if (i + 1 == content.size() || content[i + 1] == ' ') {
            if (i == 0)
                return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

std::int32_t SessionOutline::ParentFor(const std::vector<Node>& nodes, std::vector<std::int32_t>& stack,
                                       std::int64_t level) {
    while (!stack.empty() && nodes[static_cast<std::size_t>(stack.back())].Level >= level)
        stack.pop_back();
    return stack.empty() ? -1 : stack.back();
}

std::vector<SessionEntry> SessionOutline::Parse(std::optional<std::string_view> text) {
    std::size_t dropped = 0;
    return Parse(text, dropped);
}

std::vector<SessionEntry> SessionOutline::Parse(std::optional<std::string_view> text, std::size_t& dropped) {
    dropped = 0;
    if (!text || text->empty())
        return {};
    std::vector<Node> nodes;
    std::vector<std::int32_t> stack;
    TextBudget budget(text->size());
    const auto push = [&](Node node) {
        nodes.push_back(std::move(node));
        stack.push_back(static_cast<std::int32_t>(nodes.size() - 1));
    };

    for (const std::string_view line : SplitLines(*text)) {
        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        std::string_view content = WhiteSpace::TrimEnd(line.substr(spaces));
        if (content.empty() || content[0] == '#' || content == "---" || content == "...")
            continue;
        auto indentation = static_cast<std::int64_t>(spaces);

        if (content[0] == '-' && (content.size() == 1 || content[1] == ' ')) {
            const std::int64_t level = 2 * indentation + 1;
            const std::int32_t parent = ParentFor(nodes, stack, level);
            const Node* owner = parent >= 0 ? &nodes[static_cast<std::size_t>(parent)] : nullptr;
            const std::string suffix = ItemSuffix(owner ? owner->ListItems : 0);
            const std::string_view rest = WhiteSpace::TrimStart(content.substr(1));
            const bool restIsValue = !rest.empty() && !FindSeparator(rest);
            const std::size_t ownerText = owner ? owner->Key.size() + owner->Path.size() : 0;
            if (!budget.Take(ownerText + 2 * suffix.size() + (restIsValue ? rest.size() : 0))) {
                ++dropped;
                continue;
            }
            Node item;
            item.IsListItem = true;
            item.Level = level;
            item.Parent = parent;
            item.Key = owner ? owner->Key + suffix : suffix;
            item.Path = owner ? owner->Path + suffix : suffix;
            if (restIsValue)
                item.Value = std::string(rest);
            if (parent >= 0)
                ++nodes[static_cast<std::size_t>(parent)].ListItems;
            push(std::move(item));
            if (rest.empty() || restIsValue)
                continue;
            // The rest is a key line nested in the item, indented by what came before it.
            indentation += CodeUnits(content.substr(0, content.size() - rest.size()));
            content = rest;
        }

        const std::optional<std::size_t> separator = FindSeparator(content);
        if (!separator)
            continue;
        const std::string_view key = content.substr(0, *separator);
        const std::string_view value = WhiteSpace::Trim(content.substr(*separator + 1));
        const std::int32_t parent = ParentFor(nodes, stack, 2 * indentation);
        const Node* owner = parent >= 0 ? &nodes[static_cast<std::size_t>(parent)] : nullptr;
        if (!budget.Take(2 * key.size() + value.size() + (owner ? owner->Path.size() + 1 : 0))) {
            ++dropped;
            continue;
        }
        Node node;
        node.Level = 2 * indentation;
        node.Parent = parent;
        node.Key = std::string(key);
        node.Path = owner ? owner->Path + "." + node.Key : node.Key;
        if (!value.empty())
            node.Value = std::string(value);
        push(std::move(node));
    }
    return Flatten(nodes);
}

std::vector<SessionEntry> SessionOutline::Flatten(std::vector<Node>& nodes) {
    std::vector<std::size_t> shown;
    shown.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        // Parents come before their children, so the parent's own shown parent is known already.
        if (node.Parent >= 0) {
            const Node& parent = nodes[static_cast<std::size_t>(node.Parent)];
            node.ShownParent = parent.IsHidden() ? parent.ShownParent : node.Parent;
        }
        if (node.IsHidden())
            continue;
        node.Index = static_cast<std::int32_t>(shown.size());
        if (node.ShownParent >= 0) {
            Node& parent = nodes[static_cast<std::size_t>(node.ShownParent)];
            node.Depth = parent.Depth + 1;
            parent.HasShownChildren = true;
        }
        shown.push_back(i);
    }
    std::vector<SessionEntry> entries;
    entries.reserve(shown.size());
    for (const std::size_t i : shown) {
        Node& node = nodes[i];
        SessionEntry entry;
        entry.Key = std::move(node.Key);
        if (!node.HasShownChildren)
            entry.Value = std::move(node.Value);
        entry.Path = std::move(node.Path);
        entry.Depth = node.Depth;
        entry.Parent = node.ShownParent >= 0 ? nodes[static_cast<std::size_t>(node.ShownParent)].Index : -1;
        entry.IsGroup = node.HasShownChildren;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool SessionOutline::MatchesPhrase(const SessionEntry& entry, std::string_view phrase) {
    if (entry.IsGroup)
        return false;
    return TextSearch::Contains(entry.Path, phrase) ||
           (entry.Value && TextSearch::Contains(*entry.Value, phrase));
}

bool SessionOutline::Matches(const SessionEntry& entry, std::optional<std::string_view> query) {
    if (!query)
        return false;
    const std::string_view phrase = WhiteSpace::Trim(*query);
    return !phrase.empty() && MatchesPhrase(entry, phrase);
}

std::vector<SessionEntry> SessionOutline::Filter(std::span<const SessionEntry> entries,
                                                 std::optional<std::string_view> query) {
    const Kept marks = FilterIndices(entries, query);
    std::vector<SessionEntry> kept;
    kept.reserve(marks.Indices.size());
    for (const std::int32_t i : marks.Indices)
        kept.push_back(entries[static_cast<std::size_t>(i)]);
    return kept;
}

SessionOutline::Kept SessionOutline::FilterIndices(std::span<const SessionEntry> entries,
                                                   std::optional<std::string_view> query) {
    Kept kept;
    if (!query)
        return kept;
    const std::string_view phrase = WhiteSpace::Trim(*query);
    if (phrase.empty())
        return kept;
    std::vector<bool> marked(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!MatchesPhrase(entries[i], phrase))
            continue;
        ++kept.Hits;
        // Walk up until the root or an entry marked before: its ancestors are marked already.
        std::size_t at = i;
        while (!marked[at]) {
            marked[at] = true;
            const SessionEntry& entry = entries[at];
            if (entry.Parent == -1)
                break;
            const auto parent = static_cast<std::size_t>(entry.Parent);
            if (entry.Parent < 0 || parent >= at || entries[parent].Depth != entry.Depth - 1) {
                throw Platform::ArgumentException(
                    "Entry " + std::to_string(at) + " has the parent index " + std::to_string(entry.Parent) +
                        ", which is not an earlier entry one level up in this list.",
                    "entries");
            }
            at = parent;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (marked[i])
            kept.Indices.push_back(static_cast<std::int32_t>(i));
    }
    return kept;
}

} // namespace Quorvane::Core::Yaml
