#pragma once
// The session half of the search box's suggestions: the hits of one query among the outline's entries, how
// many there are and the first few as rows, worked out on a thread of its own for the newest query only.
//
// `Request` replaces any request not yet started, and a pass under way for an older one ends before its next
// entry; so does a pass under way when the object goes, which waits for nothing longer. Results come on the
// worker thread, to the callback given. `Request`, `Cancel` and the destructor: any thread.
#include "ViewModels/LatestRequestWorker.h"
#include "ViewModels/Suggestions.h"

#include "core/yaml/SessionEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Quorvane::ViewModels {

class SessionSuggestionSearch {
public:
    using Outline = std::shared_ptr<const std::vector<Core::Yaml::SessionEntry>>;

    /// What one pass found.
    struct Result {
        /// The request's number, as given.
        std::uint64_t Generation = 0;
        /// How many entries are hits.
        std::size_t Count = 0;
        /// The first hits, at most `MaxRows`, each with its key highlighted by the whole query.
        std::vector<SessionSuggestion> Rows;
    };
    static constexpr std::size_t MaxRows = 5;

    /// `done` runs on the worker thread with the result of every pass that ran to its end.
    explicit SessionSuggestionSearch(std::function<void(Result)> done);
    ~SessionSuggestionSearch();
    SessionSuggestionSearch(const SessionSuggestionSearch&) = delete;
    SessionSuggestionSearch& operator=(const SessionSuggestionSearch&) = delete;

    /// Asks for the hits of `query` (trimmed, as the search box gives it) in `outline`, in place of any
    /// earlier request.
    void Request(std::uint64_t generation, Outline outline, std::string query);
    /// Drops the request not yet started and ends the pass under way.
    void Cancel();

    /// The same pass on the calling thread; none once `stop` is requested.
    static std::optional<Result> Run(const std::vector<Core::Yaml::SessionEntry>& outline,
                                     const std::string& query, std::uint64_t generation,
                                     std::stop_token stop = {});

    /// For tests: called on the worker thread with the query of every pass as it starts.
    void SetPassStartedForTests(std::function<void(const std::string&)> started);

private:
    std::function<void(Result)> m_done;
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_started; // guarded by m_mutex
    LatestRequestWorker m_worker;                      // last: its jobs use the rest
};

} // namespace Quorvane::ViewModels
