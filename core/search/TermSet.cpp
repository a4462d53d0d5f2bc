/*
 * Builds and runs an Aho-Corasick automaton over upper-cased UTF-16 units. The constructor
 * converts the terms, inserts them into a trie, and then sets failure and output links breadth
 * first. Nodes live in one vector with sibling lists. Edges are found through an open-addressing
 * table keyed by node and unit. FirstOccurring walks the text once through these tables, and both
 * phases add their work to the caller's SearchCost.
 */
#include "core/search/TermSet.h"

#include "platform/text/OrdinalIgnoreCase.h"
#include "platform/text/UpperUnits.h"

#include <bit>
#include <string>

namespace Quorvane::Core::Search {
namespace {

std::uint64_t EdgeKey(std::int32_t node, char16_t unit) noexcept {
    // Node in bits 16 to 47 and the unit in the low 16 bits, so distinct pairs give distinct keys.
    // The top bits stay zero, so no key equals the all-ones mark of an empty slot.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 16) | unit;
}

std::size_t EdgeHash(std::uint64_t key) noexcept {
    // Multiplying spreads the key into the high bits, and the shift folds them back into the low
    // bits that the mask keeps.
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(key ^ (key >> 29));
}

} // namespace

TermSet::TermSet(std::span<const std::string_view> terms, std::size_t maxUnits,
                 Platform::Text::SearchCost& cost)
    : m_units(std::size_t{1} << 10) {
    std::vector<std::u16string> units;
    units.reserve(terms.size());
    std::size_t total = 0;
    for (const std::string_view term : terms) {
        // A term has at least one unit for every three of its bytes: a longer one is refused unread.
        std::u16string u = term.size() / 3 > maxUnits ? std::u16string()
                                                      : Platform::Text::OrdinalIgnoreCase::ToUpperUnits(term);
        cost.Compares += u.size() + 1;
        // A term over the limit after conversion is left empty, and the insertion loop skips it.
        if (u.size() > maxUnits)
            u.clear();
        total += u.size();
        units.push_back(std::move(u));
    }
    m_nodes.reserve(total + 1);
    m_nodes.emplace_back();
    // There are at most `total` edges, so a power of two of at least 2 * total + 2 keeps the table
    // at most half full and always leaves an empty slot for probing to stop at. A total of 5 gives
    // 16.
    m_edges.resize(std::bit_ceil(2 * total + 2));
    m_mask = m_edges.size() - 1;

    for (std::size_t number = 0; number < units.size(); ++number) {
        if (units[number].empty())
            continue;
        std::int32_t node = 0;
        for (const char16_t u : units[number]) {
            ++cost.Compares;
            std::int32_t next = Child(node, u);
            if (next < 0) {
                next = static_cast<std::int32_t>(m_nodes.size());
                m_nodes.emplace_back().Unit = u;
                AddChild(node, u, next);
            }
            m_units[u >> 6] |= std::uint64_t{1} << (u & 63);
            node = next;
        }
        // Terms are inserted in increasing order, so a duplicate term keeps the lowest number.
        if (m_nodes[node].Term < 0)
            m_nodes[node].Term = static_cast<std::int32_t>(number);
    }

    // Failure links breadth first: a node's link is known before its children's.
    std::vector<std::int32_t> queue;
    queue.reserve(m_nodes.size());
    // Root children keep Fail 0, which is already correct for them.
    for (std::int32_t c = m_nodes[0].FirstChild; c >= 0; c = m_nodes[c].NextSibling)
        queue.push_back(c);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const std::int32_t node = queue[at];
        for (std::int32_t c = m_nodes[node].FirstChild; c >= 0; c = m_nodes[c].NextSibling) {
            const char16_t u = m_nodes[c].Unit;
            std::int32_t f = m_nodes[node].Fail;
            std::int32_t to = Child(f, u);
            ++cost.Compares;
            // Follows failure links until some node has a child on u, or the root is reached.
            while (to < 0 && f != 0) {
                f = m_nodes[f].Fail;
                to = Child(f, u);
                ++cost.Compares;
            }
            Node& child = m_nodes[c];
            child.Fail = to < 0 ? 0 : to;
            const Node& fail = m_nodes[child.Fail];
            // The failure node already has its final Output because it is shallower, so the chain
            // is linked in one step.
            child.Output = fail.Term >= 0 ? child.Fail : fail.Output;
            queue.push_back(c);
        }
    }
}

std::int32_t TermSet::Child(std::int32_t node, char16_t unit) const noexcept {
    const std::uint64_t key = EdgeKey(node, unit);
    // Nothing is ever removed, so the first empty slot proves the edge is absent.
    for (std::size_t i = EdgeHash(key) & m_mask;; i = (i + 1) & m_mask) {
        const Slot& slot = m_edges[i];
        if (slot.Key == key)
            return slot.Child;
        if (slot.Child < 0)
            return -1;
    }
}

void TermSet::AddChild(std::int32_t node, char16_t unit, std::int32_t child) {
    const std::uint64_t key = EdgeKey(node, unit);
    std::size_t i = EdgeHash(key) & m_mask;
    // Called only after Child returned -1, so the key is not already in the table.
    while (m_edges[i].Child >= 0)
        i = (i + 1) & m_mask;
    m_edges[i] = Slot{key, child};
    // Prepends the child, which is the list the breadth-first pass walks.
    m_nodes[child].NextSibling = m_nodes[node].FirstChild;
    m_nodes[node].FirstChild = child;
}

std::optional<std::size_t> TermSet::FirstOccurring(std::string_view text,
                                                   Platform::Text::SearchCost& cost) const {
    // Only the root exists when every term was empty or too long.
    if (m_nodes.size() == 1)
        return std::nullopt;
    std::int32_t best = -1;
    // A node reported once has had its whole output chain reported with it: every term on the chain is a
    // suffix of its own and ended at the same place. So each node is reported at most once.
    std::vector<char> reported(m_nodes.size());
    std::int32_t state = 0;
    Platform::Text::UpperUnits units(text);
    char16_t u = 0;
    while (units.Next(u)) {
        ++cost.Compares;
        // A unit found in no term cannot extend or start any match, so the walk skips the failure
        // chain and returns to the root.
        if (!InSomeTerm(u)) {
            state = 0;
            continue;
        }
        std::int32_t next = Child(state, u);
        while (next < 0 && state != 0) {
            state = m_nodes[state].Fail;
            next = Child(state, u);
            ++cost.Compares;
        }
        state = next < 0 ? 0 : next;
        // Starts at the state itself if it ends a term, otherwise at its Output.
        for (std::int32_t t = m_nodes[state].Term >= 0 ? state : m_nodes[state].Output;
             t >= 0 && !reported[t]; t = m_nodes[t].Output) {
            ++cost.Compares;
            reported[t] = 1;
            // Keeps the lowest term number seen so far.
            if (best < 0 || m_nodes[t].Term < best)
                best = m_nodes[t].Term;
        }
        // No number is lower than 0, so the rest of the text cannot change the answer.
        if (best == 0)
            break;
    }
    if (best < 0)
        return std::nullopt;
    return static_cast<std::size_t>(best);
}

} // namespace Quorvane::Core::Search
