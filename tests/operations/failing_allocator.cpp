// The replaceable global allocation functions of the operations' test
// binary, with the one fault that FailAllocation arms. They live in a file of
// their own so that no call site sees both the allocation and the release.
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace shelvane {
namespace {

struct AllocationFault {
  bool armed = false;
  std::size_t size = 0;
  int skip = 0;
};

// The allocation functions are free functions of the whole program, so the
// fault they consult can only be reached through a static.
AllocationFault& Fault() {
  static AllocationFault fault;
  return fault;
}

bool AllocationShouldFail(std::size_t size) {
  AllocationFault& fault = Fault();
  if (!fault.armed || size != fault.size) return false;
  if (fault.skip-- > 0) return false;
  fault.armed = false;
  return true;
}

}  // namespace

FailAllocation::FailAllocation(std::size_t size, int skip) {
  Fault() = {true, size, skip};
}
FailAllocation::~FailAllocation() {
  Fault().armed = false;
}

}  // namespace shelvane

void* operator new(std::size_t size) {
  if (shelvane::AllocationShouldFail(size)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
