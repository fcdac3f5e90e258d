// Counts the heap that each thread holds, for the tests and benchmarks that bound memory: it
// replaces the global operator new and delete, so include it in exactly one source file of a
// program. A block costs what it can hold plus the allocator's 8-byte header, which is what the
// process pays for it. Works under AddressSanitizer too, whose allocator answers
// malloc_usable_size.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvanel::testing::heap {

namespace detail {

inline thread_local std::int64_t live = 0;
inline thread_local std::int64_t peak = 0;

inline std::int64_t cost(void* block) { return static_cast<std::int64_t>(malloc_usable_size(block)) + 8; }

inline void* allocate(std::size_t size) {
  void* block = std::malloc(std::max<std::size_t>(size, 1));
  if (block == nullptr) throw std::bad_alloc();
  live += cost(block);
  peak = std::max(peak, live);
  return block;
}

inline void release(void* block) noexcept {
  if (block == nullptr) return;
  live -= cost(block);  // freed on another thread than it was taken on, it counts there
  std::free(block);
}

}  // namespace detail

/// The bytes the calling thread holds now.
inline std::int64_t live() { return detail::live; }

/// The most the calling thread has held since the last startPeak().
inline std::int64_t peak() { return detail::peak; }

/// Starts a new peak at what the calling thread holds now, and returns that.
inline std::int64_t startPeak() {
  detail::peak = detail::live;
  return detail::live;
}

/// The most heap that `work` held on this thread at once beyond what the thread held before.
template <typename Work>
std::int64_t peakOf(Work&& work) {
  const std::int64_t before = startPeak();
  work();
  return peak() - before;
}

}  // namespace corvanel::testing::heap

void* operator new(std::size_t size) { return corvanel::testing::heap::detail::allocate(size); }
void* operator new[](std::size_t size) { return corvanel::testing::heap::detail::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return corvanel::testing::heap::detail::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { corvanel::testing::heap::detail::release(block); }
void operator delete[](void* block) noexcept { corvanel::testing::heap::detail::release(block); }
void operator delete(void* block, std::size_t) noexcept { corvanel::testing::heap::detail::release(block); }
void operator delete[](void* block, std::size_t) noexcept { corvanel::testing::heap::detail::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  corvanel::testing::heap::detail::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  corvanel::testing::heap::detail::release(block);
}
