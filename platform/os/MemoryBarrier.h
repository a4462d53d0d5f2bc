#pragma once
// A full memory barrier, for readers and writers of memory that another process changes without locks (the
// live telemetry image): the tick reads around a record copy must not move across the copy.
//
// ThreadSanitizer does not model standalone fences, and GCC says so for every std::atomic_thread_fence it
// instruments (-Wtsan, an error under -Werror). That is no fault here: the other side of these fences is
// another process, which ThreadSanitizer cannot see in any case. The warning is silenced for this one call
// only, so any other fence in our code is still reported.
#include <atomic>

namespace Platform::Os {

inline void FullMemoryBarrier() noexcept {
#if defined(__GNUC__) && !defined(__clang__) && defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__GNUC__) && !defined(__clang__) && defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif
}

} // namespace Platform::Os
