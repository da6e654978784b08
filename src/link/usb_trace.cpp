// One trace line per USB call, written after the call has returned.
#include "link/usb_trace.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace shelvane {
namespace {

// Forwards each USB call to the wrapped library first and traces it afterwards, so the time marks
// the call's end and a read's bytes are already in the buffer. Every line starts in LineStart,
// which holds the shared time origin, and both transfer calls finish in WriteTransfer. A line is
// built whole in a string before it goes to the stream, and the library's result returns to the
// caller unchanged.
void PutHex(std::string& line, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  line += text;
}

}  // namespace

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TracingUsbLibrary::LineStart() {
  std::string line;
  if (!time_) return line;
  const int64_t now = time_();
  // The origin is the end of the first traced call, so that call's own line reads 0.000.
  if (!first_us_) first_us_ = now;
  const int64_t us = now - *first_us_;
  // With us = 20004 the quotient is 20 and the remainder "4" is padded to "004", giving "20.004 ".
  // The padding relies on a time source that does not run backwards, which keeps the remainder
  // within 0 to 999.
  std::string fraction = std::to_string(us % 1000);
  line = std::to_string(us / 1000) + '.' + std::string(3 - fraction.size(), '0') + fraction + ' ';
  return line;
}

uint32_t TracingUsbLibrary::usb_open(uint32_t usb_id) {
  const uint32_t result = inner_.usb_open(usb_id);
  std::string line = LineStart() + "usb_open usb_id=";
  PutHex(line, usb_id, 4);
  line += " result=";
  PutHex(line, result, 8);
  line += '\n';
  out_ << line;
  return result;
}

uint32_t TracingUsbLibrary::usb_read_mem(uint32_t handle, uint32_t address, uint8_t* buffer,
                                         uint32_t length, uint32_t mode) {
  const uint32_t result = inner_.usb_read_mem(handle, address, buffer, length, mode);
  // Only the bytes actually read are shown; the minimum keeps a result larger than the request
  // from running past the buffer.
  WriteTransfer("usb_read_mem", handle, address, length, result, buffer, std::min(result, length));
  return result;
}

uint32_t TracingUsbLibrary::usb_write_mem(uint32_t handle, uint32_t address, const uint8_t* buffer,
                                          uint32_t length, uint32_t mode) {
  const uint32_t result = inner_.usb_write_mem(handle, address, buffer, length, mode);
  WriteTransfer("usb_write_mem", handle, address, length, result, buffer, length);
  return result;
}

void TracingUsbLibrary::WriteTransfer(const char* call, uint32_t handle, uint32_t address,
                                      uint32_t length, uint32_t result, const uint8_t* bytes,
                                      uint32_t shown) {
  std::string line = LineStart() + call;
  line += " handle=";
  PutHex(line, handle, 8);
  line += " address=";
  PutHex(line, address, 4);
  line += " length=" + std::to_string(length);
  line += " result=" + std::to_string(result);
  line += " bytes=";
  // A null buffer still gets its line, with nothing after "bytes=".
  if (bytes != nullptr) {
    for (uint32_t i = 0; i < shown; ++i) PutHex(line, bytes[i], 2);
  }
  line += '\n';
  out_ << line;
}

}  // namespace shelvane
