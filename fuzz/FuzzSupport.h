#pragma once
// What every fuzz target shares: the errors a reader may legitimately raise on bad input are our own exception
// kinds; anything else (std::bad_alloc, std::length_error, a crash) is a finding.
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#define QUORVANE_EXPECTED_ERRORS(...)                                                                         \
    do {                                                                                                       \
        try {                                                                                                  \
            __VA_ARGS__;                                                                                       \
        } catch (const Platform::Exception&) {                                                                 \
        }                                                                                                      \
    } while (false)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
