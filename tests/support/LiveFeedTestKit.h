#pragma once
// What the live-feed tests and benchmarks share: recordings whose records carry a pattern derived from their
// tick, so that a reader can tell a clean copy from a torn one, and publisher options with unique object
// names.
#include "tools/livefeed/IbtRecording.h"
#include "tools/livefeed/LiveFeedPublisher.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Quorvane::TestSupport {

/// Bytes in a pattern record: the variable "Tick" (int) at 0 and "Fill" (char[fillBytes]) after it.
std::int32_t PatternBufLen(std::int32_t fillBytes);

/// A recording of `records` pattern records, record i for tick `firstTick` + i, with a short session text.
Tools::LiveFeed::IbtRecording PatternRecording(int records, std::int32_t firstTick = 1,
                                               std::int32_t fillBytes = 240);

/// The same as a recorded file's bytes (for the livefeed program).
std::vector<std::byte> PatternFile(int records, std::int32_t firstTick = 1, std::int32_t fillBytes = 240);

/// Writes the pattern of `tick` into a whole record: the tick at 0, every other byte derived from the tick
/// and its position.
void FillPattern(std::span<std::byte> record, std::int32_t tick);
/// Whether `record` holds exactly the pattern of `tick`.
bool MatchesPattern(std::span<const std::byte> record, std::int32_t tick);
/// The tick stored at the start of a pattern record.
std::int32_t PatternTick(std::span<const std::byte> record);

/// Options with new unique names for both objects.
Tools::LiveFeed::LiveFeedOptions UniqueFeedOptions(const std::string& tag, std::int32_t numBuf = 3);

/// The session text of pattern recordings.
inline constexpr const char* kPatternSessionText = "---\nWeekendInfo:\n TrackName: pattern\n...\n";

} // namespace Quorvane::TestSupport
