#include "core/yaml/SessionOutline.h"

#include "core/search/PreparedSearch.h"
#include "core/search/TextSearch.h"
#include "core/search/WhiteSpace.h"
#include "platform/Exceptions.h"
#include "sdk/data_providers/SessionInfoDecoder.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Quorvane::Core::Yaml {

using Search::PreparedSearch;
using Search::WhiteSpace;

// One key line or list item while parsing, beside its entry (the entry at the same position holds its key,
// value and path). Levels are 2 x indentation for a key and 2 x indentation + 1 for a list item, so that an
// item written at its owner key's indentation still nests under that key.
struct SessionOutline::Node {
    std::int64_t Level = 0;
    std::int32_t Parent = -1;
    std::int32_t ListItems = 0;
    // Filled by Flatten.
    std::int32_t ShownParent = -1;
    std::int32_t Index = -1;
    std::int32_t Depth = 0;
    bool IsListItem = false;
    bool HasShownChildren = false;

    // A key with list items gives no row of its own; its items take its place.
    bool IsHidden() const noexcept { return !IsListItem && ListItems > 0; }
};

namespace {

// The heap block the allocator hands out for `bytes` characters and their terminator.
constexpr std::size_t BlockBytes(std::size_t bytes) noexcept {
    return (bytes + 1 + 8 + 15) & ~std::size_t{15};
}

// The heap block of a text's characters (a short text lives inside the string).
std::size_t HeapBytes(const std::string& text) noexcept {
    static const std::size_t inside = std::string().capacity();
    return text.capacity() > inside ? BlockBytes(text.capacity()) : 0;
}

std::size_t HeapBytes(const SessionEntry& entry) noexcept {
    return HeapBytes(entry.Key) + HeapBytes(entry.Path) + (entry.Value ? HeapBytes(*entry.Value) : 0);
}

// What the rows of one parse may cost, charged row by row before each is kept, once the text itself has
// taken its share.
class RowBudget {
public:
    // `sourceSize`: the bytes the text was read from; `textBytes`: its length as decoded; `nodeBytes`: what
    // the parse keeps of each row beside its entry.
    RowBudget(std::size_t sourceSize, std::size_t textBytes, std::size_t nodeBytes) noexcept
        : m_rowBytes(sizeof(SessionEntry) + nodeBytes + SessionOutline::ViewBytesPerRow),
          m_left(SessionOutline::Budget(sourceSize) -
                 std::min(SessionOutline::Budget(sourceSize), BlockBytes(textBytes))) {}

    /// A row was refused: every later one is too.
    bool Full() const noexcept { return m_full; }
    /// The most rows that could fit, whatever their texts.
    std::size_t MaxRows() const noexcept { return m_left / m_rowBytes; }

    bool Take(const SessionEntry& entry) noexcept {
        const std::size_t bytes = m_rowBytes + HeapBytes(entry);
        if (m_full || bytes > m_left) {
            m_full = true;
            return false;
        }
        m_left -= bytes;
        return true;
    }

private:
    std::size_t m_rowBytes;
    std::size_t m_left;
    bool m_full = false;
};

// UTF-16 code units in `text`: every character here is a hyphen or white space, all in the basic plane.
std::int64_t CodeUnits(std::string_view text) noexcept {
    std::int64_t units = 0;
    for (const char c : text)
        units += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return units;
}

// At least the number of lines in `text`: every line but the last ends with one of these bytes.
std::size_t MaxLines(std::string_view text) noexcept {
    std::size_t breaks = 1;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        breaks += (b == '\n') | (b == '\r') | (b == '\f') | (b == 0xC2) | (b == 0xE2);
    }
    return breaks;
}

std::string Joined(std::string_view a, std::string_view separator, std::string_view b) {
    std::string joined;
    joined.reserve(a.size() + separator.size() + b.size());
    joined.append(a).append(separator).append(b);
    return joined;
}

std::string ItemSuffix(std::int32_t number) {
    std::string suffix = "[";
    suffix += std::to_string(number);
    suffix += ']';
    return suffix;
}

} // namespace

template <class Each> void SessionOutline::SplitLines(std::string_view text, Each&& each) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '\0'))
        --end;
    if (end == 0)
        return;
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
        if (!each(text.substr(start, i - start)))
            return;
        i += length;
        start = i;
    }
    each(text.substr(start));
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
    return Parse(text, dropped, std::stop_token());
}

