#pragma once
// The one substring search under the case-insensitive finds: Crochemore and Perrin's two-way algorithm over
// texts seen as sequences of units (case-folded bytes, upper-cased UTF-16 code units), read through accessors
// so that folding happens on the fly. It costs at most about 2 compares per haystack unit and 5 per needle
// unit, whatever the texts, and needs no memory of its own. Header only, pure, thread-safe.
#include <algorithm>
#include <cstddef>
#include <optional>

namespace Platform::Text {

/// What a search compared, for tests and benchmarks of its cost: one per pair of units compared, and one per
/// haystack unit looked at while skipping ahead.
struct SearchCost {
    std::size_t Compares = 0;
};

class TwoWaySearch {
public:
    /// Counts nothing; the probe of every search but those that measure.
    struct NoProbe {
        void Add(std::size_t) const noexcept {}
    };
    /// Adds to a SearchCost.
    struct CostProbe {
        SearchCost* Cost;
        void Add(std::size_t n) const noexcept { Cost->Compares += n; }
    };

    /// The start of the first occurrence of the needle's `m` units (`needle(i)`, 0 <= i < m) in the
    /// haystack's `n` units (`haystack(j)`) that `accept(start)` takes, or none; every occurrence is offered
    /// to `accept` in order until one is taken. Units are compared with == and <. `m` must be at least 1.
    ///
    /// `skip(j, at, unit)` speeds up the search where most starts fail at once: it gives the first start
    /// j' >= j with haystack(j' + at) == unit, or any start past n - m when there is none, and adds what it
    /// looked at to the probe itself. `LinearSkip` does this one unit at a time.
    template <class NeedleAt, class HaystackAt, class Accept, class Skip, class Probe = NoProbe>
    static std::optional<std::size_t> Find(const NeedleAt& needle, std::size_t m, const HaystackAt& haystack,
                                           std::size_t n, const Accept& accept, const Skip& skip,
                                           const Probe& probe = {}) {
        if (m == 0 || m > n)
            return std::nullopt;
        // The critical factorisation: the needle is split after `ell` (the left part x[0, ell], the right
        // x[ell + 1, m)), at the later start of its two maximal suffixes under the two orders.
        const Suffix forward = MaximalSuffix(needle, m, false, probe);
        const Suffix reverse = MaximalSuffix(needle, m, true, probe);
        const Suffix& cut = forward.Before > reverse.Before ? forward : reverse;
        const std::ptrdiff_t ell = cut.Before;
        const auto right = static_cast<std::size_t>(ell + 1);
        const std::size_t last = n - m; // the last possible start

        // The left part repeats at the right part's period: the needle is periodic there, and a match that
        // shifts by the period keeps what it knows of the overlap (`memory`).
        bool periodic = right + cut.Period <= m;
        for (std::size_t i = 0; periodic && i < right; ++i) {
            probe.Add(1);
            periodic = needle(i) == needle(i + cut.Period);
        }
        const std::size_t period = periodic ? cut.Period : std::max(right, m - right) + 1;
        std::size_t memory = 0; // units of the needle's start known to match at j
        std::size_t j = 0;
        const auto first = needle(right);
        while (j <= last) {
            if (memory == 0) {
                j = skip(j, right, first);
                if (j > last)
                    break;
            }
            std::size_t i = std::max(right, memory);
            while (i < m && (probe.Add(1), needle(i) == haystack(i + j)))
                ++i;
            if (i < m) {
                j += i - right + 1;
                memory = 0;
                continue;
            }
            // The right part matched; the left part, down to what is known, from its end.
            std::size_t k = right;
            while (k > memory && (probe.Add(1), needle(k - 1) == haystack(k - 1 + j)))
                --k;
            if (k <= memory && accept(j))
                return j;
            j += period;
            memory = periodic ? m - period : 0;
        }
        return std::nullopt;
    }

    /// The plain `skip` of Find, one haystack unit at a time.
    template <class HaystackAt, class Probe = NoProbe> struct LinearSkip {
        const HaystackAt& Haystack;
        std::size_t Last; // n - m
        Probe Counter{};

        template <class Unit> std::size_t operator()(std::size_t j, std::size_t at, const Unit& unit) const {
            std::size_t looked = 0;
            while (j <= Last && !(Haystack(j + at) == unit)) {
                ++j;
                ++looked;
            }
            Counter.Add(looked);
            return j;
        }
    };

private:
    // A maximal suffix x[Before + 1, m) of the needle under an order, and the period of that suffix.
    struct Suffix {
        std::ptrdiff_t Before;
        std::size_t Period;
    };

    template <class NeedleAt, class Probe>
    static Suffix MaximalSuffix(const NeedleAt& x, std::size_t m, bool reversed, const Probe& probe) {
        std::ptrdiff_t ms = -1;
        std::size_t j = 0;
        std::size_t k = 1;
        std::size_t p = 1;
        while (j + k < m) {
            const auto a = x(j + k);
            const auto b = x(static_cast<std::size_t>(ms + static_cast<std::ptrdiff_t>(k)));
            probe.Add(1);
            if (reversed ? b < a : a < b) {
                j += k;
                k = 1;
                p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - ms);
            } else if (a == b) {
                if (k != p) {
                    ++k;
                } else {
                    j += p;
                    k = 1;
                }
            } else {
                ms = static_cast<std::ptrdiff_t>(j);
                j = static_cast<std::size_t>(ms) + 1;
                k = p = 1;
            }
        }
        return {ms, p};
    }
};

} // namespace Platform::Text
