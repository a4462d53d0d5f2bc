#pragma once
// The session-information text as a flat outline: one row per key or list item, in document order, with
// paths, depths, parents and group flags, and the match and filter rules of the search.
//
// The reader is line based, not a YAML parser. It understands what the simulator writes: keys with scalar
// values, mappings nested by indentation and block lists of scalars or mappings. It never fails; a line it
// does not understand is skipped. No quoting, escapes, flow collections or block scalars are interpreted.
#include "core/yaml/SessionEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Quorvane::Core::Yaml {

class SessionOutline {
public:
    /// The rows of `text` (UTF-8; none or empty gives no rows) in document order. Pure, any thread, never
    /// throws but for allocation. Input that would make the rows' texts grow past 32 times the text's size
    /// plus 1 MiB (deep nesting under long keys, which real session texts never come near) has its further
    /// lines skipped, so hostile text cannot exhaust memory.
    static std::vector<SessionEntry> Parse(std::optional<std::string_view> text);
    /// `Parse`, and in `dropped` the number of rows left out because they would have passed that bound.
    static std::vector<SessionEntry> Parse(std::optional<std::string_view> text, std::size_t& dropped);

    /// Whether `entry` is a search hit: never for a group or a blank query; otherwise the query trimmed of
    /// white space, as one phrase, occurs (ordinal, ignoring case) in the path or in the value.
    static bool Matches(const SessionEntry& entry, std::optional<std::string_view> query);

    /// The hits of `query` and all their ancestors, in input order, as a new list; a blank query gives none.
    ///
    /// `entries` must be a list that `Parse` returned: the ancestors are found by following `Parent` in it.
    /// The rows keep their `Depth` and `Parent` as they were, so a kept row's `Parent` still indexes
    /// `entries` (the full outline), not the list returned. Every `Parent` followed is checked to be -1 or an
    /// earlier entry one level shallower; any other throws ArgumentException (parameter "entries"), so a list
    /// not made by `Parse`, such as a filtered one, is refused instead of being read out of bounds.
    static std::vector<SessionEntry> Filter(std::span<const SessionEntry> entries,
                                            std::optional<std::string_view> query);

    /// What `Filter` keeps, as positions in the entries given, ascending, and how many of them are hits
    /// (the rest are their ancestors).
    struct Kept {
        std::vector<std::int32_t> Indices;
        std::size_t Hits = 0;
    };
    /// `Filter` without copying the rows: the same rules, checks and exception.
    static Kept FilterIndices(std::span<const SessionEntry> entries, std::optional<std::string_view> query);

private:
    struct Node;
    static std::vector<std::string_view> SplitLines(std::string_view text);
    static std::optional<std::size_t> FindSeparator(std::string_view content) noexcept;
    static std::int32_t ParentFor(const std::vector<Node>& nodes, std::vector<std::int32_t>& stack,
                                  std::int64_t level);
    static std::vector<SessionEntry> Flatten(std::vector<Node>& nodes);
    static bool MatchesPhrase(const SessionEntry& entry, std::string_view phrase);
};

} // namespace Quorvane::Core::Yaml
