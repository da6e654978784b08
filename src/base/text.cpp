// Text helpers of the operator's lines: hex4, hex2, dec and the address digits.
#include "base/text.h"

#include <cstdio>

namespace shelvane {

std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

std::string Dec(int64_t value) {
  return std::to_string(value);
}

std::string AddressDigits(const IeeeAddr& addr) {
  std::string digits;
  digits.reserve(16);
  for (int i = 7; i >= 0; --i) digits += Hex2(addr[static_cast<std::size_t>(i)]);
  return digits;
}

}  // namespace shelvane