std::vector<SessionEntry> SessionOutline::Parse(std::optional<std::string_view> text, std::size_t& dropped,
                                                std::stop_token stop, Progress* progress) {
    dropped = 0;
    Progress read;
    std::vector<SessionEntry> entries;
    if (text && !text->empty()) {
        std::vector<Node> nodes;
        if (Read(*text, nodes, entries, dropped, stop, read) && !Flatten(nodes, entries, stop))
            read.Stopped = true;
        if (read.Stopped) {
            entries = {};
            dropped = 0;
        }
    }
    if (progress)
        *progress = read;
    return entries;
}

bool SessionOutline::Read(std::string_view text, std::vector<Node>& nodes, std::vector<SessionEntry>& entries,
                          std::size_t& dropped, const std::stop_token& stop, Progress& read) {
    RowBudget budget(SourceSize(text), text.size(), sizeof(Node));
    // Room for every row the text can make (a line makes at most two) and the budget allows, reserved once:
    // the rows never move, and what they do not fill is never touched.
    const std::size_t rows = std::min(2 * MaxLines(text), budget.MaxRows() + 1);
    nodes.reserve(rows);
    entries.reserve(rows);
    std::vector<std::int32_t> stack;
    // Keeps `entry` with its node when it fits, else counts it as left out.
    const auto keep = [&](Node node, SessionEntry entry) {
        if (!budget.Take(entry)) {
            ++dropped;
            return false;
        }
        if (node.IsListItem && node.Parent >= 0)
            ++nodes[static_cast<std::size_t>(node.Parent)].ListItems;
        nodes.push_back(node);
        entries.push_back(std::move(entry));
        stack.push_back(static_cast<std::int32_t>(nodes.size() - 1));
        return true;
    };

    SplitLines(text, [&](std::string_view line) {
        if (read.Lines++ % LinesPerStopCheck == 0 && stop.stop_requested()) {
            read.Stopped = true;
            return false;
        }
        std::size_t spaces = 0;
        while (spaces < line.size() && line[spaces] == ' ')
            ++spaces;
        std::string_view content = WhiteSpace::TrimEnd(line.substr(spaces));
        if (content.empty() || content[0] == '#' || content == "---" || content == "...")
            return true;
        auto indentation = static_cast<std::int64_t>(spaces);
        if (budget.Full()) {
            // Counted as a row left out, without making its texts.
            const bool item = content[0] == '-' && (content.size() == 1 || content[1] == ' ');
            dropped += item || FindSeparator(content) ? 1 : 0;
            return true;
        }

        if (content[0] == '-' && (content.size() == 1 || content[1] == ' ')) {
            Node item;
            item.IsListItem = true;
            item.Level = 2 * indentation + 1;
            item.Parent = ParentFor(nodes, stack, item.Level);
            const SessionEntry* owner =
                item.Parent >= 0 ? &entries[static_cast<std::size_t>(item.Parent)] : nullptr;
            const std::string suffix =
                ItemSuffix(owner ? nodes[static_cast<std::size_t>(item.Parent)].ListItems : 0);
            const std::string_view rest = WhiteSpace::TrimStart(content.substr(1));
            const bool restIsValue = !rest.empty() && !FindSeparator(rest);
            SessionEntry entry;
            entry.Key = owner ? Joined(owner->Key, {}, suffix) : suffix;
            entry.Path = owner ? Joined(owner->Path, {}, suffix) : suffix;
            if (restIsValue)
                entry.Value = std::string(rest);
            if (!keep(item, std::move(entry)) || rest.empty() || restIsValue)
                return true;
            // The rest is a key line nested in the item, indented by what came before it.
            indentation += CodeUnits(content.substr(0, content.size() - rest.size()));
            content = rest;
        }

        const std::optional<std::size_t> separator = FindSeparator(content);
        if (!separator)
            return true;
        const std::string_view key = content.substr(0, *separator);
        const std::string_view value = WhiteSpace::Trim(content.substr(*separator + 1));
        Node node;
        node.Level = 2 * indentation;
        node.Parent = ParentFor(nodes, stack, node.Level);
        SessionEntry entry;
        entry.Key = std::string(key);
        entry.Path = node.Parent >= 0 ? Joined(entries[static_cast<std::size_t>(node.Parent)].Path, ".", key)
                                      : entry.Key;
        if (!value.empty())
            entry.Value = std::string(value);
        keep(node, std::move(entry));
        return true;
    });
    return !read.Stopped;
}

