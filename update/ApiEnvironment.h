#pragma once
#include <cstdint>

namespace Tallowmere::UpdateClient {

/// Which update web service the client talks to (see `Constants::GetBaseUrl`).
enum class ApiEnvironment : std::int32_t { Test = 0, Production = 1 };

} // namespace Tallowmere::UpdateClient
