// This test binary's operator new can be told to fail one allocation of a
// given size: that is how an entry's creation meets an exhausted heap.
#pragma once

#include <cstddef>

namespace shelvane {

// While one of these lives, the (skip + 1)-th allocation of exactly `size`
// bytes throws std::bad_alloc; later ones succeed again.
class FailAllocation {
 public:
  FailAllocation(std::size_t size, int skip);
  ~FailAllocation();
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
};

}  // namespace shelvane