bool SessionOutline::Flatten(std::vector<Node>& nodes, std::vector<SessionEntry>& entries,
                             const std::stop_token& stop) {
    std::int32_t shown = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i % (16 * LinesPerStopCheck) == 0 && stop.stop_requested())
            return false;
        Node& node = nodes[i];
        // Parents come before their children, so the parent's own shown parent is known already.
        if (node.Parent >= 0) {
            const Node& parent = nodes[static_cast<std::size_t>(node.Parent)];
            node.ShownParent = parent.IsHidden() ? parent.ShownParent : node.Parent;
        }
        if (node.IsHidden())
            continue;
        node.Index = shown++;
        if (node.ShownParent >= 0) {
            Node& parent = nodes[static_cast<std::size_t>(node.ShownParent)];
            node.Depth = parent.Depth + 1;
            parent.HasShownChildren = true;
        }
    }
    // The shown rows move up in place over the hidden ones, which are few.
    std::size_t out = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        if (node.IsHidden())
            continue;
        SessionEntry& entry = entries[out];
        if (out != i)
            entry = std::move(entries[i]);
        if (node.HasShownChildren)
            entry.Value.reset(); // a value written on a key line that turned out to have children
        entry.Depth = node.Depth;
        entry.Parent = node.ShownParent >= 0 ? nodes[static_cast<std::size_t>(node.ShownParent)].Index : -1;
        entry.IsGroup = node.HasShownChildren;
        ++out;
    }
    entries.resize(out);
    return true;
}

std::size_t SessionOutline::SourceSize(std::string_view text) noexcept {
    std::size_t size = 0;
    if (Tallowmere::Corvexa::DataProviders::SessionInfoDecoder::IsUtf8(text)) {
        // Each U+FFFD (EF BF BD) may stand for a single invalid byte.
        size = text.size();
        for (std::size_t at = text.find('\xEF'); at != std::string_view::npos;
             at = text.find('\xEF', at + 1)) {
            if (text.substr(at, 3) == "\xEF\xBF\xBD")
                size -= 2;
        }
    } else {
        // Read as Latin-1: a byte for each character.
        for (const char c : text)
            size += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return size;
}

std::size_t SessionOutline::Cost(std::span<const SessionEntry> rows) noexcept {
    std::size_t bytes = rows.size() * (sizeof(SessionEntry) + ViewBytesPerRow);
    for (const SessionEntry& row : rows)
        bytes += HeapBytes(row);
    return bytes;
}

std::size_t SessionOutline::Held(std::size_t textBytes, std::span<const SessionEntry> rows) noexcept {
    return BlockBytes(textBytes) + Cost(rows);
}

bool SessionOutline::MatchesPhrase(const SessionEntry& entry, const PreparedSearch& phrase) noexcept {
    if (entry.IsGroup)
        return false;
    return phrase.FoundIn(entry.Path) || (entry.Value && phrase.FoundIn(*entry.Value));
}

bool SessionOutline::Matches(const SessionEntry& entry, std::optional<std::string_view> query) {
    if (!query)
        return false;
    const std::string_view phrase = WhiteSpace::Trim(*query);
    // One entry: prepared, a long phrase would cost its length even where the entry's texts are too short.
    return !phrase.empty() && !entry.IsGroup &&
           (Search::TextSearch::Contains(entry.Path, phrase) ||
            (entry.Value && Search::TextSearch::Contains(*entry.Value, phrase)));
}

std::optional<SessionOutline::Hits> SessionOutline::FindHits(std::span<const SessionEntry> entries,
                                                             std::optional<std::string_view> query,
                                                             std::size_t first, std::stop_token stop) {
    Hits hits;
    const std::string_view phrase = query ? WhiteSpace::Trim(*query) : std::string_view();
    if (phrase.empty())
        return hits;
    const PreparedSearch prepared(phrase);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // One entry costs at most a pass over its texts, well under a millisecond.
        if (stop.stop_requested())
            return std::nullopt;
        if (!MatchesPhrase(entries[i], prepared))
            continue;
        if (hits.Count++ < first)
            hits.First.push_back(static_cast<std::int32_t>(i));
    }
    return hits;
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
    return *FilterIndices(entries, query, std::stop_token());
}

std::optional<SessionOutline::Kept> SessionOutline::FilterIndices(std::span<const SessionEntry> entries,
                                                                  std::optional<std::string_view> query,
                                                                  std::stop_token stop) {
    Kept kept;
    if (!query)
        return kept;
    const std::string_view phrase = WhiteSpace::Trim(*query);
    if (phrase.empty())
        return kept;
    const PreparedSearch prepared(phrase);
    std::vector<bool> marked(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stop.stop_requested())
            return std::nullopt;
        if (!MatchesPhrase(entries[i], prepared))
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
