#include "update/http/LowSpeedWatch.h"

#include <algorithm>

namespace Tallowmere::UpdateClient::Http {

LowSpeedWatch::LowSpeedWatch(std::uint64_t bytes, std::chrono::milliseconds span)
    : m_bytes(bytes), m_span(std::max(span, std::chrono::milliseconds(1))),
      m_spacing(std::max(m_span / 64, std::chrono::milliseconds(1))) {}

void LowSpeedWatch::Start(Clock::time_point at, std::uint64_t received) {
    m_samples.clear();
    m_samples.push_back({at, received});
}

bool LowSpeedWatch::TooSlow(Clock::time_point now, std::uint64_t received) {
    if (m_bytes == 0 || m_samples.empty())
        return false;
    if (now - m_samples.back().At >= m_spacing)
        m_samples.push_back({now, received});
    // The window runs from the latest sample at or before `now - span`: never shorter than the span.
    const auto windowStart = now - m_span;
    while (m_samples.size() >= 2 && m_samples[1].At <= windowStart)
        m_samples.pop_front();
    if (m_samples.front().At > windowStart)
        return false; // the body has not run for a whole span yet
    return received - m_samples.front().Received < m_bytes;
}

} // namespace Tallowmere::UpdateClient::Http
