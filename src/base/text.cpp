// Text helpers of the operator's lines: hex4, hex2, dec and the address digits.
#include "base/text.h"

#include <cstdio>

namespace shelvane {

// Four digits is the least, not the most: 0x1F gives "001F", 0x12345 gives "12345". The longest
// result, 8 digits and the terminator, fits the buffer.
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
  // The address is stored least significant byte first, so the loop runs downwards. The index is
  // signed because an unsigned one would never fall below 0.
  for (int i = 7; i >= 0; --i) digits += Hex2(addr[static_cast<std::size_t>(i)]);
  return digits;
}

bool ParseAddressDigits(std::string_view digits, IeeeAddr& addr) {
  if (digits.size() != 16) return false;
  // Digits collect in a local copy, so a bad character found late leaves addr untouched.
  IeeeAddr parsed{};
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = digits[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    // Digit 0 is the high half of byte 7.
    uint8_t& byte = parsed[7 - i / 2];
    // Each byte takes two digits, high half first: 'A' makes it 0x0A, then '7' makes it 0xA7.
    byte = static_cast<uint8_t>(byte << 4 | digit);
  }
  addr = parsed;
  return true;
}

}  // namespace shelvane
