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
#include <stop_token>
#include <string_view>
#include <vector>

namespace Quorvane::Core::Search {
class PreparedSearch;
}

namespace Quorvane::Core::Yaml {

class SessionOutline {
public:
    /// The rows of `text` (UTF-8; none or empty gives no rows) in document order. Pure, any thread, never
    /// throws but for allocation. The text and its rows together may hold at most `Budget` of the size the
    /// text was read in (`SourceSize`), counted as `Held` counts them: the decoded text, which an invalid
    /// byte of a UTF-8 text makes three times as long, takes its share first, and the rows' texts (paths
    /// that repeat every ancestor's key under deep nesting) are counted as the heap blocks they are. Rows
    /// past that (millions of empty list items, deep nesting under long keys, which real session texts never
    /// come near) are left out, from the first that does not fit to the end, so that hostile text cannot
    /// exhaust memory, whatever its bytes and its shape.
    static std::vector<SessionEntry> Parse(std::optional<std::string_view> text);
    /// `Parse`, and in `dropped` the number of rows left out because they would have passed that bound.
    static std::vector<SessionEntry> Parse(std::optional<std::string_view> text, std::size_t& dropped);

    /// How far a stoppable parse went.
    struct Progress {
        /// Lines read.
        std::size_t Lines = 0;
        /// It ended at a stop request, with no rows.
        bool Stopped = false;
    };
    /// The stop request is looked at before every `LinesPerStopCheck` lines (and as often while the rows are
    /// flattened); once it is seen, the parse ends with no rows and `dropped` 0.
    static std::vector<SessionEntry> Parse(std::optional<std::string_view> text, std::size_t& dropped,
                                           std::stop_token stop, Progress* progress = nullptr);
    static constexpr std::size_t LinesPerStopCheck = 4096;

    /// What a view of the rows costs beside the entries themselves (the window's row model: a slot, a place
    /// in the visible list and in the filter's, a collapsed mark), charged to every row.
    static constexpr std::size_t ViewBytesPerRow = 48;
    /// What `rows` hold: each row's entry, `ViewBytesPerRow` and the heap blocks of its texts.
    static std::size_t Cost(std::span<const SessionEntry> rows) noexcept;
    /// What a text of `textBytes` bytes and its rows hold together: the text's own heap block and `Cost`.
    static std::size_t Held(std::size_t textBytes, std::span<const SessionEntry> rows) noexcept;
    /// How many bytes the session text `text` was decoded from (as SessionInfoDecoder decodes): one for each
    /// character of a text read in the single-byte code page, where every byte of 0x80 or more became two;
    /// for a text read as UTF-8 its own size, counting a U+FFFD as the one invalid byte it may stand for. At
    /// most `text.size()`; for ASCII exactly that.
    static std::size_t SourceSize(std::string_view text) noexcept;
    /// The most a text read from `textSize` bytes and its rows may hold: 10 times that and 32 MiB, some
    /// 190 MiB for a text at the 16 MiB cap. Whatever a text's shape, the whole window then stays under
    /// 300 MiB on a near-cap text.
    static constexpr std::size_t Budget(std::size_t textSize) noexcept {
        return 10 * textSize + (std::size_t{32} << 20);
    }

    /// Whether `entry` is a search hit: never for a group or a blank query; otherwise the query trimmed of
    /// white space, as one phrase, occurs (ordinal, ignoring case) in the path or in the value.
    static bool Matches(const SessionEntry& entry, std::optional<std::string_view> query);

    /// The hits among `entries`, as `Matches` decides: how many, and the positions of the first `first`.
    struct Hits {
        std::vector<std::int32_t> First;
        std::size_t Count = 0;
    };
    /// One pass for one query, which allocates nothing per entry; none once `stop` is requested (looked at
    /// before every entry, so a pass ends within one entry's texts).
    static std::optional<Hits> FindHits(std::span<const SessionEntry> entries,
                                        std::optional<std::string_view> query, std::size_t first,
                                        std::stop_token stop = {});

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
    /// `FilterIndices`, or none once `stop` is requested (looked at before every entry, so a pass over a
    /// near-cap outline ends within one entry's texts).
    static std::optional<Kept> FilterIndices(std::span<const SessionEntry> entries,
                                             std::optional<std::string_view> query, std::stop_token stop);

private:
    struct Node;
    /// Calls `each` with every line of `text`, in order, while it returns true.
    template <class Each> static void SplitLines(std::string_view text, Each&& each);
    static std::optional<std::size_t> FindSeparator(std::string_view content) noexcept;
    static std::int32_t ParentFor(const std::vector<Node>& nodes, std::vector<std::int32_t>& stack,
                                  std::int64_t level);
    static bool Read(std::string_view text, std::vector<Node>& nodes, std::vector<SessionEntry>& entries,
                     std::size_t& dropped, const std::stop_token& stop, Progress& read);
    static bool Flatten(std::vector<Node>& nodes, std::vector<SessionEntry>& entries,
                        const std::stop_token& stop);
    static bool MatchesPhrase(const SessionEntry& entry, const Search::PreparedSearch& phrase) noexcept;
};

} // namespace Quorvane::Core::Yaml
