// A USB library that passes every call through to another one and writes one
// line per call to a stream, for following a session transfer by transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "link/usb_library.h"

namespace shelvane {

// Line formats (numbers in upper-case hexadecimal, bytes as pairs of digits):
//   usb_open usb_id=CC01 result=00000001
//   usb_read_mem handle=00000001 address=007E length=2 result=2 bytes=01CC
//   usb_write_mem handle=00000001 address=8008 length=1 result=1 bytes=03
// A read lists the bytes it returned (as many as its result says, at most the
// length asked for); a write lists the bytes it was given. With a time source
// each line starts with the call's end in milliseconds since the first call,
// with three decimals (microseconds) and a blank:
//   20.004 usb_read_mem handle=00000001 address=007E length=2 result=2 bytes=01CC

// Microseconds of a monotonic clock.
using TraceTimeSource = std::function<int64_t()>;
// std::chrono::steady_clock in microseconds.
int64_t SteadyMicroseconds();

class TracingUsbLibrary final : public UsbLibrary {
 public:
  // Neither `inner` nor `out` is owned; both must outlive this object. An
  // empty `time` leaves the times out.
  TracingUsbLibrary(UsbLibrary& inner, std::ostream& out, TraceTimeSource time = {})
      : inner_(inner), out_(out), time_(std::move(time)) {}

  uint32_t usb_open(uint32_t usb_id) override;
  uint32_t usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer, uint32_t length,
                        uint32_t mode) override;
  uint32_t usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer, uint32_t length,
                         uint32_t mode) override;

 private:
  void WriteTransfer(const char* call, uint32_t handle, uint32_t address, uint32_t length,
                     uint32_t result, const uint8_t* bytes, uint32_t shown);

  // Starts a line: the time, when there is a source.
  std::string LineStart();

  UsbLibrary& inner_;
  std::ostream& out_;
  TraceTimeSource time_;
  std::optional<int64_t> first_us_;  // the first call's time
};

}  // namespace shelvane
